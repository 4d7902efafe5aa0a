// Extension, base name and alias rules; what makes a path absolute is the platform's.
#include "path_rules.h"

#include <string>

namespace tv::store {

// Finds extensions by the last "." of the last path component and checks aliases character by
// character. Both path functions rely on lastComponentStart, so that a dot in a folder name is not
// taken for an extension: "a.b/c" becomes "a.b/c.EDB", while "c." becomes "c.EDB".
Text withDefaultExtension(const Text& path) {
    const std::string& p = path.bytes();
    const std::size_t start = lastComponentStart(p);
    const std::size_t dot = p.rfind('.');
    if (dot == std::string::npos || dot < start) return Text(p + ".EDB");
    if (dot + 1 == p.size()) return Text(p + "EDB");
    return path;
}

// Only the last extension goes: "dir/a.b.edb" gives "a.b", and ".edb" gives an empty name.
Text baseNameOf(const Text& path) {
    const std::string& p = path.bytes();
    const std::size_t start = lastComponentStart(p);
    std::string name = p.substr(start);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    return Text(name);
}

bool isValidAlias(const Text& alias) {
    const std::string& a = alias.bytes();
    for (std::size_t i = 0; i < a.size();) {
        const auto lead = static_cast<unsigned char>(a[i]);
        if (lead < 0x80) {
            const bool digit = lead >= '0' && lead <= '9';
            const bool letter = (lead >= 'A' && lead <= 'Z') || (lead >= 'a' && lead <= 'z');
            if (!(digit || letter || lead == '_')) return false;
            if (i == 0 && digit) return false;
            ++i;
            continue;
        }
        if (i + 1 >= a.size()) return false;  // a lead byte with no second byte
        // Both bytes make one 16-bit code: 0xA3 and 0xB5 give 0xA3B5, a full-width digit, which is
        // valid except as the first character.
        const unsigned code = lead << 8 | static_cast<unsigned char>(a[i + 1]);
        const bool fullWidthDigit = code >= 0xA3B0 && code <= 0xA3B9;
        const bool valid = (lead >= 0x81 && lead <= 0xA0) || lead >= 0xAA || fullWidthDigit ||
                           (code >= 0xA3C1 && code <= 0xA3DA) || (code >= 0xA3E1 && code <= 0xA3FA) || code == 0xA3DF ||
                           (code >= 0xA4A1 && code <= 0xA4F3) || (code >= 0xA5A1 && code <= 0xA5F6) || code == 0xA960;
        if (!valid) return false;
        if (i == 0 && fullWidthDigit) return false;
        i += 2;
    }
    return true;
}

}  // namespace tv::store
