// The names of the three windows and of the controls the program and its tests
// address, written once: layouts.cpp builds the windows under these names, and the
// logic and the tests find the controls by them.
#pragma once

#include <array>
#include <string_view>

#include "base/text.h"

namespace tv::ui {

// A control's name as written in the source (UTF-8). It stands wherever a control
// name (GBK) is wanted; `utf8` serves the adapters' tests, which speak UTF-8.
struct LayoutName {
    std::string_view utf8;

    [[nodiscard]] const Text& gbk() const { return gbkLiteral(utf8.data(), utf8.size()); }
    // Implicit, so that a name stands wherever the text it names is wanted.
    operator const Text&() const { return gbk(); }
};

namespace names {

inline constexpr const char* kMainWindow = "MainWindow";
inline constexpr const char* kNewMatchWindow = "NewMatchWindow";
inline constexpr const char* kRoundViewWindow = "RoundViewWindow";
inline constexpr const char* kRenameMatchWindow = "RenameMatchWindow";

// The main window.
inline constexpr LayoutName kMatchMenu{"卷帘式菜单1"};
inline constexpr LayoutName kPlayerList{"超级列表框1"};
inline constexpr LayoutName kBanner{"图片框1"};
inline constexpr LayoutName kTitleLabel{"透明标签1"};
inline constexpr LayoutName kSubtitleLabel{"透明标签2"};
inline constexpr LayoutName kEditGroup{"分组框1"};
inline constexpr LayoutName kQqLabel{"标签1"};
inline constexpr LayoutName kQqBox{"QQ号"};
inline constexpr LayoutName kRoundLabel{"标签2"};
inline constexpr LayoutName kRoundSelector{"轮次"};
inline constexpr LayoutName kMarkLabel{"标签3"};
inline constexpr LayoutName kWinMark{"赢"};
inline constexpr LayoutName kLoseMark{"输"};
inline constexpr LayoutName kRemarkLabel{"标签4"};
inline constexpr LayoutName kRemarkBox{"备注"};
inline constexpr LayoutName kAddButton{"增加"};
inline constexpr LayoutName kModifyButton{"修改"};
inline constexpr LayoutName kDeleteButton{"删除"};
inline constexpr LayoutName kViewGroup{"分组框2"};
// The five buttons that open the round view, round 1 first.
inline constexpr std::array<LayoutName, 5> kRoundViewButtons{{{"一轮"}, {"二轮"}, {"三轮"}, {"四轮"}, {"五轮"}}};

// The new-match dialog.
inline constexpr LayoutName kMatchNameLabel{"标签1"};
inline constexpr LayoutName kMatchNameBox{"编辑框1"};
inline constexpr LayoutName kOkButton{"按钮1"};
inline constexpr LayoutName kCancelButton{"按钮2"};

// The round view.
inline constexpr LayoutName kWinnersBox{"编辑框1"};
inline constexpr LayoutName kCopyButton{"按钮1"};

}  // namespace names

// The handler names of the layouts' event tables and of the context menus, written
// once: the layouts and menus name them, the logic binds code to them.
namespace handlers {

inline constexpr const char* kOnMainWindowCreated = "onMainWindowCreated";
inline constexpr const char* kOnMatchMenuItemClicked = "onMatchMenuItemClicked";
inline constexpr const char* kOnPlayerRowSelected = "onPlayerRowSelected";
inline constexpr const char* kOnQqTextChanged = "onQqTextChanged";
inline constexpr const char* kOnRoundSelected = "onRoundSelected";
inline constexpr const char* kOnWinMarkClicked = "onWinMarkClicked";
inline constexpr const char* kAddPlayer = "addPlayer";
inline constexpr const char* kModifyPlayer = "modifyPlayer";
inline constexpr const char* kDeletePlayer = "deletePlayer";
inline constexpr const char* kOpenRoundView = "openRoundView";
inline constexpr const char* kCreateMatch = "createMatch";
inline constexpr const char* kCancelNewMatch = "cancelNewMatch";
inline constexpr const char* kBuildWinnersText = "buildWinnersText";
inline constexpr const char* kCopyWinnersText = "copyWinnersText";
// The player list's context menu.
inline constexpr const char* kImportPlayersFromClipboard = "importPlayersFromClipboard";
inline constexpr const char* kExportPlayersToCsvFile = "exportPlayersToCsvFile";
inline constexpr const char* kCopyPlayerList = "copyPlayerList";

}  // namespace handlers

}  // namespace tv::ui
