// The Win32 adapter against real windows (under Wine on a private X server): native
// controls mirror the model, and what a user does to them reaches the model's entry
// points with the model's rules (filter, radio groups, disabled controls, keys).
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/wide_text.h"
#include "ui/control_model.h"
#include "ui/layout.h"
#include "ui/layout_names.h"
#include "ui/win32/platform.h"

namespace tv::ui::win32 {
namespace {

std::wstring textOf(HWND hwnd) {
    wchar_t buffer[512] = {};
    GetWindowTextW(hwnd, buffer, 512);
    return buffer;
}

// Answers the message boxes this thread shows with OK from inside their own modal loop
// while it lives, and keeps their texts.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer() {
        active_ = this;
        timer_ = SetTimer(nullptr, 0, 20, &MessageBoxAnswerer::tick);
    }
    ~MessageBoxAnswerer() {
        KillTimer(nullptr, timer_);
        active_ = nullptr;
    }
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;
    std::vector<std::wstring> texts;

private:
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
        EnumThreadWindows(GetCurrentThreadId(), &MessageBoxAnswerer::answer, 0);
    }
    static BOOL CALLBACK answer(HWND window, LPARAM) {
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (active_ == nullptr || std::wstring_view(name) != L"#32770") return TRUE;
        wchar_t text[512] = {};
        GetDlgItemTextW(window, 0xFFFF, text, 512);  // a message box's text
        active_->texts.emplace_back(text);
        PostMessageW(window, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    static inline MessageBoxAnswerer* active_ = nullptr;
    UINT_PTR timer_ = 0;
};

class Win32AdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform_ = std::make_unique<Win32Platform>(GetModuleHandleW(nullptr), utf8(programFolder()));
        ui_ = std::make_unique<Ui>(*platform_);
        ui_->bindHandler("onQqTextChanged", [this](const EventArgs&) { ++qqChanges_; });
        ui_->bindHandler("onPlayerRowSelected", [this](const EventArgs&) { ++rowChanges_; });
        ui_->bindHandler("addPlayer", [this](const EventArgs&) { ++addClicks_; });
        ui_->bindHandler("onRoundSelected", [this](const EventArgs&) { ++picks_; });
        main_ = &ui_->buildMainWindow(mainWindowLayout());
        pump();
    }

    void TearDown() override {
        ui_.reset();
        platform_.reset();
    }

    HWND handle(const LayoutName& name, std::string_view window = names::kMainWindow) const {
        return platform_->controlHandle(window, name);
    }
    ControlModel& control(const LayoutName& name) const { return main_->control(name); }
    static std::string utf8(const Text& text) { return utf8FromGbkLossy(text); }
    static std::string utf8(const std::wstring& text) { return utf8FromWide(text).value_or(""); }
    // The folder the platform takes for the program's: made once, under the temp folder.
    static std::wstring programFolder() {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        std::wstring folder = std::wstring(temp) + L"程序 文件夹";
        CreateDirectoryW(folder.c_str(), nullptr);
        return folder;
    }

    // Waits for input as the message loop does when nothing is queued, until every
    // message that is waiting has been delivered. An adapter that makes new messages
    // on every wait (a repaint each time) would keep an idle program busy forever.
    void pump() const {
        PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
        MSG message{};
        int delivered = 0;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) != FALSE) {
            ASSERT_LT(++delivered, 10000) << "the waits for input never run out of messages";
            platform_->waitForInput();
        }
    }

    std::unique_ptr<Win32Platform> platform_;
    std::unique_ptr<Ui> ui_;
    WindowModel* main_ = nullptr;
    int qqChanges_ = 0, rowChanges_ = 0, addClicks_ = 0;
    int picks_ = 0;
};

TEST(Win32TextEdge, ConvertsBetweenGbkAndUtf16) {
    struct Case {
        const char* utf8;
        std::wstring wide;
    };
    for (const Case& c : {Case{"", L""}, Case{"QQ号 10001", L"QQ号 10001"}, Case{"【Velmora】欢乐", L"【Velmora】欢乐"},
                          Case{"√ 备  注", L"√ 备  注"}}) {
        SCOPED_TRACE(c.utf8);
        const Text gbk = *gbkFromUtf8(c.utf8);
        EXPECT_EQ(toWide(gbk), c.wide);
        EXPECT_EQ(fromWide(c.wide), gbk);
    }
    // Bytes that are not GBK show as U+FFFD; the text around them survives.
    EXPECT_EQ(toWide(Text("a\xFFz")), std::wstring(L"a\xFFFDz"));
    // What GBK cannot hold becomes "?", one per character, also outside the basic plane.
    EXPECT_EQ(utf8FromGbkLossy(fromWide(L"a\xAC00\xD83D\xDE00z")), "a??z");
    EXPECT_EQ(fromWide(std::wstring(L"a\0b", 3)), Text("a?b"));
    EXPECT_EQ(characterFromWide(L'\x738B'), *gbkFromUtf8("王"));
    EXPECT_FALSE(characterFromWide(L'\xAC00'));
    EXPECT_FALSE(characterFromWide(L'\xD83D'));
}

TEST_F(Win32AdapterTest, WindowHasTheLayoutsCaptionAndClientArea) {
    HWND window = platform_->windowHandle(ui::names::kMainWindow);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(textOf(window), L"【Velmora】Tallvane");
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, platform_->scaled(634));
    EXPECT_EQ(client.bottom, platform_->scaled(452));
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_NE(style & WS_MINIMIZEBOX, 0);
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
    // Transparent labels are drawn by the banner, not made of windows of their own.
    EXPECT_EQ(handle(names::kTitleLabel), nullptr);
    EXPECT_NE(handle(names::kBanner), nullptr);
}

TEST(Win32Resources, HoldTheArtInTheLayoutsSizes) {
    HANDLE banner = LoadImageW(GetModuleHandleW(nullptr), L"banner", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    ASSERT_NE(banner, nullptr);
    BITMAP info{};
    GetObjectW(banner, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, mainWindowLayout().controls[2].pictureWidth);
    EXPECT_EQ(info.bmHeight, mainWindowLayout().controls[2].pictureHeight);
    DeleteObject(banner);
    HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), L"icon", IMAGE_ICON, 48, 48, 0);
    ASSERT_NE(icon, nullptr);
    ICONINFO parts{};
    ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &parts));
    BITMAP colour{};
    GetObjectW(parts.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, 48);
    EXPECT_EQ(colour.bmHeight, 48);
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
    DestroyIcon(static_cast<HICON>(icon));
}

TEST_F(Win32AdapterTest, TypingGoesThroughTheFilterAndPastingDoesNot) {
    HWND qq = handle(ui::names::kQqBox);
    ASSERT_NE(qq, nullptr);
    SendMessageW(qq, WM_CHAR, L'a', 0);
    EXPECT_EQ(utf8(control(ui::names::kQqBox).text()), "10001");
    EXPECT_EQ(qqChanges_, 0);
    SendMessageW(qq, WM_CHAR, L'5', 0);
    EXPECT_EQ(utf8(control(ui::names::kQqBox).text()), "100015");
    EXPECT_EQ(textOf(qq), L"100015");
    EXPECT_EQ(qqChanges_, 1);

    // Typed before the end, the control edits and the filter still holds.
    SendMessageW(qq, EM_SETSEL, 0, 0);
    SendMessageW(qq, WM_CHAR, L'x', 0);
    EXPECT_EQ(qqChanges_, 1);
    SendMessageW(qq, WM_CHAR, L'-', 0);
    EXPECT_EQ(utf8(control(ui::names::kQqBox).text()), "-100015");
    EXPECT_EQ(qqChanges_, 2);

    // A paste is not filtered: the whole new text in one change.
    ASSERT_TRUE(platform_->setClipboardText(*gbkFromUtf8("ab12号")));
    SendMessageW(qq, EM_SETSEL, 0, -1);
    SendMessageW(qq, WM_PASTE, 0, 0);
    EXPECT_EQ(utf8(control(ui::names::kQqBox).text()), "ab12号");
    EXPECT_EQ(qqChanges_, 3);

    // Any character GBK holds may be typed where there is no filter; others are refused.
    HWND remark = handle(ui::names::kRemarkBox);
    SendMessageW(remark, WM_CHAR, L'\x738B', 0);
    SendMessageW(remark, WM_CHAR, L'\xAC00', 0);
    EXPECT_EQ(utf8(control(ui::names::kRemarkBox).text()), "冠军王");
    EXPECT_EQ(textOf(remark), L"冠军王");

    // A paste longer than the remark field holds is cut at a character, on screen too.
    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += "王";
    ASSERT_TRUE(platform_->setClipboardText(*gbkFromUtf8("a" + thirty)));
    {
        MessageBoxAnswerer answerer;
        SendMessageW(remark, EM_SETSEL, 0, -1);
        SendMessageW(remark, WM_PASTE, 0, 0);
        EXPECT_EQ(answerer.texts, std::vector<std::wstring>{L"此处最多50字节，多出的文字已截去！   "}) << "told once";
    }
    EXPECT_EQ(control(ui::names::kRemarkBox).text().size(), 49U);
    EXPECT_EQ(textOf(remark), toWide(control(ui::names::kRemarkBox).text()));

    // What has no GBK form becomes "?", and is told once.
    {
        MessageBoxAnswerer answerer;
        SetWindowTextW(remark,
                       L"a\xAC00"
                       L"b\xD83D\xDE00");
        EXPECT_EQ(utf8(control(ui::names::kRemarkBox).text()), "a?b?");
        EXPECT_EQ(answerer.texts, std::vector<std::wstring>{L"2个字符无法保存，已换成“?”！   "});
    }
}

TEST_F(Win32AdapterTest, ProgramWritesReachTheControls) {
    control(ui::names::kQqBox).setText(*gbkFromUtf8("20002"));
    EXPECT_EQ(textOf(handle(ui::names::kQqBox)), L"20002");
    EXPECT_EQ(qqChanges_, 1);  // the write's own textChanged, not a second one from the control
    control(ui::names::kLoseMark).setChecked(true);
    EXPECT_EQ(SendMessageW(handle(ui::names::kLoseMark), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(handle(ui::names::kWinMark), BM_GETCHECK, 0, 0), BST_CHECKED);  // the logic writes both
    control(ui::names::kAddButton).setDisabled(true);
    EXPECT_FALSE(IsWindowEnabled(handle(ui::names::kAddButton)));
    SendMessageW(handle(ui::names::kAddButton), BM_CLICK, 0, 0);
    EXPECT_EQ(addClicks_, 0);
    control(ui::names::kAddButton).setDisabled(false);
    EXPECT_TRUE(IsWindowEnabled(handle(ui::names::kAddButton)));
    SendMessageW(handle(ui::names::kAddButton), BM_CLICK, 0, 0);
    EXPECT_EQ(addClicks_, 1);
}

TEST_F(Win32AdapterTest, ARadioClickChecksItAndUnchecksItsGroup) {
    SendMessageW(handle(ui::names::kLoseMark), BM_CLICK, 0, 0);
    EXPECT_TRUE(control(ui::names::kLoseMark).checked());
    EXPECT_FALSE(control(ui::names::kWinMark).checked());
    EXPECT_EQ(SendMessageW(handle(ui::names::kLoseMark), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(handle(ui::names::kWinMark), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // The other group keeps its state.
    EXPECT_FALSE(control(ui::names::kRoundViewButtons[0]).checked());
}

TEST_F(Win32AdapterTest, TheVirtualListShowsTheModelsRowsAndSelection) {
    ControlModel& list = control(ui::names::kPlayerList);
    HWND view = handle(ui::names::kPlayerList);
    constexpr int kRows = 100000;
    for (int i = 0; i < kRows; ++i) {
        list.insertRow(-1, Text(std::to_string(10000 + i)));
        list.setCell(i, 1, *gbkFromUtf8("√"));
    }
    pump();
    EXPECT_EQ(SendMessageW(view, LVM_GETITEMCOUNT, 0, 0), kRows);
    wchar_t cell[64] = {};
    LVITEMW item{};
    item.pszText = cell;
    item.cchTextMax = 64;
    SendMessageW(view, LVM_GETITEMTEXTW, kRows - 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::wstring(cell), std::to_wstring(10000 + kRows - 1));
    item.iSubItem = 1;
    SendMessageW(view, LVM_GETITEMTEXTW, 5, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::wstring(cell), L"√");

    list.setCurrentRow(7);
    pump();
    EXPECT_EQ(rowChanges_, 1);
    EXPECT_EQ(SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 7);
    EXPECT_EQ(SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 7);

    // A click selects through the model: once for a new row, not again for the same.
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(view, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row));
    const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
    SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(view, WM_LBUTTONUP, 0, at);
    EXPECT_EQ(list.currentRow(), 2);
    EXPECT_EQ(rowChanges_, 2);
    SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, at);
    EXPECT_EQ(rowChanges_, 2);
    EXPECT_EQ(SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    // The navigation keys too.
    SendMessageW(view, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(list.currentRow(), 3);
    EXPECT_EQ(rowChanges_, 3);

    list.clearRows();
    pump();
    EXPECT_EQ(SendMessageW(view, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
}

TEST_F(Win32AdapterTest, TabFollowsTheTabOrderEnterDoesNothingEscCloses) {
    HWND qq = handle(ui::names::kQqBox);
    SetFocus(qq);
    EXPECT_EQ(main_->focus(), &control(ui::names::kQqBox));  // the model follows the system's focus
    PostMessageW(qq, WM_KEYDOWN, VK_TAB, 0);
    pump();
    EXPECT_EQ(main_->focus(), &control(ui::names::kWinMark));
    EXPECT_EQ(GetFocus(), handle(ui::names::kWinMark));

    ui_->setFocus(control(ui::names::kAddButton));
    EXPECT_EQ(GetFocus(), handle(ui::names::kAddButton));
    PostMessageW(handle(ui::names::kAddButton), WM_KEYDOWN, VK_RETURN, 0);
    pump();
    EXPECT_EQ(addClicks_, 0);

    PostMessageW(handle(ui::names::kAddButton), WM_KEYDOWN, VK_ESCAPE, 0);
    pump();
    EXPECT_EQ(ui_->inputWindow(), nullptr);  // its closing is queued
    ui_->runMessageLoop();
    EXPECT_TRUE(ui_->windows().empty());
    EXPECT_EQ(platform_->windowHandle(ui::names::kMainWindow), nullptr);
}

TEST_F(Win32AdapterTest, EveryPickFromTheDropDownIsOneItemSelected) {
    HWND round = handle(ui::names::kRoundSelector);
    SetFocus(round);
    // The closed list: an arrow key picks at once.
    SendMessageW(round, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(control(ui::names::kRoundSelector).currentItem(), 1);
    SendMessageW(round, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(control(ui::names::kRoundSelector).currentItem(), 2);
    // The open list: moving in it picks nothing until Enter takes the entry.
    SendMessageW(round, CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageW(round, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(round, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(control(ui::names::kRoundSelector).currentItem(), 3);
    // Taking the entry already selected is a pick too.
    SendMessageW(round, CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageW(round, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(SendMessageW(round, CB_GETCURSEL, 0, 0), 3);
    // The queued events run once the program returns to its loop.
    EXPECT_EQ(picks_, 0);
    ui_->closeWindow(*main_);
    ui_->runMessageLoop();
    EXPECT_EQ(picks_, 4);
}

TEST_F(Win32AdapterTest, IdleTicksComeFromTheWaitForInput) {
    int ticks = 0;
    ui_->setIdleTask([&ticks] { ++ticks; });
    while (ticks == 0) platform_->waitForInput();  // a thread timer's message wakes the wait
    ui_->setIdleTask({});
    EXPECT_EQ(ticks, 1);
}

// Whether the text shows whole in `room` with the control's own font.
::testing::AssertionResult fitsWith(HWND control, const std::wstring& text, LONG roomWidth, LONG roomHeight) {
    HDC dc = GetDC(control);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    if (extent.cx <= roomWidth && extent.cy <= roomHeight) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "text " << extent.cx << " x " << extent.cy << " in room " << roomWidth
                                         << " x " << roomHeight;
}

// Checks, with each control's own font, that the captions of an open window show whole
// in the room their controls give them and that no control covers a part of another;
// returns how many controls it checked.
std::size_t expectTextsWhole(const Win32Platform& platform, WindowModel& window) {
    std::vector<std::pair<std::string, RECT>> placed;
    for (const auto& control : window.controls()) {
        HWND hwnd = platform.controlHandle(window.id(), control->name());
        if (hwnd == nullptr) continue;
        const std::string name = utf8FromGbkLossy(control->name());
        SCOPED_TRACE(name);
        RECT client{};
        GetClientRect(hwnd, &client);
        const std::wstring text = textOf(hwnd);
        switch (control->kind()) {
            case ControlKind::Label: EXPECT_TRUE(fitsWith(hwnd, text, client.right, client.bottom)); break;
            case ControlKind::RadioButton:
            case ControlKind::Button: {
                // The control's own measure of the room its mark and caption take.
                SIZE ideal{};
                EXPECT_TRUE(SendMessageW(hwnd, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
                EXPECT_LE(ideal.cx, client.right);
                EXPECT_LE(ideal.cy, client.bottom);
                break;
            }
            case ControlKind::EditBox: {
                if (control->layout().multiLine) continue;
                RECT inside{};
                SendMessageW(hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&inside));
                EXPECT_TRUE(fitsWith(hwnd, text, inside.right - inside.left, client.bottom));
                break;
            }
            case ControlKind::DropDownList: {
                COMBOBOXINFO info{};
                info.cbSize = sizeof info;
                EXPECT_TRUE(GetComboBoxInfo(hwnd, &info));
                for (const Text& entry : control->entries()) {
                    EXPECT_TRUE(fitsWith(hwnd, toWide(entry), info.rcItem.right - info.rcItem.left,
                                         info.rcItem.bottom - info.rcItem.top));
                }
                break;
            }
            default: continue;
        }
        RECT onScreen{};
        GetWindowRect(hwnd, &onScreen);
        placed.emplace_back(name, onScreen);
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            RECT both{};
            EXPECT_FALSE(IntersectRect(&both, &placed[i].second, &placed[j].second))
                << placed[i].first << " overlaps " << placed[j].first;
        }
    }
    return placed.size();
}

// What a font makes of a text, and its character height.
SIZE extentWith(HFONT font, const std::wstring& text) {
    HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return extent;
}
LONG characterHeight(HFONT font) {
    LOGFONTW made{};
    GetObjectW(font, sizeof made, &made);
    return -made.lfHeight;
}

TEST(Win32Fonts, ATextTooWideGetsItsFaceSmallerDownToThreeQuarters) {
    Win32Platform platform(GetModuleHandleW(nullptr), {}, 96);
    const std::wstring text = L"QQ号码 4294967295";
    HFONT asked = platform.font(std::nullopt);
    EXPECT_EQ(characterHeight(asked), 12);
    const SIZE whole = extentWith(asked, text);
    EXPECT_EQ(platform.fittingFont(std::nullopt, text, whole), asked);

    const SIZE less{whole.cx * 9 / 10, 0};
    HFONT smaller = platform.fittingFont(std::nullopt, text, less);
    EXPECT_LT(characterHeight(smaller), 12);
    EXPECT_LE(extentWith(smaller, text).cx, less.cx);
    LOGFONTW face{};
    GetObjectW(smaller, sizeof face, &face);
    EXPECT_EQ(std::wstring(face.lfFaceName), platform.chineseFace());

    // No room at all: three quarters of the height, and no smaller.
    EXPECT_EQ(characterHeight(platform.fittingFont(std::nullopt, text, SIZE{1, 0})), 9);
}

// The modal window a timer checks, then closes with Esc.
struct ModalCheck {
    const Win32Platform* platform = nullptr;
    Ui* ui = nullptr;
    std::string window;
    std::size_t checked = 0;
};
ModalCheck modalCheck;

void CALLBACK checkModal(HWND /*hwnd*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
    WindowModel* window = modalCheck.ui->window(modalCheck.window);
    HWND hwnd = modalCheck.platform->windowHandle(modalCheck.window);
    if (window == nullptr || hwnd == nullptr) return;  // not shown yet: the next tick
    KillTimer(nullptr, id);
    SCOPED_TRACE(modalCheck.window);
    modalCheck.checked = expectTextsWhole(*modalCheck.platform, *window);
    PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
}

// With the fonts of a fresh Wine prefix (nothing stands in for 宋体), at two screen
// resolutions, in the three windows: every caption shows whole, the QQ box holds the
// largest QQ number, and no control covers a part of its neighbour.
TEST(Win32Fonts, EveryTextShowsWholeAtBothResolutions) {
    for (const int dpi : {96, 144}) {
        SCOPED_TRACE("dpi " + std::to_string(dpi));
        Win32Platform platform(GetModuleHandleW(nullptr), {}, dpi);
        Ui ui(platform);
        WindowModel& main = ui.buildMainWindow(mainWindowLayout());
        ASSERT_NE(platform.windowHandle(ui::names::kMainWindow), nullptr);
        main.control(ui::names::kQqBox).setText(Text("4294967295"));
        // 4 labels, 7 radio buttons, 3 buttons, 2 edit boxes and the drop-down.
        EXPECT_EQ(expectTextsWhole(platform, main), 17U);

        // The label, name box and two buttons of the new-match window; the button of
        // the round view (its text box is multi-line).
        for (const auto& [layout, controls] :
             {std::pair{&newMatchWindowLayout(), 4U}, {&roundViewWindowLayout(), 1U}}) {
            modalCheck = ModalCheck{&platform, &ui, layout->id};
            SetTimer(nullptr, 0, 10, &checkModal);
            ui.openModal(*layout, main);
            EXPECT_EQ(modalCheck.checked, controls) << layout->id;
        }
        ui.closeWindow(main);
        ui.runMessageLoop();
    }
}

// Messages sent to a window of the test's thread (SendMessage, by anybody): the work a
// mirror of the model costs, since every look at a control is one.
int sentMessages = 0;
LRESULT CALLBACK countSent(int code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0) ++sentMessages;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(Win32AdapterTest, AtRestTheLoopWakesOnlyForTheTickAndNoMessageCostsWork) {
    ControlModel& list = control(ui::names::kPlayerList);
    for (int i = 0; i < 50; ++i) {
        list.insertRow(-1, Text(std::to_string(10000 + i)));
        list.setCell(i, 1, *gbkFromUtf8("√"));
    }
    list.setCurrentRow(3);
    ui_->setFocus(list);
    pump();
    sentMessages = 0;
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, &countSent, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);

    // Messages that ask nothing of the program (as a moving mouse makes them) cost
    // nothing beyond their own delivery.
    HWND window = platform_->windowHandle(ui::names::kMainWindow);
    for (int i = 0; i < 100; ++i) PostMessageW(window, WM_NULL, 0, 0);
    pump();
    EXPECT_EQ(sentMessages, 0);

    // Three ticks of the idle task: the loop wakes for them and for nothing else.
    int ticks = 0;
    int wakes = 0;
    ui_->setIdleTask([&ticks] { ++ticks; });
    while (ticks < 3) {
        platform_->waitForInput();
        ++wakes;
    }
    ui_->setIdleTask({});
    UnhookWindowsHookEx(hook);
    EXPECT_LE(wakes, ticks + 1);
    EXPECT_EQ(sentMessages, 0);
    // And the list still shows the model.
    EXPECT_EQ(SendMessageW(handle(ui::names::kPlayerList), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3);
}

// Set by the round-view window's created handler; runs inside the modal wait.
struct ModalProbe {
    Win32Platform* platform = nullptr;
    bool ownerEnabled = true;
    bool shown = false;
    bool clickedRadioShown = false;
    int firstCharacterX = -1;
    int firstVisibleLine = -1;
    int lines = 0;
};
ModalProbe probe;

void CALLBACK probeModal(HWND /*hwnd*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
    KillTimer(nullptr, id);
    HWND dialog = probe.platform->windowHandle(ui::names::kRoundViewWindow);
    probe.shown = dialog != nullptr && IsWindowVisible(dialog);
    probe.ownerEnabled = IsWindowEnabled(probe.platform->windowHandle(ui::names::kMainWindow)) != FALSE;
    probe.clickedRadioShown =
        SendMessageW(probe.platform->controlHandle(ui::names::kMainWindow, ui::names::kRoundViewButtons[0]),
                     BM_GETCHECK, 0, 0) == BST_CHECKED;
    HWND text = probe.platform->controlHandle(ui::names::kRoundViewWindow, ui::names::kWinnersBox);
    probe.firstCharacterX = static_cast<short>(LOWORD(SendMessageW(text, EM_POSFROMCHAR, 0, 0)));
    probe.firstVisibleLine = static_cast<int>(SendMessageW(text, EM_GETFIRSTVISIBLELINE, 0, 0));
    probe.lines = static_cast<int>(SendMessageW(text, EM_GETLINECOUNT, 0, 0));
    if (dialog != nullptr) PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
}

TEST_F(Win32AdapterTest, AModalWindowDisablesItsOwnerUntilItCloses) {
    probe = ModalProbe{platform_.get()};
    ui_->bindHandler("openRoundView",
                     [this](const EventArgs& args) { ui_->openModal(roundViewWindowLayout(), *args.window); });
    ui_->bindHandler("buildWinnersText", [](const EventArgs& args) {
        // Line by line, as the winners list is written: more lines than the box shows.
        ControlModel& box = args.window->control(ui::names::kWinnersBox);
        std::string text = "第一轮胜出者QQ名单：";
        box.setText(*gbkFromUtf8(text));
        for (int i = 0; i < 20; ++i) {
            text += "\r\n" + std::to_string(10001 + i);
            box.setText(*gbkFromUtf8(text));
        }
        SetTimer(nullptr, 0, 1, &probeModal);
    });
    SendMessageW(handle(ui::names::kRoundViewButtons[0]), BM_CLICK, 0, 0);  // returns once the window has closed
    EXPECT_TRUE(probe.shown);
    EXPECT_FALSE(probe.ownerEnabled);
    // The owner shows the click that opened the window, and the text starts at the left.
    EXPECT_TRUE(probe.clickedRadioShown);
    EXPECT_GE(probe.firstCharacterX, 0);
    EXPECT_LT(probe.firstCharacterX, platform_->scaled(8));
    // It opens at the top of its text.
    EXPECT_EQ(probe.lines, 21);
    EXPECT_EQ(probe.firstVisibleLine, 0);
    EXPECT_TRUE(IsWindowEnabled(platform_->windowHandle(ui::names::kMainWindow)));
    EXPECT_EQ(platform_->windowHandle(ui::names::kRoundViewWindow), nullptr);
    EXPECT_TRUE(control(ui::names::kRoundViewButtons[0]).checked());
}

// What a timer saw of a modal box or menu the code under test was waiting in, and how
// it answered.
struct BoxProbe {
    std::wstring texts;  // the box's button texts, in dialog order
    UINT answer = 0;     // button id to press; 0 for a menu
    std::vector<WPARAM> menuKeys;
    std::wstring fileName;  // typed into a file dialog's name box first
    bool found = false;
    std::wstring folder;  // a file dialog's folder
    RECT rect{};          // the box's place on the screen
};
BoxProbe box;

BOOL CALLBACK collectButton(HWND child, LPARAM) {
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    if (std::wstring(className) == L"Button" || std::wstring(className) == L"BUTTON") {
        if (IsWindowVisible(child)) box.texts += textOf(child) + L"|";
    }
    return TRUE;
}

void CALLBACK answerBox(HWND /*hwnd*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
    if (!box.menuKeys.empty()) {
        HWND menu = FindWindowW(L"#32768", nullptr);
        if (menu == nullptr || !IsWindowVisible(menu)) return;  // not open yet: the next tick
        KillTimer(nullptr, id);
        box.found = true;
        for (const WPARAM key : box.menuKeys) PostMessageW(menu, WM_KEYDOWN, key, 0);
        return;
    }
    HWND dialog = GetActiveWindow();
    wchar_t className[16] = {};
    if (dialog != nullptr) GetClassNameW(dialog, className, 16);
    if (std::wstring(className) != L"#32770") return;
    KillTimer(nullptr, id);
    box.found = true;
    GetWindowRect(dialog, &box.rect);
    wchar_t folder[MAX_PATH] = {};
    if (SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder)) > 0) box.folder = folder;
    if (!box.fileName.empty()) {
        for (const int nameBox : {0x47C, 0x480}) SetDlgItemTextW(dialog, nameBox, box.fileName.c_str());
    }
    EnumChildWindows(dialog, &collectButton, 0);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(box.answer, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, static_cast<int>(box.answer))));
}

TEST_F(Win32AdapterTest, BoxesSpeakTheProgramsLanguageAndAnswer) {
    box = BoxProbe{};
    box.answer = IDOK;
    SetTimer(nullptr, 0, 10, &answerBox);
    platform_->showMessage(*gbkFromUtf8("新建比赛成功！   "), MessageIcon::Information, *gbkFromUtf8("成功"));
    EXPECT_TRUE(box.found);
    EXPECT_EQ(box.texts, L"确定|");

    for (const auto& [answer, expected] : {std::pair{IDYES, true}, std::pair{IDNO, false}}) {
        box = BoxProbe{};
        box.answer = static_cast<UINT>(answer);
        SetTimer(nullptr, 0, 10, &answerBox);
        EXPECT_EQ(platform_->askQuestion(*gbkFromUtf8("覆盖？"), *gbkFromUtf8("提示")), expected);
        EXPECT_TRUE(box.found);
        EXPECT_EQ(box.texts, L"是|否|");
    }
}

TEST_F(Win32AdapterTest, TheSaveDialogOpensOverItsOwnerInTheProgramsFolder) {
    box = BoxProbe{};
    box.answer = IDCANCEL;
    SetTimer(nullptr, 0, 10, &answerBox);
    EXPECT_EQ(platform_->chooseSaveFile(*gbkFromUtf8("导出"), "players.csv"), std::nullopt);
    EXPECT_TRUE(box.found);
    EXPECT_EQ(box.folder, programFolder());
    RECT owner{};
    GetWindowRect(platform_->windowHandle(ui::names::kMainWindow), &owner);
    EXPECT_NEAR((box.rect.left + box.rect.right) / 2, (owner.left + owner.right) / 2, 2);
    EXPECT_NEAR((box.rect.top + box.rect.bottom) / 2, (owner.top + owner.bottom) / 2, 2);

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring wanted = std::wstring(temp) + L"选手.csv";
    box = BoxProbe{};
    box.answer = IDOK;
    box.fileName = wanted;
    SetTimer(nullptr, 0, 10, &answerBox);
    const std::optional<std::string> chosen = platform_->chooseSaveFile(*gbkFromUtf8("导出"), "players.csv");
    EXPECT_TRUE(box.found);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(wideFromUtf8(*chosen), wanted);
}

TEST_F(Win32AdapterTest, TheClipboardReadsBackWhatWasPut) {
    ASSERT_TRUE(platform_->setClipboardText(*gbkFromUtf8("10001\t冠军\r\n")));
    EXPECT_EQ(platform_->clipboardText(), std::optional<std::string>("10001\t冠军\r\n"));
}

TEST_F(Win32AdapterTest, AListsContextMenuRunsTheChosenCommand) {
    std::vector<std::string> ran;
    ui_->bindHandler("first", [&ran](const EventArgs&) { ran.emplace_back("first"); });
    ui_->bindHandler("second", [&ran](const EventArgs&) { ran.emplace_back("second"); });
    ui_->setContextMenu(ui::names::kMainWindow, ui::names::kPlayerList,
                        {{*gbkFromUtf8("导入"), "first"}, {*gbkFromUtf8("导出"), "second"}});
    HWND list = handle(ui::names::kPlayerList);
    box = BoxProbe{};
    box.menuKeys = {VK_DOWN, VK_DOWN, VK_RETURN};
    SetTimer(nullptr, 0, 10, &answerBox);
    SendMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), -1);
    EXPECT_TRUE(box.found);
    EXPECT_EQ(ran, (std::vector<std::string>{"second"}));
    EXPECT_EQ(main_->focus(), &control(ui::names::kPlayerList));
    // A control without a menu leaves the message to the system.
    EXPECT_TRUE(ui_->contextMenu(control(ui::names::kQqBox)).empty());
}

TEST_F(Win32AdapterTest, CtrlZRunsTheCommandThatHasItOutsideTheEditBoxes) {
    int undos = 0;
    ui_->bindHandler("undoChange", [&undos](const EventArgs&) { ++undos; });
    ui_->setContextMenu(ui::names::kMainWindow, ui::names::kPlayerList,
                        {{*gbkFromUtf8("导入"), "first"}, {*gbkFromUtf8("撤销增加 10001"), "undoChange", "Ctrl+Z"}});
    BYTE keys[256] = {};
    ASSERT_NE(GetKeyboardState(keys), FALSE);
    keys[VK_CONTROL] = 0x80;
    ASSERT_NE(SetKeyboardState(keys), FALSE);
    const auto press = [this](const LayoutName& name, WPARAM key) {
        PostMessageW(handle(name), WM_KEYDOWN, key, 1);
        pump();
    };
    press(ui::names::kPlayerList, 'Z');
    EXPECT_EQ(undos, 1);
    press(ui::names::kAddButton, 'Z');
    EXPECT_EQ(undos, 2) << "anywhere in the window";
    press(ui::names::kQqBox, 'Z');
    EXPECT_EQ(undos, 2) << "the edit box keeps its own undo";
    press(ui::names::kPlayerList, 'Y');
    EXPECT_EQ(undos, 2) << "no command has Ctrl+Y";
    keys[VK_CONTROL] = 0;
    ASSERT_NE(SetKeyboardState(keys), FALSE);
    press(ui::names::kPlayerList, 'Z');
    EXPECT_EQ(undos, 2) << "Z alone";
}

TEST_F(Win32AdapterTest, TheMatchMenusCommandsGetTheItemUnderThePointer) {
    std::vector<std::pair<int, int>> chosen;
    ui_->bindHandler("removeMatch", [&chosen](const EventArgs& args) { chosen.emplace_back(args.folder, args.item); });
    ui_->setContextMenu(ui::names::kMainWindow, ui::names::kMatchMenu, {{*gbkFromUtf8("删除比赛"), "removeMatch"}});
    ControlModel& menu = control(ui::names::kMatchMenu);
    menu.removeAllFolders();
    menu.addFolder(*gbkFromUtf8("历史比赛"), 0);
    menu.addItem(*gbkFromUtf8("一"), 0, 0);
    menu.addItem(*gbkFromUtf8("二"), 0, 1);
    menu.addFolder(*gbkFromUtf8("新建比赛"), 1);
    menu.setOpenFolder(0);
    pump();
    HWND hwnd = handle(ui::names::kMatchMenu);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The second item: below the first folder's header, the gap and the first item.
    POINT at{client.right / 2, platform_->scaled(23 + 4 + 20 + 10)};
    ClientToScreen(hwnd, &at);
    box = BoxProbe{};
    box.menuKeys = {VK_DOWN, VK_RETURN};
    SetTimer(nullptr, 0, 10, &answerBox);
    SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(at.x, at.y));
    EXPECT_TRUE(box.found);
    EXPECT_EQ(chosen, (std::vector<std::pair<int, int>>{{0, 1}}));
    // Below the last item there is none: no menu.
    POINT below{client.right / 2, client.bottom - platform_->scaled(30)};
    ClientToScreen(hwnd, &below);
    SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(below.x, below.y));
    EXPECT_EQ(chosen.size(), 1U);
}

}  // namespace
}  // namespace tv::ui::win32
