// The draw window and the report window as data.
#include "rounds/round_windows.h"

#include <map>
#include <memory>

namespace tv::rounds {

namespace {

using ui::ControlKind;
using ui::ControlLayout;
using ui::EventKind;
using ui::WindowLayout;

// Describes the draw window and the report window as plain layout data: controls, positions, tab
// order and events. The events carry only handler names, which RoundMenu::bind ties to code, so a
// name changed on one side must change on the other. Finished layouts live in static storage, and
// callers get references or pointers that they do not own.
ControlLayout control(const Text& name, ControlKind kind, int left, int top, int width, int height, const Text& text) {
    return ui::controlLayout(name, kind, Text(), left, top, width, height, text);
}

// Both windows use this box under one name, so their handlers reach the text in the same way.
ControlLayout textBox(int width, int height) {
    ControlLayout box = control(names::kTextBox, ControlKind::EditBox, 8, 8, width, height, Text());
    box.multiLine = true;
    box.verticalScrollBar = true;
    box.sunkenBorder = true;
    return box;
}

ui::EventBinding on(const Text& control, EventKind event, std::string handler) {
    return {control, event, std::move(handler)};
}

// The rows are set by hand: the box ends at 248, the radio buttons fill 256 to 280 and the buttons
// 288 to 312. Buttons 96 wide start every 104, at 8, 112, 216 and 320, which leaves gaps of 8.
WindowLayout buildDrawWindow() {
    WindowLayout w;
    w.id = names::kDrawWindow;
    w.title = "分桌"_gbk;
    w.outerWidth = 440;
    w.outerHeight = 360;
    w.controls.push_back(textBox(416, 240));
    ControlLayout three = control(names::kTablesOfThree, ControlKind::RadioButton, 8, 256, 90, 24, "每桌3人"_gbk);
    // Must agree with drawRound, which makes its first draw with kTableOfThree. Otherwise the
    // window would open with the wrong choice shown.
    three.checked = true;
    w.controls.push_back(three);
    w.controls.push_back(control(names::kTablesOfFour, ControlKind::RadioButton, 100, 256, 90, 24, "每桌4人"_gbk));
    w.controls.push_back(control(names::kRedrawButton, ControlKind::Button, 8, 288, 96, 24, "重新抽签"_gbk));
    w.controls.push_back(control(names::kMarkByesButton, ControlKind::Button, 112, 288, 96, 24, "轮空记为胜者"_gbk));
    w.controls.push_back(control(names::kCopyTextButton, ControlKind::Button, 216, 288, 96, 24, "复制文字"_gbk));
    w.controls.push_back(control(names::kCopyPictureButton, ControlKind::Button, 320, 288, 96, 24, "复制图片"_gbk));
    w.tabOrder = {names::kTextBox,        names::kTablesOfThree,  names::kTablesOfFour,     names::kRedrawButton,
                  names::kMarkByesButton, names::kCopyTextButton, names::kCopyPictureButton};
    // The empty name binds an event to the window itself instead of to one of its controls.
    const Text window;
    w.events = {
        on(window, EventKind::Created, "showDraw"),
        on(names::kTablesOfThree, EventKind::Clicked, "drawAtTablesOfThree"),
        on(names::kTablesOfFour, EventKind::Clicked, "drawAtTablesOfFour"),
        on(names::kRedrawButton, EventKind::Clicked, "redraw"),
        on(names::kMarkByesButton, EventKind::Clicked, "markByesAsWinners"),
        on(names::kCopyTextButton, EventKind::Clicked, "copyDrawText"),
        on(names::kCopyPictureButton, EventKind::Clicked, "copyDrawPicture"),
    };
    return w;
}

// All reports share one id and differ only in title. There is no row of radio buttons, so the
// buttons move up to 256 and the window is lower than the draw window.
WindowLayout buildReportWindow(const Text& title) {
    WindowLayout w;
    w.id = names::kReportWindow;
    w.title = title;
    w.outerWidth = 440;
    w.outerHeight = 330;
    w.controls.push_back(textBox(416, 240));
    w.controls.push_back(control(names::kCopyTextButton, ControlKind::Button, 112, 256, 96, 24, "复制文字"_gbk));
    w.controls.push_back(control(names::kCopyPictureButton, ControlKind::Button, 216, 256, 96, 24, "复制图片"_gbk));
    w.tabOrder = {names::kTextBox, names::kCopyTextButton, names::kCopyPictureButton};
    const Text window;
    w.events = {
        on(window, EventKind::Created, "showReport"),
        on(names::kCopyTextButton, EventKind::Clicked, "copyReportText"),
        on(names::kCopyPictureButton, EventKind::Clicked, "copyReportPicture"),
    };
    return w;
}

}  // namespace

// Built at the first call and unchanged afterwards, so the reference stays valid until the program
// ends.
const WindowLayout& drawWindowLayout() {
    static const WindowLayout layout = buildDrawWindow();
    return layout;
}

const WindowLayout& reportWindowLayout(const Text& title) {
    // Built once per title and kept: an open window refers to its layout.
    static std::map<Text, std::unique_ptr<WindowLayout>> layouts;
    // A title not met before gets an empty pointer here, which the next line fills. The pointer
    // also keeps the layout's address independent of the map, and nothing is erased from it.
    std::unique_ptr<WindowLayout>& layout = layouts[title];
    if (!layout) layout = std::make_unique<WindowLayout>(buildReportWindow(title));
    return *layout;
}

std::vector<const ui::WindowLayout*> roundLayouts() {
    // One report layout, under the title showProgress uses, stands for the others, whose controls
    // and events are the same.
    return {&drawWindowLayout(), &reportWindowLayout("比赛进度"_gbk)};
}

}  // namespace tv::rounds
