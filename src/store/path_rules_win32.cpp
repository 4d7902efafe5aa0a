// Paths on Windows: "\" and "/" separate components, a drive ("C:\") or a share
// ("\\server\share") starts an absolute path, and GetFullPathNameW resolves one.
#include <windows.h>

#include <string>

#include "base/wide_text.h"
#include "path_rules.h"

namespace tv::store {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A path tied to a root or a drive of its own ("C:\x", "\\server\share", "\x",
// "C:x"): GetFullPathNameW places it, not the current directory given.
bool isRooted(const std::string& p) {
    if (!p.empty() && isSeparator(p[0])) return true;
    return p.size() >= 2 && isDriveLetter(p[0]) && p[1] == ':';
}

}  // namespace

std::size_t lastComponentStart(const std::string& path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c >= 0x80) {
            i += 2;  // a double-byte character, whatever its second byte
            continue;
        }
        if (isSeparator(path[i]) || (i == 1 && path[i] == ':' && isDriveLetter(path[0]))) start = i + 1;
        ++i;
    }
    return start;
}

bool isAbsolutePath(const Text& path) { return isRooted(path.bytes()); }

Text absolutePath(const Text& path, const Text& currentDirectory) {
    const bool own = isAbsolutePath(path);
    const Text joined = own ? path : currentDirectory + Text("\\") + path;
    const auto wide = wideFromGbk(joined);
    if (!wide) return joined;
    const DWORD needed = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (needed == 0) return joined;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide->c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return joined;
    full.resize(length);
    return gbkFromWide(full).value_or(joined);
}

}  // namespace tv::store
