// The round jobs of the player list's context menu on the Win32 adapter: chosen from
// the real menu, the progress opens its window with the text, and its picture button
// puts a bitmap on the clipboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/wide_text.h"
#include "register/player_register.h"
#include "rounds/round_menu.h"
#include "rounds/round_windows.h"
#include "store/record_store.h"
#include "store/table.h"
#include "store/templates.h"
#include "temp_dir.h"
#include "ui/control_model.h"
#include "ui/layout.h"
#include "ui/layout_names.h"
#include "ui/win32/platform.h"

namespace tv::ui::win32 {
namespace {

// What the timers saw while the menu and then the report window were up.
struct Seen {
    Win32Platform* platform = nullptr;
    int command = 0;          // the menu command to choose
    const char* window = "";  // the window it opens
    bool menu = false;
    std::wstring text;        // the window's text box
    std::wstring fours;       // the draw's text after "每桌4人"
    std::wstring copiedText;  // what "复制文字" put on the clipboard
    bool bitmap = false;
    std::size_t bitmapBytes = 0;
};
Seen seen;

void CALLBACK chooseCommand(HWND, UINT, UINT_PTR id, DWORD) {
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu == nullptr || !IsWindowVisible(menu)) return;
    KillTimer(nullptr, id);
    seen.menu = true;
    for (int i = 0; i <= seen.command; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
}

std::wstring textOf(const char* window, const ui::LayoutName& name) {
    HWND box = seen.platform->controlHandle(window, name);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(box, text.data(), static_cast<int>(text.size()))));
    return text;
}

void clickButton(const ui::LayoutName& name) {
    SendMessageW(seen.platform->controlHandle(seen.window, name), BM_CLICK, 0, 0);
}

// In the window the command opened: its text, the picture button, for the draw also
// tables of four, then the text button; then it closes the window.
void CALLBACK useWindow(HWND, UINT, UINT_PTR id, DWORD) {
    HWND window = seen.platform->windowHandle(seen.window);
    if (window == nullptr || !IsWindowVisible(window)) return;
    KillTimer(nullptr, id);
    seen.text = textOf(seen.window, rounds::names::kTextBox);
    if (OpenClipboard(nullptr) != FALSE) {
        EmptyClipboard();
        CloseClipboard();
    }
    clickButton(rounds::names::kCopyPictureButton);
    if (OpenClipboard(nullptr) != FALSE) {
        if (HANDLE dib = GetClipboardData(CF_DIB)) {
            seen.bitmap = true;
            seen.bitmapBytes = GlobalSize(dib);
        }
        CloseClipboard();
    }
    if (seen.window == std::string(rounds::names::kDrawWindow)) {
        clickButton(rounds::names::kTablesOfFour);
        seen.fours = textOf(seen.window, rounds::names::kTextBox);
    }
    clickButton(rounds::names::kCopyTextButton);
    if (OpenClipboard(nullptr) != FALSE) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
                seen.copiedText = chars;
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
}

// The program's round jobs over a match of 7 players who all won round 1, on real
// windows; chooses the command from the list's native menu and uses its window.
void chooseFromTheMenu(int command, const char* window) {
    test::TempDir dir;
    const std::string path = dir.file("赛.edb");
    {
        std::ofstream out(test::utf8Path(path), std::ios::binary);
        out.write(reinterpret_cast<const char*>(store::matchTemplate().data()),
                  static_cast<std::streamsize>(store::matchTemplate().size()));
    }
    Win32Platform platform(GetModuleHandleW(nullptr));
    seen = Seen{};
    seen.platform = &platform;
    seen.command = command;
    seen.window = window;
    Ui ui(platform);
    store::RecordStore store;
    const Text name = *gbkFromUtf8("赛");
    store::Result<store::Table> table = store.openTable(path, name, store::Table::kUserBusyWait);
    ASSERT_TRUE(table);
    for (std::int32_t qq = 10001; qq <= 10007; ++qq) {
        ASSERT_TRUE(table->addRecord({store::Value(qq), store::Value(true)}));
    }
    reg::PlayerRegister players(ui);
    rounds::RoundMenu menu(ui, players, store.fileSystem(), test::utf8Of(dir.path()));
    menu.bind();
    ui.buildMainWindow(mainWindowLayout());
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) != FALSE) platform.waitForInput();
    players.setOpenMatch(reg::OpenMatch{name, path, *table, std::nullopt});

    HWND list = platform.controlHandle(names::kMainWindow, names::kPlayerList);
    SetTimer(nullptr, 0, 10, &chooseCommand);
    SetTimer(nullptr, 0, 10, &useWindow);
    SendMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), -1);
    EXPECT_TRUE(seen.menu);
    EXPECT_TRUE(seen.bitmap);
    EXPECT_GT(seen.bitmapBytes, sizeof(BITMAPINFOHEADER) + 100 * 100 * 4);
    // The clipboard gets the box's text with its CR LF line ends.
    EXPECT_EQ(seen.copiedText, seen.window == std::string(rounds::names::kDrawWindow) ? seen.fours : seen.text);
    EXPECT_NE(seen.copiedText.find(L"\r\n"), std::wstring::npos);
}

TEST(Win32RoundMenu, ProgressFromTheMenuShowsItsTextAndCopiesAPicture) {
    chooseFromTheMenu(2, rounds::names::kReportWindow);
    EXPECT_EQ(seen.text.substr(0, 5), *wideFromUtf8("比赛进度："));
    EXPECT_NE(seen.text.find(*wideFromUtf8("第一轮胜者：7 人")), std::wstring::npos);
}

TEST(Win32RoundMenu, TheDrawFromTheMenuSeatsAtTablesOfThreeOrFour) {
    chooseFromTheMenu(1, rounds::names::kDrawWindow);
    EXPECT_EQ(seen.text.substr(0, 10), *wideFromUtf8("第一轮分桌（抽签号 "));
    EXPECT_NE(seen.text.find(*wideFromUtf8("7 人，2 桌，轮空 1 人")), std::wstring::npos);
    // Tables of four keep the draw number.
    EXPECT_EQ(seen.fours.substr(0, seen.fours.find(L'，')), seen.text.substr(0, seen.text.find(L'，')));
    EXPECT_NE(seen.fours.find(*wideFromUtf8("7 人，1 桌，轮空 3 人")), std::wstring::npos);
}

TEST(Win32RoundMenu, APictureIsDrawnOnWhiteWithItsText) {
    Picture picture;
    picture.title = *gbkFromUtf8("第一轮分桌（抽签号 7）");
    picture.rows = {{*gbkFromUtf8("第1桌"), Text("10001"), Text("10002"), Text("10003")}};
    Win32Platform platform(GetModuleHandleW(nullptr));
    const std::vector<std::uint8_t> dib = renderPicture(picture, platform.chineseFace());
    ASSERT_GT(dib.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER header{};
    std::memcpy(&header, dib.data(), sizeof header);
    EXPECT_EQ(header.biBitCount, 32);
    ASSERT_GT(header.biWidth, 100);
    ASSERT_GT(header.biHeight, 30);
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(dib.data() + sizeof header);
    const std::size_t count = static_cast<std::size_t>(header.biWidth) * static_cast<std::size_t>(header.biHeight);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFFFFFFU);  // a corner: white
    std::size_t dark = 0;
    for (std::size_t i = 0; i < count; ++i) dark += (pixels[i] & 0xFFFFFF) == 0 ? 1 : 0;
    EXPECT_GT(dark, 50U);  // the title and the cells' texts are drawn in black
}

}  // namespace
}  // namespace tv::ui::win32
