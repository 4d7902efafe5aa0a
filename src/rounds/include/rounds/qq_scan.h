// QQ numbers found in free text, such as lines pasted from a group chat ("3号桌
// 12345678 胜"): every run of 5 to 10 digits that is not part of a longer run.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tv::rounds {

struct FoundQq {
    std::uint32_t qq = 0;
    int line = 0;  // the line it stands on, from 1
};

// Scans UTF-8 text. A digit is 0-9 or its full-width form (U+FF10 to U+FF19); a run is
// a longest stretch of digits, the two forms mixed. A run of 5 to 10 digits is a QQ
// number unless it starts with 0 (no QQ number does) or exceeds 4294967295. Shorter
// runs (table numbers, scores, times) and longer ones (phone numbers, order numbers)
// are no QQ numbers, nor is any part of them. Every occurrence is given, in text order.
std::vector<FoundQq> scanQqNumbers(std::string_view utf8);

}  // namespace tv::rounds
