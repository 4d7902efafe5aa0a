// The layout names of the windows and controls the register reads and writes.
#pragma once

#include <string_view>

#include "base/text.h"

namespace tv::reg::names {

inline constexpr std::string_view kMainWindow = "MainWindow";
inline constexpr std::string_view kRoundViewWindow = "RoundViewWindow";

// The main window's edit group and player list.
inline const Text& playerList() { return "超级列表框1"_gbk; }
inline const Text& qqBox() { return "QQ号"_gbk; }
inline const Text& roundSelector() { return "轮次"_gbk; }
inline const Text& winMark() { return "赢"_gbk; }
inline const Text& loseMark() { return "输"_gbk; }
inline const Text& remarkBox() { return "备注"_gbk; }
inline const Text& addButton() { return "增加"_gbk; }

// The round view.
inline const Text& winnersBox() { return "编辑框1"_gbk; }
inline const Text& copyButton() { return "按钮1"_gbk; }

}  // namespace tv::reg::names
