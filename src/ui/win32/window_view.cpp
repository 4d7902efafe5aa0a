// Builds a model window's native controls from its layout and keeps them in step with
// the model; every notification of a control reaches the model here.
#include "window_view.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

namespace tv::ui::win32 {

namespace {

// registerClasses() registers this name and the constructor creates windows by it, so registration
// has to come before the first WindowView.
constexpr const wchar_t* kWindowClass = L"TallvaneWindow";
// SetWindowSubclass() identifies a subclass by the pair of procedure and id, so build() and the
// removal in controlProc() must pass the same value.
constexpr UINT_PTR kSubclassId = 1;
// Posted to a window when a drop-down's list has closed: the box shows the model's
// entry again once the close's own notifications have all been handled.
constexpr UINT kSyncControl = WM_APP + 1;

// A COLORREF holds red in its lowest byte: Rgb{255, 0, 0} becomes 0x000000FF. The result is also
// the key of brushes_, so equal colours share one brush.
COLORREF colourRef(const Rgb& rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

// The classic frame the layouts' outer sizes were drawn with: three pixels on each
// side and a caption of 22, so that every theme gets the same client area.
SIZE layoutClientSize(const WindowLayout& layout) {
    // The 6 is twice the side frame of 3, the 28 the caption of 22 plus 3 above and 3 below: an
    // outer size of 406 by 328 gives a client area of 400 by 300. The floor of 1 keeps a tiny or
    // zero layout from giving a negative size.
    return {std::max(1, layout.outerWidth - 6), std::max(1, layout.outerHeight - 28)};
}

// The constructor passes the result both to AdjustWindowRectEx() and to CreateWindowExW(). The two
// must agree, or the client area comes out in another size than the layout asks for.
DWORD windowStyle(const WindowLayout& layout) {
    // No WS_CLIPCHILDREN: group boxes paint only their frame, the window the rest.
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    if (layout.minimiseBox) style |= WS_MINIMIZEBOX;
    return style;
}

// The buffer has one place more than the reported length, for the terminator GetWindowTextW()
// writes. The text is then cut to the count really copied, because the reported length may be
// larger than the text; an empty or failed read gives an empty string.
std::wstring windowText(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<std::size_t>(std::max(0, length)) + 1, L'\0');
    const int got = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(0, got)));
    return text;
}

// Comparing first spares the control a repaint when the model reports a change that leaves the
// caption as it was.
void setTextIfDifferent(HWND hwnd, const Text& text) {
    const std::wstring want = toWide(text);
    if (windowText(hwnd) != want) SetWindowTextW(hwnd, want.c_str());
}

// Where an edit box's caret goes whenever the program sets its text: behind the
// text of a one-line box, so that what the user types next lands at the end; at the
// start of a multi-line box, which then shows the top of its text.
void placeCaret(HWND edit, bool multiLine) {
    // EM_SETSEL with equal start and end sets the caret without selecting anything. For a one-line
    // box holding "abc" both are 3; for a multi-line box both are 0.
    const auto at = multiLine ? 0 : static_cast<WPARAM>(GetWindowTextLengthW(edit));
    SendMessageW(edit, EM_SETSEL, at, static_cast<LPARAM>(at));
    if (multiLine) SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

// The kinds that widthBeforeNeighbour() shortens, or shortens others against. Group boxes, picture
// boxes, transparent labels, list views and menus keep the full width of their layout.
bool showsText(ControlKind kind) {
    return kind == ControlKind::Label || kind == ControlKind::RadioButton || kind == ControlKind::Button ||
           kind == ControlKind::EditBox || kind == ControlKind::DropDownList;
}

// A control's width in layout pixels, ending where a neighbour to its right begins:
// two layout rectangles that overlap ("赢" reaches over the left edge of "输") would
// otherwise hide a part of the later one.
int widthBeforeNeighbour(WindowModel& window, const ControlLayout& layout) {
    // Each neighbour found is measured against the width already shortened, so the nearest one
    // wins in any order. With left 10 and width 50, neighbours at 40 and 30 give first 30 and then
    // 20.
    int width = layout.width;
    if (!showsText(layout.kind)) return width;
    for (const auto& other : window.controls()) {
        const ControlLayout& o = other->layout();
        // The layout is recognised by its address, so the caller must pass the reference the model
        // itself holds; a copy would be compared with its own original. Only siblings count, since
        // the left and top of another parent's controls start from another origin.
        if (&o == &layout || o.parent != layout.parent || !showsText(o.kind)) continue;
        const bool beside = o.top < layout.top + layout.height && layout.top < o.top + o.height;
        // A neighbour has to begin strictly further right: one with the same left edge is ignored,
        // so this rule cannot bring the width down to zero.
        if (beside && o.left > layout.left && o.left < layout.left + width) width = o.left - layout.left;
    }
    return width;
}

// The longest entry of a drop-down list, by its bytes: the one to fit.
Text longestEntry(const ControlModel& control) {
    // Among entries of equal size the first one stays; without entries the result is an empty
    // text.
    Text longest;
    for (const Text& entry : control.entries()) {
        if (entry.size() > longest.size()) longest = entry;
    }
    return longest;
}

}  // namespace

// The menu and picture classes start as copies of the window class and change only what differs,
// so a field set on the first structure before the copies reaches all three.
void WindowView::registerClasses(HINSTANCE instance) {
    WNDCLASSEXW window{};
    window.cbSize = sizeof window;
    window.lpfnWndProc = &WindowView::windowProc;
    window.hInstance = instance;
    window.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class background may be a system colour index plus one in place of a brush handle; the one
    // keeps index 0 from looking like no brush.
    window.hbrBackground = fromParam<HBRUSH>(COLOR_BTNFACE + 1);
    window.lpszClassName = kWindowClass;
    RegisterClassExW(&window);

    WNDCLASSEXW menu = window;
    menu.style = CS_DBLCLKS;
    menu.lpfnWndProc = &custom::menuProc;
    menu.lpszClassName = custom::kMenuClass;
    RegisterClassExW(&menu);

    WNDCLASSEXW picture = window;
    picture.lpfnWndProc = &custom::pictureProc;
    // Without a class brush the system does not erase the background before a paint, so the
    // picture is not wiped to the face colour first.
    picture.hbrBackground = nullptr;
    picture.lpszClassName = custom::kPictureClass;
    RegisterClassExW(&picture);
}

// Creates the top-level window, then one link per control in the model's order, and finally lets
// sync() bring over the state that creation does not carry, such as the disabled, hidden, checked
// and selected ones. An owner marks the window as modal, which show() later asks the system about.
WindowView::WindowView(Win32Platform& platform, WindowModel& model, HWND owner) : platform_(platform), model_(&model) {
    const WindowLayout& layout = model.layout();
    const SIZE client = layoutClientSize(layout);
    // The client size is scaled before the frame is added, because AdjustWindowRectEx() adds the
    // frame of the running system, which must not be scaled a second time.
    RECT outer{0, 0, platform.scaled(static_cast<int>(client.cx)), platform.scaled(static_cast<int>(client.cy))};
    const DWORD style = windowStyle(layout);
    const DWORD exStyle = owner != nullptr ? WS_EX_DLGMODALFRAME : 0;
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    hwnd_ =
        CreateWindowExW(exStyle, kWindowClass, toWide(layout.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                        outer.right - outer.left, outer.bottom - outer.top, owner, nullptr, platform.instance(), this);
    // Without a window no link is made, and hwnd_ stays null; show(), focus() and the destructor
    // test for that.
    if (hwnd_ == nullptr) return;
    if (!layout.icon.empty()) {
        const std::wstring name = toWide(Text(layout.icon));
        // Loaded without LR_SHARED, the icon belongs to this view, and the destructor has to
        // destroy it once the window no longer shows it.
        icon_ = static_cast<HICON>(LoadImageW(platform.instance(), name.c_str(), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
        if (icon_ != nullptr) {
            SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
            SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
        }
    }

    // Group boxes and picture boxes own their children in the layout; on screen every
    // control is a child of the window, placed by its container's origin.
    std::map<Text, POINT> origins;
    // The order matters: a container must come before the controls it holds, because build() looks
    // up its origin by name and falls back to the window's corner when the name is not there yet.
    for (auto& control : model.controls()) {
        // Each link lives on the heap because its address goes into the native control as creation
        // parameter and subclass data; it must not move when links_ grows.
        auto link = std::make_unique<ControlLink>();
        link->platform = &platform;
        link->view = this;
        link->model = control.get();
        build(*link, origins);
        const ControlLayout& l = control->layout();
        if (l.kind == ControlKind::GroupBox || l.kind == ControlKind::PictureBox) {
            // The stored origin is already scaled and counted from the window's corner, so nested
            // containers add up: a group box at left 10 inside one at left 20 is stored as 30, and
            // its child at left 5 lands at 35, all at a scale of one.
            origins[l.name] = POINT{link->rect.left, link->rect.top};
        }
        byModel_[control.get()] = link.get();
        // The handle is entered only after build() returns. Notifications sent while the control
        // is being set up find no link, and command() and notify() drop them.
        if (link->hwnd != nullptr) byHandle_[link->hwnd] = link.get();
        links_.push_back(std::move(link));
    }
    // Containers are painted first and the controls they hold over them.
    for (auto& link : links_) {
        const ControlKind kind = link->model->kind();
        if (link->hwnd != nullptr && (kind == ControlKind::GroupBox || kind == ControlKind::PictureBox)) {
            SetWindowPos(link->hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
    sync();
}

// The model pointers go first, so that messages sent during DestroyWindow() find nothing to report
// to. The window goes before the brushes, the picture and the icon, because it may use them until
// then.
WindowView::~WindowView() {
    model_ = nullptr;
    for (auto& link : links_) link->model = nullptr;
    if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    for (auto& [colour, brush] : brushes_) DeleteObject(brush);
    if (picture_ != nullptr) DeleteObject(picture_);
    if (icon_ != nullptr) DestroyIcon(icon_);
}

// Places the control and creates it, then sets its font, its subclass and what its kind needs, in
// that order: choosing a font asks some controls for their inner size, so the window must exist by
// then. If creation fails, link.hwnd stays null and the rest is skipped.
void WindowView::build(ControlLink& link, const std::map<Text, POINT>& origins) {
    const ControlLayout& layout = link.model->layout();
    POINT origin{0, 0};
    if (const auto it = origins.find(layout.parent); it != origins.end()) origin = it->second;
    link.rect = RECT{origin.x + platform_.scaled(layout.left), origin.y + platform_.scaled(layout.top), 0, 0};
    link.rect.right = link.rect.left + platform_.scaled(widthBeforeNeighbour(*model_, layout));
    link.rect.bottom = link.rect.top + platform_.scaled(layout.height);

    const wchar_t* className = nullptr;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    DWORD exStyle = 0;
    int height = platform_.scaled(layout.height);
    switch (layout.kind) {
        case ControlKind::Label:
            className = L"STATIC";
            // SS_CENTERIMAGE centres a single line of text vertically, and SS_NOPREFIX shows an
            // ampersand as it is instead of underlining the next letter.
            style |= SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;
            break;
        // The rectangle is set by now but hwnd stays null: the constructor enters no handle,
        // sync() passes the link over, and labelsOver() still finds it for its picture.
        case ControlKind::TransparentLabel: return;  // drawn by its picture box
        case ControlKind::GroupBox:
            className = L"BUTTON";
            style |= BS_GROUPBOX;
            if (layout.alignment == Alignment::Center) style |= BS_CENTER;
            if (layout.alignment == Alignment::Right) style |= BS_RIGHT;
            break;
        case ControlKind::PictureBox:
            className = custom::kPictureClass;
            // The view keeps one bitmap: the first picture box whose layout names a picture loads
            // it, and later ones load nothing while it is there.
            if (!layout.picture.empty() && picture_ == nullptr) {
                const std::wstring name = toWide(Text(layout.picture));
                picture_ = static_cast<HBITMAP>(
                    LoadImageW(platform_.instance(), name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
            }
            break;
        case ControlKind::EditBox:
            className = L"EDIT";
            exStyle |= WS_EX_CLIENTEDGE;
            if (layout.multiLine) {
                style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
                if (layout.verticalScrollBar) style |= WS_VSCROLL;
            } else {
                // Without this style a one-line box stops taking characters as soon as the text
                // fills its width.
                style |= ES_AUTOHSCROLL;
            }
            if (layout.alignment == Alignment::Center) style |= ES_CENTER;
            if (layout.alignment == Alignment::Right) style |= ES_RIGHT;
            break;
        case ControlKind::Button:
            className = L"BUTTON";
            style |= BS_PUSHBUTTON | BS_CENTER | BS_VCENTER;
            break;
        case ControlKind::RadioButton:
            // Not automatic: the model decides what is checked.
            className = L"BUTTON";
            style |= BS_RADIOBUTTON | BS_LEFT | BS_VCENTER;
            break;
        case ControlKind::DropDownList:
            className = L"COMBOBOX";
            // The 18 stands for one row of the open list, and an empty list counts as one row. At
            // a scale of one, a layout height of 20 with three entries gives 20 + 18 * 3 + 4 = 78,
            // while link.rect keeps the closed height of 20.
            style |= CBS_DROPDOWNLIST | WS_VSCROLL;
            // A drop-down's height is that of its open list.
            height += platform_.scaled(18) * static_cast<int>(std::max<std::size_t>(layout.entries.size(), 1)) +
                      platform_.scaled(4);
            break;
        case ControlKind::ListView:
            className = WC_LISTVIEWW;
            // LVS_OWNERDATA makes the list virtual: it keeps no cell texts and asks for each
            // through LVN_GETDISPINFOW, which notify() answers from the model. LVS_SHOWSELALWAYS
            // keeps the selected row marked while another control has the focus.
            style |= LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA;
            exStyle |= WS_EX_CLIENTEDGE;
            break;
        case ControlKind::RollUpMenu: className = custom::kMenuClass; break;
    }
    if (link.model->tabStop()) style |= WS_TABSTOP;
    link.hwnd =
        CreateWindowExW(exStyle, className, toWide(link.model->text()).c_str(), style, link.rect.left, link.rect.top,
                        link.rect.right - link.rect.left, height, hwnd_, nullptr, platform_.instance(), &link);
    if (link.hwnd == nullptr) return;
    SendMessageW(link.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fittingFont(link)), FALSE);
    // The subclass holds the bare address of the link, so the link must outlive the window; the
    // destructor ensures it by destroying the window before links_ is released.
    SetWindowSubclass(link.hwnd, &WindowView::controlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(&link));

    switch (layout.kind) {
        case ControlKind::EditBox: {
            // A limit of zero means the largest the control supports. Without this call the user
            // could not type past the edit control's default of 32,767 characters.
            SendMessageW(link.hwnd, EM_SETLIMITTEXT, 0, 0);
            // A new font brings the font's own margins: the fitted text needs these.
            const int margin = platform_.scaled(1);
            if (!layout.multiLine) {
                SendMessageW(link.hwnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
            }
            placeCaret(link.hwnd, layout.multiLine);
            break;
        }
        case ControlKind::DropDownList: {
            // The style has no CBS_SORT, so the entries keep the model's order and an index from
            // CB_GETCURSEL can go straight to pickEntry().
            for (const Text& entry : link.model->entries()) {
                SendMessageW(link.hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(toWide(entry).c_str()));
            }
            // The closed list is as high as the layout says: the entry plus its frame.
            const int field = platform_.scaled(layout.height) - 6;
            if (field > 0) SendMessageW(link.hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
            break;
        }
        case ControlKind::ListView: {
            DWORD extended = LVS_EX_DOUBLEBUFFER;
            if (layout.gridLines) extended |= LVS_EX_GRIDLINES;
            if (layout.fullRowSelect) extended |= LVS_EX_FULLROWSELECT;
            // The first value is a mask of the bits to change. Passing the same bits twice
            // switches these on and leaves the control's other extended styles alone.
            SendMessageW(link.hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
            const COLORREF text = colourRef(layout.textColour.value_or(Rgb{0, 0, 0}));
            const COLORREF back = colourRef(layout.backgroundColour.value_or(Rgb{255, 255, 255}));
            SendMessageW(link.hwnd, LVM_SETTEXTCOLOR, 0, text);
            // This colour lies behind the cell texts, the next one fills the area without rows;
            // with only one of them set the list would show two backgrounds.
            SendMessageW(link.hwnd, LVM_SETTEXTBKCOLOR, 0, back);
            SendMessageW(link.hwnd, LVM_SETBKCOLOR, 0, back);
            int index = 0;
            // Columns go in by layout order, so column k asks notify() for cell k of a row.
            for (const ColumnLayout& column : layout.columns) {
                std::wstring title = toWide(column.title);
                LVCOLUMNW c{};
                c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
                c.fmt = column.alignment == Alignment::Center  ? LVCFMT_CENTER
                        : column.alignment == Alignment::Right ? LVCFMT_RIGHT
                                                               : LVCFMT_LEFT;
                c.cx = platform_.scaled(column.width);
                c.pszText = title.data();
                SendMessageW(link.hwnd, LVM_INSERTCOLUMNW, index++, reinterpret_cast<LPARAM>(&c));
            }
            break;
        }
        default: break;
    }
}

// Measures the room the control leaves for text and has the platform choose a font for it. The
// text is the model's at the time of the call; sync() changes texts later without choosing again.
// Kinds without a case, and multi-line edit boxes, pass a room of zero by zero.
HFONT WindowView::fittingFont(const ControlLink& link) {
    const ControlLayout& layout = link.model->layout();
    const int width = link.rect.right - link.rect.left;
    const int height = link.rect.bottom - link.rect.top;
    std::wstring text = toWide(link.model->text());
    SIZE room{0, 0};
    switch (layout.kind) {
        case ControlKind::Label: room = SIZE{width, height}; break;
        case ControlKind::GroupBox: room = SIZE{width - platform_.scaled(16), 0}; break;
        case ControlKind::Button: room = SIZE{width - platform_.scaled(6), height - platform_.scaled(2)}; break;
        case ControlKind::RadioButton:
            // The round mark and the gap before the caption.
            room = SIZE{width - platform_.scaled(kRadioMark), height};
            break;
        case ControlKind::EditBox: {
            if (layout.multiLine) break;
            // Margins of one pixel, the caret one more: a QQ box holds the largest
            // number whole.
            const int margin = platform_.scaled(1);
            SendMessageW(link.hwnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
            // The formatting rectangle already leaves out the margins set just before, so its
            // width, less one for the caret, is what the text may fill. The height comes from the
            // client area instead.
            RECT inside{};
            SendMessageW(link.hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&inside));
            RECT client{};
            GetClientRect(link.hwnd, &client);
            room = SIZE{inside.right - inside.left - 1, client.bottom - client.top};
            if (layout.qqDigitFilter) text = L"4294967295";
            break;
        }
        case ControlKind::DropDownList: {
            COMBOBOXINFO info{};
            info.cbSize = sizeof info;
            // If the query fails, the room stays zero by zero and the longest entry is still
            // passed on.
            if (GetComboBoxInfo(link.hwnd, &info) != FALSE) {
                room = SIZE{info.rcItem.right - info.rcItem.left - platform_.scaled(4), 0};
            }
            text = toWide(longestEntry(*link.model));
            break;
        }
        default: break;
    }
    return platform_.fittingFont(layout.font, text, room);
}

ControlLink* WindowView::linkOf(const ControlModel& control) const {
    const auto it = byModel_.find(&control);
    return it == byModel_.end() ? nullptr : it->second;
}

ControlLink* WindowView::linkOf(HWND control) const {
    const auto it = byHandle_.find(control);
    return it == byHandle_.end() ? nullptr : it->second;
}

// The labels come in the order of links_, which is the model's order. The pointers are only
// borrowed and end with the view.
std::vector<ControlLink*> WindowView::labelsOver(const ControlLink& picture) const {
    std::vector<ControlLink*> labels;
    if (picture.model == nullptr) return labels;
    for (const auto& link : links_) {
        if (link->model != nullptr && link->model->kind() == ControlKind::TransparentLabel &&
            link->model->layout().parent == picture.model->name()) {
            labels.push_back(link.get());
        }
    }
    return labels;
}

// WM_CTLCOLOREDIT comes again and again, and the system does not free the brush it gets back.
// Keeping one per colour until the destructor avoids a new GDI object with each repaint.
HBRUSH WindowView::brush(const Rgb& colour) {
    const COLORREF ref = colourRef(colour);
    auto it = brushes_.find(ref);
    if (it == brushes_.end()) it = brushes_.emplace(ref, CreateSolidBrush(ref)).first;
    return it->second;
}

// Entry point for a change the model reports. Changes to list rows are only noted here and shown
// later by flush(), the menu and the picture labels are repainted, and everything else goes to
// sync() for this one control.
void WindowView::changed(ControlModel& control, Change what, int row) {
    ControlLink* link = linkOf(control);
    if (link == nullptr || model_ == nullptr) return;
    switch (what) {
        // A list view shows its changes in one go, at the next wait for input.
        case Change::Rows:
            link->rowsDirty = true;
            platform_.listsChanged();
            return;
        case Change::Cell:
            if (row >= 0) {
                // A negative dirtyFirst means that nothing is waiting. Changes in rows 7, 3 and 5
                // widen the range to 3 through 7, which flush() then redraws in one call.
                link->dirtyFirst = link->dirtyFirst < 0 ? row : std::min(link->dirtyFirst, row);
                link->dirtyLast = std::max(link->dirtyLast, row);
                platform_.listsChanged();
            }
            return;
        // Nothing is marked here because flush() compares the selected and focused rows with the
        // control's own each time.
        case Change::CurrentRow: platform_.listsChanged(); return;
        case Change::Folders:
        case Change::OpenFolder:
            // The stored positions and the scroll offset belong to the arrangement before the
            // change, where the same index may have meant another item.
            link->scroll = 0;
            link->pressedHeader = link->pressedItem = link->hotItem = -1;
            link->keyItem = -1;
            if (link->hwnd != nullptr) InvalidateRect(link->hwnd, nullptr, FALSE);
            return;
        case Change::SelectedItem:
            if (link->hwnd != nullptr) InvalidateRect(link->hwnd, nullptr, FALSE);
            return;
        default: break;
    }
    if (control.kind() == ControlKind::TransparentLabel) {
        // Drawn by its picture box: repaint that.
        for (const auto& other : links_) {
            if (other->hwnd != nullptr && other->model != nullptr && other->model->name() == control.layout().parent) {
                InvalidateRect(other->hwnd, nullptr, FALSE);
            }
        }
        return;
    }
    sync(*link);
}

void WindowView::sync() {
    if (model_ == nullptr) return;
    for (auto& link : links_) sync(*link);
}

void WindowView::flush() {
    if (model_ == nullptr) return;
    for (auto& link : links_) {
        if (link->model != nullptr && link->model->kind() == ControlKind::ListView) flush(*link);
    }
}

// Compares each property with what the control shows and writes only the differences. It can
// therefore run after any change, also one the user just made in this very control, without
// disturbing it.
void WindowView::sync(ControlLink& link) {
    const ControlModel* control = link.model;
    if (control == nullptr) return;
    // Setting a text makes an edit control send EN_CHANGE, just as typing does. While the guard
    // lasts, command() drops such notifications, so the program's own writes do not return to the
    // model as user actions.
    Win32Platform::MirrorGuard guard(platform_);
    HWND hwnd = link.hwnd;
    if (hwnd == nullptr) return;
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    // Equal values mean a mismatch here, since one says enabled and the other disabled: a control
    // that is enabled while the model has it disabled gives true on both sides and gets switched.
    if (enabled == control->disabled()) EnableWindow(hwnd, control->disabled() ? FALSE : TRUE);
    // The style bit tells the control's own state. IsWindowVisible() would also say no while the
    // parent is hidden, as it is when the constructor calls sync() before show().
    const bool visible = (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
    if (visible != control->visible()) ShowWindow(hwnd, control->visible() ? SW_SHOWNA : SW_HIDE);
    switch (control->kind()) {
        case ControlKind::Label:
        case ControlKind::GroupBox:
        case ControlKind::Button: setTextIfDifferent(hwnd, control->text()); break;
        case ControlKind::EditBox:
            // After an edit inside the text the model usually holds what the box already shows.
            // Setting it again would throw the caret out of the place where the user is typing.
            if (windowText(hwnd) != toWide(control->text())) {
                SetWindowTextW(hwnd, toWide(control->text()).c_str());
                placeCaret(hwnd, control->layout().multiLine);
            }
            break;
        case ControlKind::RadioButton: {
            setTextIfDifferent(hwnd, control->text());
            const WPARAM want = control->checked() ? BST_CHECKED : BST_UNCHECKED;
            if (static_cast<WPARAM>(SendMessageW(hwnd, BM_GETCHECK, 0, 0)) != want) {
                SendMessageW(hwnd, BM_SETCHECK, want, 0);
            }
            break;
        }
        case ControlKind::DropDownList: {
            // The open list belongs to the user: its selection follows the mouse and
            // the keys until a pick or a cancel closes it.
            if (SendMessageW(hwnd, CB_GETDROPPEDSTATE, 0, 0) != FALSE) break;
            const auto& entries = control->entries();
            if (SendMessageW(hwnd, CB_GETCOUNT, 0, 0) != static_cast<LRESULT>(entries.size())) {
                SendMessageW(hwnd, CB_RESETCONTENT, 0, 0);
                for (const Text& entry : entries) {
                    SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(toWide(entry).c_str()));
                }
            }
            // Both sides use -1 for no selection: CB_GETCURSEL returns it, and CB_SETCURSEL clears
            // the field with it. A refill just above also drops the selection, which this test
            // then notices and restores.
            if (SendMessageW(hwnd, CB_GETCURSEL, 0, 0) != control->currentItem()) {
                SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(control->currentItem()), 0);
            }
            break;
        }
        case ControlKind::ListView: flush(link); break;
        // They paint from the model; changed() repaints them.
        case ControlKind::RollUpMenu:
        case ControlKind::PictureBox:
        case ControlKind::TransparentLabel: break;
    }
}

// Brings a list view up to date in two steps: first the row count or the changed rows, then the
// selection and focus marks. The count has to come first, because a mark can only be set on a row
// the control knows.
void WindowView::flush(ControlLink& link) {
    const ControlModel* control = link.model;
    HWND hwnd = link.hwnd;
    if (control == nullptr || hwnd == nullptr) return;
    Win32Platform::MirrorGuard guard(platform_);
    const int count = static_cast<int>(control->rows().size());
    if (link.rowsDirty || count != link.shownRows) {
        // A virtual list: the count is all it keeps, so a rebuild of any size is one call.
        SendMessageW(hwnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
        InvalidateRect(hwnd, nullptr, FALSE);
        link.shownRows = count;
        link.rowsDirty = false;
        link.dirtyFirst = link.dirtyLast = -1;
    } else if (link.dirtyFirst >= 0) {
        const int last = std::min(link.dirtyLast, count - 1);
        // The range is cut to the present rows: with changes noted in rows 3 to 9 and six rows
        // left, only 3 to 5 are redrawn, and nothing if the first one is gone too.
        if (link.dirtyFirst <= last) SendMessageW(hwnd, LVM_REDRAWITEMS, link.dirtyFirst, last);
        link.dirtyFirst = link.dirtyLast = -1;
    }
    // A row the list no longer has counts as none, so no mark is set past the end.
    const int current = control->currentRow() < count ? control->currentRow() : -1;
    const int focused = control->focusedRow() < count ? control->focusedRow() : -1;
    const auto shownSelected =
        static_cast<int>(SendMessageW(hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    const auto shownFocused =
        static_cast<int>(SendMessageW(hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    if (shownSelected == current && shownFocused == focused) return;
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = 0;
    // Item -1 addresses all rows, so this clears both marks everywhere. They are then set one by
    // one because focus and selection may lie on different rows, say focus on 6 and selection on
    // 4.
    SendMessageW(hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    if (focused >= 0) {
        state.stateMask = LVIS_FOCUSED;
        state.state = LVIS_FOCUSED;
        SendMessageW(hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(focused), reinterpret_cast<LPARAM>(&state));
    }
    if (current >= 0) {
        state.stateMask = LVIS_SELECTED;
        state.state = LVIS_SELECTED;
        SendMessageW(hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(current), reinterpret_cast<LPARAM>(&state));
    }
}

// An owned window is modal: the other windows stop taking input until detach() releases them. The
// window is then centred while still hidden, so it does not jump after appearing.
void WindowView::show(const std::vector<HWND>& others) {
    if (hwnd_ == nullptr) return;
    if (GetWindow(hwnd_, GW_OWNER) != nullptr) {
        for (HWND other : others) {
            // Only windows that were enabled are switched off and remembered. One that an earlier
            // modal window had already disabled stays out of disabled_, so that detach() does not
            // wake it too soon.
            if (IsWindowEnabled(other)) {
                EnableWindow(other, FALSE);
                disabled_.push_back(other);
            }
        }
    }
    RECT frame{};
    GetWindowRect(hwnd_, &frame);
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // In a work area 1920 wide starting at 0, a window of 400 goes to (1920 - 400) / 2 = 760. The
    // area's own left and top are added because a taskbar at that edge moves its start.
    const int left = area.left + (area.right - area.left - width) / 2;
    const int top = area.top + (area.bottom - area.top - height) / 2;
    SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Showing and activating the window moves the focus. Under the guard, controlProc() does not
    // report that to the model as the user's doing.
    Win32Platform::MirrorGuard guard(platform_);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd_);
    UpdateWindow(hwnd_);
}

// A null control, or one without a native window such as a transparent label, puts the focus on
// the window itself. The guard keeps WM_SETFOCUS from bringing the same change back to the model.
void WindowView::focus(ControlModel* control) {
    if (hwnd_ == nullptr) return;
    Win32Platform::MirrorGuard guard(platform_);
    ControlLink* link = control != nullptr ? linkOf(*control) : nullptr;
    HWND target = link != nullptr && link->hwnd != nullptr ? link->hwnd : hwnd_;
    if (GetFocus() != target) SetFocus(target);
}

// Cuts the view off from its model and closes the window while the view object itself lives on.
// Afterwards changed(), sync(), flush(), show() and focus() return at once, and the brushes, the
// picture and the icon wait for the destructor.
void WindowView::detach() {
    model_ = nullptr;
    for (auto& link : links_) link->model = nullptr;
    // The windows under a modal one take input again before it goes, so that the
    // system activates its owner rather than another program.
    for (HWND other : disabled_) {
        // Such a window may have been destroyed in the meantime, so its handle is tested first.
        if (IsWindow(other)) EnableWindow(other, TRUE);
    }
    disabled_.clear();
    if (hwnd_ != nullptr && IsWindow(hwnd_)) {
        Win32Platform::MirrorGuard guard(platform_);
        DestroyWindow(hwnd_);
    }
    hwnd_ = nullptr;
}

// --- Messages -------------------------------------------------------------------------

LRESULT CALLBACK WindowView::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE brings the pointer passed to CreateWindowExW(). Setting hwnd_ here, before that
    // call returns, lets handle() use it for the remaining messages of the creation.
    if (message == WM_NCCREATE) {
        const auto* create = fromParam<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<WindowView*>(create->lpCreateParams)->hwnd_ = hwnd;
    }
    auto* view = fromParam<WindowView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // A few messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE, when no view is stored
    // yet; they get the default handling.
    if (view == nullptr || view->hwnd_ != hwnd) return DefWindowProcW(hwnd, message, wParam, lParam);
    // This is the last message of a window. Clearing both directions here means that nothing
    // reaches the view through a dead handle and the destructor does not destroy the window twice.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        view->hwnd_ = nullptr;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return view->handle(message, wParam, lParam);
}

LRESULT WindowView::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // For a control, lParam is its handle and the high word of wParam the notification
            // code. A zero lParam means a menu or an accelerator, which is left to the default
            // handling.
            if (lParam != 0) return command(fromParam<HWND>(lParam), HIWORD(wParam));
            break;
        case WM_NOTIFY: return notify(*fromParam<const NMHDR*>(lParam), lParam);
        case kSyncControl:
            // The message was posted, so the control is looked up afresh by its handle; if it is
            // unknown by now, nothing happens.
            if (ControlLink* link = linkOf(fromParam<HWND>(lParam))) sync(*link);
            return 0;
        // Sent before an edit box paints. The background colour set here lies behind the
        // characters and the returned brush fills the rest, so both use the same colour. Disabled
        // boxes send WM_CTLCOLORSTATIC instead and keep the system's colours.
        case WM_CTLCOLOREDIT: {
            const ControlLink* link = linkOf(fromParam<HWND>(lParam));
            if (link == nullptr || link->model == nullptr) break;
            const ControlLayout& layout = link->model->layout();
            auto* dc = fromParam<HDC>(static_cast<LONG_PTR>(wParam));
            const Rgb back = layout.backgroundColour.value_or(Rgb{255, 255, 255});
            SetTextColor(dc, colourRef(layout.textColour.value_or(Rgb{0, 0, 0})));
            SetBkColor(dc, colourRef(back));
            return reinterpret_cast<LRESULT>(brush(back));
        }
        case WM_ACTIVATE:
            // The control the model has focused gets the keys again.
            if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0 && model_ != nullptr) {
                // The default handling would give the focus to the window itself, so the message
                // ends here. A minimised window, with a nonzero high word, does not get this far.
                focus(model_->focus());
                return 0;
            }
            break;
        case WM_CLOSE:
            // The close box is a user action like any other: the model decides and closes.
            platform_.userWindowAction(*this, [](Ui& ui, WindowModel& window) { ui.closeBox(window); });
            // DefWindowProcW() would destroy the window at once, whatever the model decided, so
            // the message must not reach it.
            return 0;
        default: break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT WindowView::command(HWND control, int code) {
    ControlLink* link = linkOf(control);
    // While the program itself writes to the controls, their notifications are echoes of the
    // model's state and are dropped here, for all kinds at once.
    if (link == nullptr || link->model == nullptr || platform_.mirroring()) return 0;
    switch (link->model->kind()) {
        case ControlKind::Button:
        case ControlKind::RadioButton:
            if (code == BN_CLICKED) {
                platform_.userAction(*link, [](Ui& ui, ControlModel& c) { ui.click(c); });
            }
            break;
        case ControlKind::EditBox:
            if (code == EN_CHANGE) {
                // Every edit the control made itself: deleting, pasting, typing inside.
                int replaced = 0;
                const Text now = fromWide(windowText(control), &replaced);
                // The number of characters that became a question mark on the way to GBK goes
                // along with the text, so the model learns that something was lost.
                platform_.userAction(*link, [&](Ui& ui, ControlModel& c) { ui.replaceText(c, now, replaced); });
            }
            break;
        case ControlKind::DropDownList: {
            if (code == CBN_CLOSEUP) {
                // A cancelled list may leave the entry the mouse was over selected.
                PostMessageW(hwnd_, kSyncControl, 0, reinterpret_cast<LPARAM>(control));
                break;
            }
            const auto index = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
            // While the list is open, CBN_SELCHANGE only follows the keys and the mouse and is not
            // a pick. The state is read here to tell that case from an arrow key on the closed
            // list.
            const bool dropped = SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
            if (index < 0) break;
            // A pick from the open list ends with CBN_SELENDOK, also for the entry
            // already selected; an arrow key on the closed list sends CBN_SELENDOK and
            // CBN_SELCHANGE in an order that differs between systems. Either order
            // makes one pick.
            if (code == CBN_SELENDOK) {
                // Suppose an arrow key moves the closed list to entry 3 and CBN_SELENDOK comes
                // first: keyPicked is not 3, so the pick is reported and endOkPicked becomes 3.
                // The CBN_SELCHANGE that follows finds 3 there, reports nothing and leaves both
                // fields at -1.
                const bool reported = !dropped && link->keyPicked == index;
                link->keyPicked = -1;
                link->endOkPicked = reported ? -1 : index;
                if (!reported) {
                    platform_.userAction(*link, [index](Ui& ui, ControlModel& c) { ui.pickEntry(c, index); });
                }
            } else if (code == CBN_SELCHANGE && !dropped) {
                // The mirror of the branch above: if this notification comes first, keyPicked
                // remembers the entry and the later CBN_SELENDOK stays silent.
                const bool reported = link->endOkPicked == index;
                link->endOkPicked = -1;
                link->keyPicked = reported ? -1 : index;
                if (!reported) {
                    platform_.userAction(*link, [index](Ui& ui, ControlModel& c) { ui.pickEntry(c, index); });
                }
            }
            break;
        }
        default: break;
    }
    return 0;
}

// Supplies the cells of the virtual list views from the model. Notifications from other kinds,
// from unknown handles such as a list's header, or after detach() are answered with 0.
LRESULT WindowView::notify(const NMHDR& header, LPARAM lParam) {
    ControlLink* link = linkOf(header.hwndFrom);
    if (link == nullptr || link->model == nullptr || link->model->kind() != ControlKind::ListView) return 0;
    switch (header.code) {
        case LVN_GETDISPINFOW: {
            auto& item = fromParam<NMLVDISPINFOW*>(lParam)->item;
            if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax <= 0) return 0;
            // An empty text is written before the checks, so each early return below shows a blank
            // cell. That matters when the model has dropped rows and flush() has not yet told the
            // control: with four rows left, a request for row 7 comes out blank.
            item.pszText[0] = L'\0';
            const auto& rows = link->model->rows();
            if (item.iItem < 0 || item.iItem >= static_cast<int>(rows.size())) return 0;
            const auto& row = rows[static_cast<std::size_t>(item.iItem)];
            if (item.iSubItem < 0 || item.iSubItem >= static_cast<int>(row.size())) return 0;
            const std::wstring text = toWide(row[static_cast<std::size_t>(item.iSubItem)]);
            const std::size_t room = static_cast<std::size_t>(item.cchTextMax) - 1;
            // One place is kept for the terminator: a buffer of 260 takes at most 259 characters,
            // and a longer text is cut.
            const std::size_t n = std::min(room, text.size());
            std::wmemcpy(item.pszText, text.data(), n);
            item.pszText[n] = L'\0';
            return 0;
        }
        case LVN_ODFINDITEMW: return -1;  // no search by typing: rows are found by the QQ box
        default: return 0;
    }
}

// The native controls' own messages that the model must see first: typed characters,
// clicks and navigation keys in the list, the focus.
LRESULT CALLBACK WindowView::controlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                         DWORD_PTR data) {
    auto* link = fromParam<ControlLink*>(static_cast<LONG_PTR>(data));
    // The subclass must be taken off before the window is gone. This comes ahead of the test of
    // the model, because detach() has already cleared that pointer when the window is destroyed.
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, &WindowView::controlProc, kSubclassId);
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    if (link == nullptr || link->model == nullptr) return DefSubclassProc(hwnd, message, wParam, lParam);
    Win32Platform& platform = *link->platform;
    const ControlKind kind = link->model->kind();

    if (message == WM_SETFOCUS) {
        // The control handles the focus first. That, and the action further down, can end in
        // detach(), which is why link->model is tested again after each of them. The link itself
        // has to stay alive throughout the call.
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        // A click or the system moved the focus: the model follows.
        if (!platform.mirroring() && link->model != nullptr) {
            WindowModel& window = link->model->window();
            // Only the window that takes input may change the model's focus, and only if it
            // differs, so a focus the model set itself is not reported again.
            if (&window == window.ui().inputWindow() && window.focus() != link->model) {
                platform.userAction(*link, [](Ui& ui, ControlModel& c) { ui.setFocus(c); });
            }
        }
        // The list's own focus handling may mark a row by itself; flush() compares the marks with
        // the model and puts them right.
        if (link->model != nullptr && kind == ControlKind::ListView) link->view->flush();
        return result;
    }

    if (message == WM_CONTEXTMENU && platform.showContextMenu(*link, lParam)) return 0;

    if (kind == ControlKind::EditBox && message == WM_CHAR) {
        const auto character = static_cast<wchar_t>(wParam);
        // Control characters are the control's own edits (Backspace, Ctrl+V, Enter in a
        // multi-line box); their result arrives as EN_CHANGE, unfiltered.
        if (character < 0x20 || character == 0x7F) return DefSubclassProc(hwnd, message, wParam, lParam);
        // A character outside the basic plane arrives as two messages with one surrogate each, and
        // characterFromWide() refuses both halves.
        const std::optional<Text> gbk = characterFromWide(character);
        if (!gbk) return 0;  // refused: GBK has no such character
        DWORD start = 0, end = 0;
        SendMessageW(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        const auto length = static_cast<DWORD>(GetWindowTextLengthW(hwnd));
        // Typing at the end without a selection goes through the model, which takes the character,
        // and sync() shows the result. In any other place the model would not know where to
        // insert, so the control does the edit and EN_CHANGE delivers the whole text.
        if (start == end && end == length) {
            platform.userAction(*link, [&gbk](Ui& ui, ControlModel& c) { ui.typeCharacter(c, *gbk); });
            // The typed character may have led the model to close this window, so both the model
            // and the handle are tested before the box is touched again.
            if (link->model != nullptr && IsWindow(hwnd)) {
                const auto now = static_cast<WPARAM>(GetWindowTextLengthW(hwnd));
                // When sync() sets the text of a multi-line box, placeCaret() leaves the caret at
                // the start. Without this step the next character would no longer be typed at the
                // end.
                SendMessageW(hwnd, EM_SETSEL, now, static_cast<LPARAM>(now));
                SendMessageW(hwnd, EM_SCROLLCARET, 0, 0);
            }
            return 0;
        }
        // Typed inside the text or over a selection: the control edits, the filter holds.
        if (!link->model->acceptsTypedCharacter(*gbk)) return 0;
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }

    if (kind == ControlKind::ListView) {
        switch (message) {
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
            case WM_RBUTTONDBLCLK: {
                // The model selects; the control's own click handling (drag, box
                // selection) stays out.
                if (GetFocus() != hwnd) SetFocus(hwnd);
                // SetFocus() runs the WM_SETFOCUS branch above before it returns, and the action
                // started there may have cleared the model.
                if (link->model == nullptr) return 0;
                LVHITTESTINFO hit{};
                // The two halves of lParam are signed; without the cast to short, 0xFFFE would
                // read as 65534 instead of -2.
                hit.pt = POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                const auto row =
                    static_cast<int>(SendMessageW(hwnd, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
                // A press below the last row or beside the columns gives -1 or lacks the item
                // flag, and the selection stays as it is.
                if (row >= 0 && (hit.flags & LVHT_ONITEM) != 0) {
                    platform.userAction(*link, [row](Ui& ui, ControlModel& c) { ui.clickRow(c, row); });
                }
                return 0;
            }
            case WM_KEYDOWN: {
                const int count = static_cast<int>(link->model->rows().size());
                const int focused = link->model->focusedRow();
                // At least one row, so that the page keys still move in a list too low to show a
                // whole row.
                const int page = std::max(1, static_cast<int>(SendMessageW(hwnd, LVM_GETCOUNTPERPAGE, 0, 0)));
                int target = -1;
                switch (wParam) {
                    case VK_UP: target = focused < 0 ? 0 : focused - 1; break;
                    case VK_DOWN: target = focused < 0 ? 0 : focused + 1; break;
                    case VK_PRIOR: target = focused < 0 ? 0 : std::max(0, focused - page); break;
                    // With 30 rows, focus on 25 and a page of 10, Page Down stops at 29 instead of
                    // 35. Without a focused row each movement key except End begins at row 0.
                    case VK_NEXT: target = focused < 0 ? 0 : std::min(count - 1, focused + page); break;
                    case VK_HOME: target = 0; break;
                    case VK_END: target = count - 1; break;
                    case VK_SPACE: target = focused; break;
                    default: return DefSubclassProc(hwnd, message, wParam, lParam);
                }
                // This one test covers all the ends: Up on row 0 gives -1, Down on the last row
                // gives count, End in an empty list gives -1, and Space without a focused row
                // gives -1. The key is swallowed and nothing moves.
                if (target < 0 || target >= count) return 0;
                platform.userAction(*link, [target](Ui& ui, ControlModel& c) { ui.clickRow(c, target); });
                if (link->model != nullptr && IsWindow(hwnd)) {
                    // The row is read back from the model rather than taken from target, so the
                    // list scrolls to the row the model has really focused.
                    SendMessageW(hwnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(link->model->focusedRow()), FALSE);
                }
                return 0;
            }
            case WM_RBUTTONUP: {
                // The right button's press was the model's: its menu comes on release.
                POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                ClientToScreen(hwnd, &at);
                // WM_CONTEXTMENU carries screen coordinates, hence the conversion just before.
                // Sent to the same control, it passes through this procedure again and reaches
                // showContextMenu() near the top.
                SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(at.x, at.y));
                return 0;
            }
            case WM_CHAR: return 0;  // no search by typing
            default: break;
        }
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace tv::ui::win32
