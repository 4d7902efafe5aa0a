// Where the program file lies, on Windows: the module file name of the process.
#include <windows.h>

#include <string>

#include "app/program.h"
#include "base/wide_text.h"

namespace tv::app {

namespace {

std::string withoutTrailingSeparator(std::string path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

// The full path of `path` as GetFullPathNameW gives it; nullopt when it cannot.
std::optional<std::wstring> fullPath(const std::wstring& path) {
    // Asked with no buffer, the call returns the size needed with the closing null; the second
    // call returns the length without it. A `written` that reaches `needed` therefore means the
    // path grew between the calls, and the result is dropped.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::nullopt;
    std::wstring out(needed, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), needed, out.data(), nullptr);
    if (written == 0 || written >= needed) return std::nullopt;
    out.resize(written);
    return out;
}

}  // namespace

std::string programDirectory() {
    std::wstring module(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut and the buffer's size returned, so only a length below
        // that size proves the name whole. The buffer doubles until then: 260, 520, 1040.
        const DWORD length = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (length == 0) return normaliseDirectory(".");
        if (length < module.size()) {
            module.resize(length);
            break;
        }
        module.resize(module.size() * 2);  // cut short: try a larger buffer
    }
    const std::size_t slash = module.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return normaliseDirectory(".");
    auto utf8 = utf8FromWide(std::wstring_view(module).substr(0, slash));
    if (!utf8) return normaliseDirectory(".");
    return withoutTrailingSeparator(*utf8);
}

std::string normaliseDirectory(const std::string& directory) {
    const auto wide = wideFromUtf8(directory.empty() ? std::string(".") : directory);
    // Text that cannot be converted or resolved comes back as given, less its trailing separators,
    // so the caller gets no sign of the failure.
    if (!wide) return withoutTrailingSeparator(directory);
    const auto full = fullPath(*wide);
    if (!full) return withoutTrailingSeparator(directory);
    auto utf8 = utf8FromWide(*full);
    return withoutTrailingSeparator(utf8 ? *utf8 : directory);
}

}  // namespace tv::app
