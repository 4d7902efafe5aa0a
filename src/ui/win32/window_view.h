// One model window on screen: a fixed-size top-level window holding a native control
// per model control at its layout place, mirroring the model's state.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "ui/win32/platform.h"

namespace tv::ui::win32 {

// Win32 hands pointers and handles over in integer message parameters and window data.
template <class T>
T fromParam(LONG_PTR value) {
    return reinterpret_cast<T>(value);  // NOLINT(performance-no-int-to-ptr)
}

// What a native control knows of its model control: the model object (null once the
// window closed), its window and where its state stands on screen.
struct ControlLink {
    Win32Platform* platform = nullptr;
    WindowView* view = nullptr;
    ControlModel* model = nullptr;
    // Null for transparent labels: their picture box draws them.
    HWND hwnd = nullptr;
    // The control's rectangle in the window's client area, in screen pixels.
    RECT rect{};

    // List view: the row count the control was last told, and changes not yet shown.
    int shownRows = 0;
    bool rowsDirty = false;
    int dirtyFirst = -1, dirtyLast = -1;

    // Roll-up menu: what the mouse and keys are doing.
    int pressedHeader = -1, pressedItem = -1, hotItem = -1, keyItem = -1;
    int scroll = 0;
    bool trackingLeave = false;

    // Drop-down list: the entry the last CBN_SELCHANGE or CBN_SELENDOK of the closed
    // list reported, so that its twin does not report it again.
    int keyPicked = -1;
    int endOkPicked = -1;
};

// The width a radio button's round mark and the gap after it take, in layout pixels.
inline constexpr int kRadioMark = 17;

class WindowView {
public:
    WindowView(Win32Platform& platform, WindowModel& model, HWND owner);
    ~WindowView();
    WindowView(const WindowView&) = delete;
    WindowView& operator=(const WindowView&) = delete;

    // Registers the window classes of the top-level windows, the roll-up menu and the
    // picture box; once per process.
    static void registerClasses(HINSTANCE instance);

    // Null once the model window has closed.
    [[nodiscard]] WindowModel* model() const { return model_; }
    [[nodiscard]] HWND hwnd() const { return hwnd_; }
    [[nodiscard]] Win32Platform& platform() const { return platform_; }
    [[nodiscard]] ControlLink* linkOf(const ControlModel& control) const;
    [[nodiscard]] ControlLink* linkOf(HWND control) const;

    // A write of the program changed a control.
    void changed(ControlModel& control, Change what, int row);
    // Brings every control in step with the model.
    void sync();
    // Brings one control in step with the model (a drop-down whose list is open keeps
    // what the user is doing).
    void sync(ControlLink& link);
    // Shows the list views' pending row changes and the model's selection in them.
    void flush();
    // The model window closed: forget it and destroy the window. Windows this one
    // disabled as a modal window take input again first.
    void detach();
    // Shows the window centred on the screen; a window with an owner disables every
    // other window of the program until it closes.
    void show(const std::vector<HWND>& others);
    // Keyboard focus to the control (null: the window itself), as the model has it.
    void focus(ControlModel* control);

    // The transparent labels drawn over a picture box, and the banner they sit on.
    [[nodiscard]] std::vector<ControlLink*> labelsOver(const ControlLink& picture) const;
    [[nodiscard]] HBITMAP picture() const { return picture_; }

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK controlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR data);

private:
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT command(HWND control, int code);
    LRESULT notify(const NMHDR& header, LPARAM lParam);
    void build(ControlLink& link, const std::map<Text, POINT>& origins);
    // The control's font, made small enough for its text to show whole.
    HFONT fittingFont(const ControlLink& link);
    void flush(ControlLink& link);
    HBRUSH brush(const Rgb& colour);

    Win32Platform& platform_;
    WindowModel* model_;
    HWND hwnd_ = nullptr;
    std::vector<std::unique_ptr<ControlLink>> links_;
    std::map<const ControlModel*, ControlLink*> byModel_;
    std::map<HWND, ControlLink*> byHandle_;
    std::vector<HWND> disabled_;
    std::map<COLORREF, HBRUSH> brushes_;
    HBITMAP picture_ = nullptr;
    HICON icon_ = nullptr;
};

// The roll-up menu and the picture box: window classes of the adapter's own.
namespace custom {
extern const wchar_t* const kMenuClass;
extern const wchar_t* const kPictureClass;
LRESULT CALLBACK menuProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK pictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The item of the roll-up menu's open folder at a point on the screen; -1 for none.
int menuItemAt(ControlLink& link, POINT screen);
}  // namespace custom

}  // namespace tv::ui::win32
