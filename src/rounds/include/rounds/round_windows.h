// The two windows of the round jobs, as layouts: the draw ("分桌"), with the draw's
// text, its table size and its buttons, and the report window that shows a text for
// the chat (progress, a player's history, the club's table).
#pragma once

#include <vector>

#include "base/text.h"
#include "ui/layout.h"
#include "ui/layout_names.h"

namespace tv::rounds {

namespace names {
inline constexpr const char* kDrawWindow = "DrawWindow";
inline constexpr const char* kReportWindow = "ReportWindow";
// Controls of both windows.
inline constexpr ui::LayoutName kTextBox{"编辑框1"};
inline constexpr ui::LayoutName kCopyTextButton{"按钮1"};
inline constexpr ui::LayoutName kCopyPictureButton{"按钮2"};
// The draw window's own.
inline constexpr ui::LayoutName kRedrawButton{"按钮3"};
inline constexpr ui::LayoutName kMarkByesButton{"按钮4"};
inline constexpr ui::LayoutName kTablesOfThree{"三人"};
inline constexpr ui::LayoutName kTablesOfFour{"四人"};
}  // namespace names

const ui::WindowLayout& drawWindowLayout();
// The report window under one of its titles ("比赛进度", "选手历史", "排行榜").
const ui::WindowLayout& reportWindowLayout(const Text& title);
// Every layout the round jobs open, for the handler check.
std::vector<const ui::WindowLayout*> roundLayouts();

}  // namespace tv::rounds
