// The adapter's own window classes: the roll-up (outlook-bar) menu, folder headers
// stacked above and below the open folder whose items fill the space between, and
// the picture box that stretches the banner and draws its transparent labels over it.
#include <windowsx.h>

#include <algorithm>

#include "window_view.h"

namespace tv::ui::win32::custom {

const wchar_t* const kMenuClass = L"TallvaneRollUpMenu";
const wchar_t* const kPictureClass = L"TallvanePicture";

namespace {

COLORREF colourRef(const Rgb& rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

// Null until WM_NCCREATE has stored the link, and Windows may send a message before that one, so
// the window procedures test the result.
ControlLink* linkOf(HWND hwnd) { return fromParam<ControlLink*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// The last argument of the window's creation call must be its ControlLink, as it is stored here
// unchecked.
void storeLink(HWND hwnd, LPARAM createParams) {
    const auto* create = fromParam<const CREATESTRUCTW*>(createParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

// A memory bitmap the size of a window, painted whole and copied in one go.
class BufferedPaint {
public:
    explicit BufferedPaint(HWND hwnd) : hwnd_(hwnd), target_(BeginPaint(hwnd, &paint_)) {
        GetClientRect(hwnd, &client_);
        dc_ = CreateCompatibleDC(target_);
        // The bitmap is made from the window's DC because a new memory DC holds a monochrome
        // bitmap, and one compatible with that would have no colours. The minimum of 1 covers an
        // empty client area.
        bitmap_ = CreateCompatibleBitmap(target_, std::max(1L, client_.right), std::max(1L, client_.bottom));
        old_ = SelectObject(dc_, bitmap_);
    }
    // The order matters: the copy needs the bitmap still selected, GDI does not delete a bitmap
    // that is selected into a DC, and the target is valid only until EndPaint. Users must have put
    // back their own fonts, pens and brushes by then.
    ~BufferedPaint() {
        BitBlt(target_, 0, 0, client_.right, client_.bottom, dc_, 0, 0, SRCCOPY);
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
        EndPaint(hwnd_, &paint_);
    }
    BufferedPaint(const BufferedPaint&) = delete;
    BufferedPaint& operator=(const BufferedPaint&) = delete;
    [[nodiscard]] HDC dc() const { return dc_; }
    [[nodiscard]] const RECT& client() const { return client_; }

private:
    HWND hwnd_;
    // Must stay declared before target_: members are initialised in declaration order, and this
    // clearing would otherwise wipe what BeginPaint wrote.
    PAINTSTRUCT paint_{};
    HDC target_;
    RECT client_{};
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// An opaque text call with no text paints the rectangle in the background colour, which saves
// creating a brush. The DC keeps that background colour afterwards.
void fill(HDC dc, const RECT& r, COLORREF colour) {
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

// LineTo leaves out the end point, so callers pass a coordinate one past the last pixel they want.
void line(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void frame(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc, &r, brush);
    DeleteObject(brush);
}

// DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX draws an ampersand as itself
// instead of underlining the next character. The text colour and the transparent mode stay set in
// the DC.
void text(HDC dc, const std::wstring& s, RECT r, COLORREF colour, UINT format) {
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, format | DT_SINGLELINE | DT_NOPREFIX);
}

// --- Roll-up menu geometry --------------------------------------------------------------

struct Menu {
    ControlLink& link;
    RECT client{};
    int header = 23, itemHeight = 20, gap = 4;

    // Takes the client size and the scaled measures once, so a Menu is built anew for each
    // message, while folders, items and scroll are read through the link at each call. A missing
    // model or a header height of zero or less falls back to 23 before scaling.
    explicit Menu(ControlLink& l) : link(l) {
        GetClientRect(l.hwnd, &client);
        const int wanted = l.model != nullptr ? l.model->layout().folderHeaderHeight : 23;
        header = l.platform->scaled(wanted > 0 ? wanted : 23);
        itemHeight = l.platform->scaled(20);
        gap = l.platform->scaled(4);
    }
    [[nodiscard]] int folders() const {
        return link.model != nullptr ? static_cast<int>(link.model->folders().size()) : 0;
    }
    // An index outside the folder list counts as no open folder, so a result of 0 or more can be
    // used to index folders() directly.
    [[nodiscard]] int open() const {
        const int f = link.model != nullptr ? link.model->openFolder() : -1;
        return f >= 0 && f < folders() ? f : -1;
    }
    [[nodiscard]] int items() const {
        const int f = open();
        return f < 0 ? 0 : static_cast<int>(link.model->folders()[static_cast<std::size_t>(f)].items.size());
    }
    // Headers up to the open folder stack from the top, the others from the bottom. With 4
    // folders, header 23, client height 300 and folder 1 open, the tops are 0, 23, 254 and 277.
    // With none open, all stack from the top.
    [[nodiscard]] RECT headerRect(int folder) const {
        const int n = folders();
        const int f = open();
        if (folder < 0 || folder >= n) return {};
        const int top = (f < 0 || folder <= f) ? folder * header : client.bottom - (n - folder) * header;
        return {0, top, client.right, top + header};
    }
    // In the example of headerRect() the area runs from 2 * 23 = 46 to 300 - 2 * 23 = 254. When
    // the headers alone fill the window, the maximum makes the area empty instead of upside down.
    [[nodiscard]] RECT itemArea() const {
        const int f = open();
        if (f < 0) return {};
        const int top = (f + 1) * header;
        const int bottom = client.bottom - (folders() - f - 1) * header;
        return {0, top, client.right, std::max(top, bottom)};
    }
    // The rectangle is neither clipped nor checked against the item count; it may lie under a
    // header, so callers compare it with itemArea(). With the area at 46, item 3 unscrolled starts
    // at 46 + 4 + 60 = 110.
    [[nodiscard]] RECT itemRect(int item) const {
        const RECT area = itemArea();
        const int top = area.top + gap + item * itemHeight - link.scroll;
        return {4, top, client.right - 4, top + itemHeight};
    }
    // The content is the rows plus one gap above and one below: 12 rows of 20 need 248 pixels, so
    // an area of 208 can scroll by 40.
    [[nodiscard]] int maxScroll() const {
        const RECT area = itemArea();
        return std::max(0, 2 * gap + items() * itemHeight - static_cast<int>(area.bottom - area.top));
    }
    // Returned whether or not there is anything to scroll to; painting and clicking both test
    // link.scroll before they use an arrow.
    [[nodiscard]] RECT scrollUpRect() const {
        const RECT area = itemArea();
        return {area.right - 16, area.top + 2, area.right - 2, area.top + 16};
    }
    [[nodiscard]] RECT scrollDownRect() const {
        const RECT area = itemArea();
        return {area.right - 16, area.bottom - 16, area.right - 2, area.bottom - 2};
    }
    [[nodiscard]] int headerAt(POINT p) const {
        for (int f = 0; f < folders(); ++f) {
            const RECT r = headerRect(f);
            if (PtInRect(&r, p)) return f;
        }
        return -1;
    }
    [[nodiscard]] int itemAt(POINT p) const {
        const RECT area = itemArea();
        // Rows scrolled partly out reach under the headers, so the area is tested first; otherwise
        // a click on a header could hit an item.
        if (!PtInRect(&area, p)) return -1;
        for (int i = 0; i < items(); ++i) {
            const RECT r = itemRect(i);
            if (PtInRect(&r, p)) return i;
        }
        return -1;
    }
    // Const only as to the Menu itself: it changes the link's scroll. The hot item is dropped
    // because another row now lies under the pointer, and the next mouse move finds it.
    void scrollBy(int pixels) const {
        const int next = std::clamp(link.scroll + pixels, 0, maxScroll());
        if (next == link.scroll) return;
        link.scroll = next;
        link.hotItem = -1;
        InvalidateRect(link.hwnd, nullptr, FALSE);
    }
};

// Reads the model without a test, so the caller must have made sure that there is one.
MenuColours coloursOf(const ControlLink& link) {
    return link.model->layout().menuColours.value_or(
        MenuColours{{0, 0, 0}, {128, 0, 0}, {0, 0, 0}, {0, 0, 255}, {0, 0, 255}, {0, 0, 0}, {0, 0, 0}});
}

void paintMenu(ControlLink& link) {
    // Opened before the model is tested, so that a control without a model still shows a plain
    // face and its paint request is settled by EndPaint; an unanswered one would come again and
    // again.
    BufferedPaint paint(link.hwnd);
    HDC dc = paint.dc();
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    fill(dc, paint.client(), face);
    if (link.model == nullptr) return;
    const Menu menu(link);
    const MenuColours colours = coloursOf(link);
    HGDIOBJ oldFont = SelectObject(dc, link.platform->font(link.model->layout().font));
    const auto& folders = link.model->folders();
    const bool focused = GetFocus() == link.hwnd;

    for (int f = 0; f < menu.folders(); ++f) {
        const RECT r = menu.headerRect(f);
        const bool pressed = f == link.pressedHeader;
        fill(dc, r, face);
        const COLORREF light = GetSysColor(COLOR_3DHILIGHT);
        const COLORREF dark = colourRef(colours.darkShadow);
        // Swapping the two edge colours makes the header look sunken while it is held down, and
        // its text moves one pixel along with it.
        const COLORREF topLeft = pressed ? dark : light;
        const COLORREF bottomRight = pressed ? light : dark;
        // As the end points are left out, the top and left lines stop short of the top right and
        // bottom left corners, which the bottom and right lines then fill in their own colour.
        line(dc, r.left, r.top, r.right - 1, r.top, topLeft);
        line(dc, r.left, r.top, r.left, r.bottom - 1, topLeft);
        line(dc, r.left, r.bottom - 1, r.right, r.bottom - 1, bottomRight);
        line(dc, r.right - 1, r.top, r.right - 1, r.bottom, bottomRight);
        RECT textRect = r;
        if (pressed) OffsetRect(&textRect, 1, 1);
        const Rgb colour = pressed || f == menu.open() ? colours.headerTextPressed : colours.headerText;
        text(dc, toWide(folders[static_cast<std::size_t>(f)].text), textRect, colourRef(colour),
             DT_CENTER | DT_VCENTER);
    }

    const int open = menu.open();
    if (open >= 0) {
        const RECT area = menu.itemArea();
        const int saved = SaveDC(dc);
        // The headers are already painted, and a half scrolled row would draw over them without
        // this clip; RestoreDC lifts it again.
        IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
        const auto& items = folders[static_cast<std::size_t>(open)].items;
        const int selected = link.model->selectedItem();
        for (int i = 0; i < menu.items(); ++i) {
            const RECT r = menu.itemRect(i);
            if (r.bottom <= area.top || r.top >= area.bottom) continue;
            // Pointed at and pressed look alike, with border and hot text colour; the model's
            // selected item gets only the text colour.
            const bool hot = i == link.hotItem || i == link.pressedItem;
            if (hot) frame(dc, r, colourRef(colours.highlightBorder));
            if (i == link.keyItem && focused) {
                RECT inner = r;
                InflateRect(&inner, -1, -1);
                DrawFocusRect(dc, &inner);
            }
            const Rgb colour = hot || i == selected ? colours.itemTextHot : colours.itemText;
            text(dc, toWide(items[static_cast<std::size_t>(i)]), r, colourRef(colour), DT_CENTER | DT_VCENTER);
        }
        // Arrows where the items run past the visible area.
        HBRUSH arrow = CreateSolidBrush(colourRef(colours.face3d));
        HGDIOBJ oldBrush = SelectObject(dc, arrow);
        // Without the null pen Polygon would outline the arrows with the DC's current pen. They
        // are drawn after the rows so that they lie on top of them.
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        if (link.scroll > 0) {
            const RECT r = menu.scrollUpRect();
            const POINT p[3] = {
                {(r.left + r.right) / 2, r.top + 3}, {r.left + 2, r.bottom - 3}, {r.right - 2, r.bottom - 3}};
            Polygon(dc, p, 3);
        }
        if (link.scroll < menu.maxScroll()) {
            const RECT r = menu.scrollDownRect();
            const POINT p[3] = {
                {(r.left + r.right) / 2, r.bottom - 3}, {r.left + 2, r.top + 3}, {r.right - 2, r.top + 3}};
            Polygon(dc, p, 3);
        }
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(arrow);
        RestoreDC(dc, saved);
    }
    SelectObject(dc, oldFont);
}

void menuKey(ControlLink& link, WPARAM key) {
    const Menu menu(link);
    const int count = menu.items();
    Win32Platform& platform = *link.platform;
    switch (key) {
        case VK_UP:
        case VK_DOWN: {
            if (count == 0) return;
            const int step = key == VK_UP ? -1 : 1;
            // With no key item yet, either arrow key starts at item 0. After that the ends hold:
            // with 5 items, Down on item 4 stays there. The clamp also brings back an index left
            // over from a longer list.
            link.keyItem = std::clamp(link.keyItem < 0 ? 0 : link.keyItem + step, 0, count - 1);
            const RECT r = menu.itemRect(link.keyItem);
            const RECT area = menu.itemArea();
            // Scrolls just far enough to leave one gap beyond the row. With the area from 46 to
            // 254 and no scroll, item 10 spans 250 to 270, so the menu moves by 16 + 4 = 20.
            if (r.top < area.top) menu.scrollBy(static_cast<int>(r.top - area.top) - menu.gap);
            if (r.bottom > area.bottom) menu.scrollBy(static_cast<int>(r.bottom - area.bottom) + menu.gap);
            // Needed even when nothing scrolled, because the focus rectangle has moved to another
            // row.
            InvalidateRect(link.hwnd, nullptr, FALSE);
            return;
        }
        case VK_SPACE:
            if (link.keyItem >= 0 && link.keyItem < count) {
                const int item = link.keyItem;
                platform.userAction(link, [item](Ui& ui, ControlModel& c) { ui.clickItem(c, item); });
                // The window is tested again because the action may have taken it away.
                if (link.hwnd != nullptr) InvalidateRect(link.hwnd, nullptr, FALSE);
            }
            return;
        case VK_PRIOR:
        case VK_NEXT: {
            // There is no wrapping at either end. With no folder open, open() is -1, so Page Down
            // opens folder 0 and Page Up, giving -2, does nothing.
            const int target = menu.open() + (key == VK_PRIOR ? -1 : 1);
            if (target >= 0 && target < menu.folders()) {
                platform.userAction(link, [target](Ui& ui, ControlModel& c) { ui.openFolder(c, target); });
                // The user's own change is not reported back: repaint for it.
                link.scroll = 0;
                link.keyItem = -1;
                if (link.hwnd != nullptr) InvalidateRect(link.hwnd, nullptr, FALSE);
            }
            return;
        }
        default: return;
    }
}

}  // namespace

// Serves the context menu, which knows only a screen position. The point is a copy, so converting
// it in place leaves the caller's value alone.
int menuItemAt(ControlLink& link, POINT screen) {
    if (link.hwnd == nullptr || ScreenToClient(link.hwnd, &screen) == FALSE) return -1;
    return Menu(link).itemAt(screen);
}

LRESULT CALLBACK menuProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) storeLink(hwnd, lParam);
    ControlLink* link = linkOf(hwnd);
    // Until the link names this window, and again once the model is gone, messages get the default
    // handling. Painting is the exception, since paintMenu() copes with a missing model; the cases
    // below can rely on one being there on entry.
    if (link == nullptr || link->model == nullptr || link->hwnd != hwnd) {
        if (message == WM_PAINT && link != nullptr) {
            paintMenu(*link);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    Win32Platform& platform = *link->platform;
    // Meaningful only for mouse messages whose lParam holds client coordinates; the wheel's are
    // screen coordinates, and its case does not use this. The macros keep the sign, as a captured
    // pointer may be left of or above the window.
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_PAINT: paintMenu(*link); return 0;
        // paintMenu() covers the whole client area from its buffer, so erasing first would only
        // cause flicker.
        case WM_ERASEBKGND: return 1;
        // The frame around the key item is drawn only while the menu has the focus, so either
        // change needs a repaint.
        case WM_SETFOCUS:
        case WM_KILLFOCUS: InvalidateRect(hwnd, nullptr, FALSE); return 0;
        // Otherwise the dialog keyboard handling would take the arrow keys to move the focus, and
        // menuKey() would not see them.
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        // The second press of a quick pair arrives as a double click; treating it as a press lets
        // rapid clicks on an arrow each scroll a row.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (GetFocus() != hwnd) SetFocus(hwnd);
            // SetFocus delivers its messages before it returns, so the model may have gone by now.
            if (link->model == nullptr) return 0;
            const Menu menu(*link);
            const RECT area = menu.itemArea();
            if (PtInRect(&area, at)) {
                const RECT up = menu.scrollUpRect();
                const RECT down = menu.scrollDownRect();
                // The arrows lie over the rows and are tested first. One that is not shown is
                // passed over, so the click reaches the item there.
                if (link->scroll > 0 && PtInRect(&up, at)) {
                    menu.scrollBy(-menu.itemHeight);
                    return 0;
                }
                if (link->scroll < menu.maxScroll() && PtInRect(&down, at)) {
                    menu.scrollBy(menu.itemHeight);
                    return 0;
                }
            }
            // The press only records what was hit; the action waits for the button to come up.
            link->pressedHeader = menu.headerAt(at);
            link->pressedItem = menu.itemAt(at);
            if (link->pressedItem >= 0) link->keyItem = link->pressedItem;
            // The capture brings the release here even when the pointer has left the window, so
            // the pressed state is always cleared.
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case WM_LBUTTONUP: {
            if (GetCapture() == hwnd) ReleaseCapture();
            const int header = link->pressedHeader;
            const int item = link->pressedItem;
            // Copied and cleared before the action runs, so that a repaint during it does not show
            // the header or item as still pressed.
            link->pressedHeader = link->pressedItem = -1;
            InvalidateRect(hwnd, nullptr, FALSE);
            const Menu menu(*link);
            // Released on what it was pressed on: a folder opens, an item is clicked.
            if (header >= 0 && menu.headerAt(at) == header) {
                platform.userAction(*link, [header](Ui& ui, ControlModel& c) { ui.openFolder(c, header); });
                // The new folder's items start at the top, and a scroll or key item kept from the
                // former folder would refer to the wrong list.
                link->scroll = 0;
                link->keyItem = -1;
            } else if (item >= 0 && menu.itemAt(at) == item) {
                platform.userAction(*link, [item](Ui& ui, ControlModel& c) { ui.clickItem(c, item); });
            }
            // The user's own change is not reported back: repaint for it.
            if (link->hwnd == hwnd) InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case WM_MOUSEMOVE: {
            // A leave request is used up by the one WM_MOUSELEAVE it brings, which is why that
            // case resets the flag; a failed request is tried again at the next move.
            if (!link->trackingLeave) {
                TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
                link->trackingLeave = TrackMouseEvent(&track) != FALSE;
            }
            const int hot = Menu(*link).itemAt(at);
            if (hot != link->hotItem) {
                link->hotItem = hot;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        }
        case WM_MOUSELEAVE:
            link->trackingLeave = false;
            if (link->hotItem >= 0) {
                link->hotItem = -1;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_MOUSEWHEEL: {
            const int steps = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
            const Menu menu(*link);
            // A positive delta means the wheel was turned away from the user and moves the list
            // towards its start: 240 is two steps, so two row heights are taken off the scroll.
            if (steps != 0) menu.scrollBy(-steps * menu.itemHeight);
            return 0;
        }
        case WM_KEYDOWN: menuKey(*link, wParam); return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK pictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) storeLink(hwnd, lParam);
    ControlLink* link = linkOf(hwnd);
    switch (message) {
        case WM_ERASEBKGND: return 1;
        // Passes the mouse on to the window underneath, so the picture takes no clicks of its own.
        case WM_NCHITTEST: return HTTRANSPARENT;
        case WM_PAINT: {
            // Falls to the default procedure, which still settles the paint request.
            if (link == nullptr || link->hwnd != hwnd) break;
            BufferedPaint paint(hwnd);
            HDC dc = paint.dc();
            const RECT& client = paint.client();
            fill(dc, client, GetSysColor(COLOR_BTNFACE));
            if (HBITMAP picture = link->view->picture()) {
                BITMAP info{};
                GetObjectW(picture, sizeof info, &info);
                HDC source = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(source, picture);
                // HALFTONE averages the source pixels when the picture shrinks; Windows requires
                // the brush origin to be set again after choosing this mode.
                SetStretchBltMode(dc, HALFTONE);
                SetBrushOrgEx(dc, 0, 0, nullptr);
                // Fills the whole client area, so the picture's proportions follow the control and
                // not the bitmap.
                StretchBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
                SelectObject(source, old);
                DeleteDC(source);
            }
            // Labels over the picture: no background; raised ones get a white copy one
            // pixel right and down under the text.
            for (ControlLink* label : link->view->labelsOver(*link)) {
                if (label->model == nullptr || !label->model->visible()) continue;
                const ControlLayout& layout = label->model->layout();
                const Win32Platform& platform = *label->platform;
                // The layout position is used directly as a position inside the picture. Right and
                // bottom are scaled from the sums, so labels that share an edge in the layout
                // share it after scaling too.
                RECT r{platform.scaled(layout.left), platform.scaled(layout.top),
                       platform.scaled(layout.left + layout.width), platform.scaled(layout.top + layout.height)};
                HGDIOBJ oldFont = SelectObject(dc, label->platform->font(layout.font));
                const std::wstring s = toWide(label->model->text());
                if (layout.raisedEffect) {
                    RECT shadow = r;
                    OffsetRect(&shadow, 1, 1);
                    text(dc, s, shadow, RGB(255, 255, 255), DT_LEFT | DT_VCENTER);
                }
                text(dc, s, r, colourRef(layout.textColour.value_or(Rgb{0, 0, 0})), DT_LEFT | DT_VCENTER);
                SelectObject(dc, oldFont);
            }
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace tv::ui::win32::custom
