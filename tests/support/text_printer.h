// Lets GoogleTest print a tv::Text readably: as UTF-8 when it converts, with the raw
// bytes escaped otherwise.
#pragma once

#include <cstdio>
#include <ostream>

#include "base/text.h"

namespace tv {

inline void PrintTo(const Text& text, std::ostream* os) {
    *os << '"';
    const std::string utf8 = utf8FromGbkLossy(text);
    std::size_t shown = 0;
    for (unsigned char c : utf8) {
        if (++shown > 400) {
            *os << "...";
            break;
        }
        if (c == '\r') {
            *os << "\\r";
        } else if (c == '\n') {
            *os << "\\n";
        } else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            *os << hex;
        } else {
            *os << static_cast<char>(c);
        }
    }
    *os << "\" (" << text.size() << " bytes)";
}

}  // namespace tv
