// Reading the QQ box's text as a number, independent of the C locale.
#include "register/qq_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tv::reg {

namespace {

// The text with full-width ASCII forms and full-width spaces narrowed; every other
// two-byte character is kept whole so that its trail byte is never taken for ASCII.
std::string narrowed(const Text& text) {
    const std::string_view s = text.view();
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x80 || i + 1 == s.size()) {
            out.push_back(s[i]);
            i += 1;
            continue;
        }
        const auto trail = static_cast<unsigned char>(s[i + 1]);
        if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
            out.push_back(static_cast<char>(trail - 0x80));
        } else if (lead == 0xA1 && trail == 0xA1) {
            out.push_back(' ');
        } else {
            out.append(s.substr(i, 2));
        }
        i += 2;
    }
    return out;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double textToNumber(const Text& text) {
    const std::string s = narrowed(text);
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    std::size_t end = i;
    // An exponent counts only when digits follow its optional sign.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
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
