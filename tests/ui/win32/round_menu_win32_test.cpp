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
    bool menu = false;
    std::wstring text;
    bool bitmap = false;
    std::size_t bitmapBytes = 0;
};
Seen seen;

void CALLBACK chooseProgress(HWND, UINT, UINT_PTR id, DWORD) {
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu == nullptr || !IsWindowVisible(menu)) return;
    KillTimer(nullptr, id);
    seen.menu = true;
    // The third command: 比赛进度.
    for (const WPARAM key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(menu, WM_KEYDOWN, key, 0);
}

void CALLBACK readReport(HWND, UINT, UINT_PTR id, DWORD) {
    HWND window = seen.platform->windowHandle(rounds::names::kReportWindow);
    if (window == nullptr || !IsWindowVisible(window)) return;
    KillTimer(nullptr, id);
    HWND box = seen.platform->controlHandle(rounds::names::kReportWindow, rounds::names::kTextBox);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(box, text.data(), static_cast<int>(text.size()))));
    seen.text = text;
    if (OpenClipboard(nullptr) != FALSE) {
        EmptyClipboard();
        CloseClipboard();
    }
    SendMessageW(seen.platform->controlHandle(rounds::names::kReportWindow, rounds::names::kCopyPictureButton),
                 BM_CLICK, 0, 0);
    if (OpenClipboard(nullptr) != FALSE) {
        if (HANDLE dib = GetClipboardData(CF_DIB)) {
            seen.bitmap = true;
            seen.bitmapBytes = GlobalSize(dib);
        }
        CloseClipboard();
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
}

TEST(Win32RoundMenu, ProgressFromTheMenuShowsItsTextAndCopiesAPicture) {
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
    Ui ui(platform);
    store::RecordStore store;
    const Text name = *gbkFromUtf8("赛");
    store::Result<store::Table> table = store.openTable(path, name, store::Table::kUserBusyWait);
    ASSERT_TRUE(table);
    for (const std::int32_t qq : {10001, 10002}) ASSERT_TRUE(table->addRecord({store::Value(qq), store::Value(true)}));
    reg::PlayerRegister players(ui);
    rounds::RoundMenu menu(ui, players, store.fileSystem(), test::utf8Of(dir.path()));
    menu.bind();
    ui.buildMainWindow(mainWindowLayout());
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) != FALSE) platform.waitForInput();
    players.setOpenMatch(reg::OpenMatch{name, path, *table, std::nullopt});

    HWND list = platform.controlHandle(names::kMainWindow, names::kPlayerList);
    SetTimer(nullptr, 0, 10, &chooseProgress);
    SetTimer(nullptr, 0, 10, &readReport);
    SendMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), -1);
    EXPECT_TRUE(seen.menu);
    EXPECT_EQ(seen.text.substr(0, 5), *wideFromUtf8("比赛进度："));
    EXPECT_NE(seen.text.find(*wideFromUtf8("第一轮胜者：2 人")), std::wstring::npos);
    EXPECT_TRUE(seen.bitmap);
    EXPECT_GT(seen.bitmapBytes, sizeof(BITMAPINFOHEADER) + 100 * 100 * 4);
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
