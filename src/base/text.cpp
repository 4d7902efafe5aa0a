// GBK text and its conversions, over the platform's code-page conversion.
#include "base/text.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/text_ops.h"
#include "code_page.h"

namespace tv {

Text::Text(std::string_view gbkBytes) : bytes_(gbkBytes.substr(0, gbkBytes.find('\0'))) {}

Text Text::fromBytes(const Bytes& bytes) {
    return Text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {
using detail::Encoding;
std::optional<std::string> convert(Encoding to, Encoding from, std::string_view input, std::size_t* badOffset) {
    return detail::convertEncoding(to, from, input, badOffset);
}
}  // namespace

std::optional<Text> gbkFromUtf8(std::string_view utf8, std::size_t* badOffset) {
    if (auto zero = utf8.find('\0'); zero != std::string_view::npos) {
        if (badOffset) *badOffset = zero;
        return std::nullopt;
    }
    // The euro sign is the one character the platforms' converters write as the single
    // byte 0x80, which this program's texts read as a lead byte: it has no GBK form here.
    const std::size_t euro = utf8.find("\xE2\x82\xAC");
    auto converted = convert(Encoding::Gbk, Encoding::Utf8, utf8.substr(0, euro), badOffset);
    if (!converted) return std::nullopt;
    if (euro != std::string_view::npos) {
        if (badOffset) *badOffset = euro;
        return std::nullopt;
    }
    return Text(*converted);
}

std::optional<std::string> utf8FromGbk(const Text& text, std::size_t* badOffset) {
    const std::size_t lead = findLead0x80(text.view());
    auto converted = convert(Encoding::Utf8, Encoding::Gbk, text.view().substr(0, lead), badOffset);
    if (!converted) return std::nullopt;
    if (lead != text.size()) {
        if (badOffset) *badOffset = lead;
        return std::nullopt;
    }
    return converted;
}

std::string utf8FromGbkLossy(const Text& text) {
    std::string out;
    std::string_view rest = text.view();
    while (!rest.empty()) {
        std::size_t bad = 0;
        if (auto whole = utf8FromGbk(Text(rest), &bad)) {
            out += *whole;
            break;
        }
        out += *convert(Encoding::Utf8, Encoding::Gbk, rest.substr(0, bad), nullptr);
        out += "\xEF\xBF\xBD";  // U+FFFD
        // A bad lead byte (0x80 too) with a valid-looking trail is replaced as one
        // character; any other byte after it (a CR, say) is kept.
        const auto lead = static_cast<unsigned char>(rest[bad]);
        const auto trail = bad + 1 < rest.size() ? static_cast<unsigned char>(rest[bad + 1]) : 0;
        const bool trailLooksValid = trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
        const std::size_t skip = (lead >= 0x80 && lead <= 0xFE && trailLooksValid) ? 2 : 1;
        rest.remove_prefix(bad + skip);
    }
    return out;
}

std::size_t wholeCharacterBytes(const Text& text, std::size_t limit) {
    const std::string_view s = text.view();
    std::size_t kept = 0;
    while (kept < s.size()) {
        const std::size_t width = static_cast<unsigned char>(s[kept]) >= 0x80 ? 2 : 1;
        if (kept + width > s.size() || kept + width > limit) break;
        kept += width;
    }
    return kept;
}

const Text& gbkLiteral(const char* utf8Literal, std::size_t length) {
    static std::mutex mutex;
    static std::map<const char*, Text> cache;
    std::lock_guard lock(mutex);
    auto found = cache.find(utf8Literal);
    if (found != cache.end()) return found->second;
    auto converted = gbkFromUtf8(std::string_view(utf8Literal, length));
    if (!converted) {
        std::fprintf(stderr, "program literal has no GBK form: %.*s\n", static_cast<int>(length), utf8Literal);
        std::abort();
    }
    return cache.emplace(utf8Literal, std::move(*converted)).first->second;
}

Text decimalText(std::int64_t value) { return Text(std::to_string(value)); }

}  // namespace tv
