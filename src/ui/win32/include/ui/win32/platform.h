// The Win32 front of the control model: native windows and common controls that mirror
// the model's state and hand every user action to the model's entry points.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "ui/control_model.h"
#include "ui/layout.h"

namespace tv::ui::win32 {

// --- The GBK/UTF-16 edge --------------------------------------------------------------

// A program text for Windows; a byte sequence that is not GBK becomes U+FFFD.
std::wstring toWide(const Text& text);

// Puts `bytes` of `data` on the clipboard in `format`, replacing what it held.
bool putOnClipboard(HWND owner, UINT format, const void* data, std::size_t bytes);
// The picture drawn with GDI in `face` as a packed device-independent bitmap (the
// header, then 32-bit rows from the bottom up): the clipboard's CF_DIB.
std::vector<std::uint8_t> renderPicture(const Picture& picture, const std::wstring& face);
// A user's text for the program. Every character GBK cannot hold (and a NUL) becomes
// "?", so the rest stays as typed; `replaced` (when given) receives how many did.
Text fromWide(std::wstring_view text, int* replaced = nullptr);
// One typed UTF-16 unit as GBK; nullopt when GBK cannot hold it (surrogates included).
std::optional<Text> characterFromWide(wchar_t character);

class WindowView;
struct ControlLink;

// The Platform of the model on Win32. One top-level window per shown WindowModel, built
// when the model shows it and destroyed when it closes. Everything runs on the thread
// that made it.
class Win32Platform final : public Platform {
public:
    // `programFolder` (UTF-8) is where the save dialog opens; empty: where the
    // system puts it. `dpi` lays the windows out for that resolution instead of the
    // screen's (0), as a test of another screen does.
    explicit Win32Platform(HINSTANCE instance, std::string programFolder = {}, int dpi = 0);
    ~Win32Platform() override;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    void windowShown(WindowModel& window) override;
    void windowClosed(WindowModel& window) override;
    void controlChanged(ControlModel& control, Change what, int row, int column) override;
    void focusChanged(WindowModel& window, ControlModel* control) override;
    void showMessage(const Text& text, MessageIcon icon, const Text& title) override;
    bool setClipboardText(const Text& text) override;
    bool setClipboardPicture(const Picture& picture) override;
    void openUrl(const Text& url) override;
    void waitForInput() override;
    void setIdleTicks(std::chrono::milliseconds interval) override;
    std::optional<std::string> clipboardText() override;
    bool askQuestion(const Text& text, const Text& title) override;
    std::optional<std::string> chooseSaveFile(const Text& title, const std::string& suggestedName) override;

    [[nodiscard]] HINSTANCE instance() const { return instance_; }
    // The top-level window of an open model window; null when it is not on screen.
    [[nodiscard]] HWND windowHandle(std::string_view windowId) const;
    // The native control of a control of an open window; null for none (transparent
    // labels have none: their picture box draws them).
    [[nodiscard]] HWND controlHandle(std::string_view windowId, const Text& name) const;

    // --- For the window views ---
    // Runs one user action against the model: nothing while the adapter itself writes
    // to a control or once the control's window is gone. Afterwards the control shows
    // the model's state again (the model may have refused or changed what the user
    // did); the model reported its other changes as it made them.
    void userAction(ControlLink& link, const std::function<void(Ui&, ControlModel&)>& action);
    void userWindowAction(WindowView& view, const std::function<void(Ui&, WindowModel&)>& action);
    // A list view has changes to show: they are shown together at the next wait for
    // input, or before a window or box opens.
    void listsChanged() { listsPending_ = true; }
    // True while the adapter writes to controls; their notifications are then not the user's.
    [[nodiscard]] bool mirroring() const { return mirroring_ > 0; }
    struct MirrorGuard {
        explicit MirrorGuard(Win32Platform& p) : platform(p) { ++platform.mirroring_; }
        ~MirrorGuard() { --platform.mirroring_; }
        MirrorGuard(const MirrorGuard&) = delete;
        MirrorGuard& operator=(const MirrorGuard&) = delete;
        Win32Platform& platform;
    };
    // A font of the layouts, made once and kept for the program's life; scaled to the
    // screen's resolution. 宋体 (the layouts' face, and the face of every control that
    // names none) stands for the Chinese face the system has: see chineseFace().
    [[nodiscard]] HFONT font(const std::optional<FontChoice>& choice);
    // The same font, made smaller where needed (down to three quarters of its height)
    // so that `text` fits into `room` pixels: labels keep their whole text.
    [[nodiscard]] HFONT fittingFont(const std::optional<FontChoice>& choice, const std::wstring& text, SIZE room);
    // 宋体 where it is installed, else the first installed of a few faces Chinese
    // Windows brings, else any face that holds the GB2312 characters; found once.
    [[nodiscard]] const std::wstring& chineseFace();
    // Layout pixels (at 96 dots per inch) in screen pixels.
    [[nodiscard]] int scaled(int pixels) const;
    [[nodiscard]] WindowView* viewOf(HWND topLevel) const;
    // WM_CONTEXTMENU on a control (position in screen pixels, -1 from the keyboard):
    // its menu, when the model gives it one; true when the message was taken.
    bool showContextMenu(ControlLink& link, LPARAM position);

private:
    [[nodiscard]] HWND clipboardOwner() const;
    // Esc, Enter and Tab act on the whole window, whichever control has the focus;
    // true when the message was taken.
    bool windowKey(const MSG& message);
    [[nodiscard]] WindowView* viewOf(const WindowModel& window) const;
    // A task-modal box of no window; its buttons read as the program's texts.
    int messageBox(const Text& text, const Text& title, UINT style);
    // Shows what is not on screen yet: the controls user actions acted on, should a
    // handler wait (a modal window, a box) before the action is done, and the list
    // views' changes. Nothing when there is nothing to show.
    void showPending();

    HINSTANCE instance_;
    std::string programFolder_;
    int dpi_ = 96;
    std::map<const WindowModel*, std::unique_ptr<WindowView>> views_;
    // Closed windows' views, kept until no message of theirs is on the stack any more.
    std::vector<std::unique_ptr<WindowView>> closed_;
    struct FontHandle;
    std::map<std::wstring, std::unique_ptr<FontHandle>> fonts_;
    std::optional<std::wstring> chineseFace_;
    [[nodiscard]] HFONT font(const std::wstring& family, int height, bool bold);
    int actionDepth_ = 0;
    int mirroring_ = 0;
    bool listsPending_ = false;
    std::vector<ControlLink*> acted_;
    // The Ui of the shown windows, for the idle ticks, and the thread timer that gives them.
    Ui* ui_ = nullptr;
    UINT_PTR idleTimer_ = 0;
    static void CALLBACK idleTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
};

}  // namespace tv::ui::win32
