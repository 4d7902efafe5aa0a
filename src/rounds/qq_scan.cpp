// The QQ-number scanner over UTF-8 text.
#include "rounds/qq_scan.h"

#include <optional>

namespace tv::rounds {

namespace {

constexpr std::size_t kShortestQq = 5;
constexpr std::size_t kLongestQq = 10;
constexpr std::uint64_t kHighestQq = 4294967295U;

// The digit at `i` (ASCII, or the three UTF-8 bytes EF BC 90..99 of U+FF10..U+FF19)
// and its byte length; nullopt for anything else.
std::optional<std::pair<int, std::size_t>> digitAt(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= '0' && c <= '9') return std::pair{c - '0', std::size_t{1}};
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBC) {
        const auto d = static_cast<unsigned char>(s[i + 2]);
        if (d >= 0x90 && d <= 0x99) return std::pair{d - 0x90, std::size_t{3}};
    }
    return std::nullopt;
}

}  // namespace

std::vector<FoundQq> scanQqNumbers(std::string_view utf8) {
    std::vector<FoundQq> found;
    int line = 1;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::optional<std::pair<int, std::size_t>> digit = digitAt(utf8, i);
        if (!digit) {
            if (utf8[i] == '\n') ++line;
            ++i;
            continue;
        }
        std::size_t digits = 0;
        std::uint64_t value = 0;
        bool leadingZero = digit->first == 0;
        for (; digit; digit = i < utf8.size() ? digitAt(utf8, i) : std::nullopt) {
            // Past ten digits the value no longer matters: the run is too long anyway.
            if (digits < kLongestQq) value = value * 10 + static_cast<std::uint64_t>(digit->first);
            ++digits;
            i += digit->second;
        }
        if (digits >= kShortestQq && digits <= kLongestQq && !leadingZero && value <= kHighestQq) {
            found.push_back({static_cast<std::uint32_t>(value), line});
        }
    }
    return found;
}

}  // namespace tv::rounds
