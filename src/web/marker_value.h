// The value a marker introduces in a header line or block, shared by the cookie step
// and the page fetch.
#pragma once

#include <optional>

#include "base/text_ops.h"

namespace tv::web::detail {

// The trimmed text after the first `marker` (any letter case) up to the next `end`, or
// to the end of the text when no `end` follows; nullopt when the marker is missing.
inline std::optional<Text> valueAfterMarker(const Text& text, const Text& marker, const Text& end) {
    const int p = find(text, marker, 1, true);
    if (p == -1) return std::nullopt;
    const int from = p + static_cast<int>(marker.size());
    const int stop = find(text, end, from);
    const int count = stop == -1 ? static_cast<int>(text.size()) - from + 1 : stop - from;
    return trim(mid(text, from, count));
}

}  // namespace tv::web::detail
