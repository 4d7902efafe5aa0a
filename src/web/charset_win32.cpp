// The charset converter over the Win32 code-page calls: a character-set name picks a
// code page, decoding goes through UTF-16 to code points and back.
#include <windows.h>

#include <array>
#include <climits>
#include <string_view>

#include "base/text_ops.h"
#include "web/charset.h"

namespace tv::web {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kByteOrderMark = 0xFEFF;
constexpr UINT kUtf8 = 65001;

struct NamedPage {
    std::string_view name;  // lower case
    UINT page;
};
constexpr std::array kPages{
    NamedPage{"utf-8", kUtf8},      NamedPage{"utf8", kUtf8},     NamedPage{"gbk", 936},
    NamedPage{"cp936", 936},        NamedPage{"gb2312", 936},     NamedPage{"gb18030", 54936},
    NamedPage{"big5", 950},         NamedPage{"shift_jis", 932},  NamedPage{"euc-kr", 949},
    NamedPage{"iso-8859-1", 28591}, NamedPage{"latin1", 28591},   NamedPage{"windows-1252", 1252},
    NamedPage{"cp1252", 1252},      NamedPage{"us-ascii", 20127}, NamedPage{"ascii", 20127},
};

std::optional<UINT> codePageOf(const Text& charset) {
    const Text name = lowerCase(charset);
    for (const auto& entry : kPages) {
        if (name.view() == entry.name) return entry.page;
    }
    return std::nullopt;
}

// The bytes of the character that starts `rest` in `page`; a sequence cut off by the
// end comes back longer than what is left.
std::size_t characterLength(UINT page, std::string_view rest) {
    const auto lead = static_cast<unsigned char>(rest.front());
    if (page == kUtf8) {
        if (lead >= 0xC2 && lead <= 0xDF) return 2;
        if (lead >= 0xE0 && lead <= 0xEF) return 3;
        if (lead >= 0xF0 && lead <= 0xF4) return 4;
        return 1;  // ASCII, or a byte no sequence starts with
    }
    return IsDBCSLeadByteEx(page, lead) ? 2 : 1;
}

// Strict decoding of `bytes`; false when any of it is not valid in the page.
bool decodeStrict(UINT page, std::string_view bytes, std::wstring& out) {
    if (bytes.empty()) return true;
    if (bytes.size() > INT_MAX) return false;
    const int length = static_cast<int>(bytes.size());
    const int wide = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (wide <= 0) return false;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(wide));
    if (MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), length, out.data() + at, wide) != wide) {
        out.resize(at);
        return false;
    }
    return true;
}

void appendCodePoints(std::wstring_view wide, std::u32string& out) {
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char32_t c = wide[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            out.push_back(0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(wide[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            out.push_back(kReplacement);
        } else {
            out.push_back(c);
        }
    }
}

// The UTF-16 form of one code point; empty for one that has none.
std::wstring wideOf(char32_t c) {
    if (c >= 0xD800 && c < 0xE000) return {};
    if (c < 0x10000) return std::wstring(1, static_cast<wchar_t>(c));
    if (c > 0x10FFFF) return {};
    c -= 0x10000;
    return {static_cast<wchar_t>(0xD800 + (c >> 10)), static_cast<wchar_t>(0xDC00 + (c & 0x3FF))};
}

// Encodes `wide` into `page`; false when a character has no form there.
bool encodeStrict(UINT page, std::wstring_view wide, std::string& out) {
    if (wide.empty()) return true;
    if (wide.size() > INT_MAX) return false;
    const int length = static_cast<int>(wide.size());
    const DWORD flags = page == kUtf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = page == kUtf8 ? nullptr : &usedDefault;
    const int bytes = WideCharToMultiByte(page, flags, wide.data(), length, nullptr, 0, nullptr, usedDefaultOut);
    if (bytes <= 0 || usedDefault) return false;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(bytes));
    if (WideCharToMultiByte(page, flags, wide.data(), length, out.data() + at, bytes, nullptr, usedDefaultOut) !=
            bytes ||
        usedDefault) {
        out.resize(at);
        return false;
    }
    return true;
}

class Win32CharsetConverter final : public CharsetConverter {
public:
    std::optional<std::u32string> decode(const Bytes& bytes, const Text& charset) override {
        const auto page = codePageOf(charset);
        if (!page) return std::nullopt;
        const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::wstring wide;
        if (!decodeStrict(*page, input, wide)) {
            // Character by character: each one that does not decode, or a sequence cut
            // off by the end, stands as one replacement character.
            wide.clear();
            std::size_t at = 0;
            while (at < input.size()) {
                const std::size_t length = characterLength(*page, input.substr(at));
                if (at + length > input.size()) {
                    wide.push_back(static_cast<wchar_t>(kReplacement));
                    break;
                }
                if (decodeStrict(*page, input.substr(at, length), wide)) {
                    at += length;
                } else {
                    wide.push_back(static_cast<wchar_t>(kReplacement));
                    ++at;
                }
            }
        }
        std::u32string text;
        text.reserve(wide.size());
        appendCodePoints(wide, text);
        if (!text.empty() && text.front() == kByteOrderMark) text.erase(0, 1);
        return text;
    }

    std::optional<Bytes> encode(const std::u32string& text, const Text& charset) override {
        const auto page = codePageOf(charset);
        if (!page) return std::nullopt;
        std::wstring wide;
        bool representable = true;
        for (char32_t c : text) {
            const std::wstring one = wideOf(c);
            if (one.empty()) representable = false;
            wide += one.empty() ? std::wstring(L"?") : one;
        }
        std::string out;
        if (!representable || !encodeStrict(*page, wide, out)) {
            out.clear();
            for (char32_t c : text) {
                if (!encodeStrict(*page, wideOf(c), out) || wideOf(c).empty()) out.push_back('?');
            }
        }
        return Bytes(out.begin(), out.end());
    }
};

}  // namespace

CharsetConverter& platformCharsetConverter() {
    static Win32CharsetConverter converter;
    return converter;
}

}  // namespace tv::web
