// Conversions between the program's GBK texts and the UTF-16 of the Windows API; the
// only place of the adapter where the two encodings meet.
#include <climits>

#include "ui/win32/platform.h"

namespace tv::ui::win32 {

namespace {

constexpr UINT kGbk = 936;

std::wstring wideFrom(UINT codePage, DWORD flags, std::string_view bytes, bool* ok) {
    *ok = true;
    if (bytes.empty()) return {};
    if (bytes.size() > INT_MAX) {
        *ok = false;
        return {};
    }
    const int length = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
    if (needed <= 0) {
        *ok = false;
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), length, wide.data(), needed);
    return wide;
}

}  // namespace

std::wstring toWide(const Text& text) {
    bool ok = false;
    std::wstring wide = wideFrom(kGbk, MB_ERR_INVALID_CHARS, text.view(), &ok);
    if (ok) return wide;
    // Not GBK throughout: the lossy UTF-8 form marks each bad sequence with U+FFFD.
    const std::string utf8 = utf8FromGbkLossy(text);
    wide = wideFrom(CP_UTF8, 0, utf8, &ok);
    return wide;
}

std::optional<Text> characterFromWide(wchar_t character) {
    if (character == L'\0' || (character >= 0xD800 && character <= 0xDFFF)) return std::nullopt;
    char bytes[4] = {};
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, &character, 1, bytes, sizeof bytes, nullptr,
                                           &usedDefault);
    if (length <= 0 || usedDefault) return std::nullopt;
    // A best-fit stand-in would not read back as the character typed.
    bool ok = false;
    const std::wstring back = wideFrom(kGbk, MB_ERR_INVALID_CHARS, std::string_view(bytes, length), &ok);
    if (!ok || back.size() != 1 || back[0] != character) return std::nullopt;
    return Text(std::string_view(bytes, static_cast<std::size_t>(length)));
}

Text fromWide(std::wstring_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;  // one character outside the basic plane: GBK has none of them
            out += '?';
            continue;
        }
        if (const std::optional<Text> gbk = characterFromWide(unit)) {
            out += gbk->bytes();
        } else {
            out += '?';
        }
    }
    return Text(out);
}

}  // namespace tv::ui::win32
