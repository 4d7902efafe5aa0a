// Pictures for the chat drawn with GDI into a bitmap of the program's own: a table of
// text cells or bars per line, under a title, on white.
#include <algorithm>
#include <cstring>

#include "ui/win32/platform.h"

namespace tv::ui::win32 {

namespace {

// Sizes are in plain pixels and are not scaled to the screen's resolution, so a picture comes out
// the same size on every screen.
constexpr int kMargin = 12;
constexpr int kPadding = 6;
constexpr int kBarLength = 240;

// The negative height asks for characters 14 pixels high, not for a line cell of that height.
HFONT pictureFont(const std::wstring& face, int weight) {
    return CreateFontW(-14, 0, 0, 0, weight, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
}

// A memory device context with the face the windows use, released with it.
struct Canvas {
    // Members initialise in the order they are declared, so dc must stay first and the fonts
    // before oldFont: SelectObject needs both the context and the font.
    explicit Canvas(const std::wstring& face)
        : font(pictureFont(face, FW_NORMAL)), bold(pictureFont(face, FW_BOLD)), oldFont(SelectObject(dc, font)) {}
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font;
    HFONT bold;
    HGDIOBJ oldFont;
    ~Canvas() {
        // The old font goes back first, because a font still selected into a context must not be
        // deleted.
        SelectObject(dc, oldFont);
        DeleteObject(font);
        DeleteObject(bold);
        DeleteDC(dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Measures in whichever font is selected at the time, so select the font the text will be
    // drawn in before calling this.
    int width(const std::wstring& text) const {
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return size.cx;
    }
    void text(const std::wstring& text, int left, int top, int height) const {
        // The box is far wider than any expected text, so the text isn't cut at a cell's edge; the
        // measured widths keep it inside.
        RECT box{left, top, left + 10000, top + height};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
};

}  // namespace

// Works in two passes: everything is measured first, because the bitmap needs its final size, then
// drawn from the top down as title, rows and bars.
std::vector<std::uint8_t> renderPicture(const Picture& picture, const std::wstring& face) {
    Canvas canvas(face);
    TEXTMETRICW metrics{};
    GetTextMetricsW(canvas.dc, &metrics);
    const int line = static_cast<int>(metrics.tmHeight) + 2 * kPadding;
    const std::wstring title = toWide(picture.title);

    // Rows may differ in length: a column is as wide as its widest cell, and a short row simply
    // draws fewer cells.
    std::vector<int> widths;
    for (const std::vector<Text>& row : picture.rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], canvas.width(toWide(row[c])) + 2 * kPadding);
    }
    // Starting at 1 keeps the division below valid when every bar is zero.
    std::size_t largest = 1;
    int labelWidth = 0;
    for (const auto& [label, value] : picture.bars) {
        largest = std::max(largest, value);
        labelWidth = std::max(labelWidth, canvas.width(toWide(label)) + 2 * kPadding);
    }
    int width = 0;
    for (const int w : widths) width += w;
    // Leaves room for a five-digit number after the longest bar.
    if (!picture.bars.empty()) width = std::max(width, labelWidth + kBarLength + canvas.width(L"00000") + 2 * kPadding);
    // The title is drawn bold, so it is measured bold; this font stays selected until the title is
    // on the bitmap.
    SelectObject(canvas.dc, canvas.bold);
    width = std::max(width, canvas.width(title)) + 2 * kMargin;
    // With a line of 28, three rows and two bars give 24 + 28 * 6 = 192 pixels.
    const int height = 2 * kMargin + line * static_cast<int>(1 + picture.rows.size() + picture.bars.size());

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as CF_DIB has it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(canvas.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) return {};
    HGDIOBJ oldBitmap = SelectObject(canvas.dc, bitmap);
    RECT all{0, 0, width, height};
    FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, RGB(0, 0, 0));
    canvas.text(title, kMargin, kMargin, line);
    SelectObject(canvas.dc, canvas.font);
    HPEN grey = CreatePen(PS_SOLID, 1, RGB(160, 160, 160));
    HGDIOBJ oldPen = SelectObject(canvas.dc, grey);
    // The null brush makes Rectangle draw only the outline of a cell.
    HGDIOBJ oldBrush = SelectObject(canvas.dc, GetStockObject(NULL_BRUSH));
    int top = kMargin + line;
    for (const std::vector<Text>& row : picture.rows) {
        int left = kMargin;
        for (std::size_t c = 0; c < row.size(); ++c) {
            Rectangle(canvas.dc, left, top, left + widths[c], top + line);
            canvas.text(toWide(row[c]), left + kPadding, top, line);
            left += widths[c];
        }
        top += line;
    }
    HBRUSH blue = CreateSolidBrush(RGB(70, 130, 180));
    for (const auto& [label, value] : picture.bars) {
        canvas.text(toWide(label), kMargin, top, line);
        // With a largest value of 200, a value of 50 gives 60 pixels. Lengths that round down to 0
        // are still drawn one pixel wide.
        const int length = static_cast<int>(static_cast<double>(value) / static_cast<double>(largest) * kBarLength);
        RECT bar{kMargin + labelWidth, top + kPadding, kMargin + labelWidth + std::max(length, 1),
                 top + line - kPadding};
        FillRect(canvas.dc, &bar, blue);
        canvas.text(std::to_wstring(value), kMargin + labelWidth + length + kPadding, top, line);
        top += line;
    }
    // GDI may batch its drawing, so it must be finished before the pixels are read directly.
    GdiFlush();
    // Rows of 32-bit pixels need no alignment padding, so this is the exact size.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    std::vector<std::uint8_t> dib(sizeof(BITMAPINFOHEADER) + pixels);
    std::memcpy(dib.data(), &info.bmiHeader, sizeof(BITMAPINFOHEADER));
    // The copy must come before the bitmap is deleted, since bits belongs to it.
    std::memcpy(dib.data() + sizeof(BITMAPINFOHEADER), bits, pixels);
    SelectObject(canvas.dc, oldBrush);
    SelectObject(canvas.dc, oldPen);
    SelectObject(canvas.dc, oldBitmap);
    DeleteObject(blue);
    DeleteObject(grey);
    DeleteObject(bitmap);
    return dib;
}

bool Win32Platform::setClipboardPicture(const Picture& picture) {
    const std::vector<std::uint8_t> dib = renderPicture(picture, chineseFace());
    // An empty picture stops here, before the clipboard is opened, so what it held stays.
    return !dib.empty() && putOnClipboard(clipboardOwner(), CF_DIB, dib.data(), dib.size());
}

}  // namespace tv::ui::win32
