// Dates in the "YYYY-MM-DD" form backups carry.
#include "safety/calendar.h"

#include <charconv>
#include <cstdio>

namespace tv::safety {

namespace {

// Turns calendar days into fixed ten-character text and reads such text back, accepting only days
// that exist. Parsing checks the layout, then the digits, then the ranges, each step relying on
// the one before.
bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table; parseDate tests that first. February has 29
// days in 2024 and 2000, but 28 in 1900.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

std::optional<int> digits(std::string_view text) {
    int value = 0;
    for (const char c : text) {
        // from_chars accepts a leading minus, so "-1" would pass as a number without this check.
        if (c < '0' || c > '9') return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string Date::text() const {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    return buffer;
}

std::optional<Date> parseDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = digits(text.substr(0, 4));
    const auto month = digits(text.substr(5, 2));
    const auto day = digits(text.substr(8, 2));
    if (!year || !month || !day || *year < 1 || *month < 1 || *month > 12) return std::nullopt;
    if (*day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
    return Date{*year, *month, *day};
}

}  // namespace tv::safety
