// Character-set conversion of bodies through the platform's converter, and the
// UTF-8 decision.
#include "web/charset.h"

#include <algorithm>

#include "base/text_ops.h"

namespace tv::web {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEuro = 0x20AC;

// The program's own code page, under the names a converter is given for it.
bool isProgramCodePage(const Text& charset) {
    const Text name = lowerCase(charset);
    return name == Text("gbk") || name == Text("cp936");
}

// Decodes with the program's rule for its code page: a character that starts with
// 0x80 (which the converters would read alone, as the euro sign) is a bad character,
// its lead byte and the byte after it one U+FFFD.
std::optional<std::u32string> decode(const Bytes& bytes, const Text& charset, CharsetConverter& converter) {
    if (!isProgramCodePage(charset)) return converter.decode(bytes, charset);
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::u32string text;
    std::size_t at = 0;
    for (;;) {
        const std::size_t lead = findLead0x80(all, at);
        const auto piece = converter.decode(
            Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(lead)),
            charset);
        if (!piece) return std::nullopt;
        text += *piece;
        if (lead == all.size()) return text;
        text += kReplacement;
        at = lead + characterLength(all, lead);
    }
}

}  // namespace

Bytes StreamConvert(const Bytes& bytes, const Text& fromCharset, const Text& toCharset, std::optional<int> skipBytes,
                    CharsetConverter& converter) {
    auto text = decode(bytes, fromCharset, converter);
    if (!text) return {};
    // The euro sign would become the single byte 0x80: a character GBK text cannot hold.
    if (isProgramCodePage(toCharset)) std::replace(text->begin(), text->end(), kEuro, kReplacement);
    auto result = converter.encode(*text, toCharset);
    if (!result) return {};
    if (skipBytes && *skipBytes > 0) {
        const auto skip = std::min(result->size(), static_cast<std::size_t>(*skipBytes));
        result->erase(result->begin(), result->begin() + static_cast<std::ptrdiff_t>(skip));
    }
    return std::move(*result);
}

Bytes ConvertCharset(const Bytes& bytes, Text& fromCharset, Text& toCharset, std::optional<int> skipBytes,
                     CharsetConverter& converter) {
    if (fromCharset.empty()) fromCharset = Text("UTF-8");
    if (toCharset.empty()) toCharset = Text("GBK");
    return StreamConvert(bytes, fromCharset, toCharset, skipBytes, converter);
}

bool bodyIsUtf8(const Bytes& body, const Text& headerText) {
    static constexpr std::string_view marker = "utf-8";
    const std::string_view view(reinterpret_cast<const char*>(body.data()), body.size());
    const std::size_t at = view.find(marker);
    if (at != std::string_view::npos && at + 1 < 500) return true;
    return find(headerText, Text(marker), 1, true) != -1;
}

}  // namespace tv::web
