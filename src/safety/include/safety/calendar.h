// Calendar days as backups name them: "2026-12-25", the local date of the machine.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace tv::safety {

struct Date {
    int year = 1970;
    int month = 1;
    int day = 1;
    friend bool operator==(const Date&, const Date&) = default;
    friend bool operator<(const Date& a, const Date& b) {
        return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
    }

    // "YYYY-MM-DD".
    [[nodiscard]] std::string text() const;
};

// A date written as "YYYY-MM-DD" that exists on the calendar; none otherwise.
std::optional<Date> parseDate(std::string_view text);

// Today's date on the machine's clock in its time zone.
Date localToday();

// Where the program takes today's date from: the machine's clock, or a fixed day for
// tests and for reproducing what happened on a given day.
using Today = std::function<Date()>;

}  // namespace tv::safety
