// Reading the QQ box's text as a number, independent of the C locale.
#include "register/qq_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "full_width.h"

namespace tv::reg {

double textToNumber(const Text& text) {
    const std::string s = detail::narrowFullWidth(text.view(), std::nullopt);
    std::size_t i = 0;
    while (i < s.size() && detail::isAsciiSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < s.size() && detail::isAsciiDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && detail::isAsciiDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    std::size_t end = i;
    // An exponent counts only when digits follow its optional sign.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && detail::isAsciiDigit(s[j])) {
            while (j < s.size() && detail::isAsciiDigit(s[j])) ++j;
            end = j;
        }
    }
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + end, value, std::chars_format::general);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; tell overflow from underflow by the
        // exponent's sign as strtod would.
        const std::string_view part(s.data() + start, end - start);
        const auto e = part.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < part.size() && part[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

std::optional<std::int32_t> qqNumberOf(double number) {
    if (!std::isfinite(number)) return std::nullopt;
    const double whole = std::trunc(number);
    if (whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(whole);
}

}  // namespace tv::reg
