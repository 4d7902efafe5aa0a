// Win32Platform: the context menus of controls, and the question, clipboard read and
// save dialog the menus' commands use.
#include "window_view.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <array>

#include "base/wide_text.h"

namespace tv::ui::win32 {

namespace {

class PopupMenu {
public:
    PopupMenu() : menu_(CreatePopupMenu()) {}
    ~PopupMenu() {
        if (menu_ != nullptr) DestroyMenu(menu_);
    }
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;
    [[nodiscard]] HMENU get() const { return menu_; }

private:
    HMENU menu_;
};

// Where a menu opened from the keyboard appears: under the focused row of a list
// view, else at the control's top left corner.
POINT keyboardMenuPoint(HWND control) {
    POINT at{0, 0};
    const auto row = static_cast<int>(SendMessageW(control, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    RECT r{};
    r.left = LVIR_BOUNDS;
    if (row >= 0 &&
        SendMessageW(control, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)) != FALSE) {
        at = POINT{r.left + 8, r.bottom};
    }
    ClientToScreen(control, &at);
    return at;
}

// The save dialog's hook: once the dialog is laid out, it moves over the middle of
// the window that opened it (kept on the work area).
UINT_PTR CALLBACK centreOnOwner(HWND hook, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
    if (message != WM_NOTIFY || fromParam<const NMHDR*>(lParam)->code != CDN_INITDONE) return 0;
    HWND dialog = GetParent(hook);
    HWND owner = GetWindow(dialog, GW_OWNER);
    RECT box{}, over{}, area{};
    if (owner == nullptr || GetWindowRect(dialog, &box) == FALSE || GetWindowRect(owner, &over) == FALSE) return 0;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const LONG width = box.right - box.left, height = box.bottom - box.top;
    const LONG left =
        std::clamp((over.left + over.right - width) / 2, area.left, std::max(area.left, area.right - width));
    const LONG top =
        std::clamp((over.top + over.bottom - height) / 2, area.top, std::max(area.top, area.bottom - height));
    SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

}  // namespace

bool Win32Platform::showContextMenu(ControlLink& link, LPARAM position) {
    if (link.model == nullptr || link.hwnd == nullptr || mirroring_ > 0) return false;
    ControlModel& control = *link.model;
    Ui& ui = control.window().ui();
    const std::vector<MenuCommand>& commands = ui.contextMenu(control);
    if (commands.empty()) return false;
    if (&control.window() != ui.inputWindow()) return true;

    POINT at{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
    if (position == -1) at = keyboardMenuPoint(link.hwnd);
    // A roll-up menu's commands act on the item under the pointer (from the keyboard:
    // its selected item); elsewhere it has none.
    int item = -1;
    if (control.kind() == ControlKind::RollUpMenu) {
        item = position == -1 ? control.selectedItem() : custom::menuItemAt(link, at);
        if (item < 0) return true;
    }
    PopupMenu menu;
    if (menu.get() == nullptr) return true;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // A tab puts the command's keys at the menu's right edge.
        std::wstring text = toWide(commands[i].text);
        if (!commands[i].shortcut.empty()) text += L'\t' + wideFromUtf8(commands[i].shortcut).value_or(std::wstring());
        AppendMenuW(menu.get(), MF_STRING, i + 1, text.c_str());
    }
    const auto chosen = static_cast<int>(TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                                        at.x, at.y, 0, link.view->hwnd(), nullptr));
    // The menu's own loop may have let the window close meanwhile.
    if (chosen <= 0 || link.model == nullptr) return true;
    userAction(link, [chosen, item](Ui& u, ControlModel& c) { u.chooseMenuCommand(c, chosen - 1, item); });
    return true;
}

std::optional<std::string> Win32Platform::clipboardText() {
    if (IsClipboardFormatAvailable(CF_UNICODETEXT) == FALSE) return std::nullopt;
    if (OpenClipboard(nullptr) == FALSE) return std::nullopt;
    std::optional<std::string> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            // The clipboard's text ends at its first NUL, within the block it holds.
            const std::size_t room = GlobalSize(data) / sizeof(wchar_t);
            std::size_t length = 0;
            while (length < room && wide[length] != L'\0') ++length;
            text = utf8FromWide(std::wstring_view(wide, length));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

bool Win32Platform::askQuestion(const Text& text, const Text& title) {
    showPending();
    // 否 is the default: Enter alone never lets anything be written.
    return messageBox(text, title, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

std::optional<std::string> Win32Platform::chooseSaveFile(const Text& title, const std::string& suggestedName) {
    showPending();
    std::array<wchar_t, 32768> file{};
    // In the program's folder, where its match files are: a name with a path opens
    // there whatever folder the dialog used last.
    const std::wstring folder = wideFromUtf8(programFolder_).value_or(std::wstring());
    std::wstring suggested = wideFromUtf8(suggestedName).value_or(std::wstring());
    if (!folder.empty() && suggested.find_first_of(L"\\/:") == std::wstring::npos)
        suggested = folder + L'\\' + suggested;
    if (suggested.size() < file.size()) suggested.copy(file.data(), suggested.size());
    const std::wstring wideTitle = toWide(title);
    // Pairs of a description and a pattern, each ending in NUL, the list in two.
    static const std::wstring filter =
        toWide("CSV 文件 (*.csv)"_gbk) + L'\0' + L"*.csv" + L'\0' + toWide("所有文件 (*)"_gbk) + L'\0' + L"*.*" + L'\0';
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = nullptr;
    if (WindowModel* input = ui_ != nullptr ? ui_->inputWindow() : nullptr) {
        if (WindowView* view = viewOf(*input)) dialog.hwndOwner = view->hwnd();
    }
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = wideTitle.c_str();
    dialog.lpstrDefExt = L"csv";
    if (!folder.empty()) dialog.lpstrInitialDir = folder.c_str();
    dialog.lpfnHook = &centreOnOwner;
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_EXPLORER |
                   OFN_ENABLEHOOK | OFN_ENABLESIZING;
    if (GetSaveFileNameW(&dialog) == FALSE) return std::nullopt;
    return utf8FromWide(std::wstring_view(file.data()));
}

}  // namespace tv::ui::win32
