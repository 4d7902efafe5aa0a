// Win32Platform: the model's Platform on Win32. Windows, message boxes, the clipboard,
// the browser, the wait for input, and the keys that act on a whole window.
#include "ui/win32/platform.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "ui/user_action.h"
#include "window_view.h"

namespace tv::ui::win32 {

struct Win32Platform::FontHandle {
    HFONT font = nullptr;
    explicit FontHandle(HFONT f) : font(f) {}
    ~FontHandle() {
        if (font != nullptr) DeleteObject(font);
    }
    FontHandle(const FontHandle&) = delete;
    FontHandle& operator=(const FontHandle&) = delete;
};

Win32Platform::Win32Platform(HINSTANCE instance, std::string programFolder, int dpi)
    : instance_(instance), programFolder_(std::move(programFolder)), dpi_(dpi) {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    if (dpi_ <= 0) {
        if (HDC screen = GetDC(nullptr)) {
            dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
            ReleaseDC(nullptr, screen);
        }
    }
    if (dpi_ <= 0) dpi_ = 96;
    WindowView::registerClasses(instance);
}

namespace {
// The one platform of the process, for the timer callback.
Win32Platform* tickTarget = nullptr;
}  // namespace

Win32Platform::~Win32Platform() {
    if (idleTimer_ != 0) KillTimer(nullptr, idleTimer_);
    if (tickTarget == this) tickTarget = nullptr;
    closed_.clear();
    views_.clear();
    fonts_.clear();
}

int Win32Platform::scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }

namespace {

int CALLBACK collectFace(const LOGFONTW* font, const TEXTMETRICW* /*metrics*/, DWORD /*type*/, LPARAM faces) {
    // Faces named with "@" are the vertical forms of others.
    if (font->lfFaceName[0] != L'@') fromParam<std::vector<std::wstring>*>(faces)->emplace_back(font->lfFaceName);
    return 1;
}

}  // namespace

const std::wstring& Win32Platform::chineseFace() {
    if (chineseFace_) return *chineseFace_;
    std::vector<std::wstring> installed;
    if (HDC screen = GetDC(nullptr)) {
        LOGFONTW wanted{};
        wanted.lfCharSet = GB2312_CHARSET;
        EnumFontFamiliesExW(screen, &wanted, &collectFace, reinterpret_cast<LPARAM>(&installed), 0);
        ReleaseDC(nullptr, screen);
    }
    // Each face under its Chinese and its English name, as systems list them.
    static const wchar_t* const preferred[] = {L"宋体",     L"SimSun",          L"新宋体", L"NSimSun",
                                               L"微软雅黑", L"Microsoft YaHei", L"黑体",   L"SimHei",
                                               L"等线",     L"DengXian"};
    const auto has = [&installed](const wchar_t* face) {
        return std::find(installed.begin(), installed.end(), face) != installed.end();
    };
    const auto* first = std::find_if(std::begin(preferred), std::end(preferred), has);
    if (first != std::end(preferred)) {
        chineseFace_ = *first;
    } else if (!installed.empty()) {
        chineseFace_ = *std::min_element(installed.begin(), installed.end());
    } else {
        chineseFace_ = L"宋体";  // none found: the system's own choice for the name
    }
    return *chineseFace_;
}

HFONT Win32Platform::font(const std::wstring& family, int height, bool bold) {
    const std::wstring key = family + L'/' + std::to_wstring(height) + (bold ? L"b" : L"");
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        LOGFONTW font{};
        font.lfHeight = -height;  // character height, as the layouts give it
        font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        font.lfCharSet = GB2312_CHARSET;
        font.lfOutPrecision = OUT_DEFAULT_PRECIS;
        font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
        font.lfQuality = DEFAULT_QUALITY;
        font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
        wcsncpy(font.lfFaceName, family.c_str(), LF_FACESIZE - 1);
        it = fonts_.emplace(key, std::make_unique<FontHandle>(CreateFontIndirectW(&font))).first;
    }
    return it->second->font;
}

HFONT Win32Platform::font(const std::optional<FontChoice>& choice) {
    return fittingFont(choice, std::wstring(), SIZE{0, 0});
}

HFONT Win32Platform::fittingFont(const std::optional<FontChoice>& choice, const std::wstring& text, SIZE room) {
    // Every control without a font of its own gets 宋体 12 px, the program's default.
    const FontChoice wanted = choice.value_or(FontChoice{"宋体"_gbk, 12, false, "GB2312"_gbk});
    const std::wstring named = toWide(wanted.family);
    const std::wstring family = named.empty() || named == L"宋体" || named == L"SimSun" ? chineseFace() : named;
    const int height = scaled(wanted.pixelHeight > 0 ? wanted.pixelHeight : 12);
    HFONT chosen = font(family, height, wanted.bold);
    if (text.empty() || room.cx <= 0) return chosen;
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) return chosen;
    for (int h = height; h >= (height * 3 + 3) / 4; --h) {
        HFONT candidate = font(family, h, wanted.bold);
        const HGDIOBJ old = SelectObject(dc, candidate);
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        SelectObject(dc, old);
        chosen = candidate;
        if (extent.cx <= room.cx && (room.cy <= 0 || extent.cy <= room.cy)) break;
    }
    ReleaseDC(nullptr, dc);
    return chosen;
}

WindowView* Win32Platform::viewOf(const WindowModel& window) const {
    const auto it = views_.find(&window);
    return it == views_.end() ? nullptr : it->second.get();
}

WindowView* Win32Platform::viewOf(HWND topLevel) const {
    for (const auto& [model, view] : views_) {
        if (view->hwnd() == topLevel) return view.get();
    }
    return nullptr;
}

HWND Win32Platform::windowHandle(std::string_view windowId) const {
    for (const auto& [model, view] : views_) {
        if (model->id() == windowId) return view->hwnd();
    }
    return nullptr;
}

HWND Win32Platform::controlHandle(std::string_view windowId, const Text& name) const {
    for (const auto& [model, view] : views_) {
        if (model->id() != windowId || view->model() == nullptr) continue;
        ControlModel* control = view->model()->findControl(name);
        const ControlLink* link = control != nullptr ? view->linkOf(*control) : nullptr;
        return link != nullptr ? link->hwnd : nullptr;
    }
    return nullptr;
}

void Win32Platform::setIdleTicks(std::chrono::milliseconds interval) {
    if (interval.count() <= 0) {
        if (idleTimer_ != 0) KillTimer(nullptr, idleTimer_);
        idleTimer_ = 0;
        return;
    }
    tickTarget = this;
    // A thread timer: its WM_TIMER comes through every message loop of the thread,
    // message boxes' included, where the Ui drops the tick. Given the old id, SetTimer
    // changes the interval of the running timer.
    const auto ms = static_cast<UINT>(std::min<std::chrono::milliseconds::rep>(interval.count(), USER_TIMER_MAXIMUM));
    idleTimer_ = SetTimer(nullptr, idleTimer_, ms, &Win32Platform::idleTimerProc);
}

void CALLBACK Win32Platform::idleTimerProc(HWND /*hwnd*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
    Win32Platform* platform = tickTarget;
    if (platform == nullptr || platform->ui_ == nullptr || id != platform->idleTimer_) return;
    ++platform->actionDepth_;
    const bool ran = platform->ui_->idleTick();
    --platform->actionDepth_;
    if (ran) platform->showPending();
}

void Win32Platform::windowShown(WindowModel& window) {
    ui_ = &window.ui();
    showPending();  // the windows under a new one show the state it opens over
    WindowView* parent = window.parent() != nullptr ? viewOf(*window.parent()) : nullptr;
    std::vector<HWND> others;
    for (const auto& [model, view] : views_) {
        if (view->hwnd() != nullptr) others.push_back(view->hwnd());
    }
    auto owned = std::make_unique<WindowView>(*this, window, parent != nullptr ? parent->hwnd() : nullptr);
    WindowView* view = owned.get();
    views_[&window] = std::move(owned);
    view->show(others);
}

void Win32Platform::windowClosed(WindowModel& window) { retireView(views_, closed_, window); }

void Win32Platform::controlChanged(ControlModel& control, Change what, int row, int /*column*/) {
    if (WindowView* view = viewOf(control.window())) view->changed(control, what, row);
}

void Win32Platform::focusChanged(WindowModel& window, ControlModel* control) {
    if (WindowView* view = viewOf(window)) view->focus(control);
}

namespace {

// The buttons of a message box read 确定, 是 and 否 whatever language the system speaks.
HHOOK messageHook = nullptr;

LRESULT CALLBACK renameButtons(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        auto* box = fromParam<HWND>(static_cast<LONG_PTR>(wParam));
        wchar_t className[16] = {};
        GetClassNameW(box, className, 16);
        if (std::wcscmp(className, L"#32770") == 0) {
            for (const auto& [id, text] : {std::pair{IDOK, "确定"_gbk}, {IDYES, "是"_gbk}, {IDNO, "否"_gbk}}) {
                if (GetDlgItem(box, id) != nullptr) SetDlgItemTextW(box, id, toWide(text).c_str());
            }
        }
    }
    return CallNextHookEx(messageHook, code, wParam, lParam);
}

}  // namespace

int Win32Platform::messageBox(const Text& text, const Text& title, UINT style) {
    // Task-modal with no owner: the box belongs to no window and every window of the
    // program waits for it.
    HHOOK previous = messageHook;
    messageHook = SetWindowsHookExW(WH_CBT, &renameButtons, nullptr, GetCurrentThreadId());
    const int answer =
        MessageBoxW(nullptr, toWide(text).c_str(), toWide(title).c_str(), style | MB_TASKMODAL | MB_SETFOREGROUND);
    if (messageHook != nullptr) UnhookWindowsHookEx(messageHook);
    messageHook = previous;
    return answer;
}

void Win32Platform::showMessage(const Text& text, MessageIcon icon, const Text& title) {
    showPending();  // the screen shows the state the message speaks of
    messageBox(text, title, MB_OK | static_cast<UINT>(icon));
}

HWND Win32Platform::clipboardOwner() const {
    // The clipboard needs an owner window for SetClipboardData to succeed.
    HWND owner = nullptr;
    for (const auto& [model, view] : views_) {
        if (view->hwnd() != nullptr) owner = view->hwnd();
    }
    return owner;
}

bool putOnClipboard(HWND owner, UINT format, const void* data, std::size_t bytes) {
    if (OpenClipboard(owner) == FALSE) return false;
    bool done = false;
    if (EmptyClipboard() != FALSE) {
        if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            if (void* target = GlobalLock(memory)) {
                std::memcpy(target, data, bytes);
                GlobalUnlock(memory);
                done = SetClipboardData(format, memory) != nullptr;
            }
            // Once set, the clipboard owns the memory.
            if (!done) GlobalFree(memory);
        }
    }
    CloseClipboard();
    return done;
}

bool Win32Platform::setClipboardText(const Text& text) {
    const std::wstring wide = toWide(text);
    return putOnClipboard(clipboardOwner(), CF_UNICODETEXT, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
}

void Win32Platform::openUrl(const Text& url) {
    // Only a web address reaches the shell, never a file or a program to run.
    const std::string& bytes = url.bytes();
    const bool web = bytes.rfind("http://", 0) == 0 || bytes.rfind("https://", 0) == 0;
    const std::size_t hostStart = bytes.find("//") + 2;
    if (!web || hostStart >= bytes.size() || bytes[hostStart] == '/') return;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == '"') return;
    }
    ShellExecuteW(nullptr, L"open", toWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void Win32Platform::waitForInput() {
    // The controls show every change the moment the model reports it, the list views
    // theirs here, so that a rebuild of many rows is shown once. Nothing else is done
    // per message: a program at rest wakes only for its own timer.
    showPending();
    if (actionDepth_ == 0) closed_.clear();
    MSG message{};
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // A quit message is nobody's: the program ends when its windows close, not before.
    if (got <= 0) return;
    if (windowKey(message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

bool Win32Platform::windowKey(const MSG& message) {
    if (message.message != WM_KEYDOWN) return false;
    const WPARAM key = message.wParam;
    const bool shortcut = (key == 'Z' || key == 'Y') && GetKeyState(VK_CONTROL) < 0;
    if (key != VK_TAB && key != VK_ESCAPE && key != VK_RETURN && !shortcut) return false;
    WindowView* view = viewOf(GetAncestor(message.hwnd, GA_ROOT));
    if (view == nullptr || view->model() == nullptr) return false;
    HWND focus = message.hwnd;
    const ControlLink* link = view->linkOf(focus);
    const ControlModel* control = link != nullptr ? link->model : nullptr;
    if (shortcut) {
        // An edit box keeps its own undo of the typing.
        if (control != nullptr && control->kind() == ControlKind::EditBox) return false;
        const std::string keys = key == 'Z' ? "Ctrl+Z" : "Ctrl+Y";
        userWindowAction(*view, [keys](Ui& ui, WindowModel& window) { ui.pressShortcut(window, keys); });
        return true;
    }
    if (control != nullptr && control->kind() == ControlKind::DropDownList && key != VK_TAB &&
        SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0) != FALSE) {
        return false;  // the open list of a drop-down closes on its own keys
    }
    if (key == VK_RETURN && control != nullptr && control->kind() == ControlKind::EditBox &&
        control->layout().multiLine) {
        return false;  // a new line inside the box
    }
    if (key == VK_TAB && GetKeyState(VK_SHIFT) < 0) {
        // Back through the tab order: the model's forward rule, run the other way.
        WindowModel& window = *view->model();
        const auto& order = window.layout().tabOrder;
        const int n = static_cast<int>(order.size());
        int at = -1;
        for (int i = 0; i < n; ++i) {
            if (window.focus() != nullptr && order[static_cast<std::size_t>(i)] == window.focus()->name()) at = i;
        }
        for (int step = 1; step <= n; ++step) {
            ControlModel* previous = window.findControl(order[static_cast<std::size_t>(((at - step) % n + n) % n)]);
            if (previous != nullptr && previous->enabledForInput()) {
                userWindowAction(*view, [previous](Ui& ui, WindowModel&) { ui.setFocus(*previous); });
                break;
            }
        }
        return true;
    }
    const Key pressed = key == VK_TAB ? Key::Tab : key == VK_ESCAPE ? Key::Esc : Key::Enter;
    userWindowAction(*view, [pressed](Ui& ui, WindowModel& window) { ui.pressKey(window, pressed); });
    return true;
}

void Win32Platform::userAction(ControlLink& link, const std::function<void(Ui&, ControlModel&)>& action) {
    const auto acting = [this, &link, &action](Ui& ui, ControlModel& control) {
        acted_.push_back(&link);
        action(ui, control);
    };
    runUserAction(mirroring_, actionDepth_, link.model, std::function<void(Ui&, ControlModel&)>(acting), [this, &link] {
        link.view->sync(link);
        showPending();
    });
}

void Win32Platform::userWindowAction(WindowView& view, const std::function<void(Ui&, WindowModel&)>& action) {
    runUserAction(mirroring_, actionDepth_, view.model(), action, [this] { showPending(); });
}

void Win32Platform::showPending() {
    // Each link is synced before it is forgotten; a sync may not start another action.
    std::vector<ControlLink*> acted;
    acted.swap(acted_);
    for (ControlLink* link : acted) link->view->sync(*link);
    if (!listsPending_) return;
    listsPending_ = false;
    for (auto& [model, view] : views_) view->flush();
}

}  // namespace tv::ui::win32
