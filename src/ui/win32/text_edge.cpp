// Conversions between the program's GBK texts and the UTF-16 of the Windows API, with
// the adapter's rules for what cannot be converted; the only place of the adapter
// where the two encodings meet.
#include "base/wide_text.h"
#include "ui/win32/platform.h"

namespace tv::ui::win32 {

std::wstring toWide(const Text& text) {
    if (auto wide = wideFromGbk(text)) return *std::move(wide);
    // Not GBK throughout: the lossy UTF-8 form marks each bad sequence with U+FFFD.
    return wideFromUtf8(utf8FromGbkLossy(text)).value_or(std::wstring());
}

std::optional<Text> characterFromWide(wchar_t character) {
    if (character == L'\0' || (character >= 0xD800 && character <= 0xDFFF)) return std::nullopt;
    std::optional<Text> gbk = gbkFromWide(std::wstring_view(&character, 1));
    // A stand-in the code page offers would not read back as the character typed.
    if (!gbk || wideFromGbk(*gbk) != std::wstring(1, character)) return std::nullopt;
    return gbk;
}

Text fromWide(std::wstring_view text, int* replaced) {
    if (replaced != nullptr) *replaced = 0;
    const auto lost = [&] {
        if (replaced != nullptr) ++*replaced;
        return '?';
    };
    if (text.find(L'\0') == std::wstring_view::npos) {
        if (auto whole = gbkFromWide(text)) return *std::move(whole);
    }
    // Slow path, only for text holding a character without a GBK form: one character
    // at a time, so that only the offending ones are lost.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;  // outside the basic plane: GBK has none of these
            out += lost();
        } else if (const std::optional<Text> gbk = characterFromWide(unit)) {
            out += gbk->bytes();
        } else {
            out += lost();
        }
    }
    return Text(out);
}

}  // namespace tv::ui::win32
