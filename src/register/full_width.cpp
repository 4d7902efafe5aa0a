// Narrowing of full-width ASCII forms.
#include "full_width.h"

namespace tv::reg::detail {

std::string narrowFullWidth(std::string_view s, std::optional<char> other) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x80) {
            out.push_back(s[i]);
            ++i;
            continue;
        }
        // A lead byte with nothing after it ends the loop here, before the trail byte would be
        // read past the end.
        if (i + 1 == s.size()) {
            out.push_back(other.value_or(s[i]));
            break;
        }
        const auto trail = static_cast<unsigned char>(s[i + 1]);
        if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
            // The trail byte is the ASCII code plus 0x80: A3 B1 gives 0x31, "1".
            out.push_back(static_cast<char>(trail - 0x80));
        } else if (lead == 0xA1 && trail == 0xA1) {
            out.push_back(' ');
        } else if (other) {
            out.push_back(*other);
        } else {
            out.append(s.substr(i, 2));
        }
        // Both bytes are consumed even when one character was written, which keeps the scan on
        // character boundaries.
        i += 2;
    }
    return out;
}

}  // namespace tv::reg::detail
