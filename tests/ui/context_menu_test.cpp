// Context menus on the control model: the commands a control has, and the rules of the
// user's entry point that runs one.
#include <gtest/gtest.h>

#include "recording_platform.h"
#include "ui/control_model.h"
#include "ui/layout.h"
#include "ui/layout_names.h"

namespace tv::ui {
namespace {

// Builds the main window, gives its player list a three-entry menu and runs the entries as a user
// would. Choosing a command moves the focus to the control and then calls the bound handler before
// chooseMenuCommand returns, so the calls can be compared without a message loop. The result tells
// whether the entry could be chosen, not whether a handler was bound to it.
TEST(ContextMenu, ACommandRunsItsHandlerNestedWithTheControlAndTheFocusMoves) {
    test::RecordingPlatform platform;
    Ui ui{platform};
    std::vector<std::string> calls;
    ui.bindHandler("first", [&](const EventArgs& args) {
        calls.push_back("first " + utf8FromGbkLossy(args.control->name()) + " " + args.window->id());
        EXPECT_EQ(args.window->focus(), args.control) << "the focus moved before the handler runs";
    });
    ui.bindHandler("second", [&](const EventArgs&) { calls.push_back("second"); });
    // openModal blocks inside this handler, so the step that tries the menu and closes the window
    // has to be registered first. Without it nothing would end the wait.
    ui.bindHandler("openRoundView", [&](const EventArgs&) {
        // Under a modal window the main window's menu does nothing.
        platform.then([&] {
            EXPECT_FALSE(ui.chooseMenuCommand(ui.mainWindow()->control(ui::names::kPlayerList), 0));
            ui.closeBox(*ui.window(ui::names::kRoundViewWindow));
        });
        ui.openModal(roundViewWindowLayout(), *ui.mainWindow());
    });
    WindowModel& main = ui.buildMainWindow(mainWindowLayout());
    main.setVisible(true);
    ControlModel& list = main.control(ui::names::kPlayerList);
    ui.setContextMenu(ui::names::kMainWindow, list.name(),
                      {{"一"_gbk, "first"}, {"二"_gbk, "second"}, {"三"_gbk, "unbound"}});

    ASSERT_EQ(ui.contextMenu(list).size(), 3u);
    EXPECT_EQ(ui.contextMenu(list)[1].text, "二"_gbk);
    EXPECT_TRUE(ui.contextMenu(main.control(ui::names::kQqBox)).empty());

    EXPECT_TRUE(ui.chooseMenuCommand(list, 0));
    EXPECT_TRUE(ui.chooseMenuCommand(list, 1));
    EXPECT_TRUE(ui.chooseMenuCommand(list, 2)) << "an unbound command does nothing, like an unbound event";
    // Three entries make 0 to 2 the valid indexes, so 3 and -1 fall just outside on either side.
    EXPECT_FALSE(ui.chooseMenuCommand(list, 3));
    EXPECT_FALSE(ui.chooseMenuCommand(list, -1));
    EXPECT_FALSE(ui.chooseMenuCommand(main.control(ui::names::kQqBox), 0)) << "no menu";
    EXPECT_EQ(calls, (std::vector<std::string>{"first 超级列表框1 MainWindow", "second"}));

    ASSERT_TRUE(ui.click(main.control(ui::names::kRoundViewButtons[0])));
    // Still two calls: the attempt under the modal window did not run "first" again.
    EXPECT_EQ(calls.size(), 2u);

    // An empty list takes the menu away.
    ui.setContextMenu(ui::names::kMainWindow, list.name(), {});
    EXPECT_TRUE(ui.contextMenu(list).empty());
    EXPECT_FALSE(ui.chooseMenuCommand(list, 0));
}

}  // namespace
}  // namespace tv::ui
