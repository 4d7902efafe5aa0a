// The GBK and UTF-8 conversions over the Win32 code-page calls, through UTF-16: code
// page 936 for GBK, 65001 for UTF-8. Also the UTF-16 forms the other Windows files use.
#include <windows.h>

#include <climits>

#include "base/wide_text.h"
#include "code_page.h"

namespace tv::detail {

constexpr UINT kGbkCodePage = 936;
constexpr UINT kUtf8CodePage = 65001;

inline UINT codePage(Encoding encoding) { return encoding == Encoding::Gbk ? kGbkCodePage : kUtf8CodePage; }

// Decodes `bytes` whole, refusing any sequence that is not valid in the code page.
std::optional<std::wstring> toWide(UINT page, std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    if (bytes.size() > INT_MAX) return std::nullopt;
    const int length = static_cast<int>(bytes.size());
    const int wide = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (wide <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    if (MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), length, out.data(), wide) != wide)
        return std::nullopt;
    return out;
}

// Encodes `text` whole; GBK refuses a character it has no form for, rather than
// putting a default character or a look-alike in its place.
std::optional<std::string> fromWide(UINT page, std::wstring_view text) {
    if (text.empty()) return std::string();
    if (text.size() > INT_MAX) return std::nullopt;
    const int length = static_cast<int>(text.size());
    const DWORD flags = page == kUtf8CodePage ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = page == kUtf8CodePage ? nullptr : &usedDefault;
    const int bytes = WideCharToMultiByte(page, flags, text.data(), length, nullptr, 0, nullptr, usedDefaultOut);
    if (bytes <= 0 || usedDefault) return std::nullopt;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(page, flags, text.data(), length, out.data(), bytes, nullptr, usedDefaultOut) != bytes ||
        usedDefault) {
        return std::nullopt;
    }
    return out;
}

namespace {
std::optional<std::string> convertWhole(Encoding to, Encoding from, std::string_view input) {
    const auto wide = toWide(codePage(from), input);
    if (!wide) return std::nullopt;
    return fromWide(codePage(to), *wide);
}
}  // namespace

namespace {

// The length of the character that starts `rest`, as the source encoding frames it;
// the conversion of that one character decides whether it is good.
std::size_t characterLength(Encoding from, std::string_view rest) {
    const auto lead = static_cast<unsigned char>(rest.front());
    std::size_t length = 1;
    if (from == Encoding::Gbk) {
        length = lead >= 0x80 ? 2 : 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    }
    return std::min(length, rest.size());
}

}  // namespace

std::optional<std::string> convertEncoding(Encoding to, Encoding from, std::string_view input, std::size_t* badOffset) {
    if (auto whole = convertWhole(to, from, input)) return whole;
    // Find the first character that does not convert, as the caller wants to know.
    if (badOffset) {
        std::size_t at = 0;
        while (at < input.size()) {
            const std::size_t length = characterLength(from, input.substr(at));
            if (!convertWhole(to, from, input.substr(at, length))) break;
            at += length;
        }
        *badOffset = std::min(at, input.size());
    }
    return std::nullopt;
}

}  // namespace tv::detail

namespace tv {

std::optional<std::wstring> wideFromUtf8(std::string_view utf8) { return detail::toWide(detail::kUtf8CodePage, utf8); }
std::optional<std::string> utf8FromWide(std::wstring_view wide) {
    return detail::fromWide(detail::kUtf8CodePage, wide);
}
std::optional<std::wstring> wideFromGbk(const Text& text) { return detail::toWide(detail::kGbkCodePage, text.view()); }
std::optional<Text> gbkFromWide(std::wstring_view wide) {
    auto bytes = detail::fromWide(detail::kGbkCodePage, wide);
    if (!bytes) return std::nullopt;
    return Text(*bytes);
}

}  // namespace tv
