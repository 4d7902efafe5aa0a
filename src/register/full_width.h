// Full-width ASCII forms in GBK text read as ASCII, for the rules that parse typed
// numbers and lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tv::reg::detail {

// `s` with the full-width ASCII forms (A3 A1 to A3 FE) and the full-width space (A1 A1)
// as ASCII. Any other two-byte character, and a lead byte at the end, becomes `other`
// when one is given and stays as it is otherwise; its trail byte is never read as ASCII.
std::string narrowFullWidth(std::string_view s, std::optional<char> other);

inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace tv::reg::detail
