// Character-set conversion of bodies through the platform's converter, and the
// UTF-8 decision.
#include "web/charset.h"

#include <algorithm>

#include "base/text_ops.h"

namespace tv::web {

Bytes StreamConvert(const Bytes& bytes, const Text& fromCharset, const Text& toCharset, std::optional<int> skipBytes,
                    CharsetConverter& converter) {
    const auto text = converter.decode(bytes, fromCharset);
    if (!text) return {};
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
