// The window layouts: start states the logic relies on, and the consistency of names,
// parents, tab orders and event tables.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "recording_platform.h"
#include "ui/control_model.h"
#include "ui/layout.h"
#include "ui/layout_names.h"

namespace tv::ui {
namespace {

// Each test here runs the ui model on a RecordingPlatform, so no real widget is involved. This one
// builds the main window from its layout and pins the values that hold before any input: first
// round chosen, win mark on, lose mark off, nothing disabled or hidden. Changing a start value in
// the layout has to be matched here.
TEST(Layouts, MainWindowStartState) {
    test::RecordingPlatform platform;
    Ui ui(platform);
    WindowModel& window = ui.buildMainWindow(mainWindowLayout());
    EXPECT_TRUE(window.shown());
    ControlModel& round = window.control(names::kRoundSelector);
    EXPECT_EQ(round.currentItem(), 0);
    EXPECT_EQ(round.entries(),
              (std::vector<Text>{"第一轮"_gbk, "第二轮"_gbk, "第三轮"_gbk, "第四轮"_gbk, "第五轮"_gbk}));
    EXPECT_TRUE(window.control(names::kWinMark).checked());
    EXPECT_FALSE(window.control(names::kLoseMark).checked());
    EXPECT_FALSE(window.control(names::kAddButton).disabled());
    // -1 stands for no focused row, the only value that fits a list without rows.
    EXPECT_EQ(window.control(names::kPlayerList).currentRow(), -1);
    EXPECT_TRUE(window.control(names::kPlayerList).rows().empty());
    for (const LayoutName& name : names::kRoundViewButtons) {
        EXPECT_FALSE(window.control(name).checked()) << name.utf8;
    }
    EXPECT_EQ(window.control(names::kRemarkBox).text(), "冠军"_gbk);
    // The sample QQ number is one the user could have typed.
    const Text& qq = window.control(names::kQqBox).text();
    // An empty sample would let the loop below pass without checking anything.
    ASSERT_FALSE(qq.empty());
    for (std::size_t i = 0; i < qq.size(); ++i) {
        EXPECT_TRUE(window.control(names::kQqBox).acceptsTypedCharacter(Text(qq.view().substr(i, 1))));
    }
    for (const auto& control : window.controls()) {
        EXPECT_TRUE(control->visible()) << utf8FromGbkLossy(control->name());
        EXPECT_FALSE(control->disabled()) << utf8FromGbkLossy(control->name());
    }
    ControlModel& menu = window.control(names::kMatchMenu);
    EXPECT_EQ(menu.openFolder(), 0);
    EXPECT_EQ(menu.selectedItem(), -1);
    // The size has to be asserted before folder 1 is indexed, since a shorter list would be read
    // past its end.
    ASSERT_EQ(menu.folders().size(), 2u);
    EXPECT_EQ(menu.folders()[1].items, (std::vector<Text>{"新建比赛"_gbk}));
}

// requireHandlers throws one logic_error that lists every missing name, so the test compares the
// whole message and not just the fact of the throw.
TEST(Layouts, RequiringHandlersNamesEveryUnboundOne) {
    test::RecordingPlatform platform;
    Ui ui(platform);
    EXPECT_THROW(ui.requireHandlers(programLayouts()), std::logic_error);
    for (const WindowLayout* layout : programLayouts()) {
        // An empty function is enough to count as bound: the check below passes although none of
        // these handlers could be called.
        for (const EventBinding& binding : layout->events) ui.bindHandler(binding.handler, {});
    }
    EXPECT_NO_THROW(ui.requireHandlers(programLayouts()));

    // Of the three bindings only two may be reported. onQqTextChanged was bound by the loop above,
    // so it is left out, and the others appear in binding order, each with the layout's id in
    // front.
    WindowLayout extra;
    extra.id = "Extra";
    extra.events = {EventBinding{Text(), EventKind::Created, "onExtraCreated"},
                    EventBinding{"按钮1"_gbk, EventKind::Clicked, "onQqTextChanged"},
                    EventBinding{"按钮2"_gbk, EventKind::Clicked, "onExtraClicked"}};
    try {
        ui.requireHandlers({&mainWindowLayout(), &extra});
        // Reached only when nothing was thrown. Without it a silent return would skip the catch
        // block and the test would pass.
        ADD_FAILURE() << "an unbound handler was not reported";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "unbound event handlers: Extra.onExtraCreated Extra.onExtraClicked");
    }

    // A context menu command whose handler is unbound is named too, with its control.
    ui.bindHandler(handlers::kCopyPlayerList, {});
    // No window has been built in this test, so the menu is attached by window and control name
    // alone. One command is bound and one is not, which leaves a single name in the message.
    ui.setContextMenu(names::kMainWindow, names::kPlayerList,
                      {{"复制选手列表"_gbk, handlers::kCopyPlayerList}, {"导出"_gbk, "exportMisspelt"}});
    try {
        ui.requireHandlers(programLayouts());
        ADD_FAILURE() << "an unbound menu command was not reported";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "unbound event handlers: MainWindow.超级列表框1.exportMisspelt");
    }
}

TEST(Layouts, SecondaryWindowsStartState) {
    test::RecordingPlatform platform;
    Ui ui(platform);
    WindowModel& window = ui.buildMainWindow(mainWindowLayout());
    // The step has to be queued before openModal, because that call returns only after its wait
    // ends. The step runs inside the wait and closes the window, which lets the test go on.
    platform.then([&] {
        EXPECT_EQ(ui.window(names::kNewMatchWindow)->control(names::kMatchNameBox).text(), "2007年9月"_gbk);
        ui.closeBox(*ui.window(names::kNewMatchWindow));
    });
    ui.openModal(newMatchWindowLayout(), window);
    platform.then([&] {
        WindowModel& view = *ui.window(names::kRoundViewWindow);
        EXPECT_EQ(view.control(names::kWinnersBox).text(), Text());
        EXPECT_TRUE(view.control(names::kWinnersBox).layout().multiLine);
        ui.closeBox(view);
    });
    ui.openModal(roundViewWindowLayout(), window);
    // One wait for each openModal call; building the main window adds none.
    EXPECT_EQ(platform.waits, 2);
}

// Any number other than 0 and 1 gives the round view. A further layout needs its own case here and
// its number in the Values list below, or the round view is merely tested again.
const WindowLayout& layoutOf(int window) {
    switch (window) {
        case 0: return mainWindowLayout();
        case 1: return newMatchWindowLayout();
        default: return roundViewWindowLayout();
    }
}

class LayoutConsistency : public ::testing::TestWithParam<int> {};

// Says whether a control of this kind can raise the event. Created belongs to the window itself,
// so it fits no control, and a binding that names a control for it fails the test.
bool eventFits(EventKind event, ControlKind kind) {
    switch (event) {
        case EventKind::Created: return false;
        case EventKind::Clicked: return kind == ControlKind::Button || kind == ControlKind::RadioButton;
        case EventKind::TextChanged: return kind == ControlKind::EditBox;
        case EventKind::ItemSelected: return kind == ControlKind::DropDownList;
        case EventKind::CurrentRowChanged: return kind == ControlKind::ListView;
        case EventKind::ItemClicked: return kind == ControlKind::RollUpMenu;
    }
    // Reached only for a value outside the cases above. With no default in the switch, compilers
    // can warn when a new event kind is left out.
    return false;
}

TEST_P(LayoutConsistency, NamesParentsTabOrderAndEventsFit) {
    const WindowLayout& layout = layoutOf(GetParam());
    SCOPED_TRACE(layout.id);
    test::RecordingPlatform platform;
    Ui ui(platform);
    WindowModel window(ui, layout, nullptr);

    // Filled in layout order, so a parent listed after its child is not in the set yet and counts
    // as missing.
    std::set<Text> seen;
    for (const auto& control : layout.controls) {
        SCOPED_TRACE(utf8FromGbkLossy(control.name));
        EXPECT_TRUE(seen.insert(control.name).second) << "name used twice";
        if (!control.parent.empty()) {
            ASSERT_TRUE(seen.contains(control.parent)) << "parent missing or after its child";
            const ControlKind parentKind = window.control(control.parent).kind();
            EXPECT_TRUE(parentKind == ControlKind::GroupBox || parentKind == ControlKind::PictureBox);
        }
        EXPECT_GT(control.width, 0);
        EXPECT_GT(control.height, 0);
    }
    // Every tab stop is in the tab order exactly once, and only tab stops are.
    std::set<Text> stops;
    for (const auto& name : layout.tabOrder) {
        ControlModel* control = window.findControl(name);
        // Has to be an assertion that stops the test, as the pointer is used on the next line.
        ASSERT_NE(control, nullptr) << utf8FromGbkLossy(name);
        EXPECT_TRUE(control->tabStop()) << utf8FromGbkLossy(name);
        EXPECT_TRUE(stops.insert(name).second) << utf8FromGbkLossy(name);
    }
    for (const auto& control : window.controls()) {
        EXPECT_EQ(control->tabStop(), stops.contains(control->name())) << utf8FromGbkLossy(control->name());
    }
    for (const auto& binding : layout.events) {
        SCOPED_TRACE(binding.handler);
        EXPECT_FALSE(binding.handler.empty());
        // An empty control name means the event is the window's own, and Created is the only one
        // allowed there.
        if (binding.control.empty()) {
            EXPECT_EQ(binding.event, EventKind::Created);
        } else {
            ControlModel* control = window.findControl(binding.control);
            ASSERT_NE(control, nullptr);
            EXPECT_TRUE(eventFits(binding.event, control->kind()));
        }
    }
}

// The layout's id becomes the end of the test name, for example MainWindow for 0. GoogleTest needs
// these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Windows, LayoutConsistency, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return layoutOf(info.param).id; });

}  // namespace
}  // namespace tv::ui
