// What the program learns from its surroundings: its directory and the update host.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/program.h"

#ifndef TALLVANE_DEFAULT_UPDATE_HOST
#error "the build must define TALLVANE_DEFAULT_UPDATE_HOST"
#endif

namespace tv::app {

namespace {
std::string withoutTrailingSeparator(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}
}  // namespace

std::string programDirectory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.has_parent_path()) return normaliseDirectory(".");
    return withoutTrailingSeparator(program.parent_path().string());
}

std::string normaliseDirectory(const std::string& directory) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(directory.empty() ? "." : directory, error);
    if (error) path = directory;
    return withoutTrailingSeparator(path.lexically_normal().string());
}

Text builtInUpdateHost() { return Text(TALLVANE_DEFAULT_UPDATE_HOST); }

Text updateHostSetting() {
    const char* value = std::getenv("TALLVANE_UPDATE_HOST");
    if (value == nullptr || *value == '\0') return builtInUpdateHost();
    // A host name is ASCII; anything else is kept as the bytes it came as.
    if (auto converted = gbkFromUtf8(value)) return *converted;
    return Text(value);
}

}  // namespace tv::app
