// Where the program file lies, on Linux: the target of /proc/self/exe.
#include <filesystem>
#include <system_error>

#include "app/program.h"

namespace tv::app {

namespace {
// Removes every separator at the end, not just one: "/srv/club//" becomes "/srv/club".
std::string withoutTrailingSeparator(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}
}  // namespace

std::string programDirectory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // A link that cannot be read falls back to the current directory.
    if (error || !program.has_parent_path()) return normaliseDirectory(".");
    return withoutTrailingSeparator(program.parent_path().string());
}

std::string normaliseDirectory(const std::string& directory) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(directory.empty() ? "." : directory, error);
    if (error) path = directory;
    // lexically_normal works on the text alone, so the folder need not exist and no link is
    // followed: "/a/./b/../c/" gives "/a/c".
    return withoutTrailingSeparator(path.lexically_normal().string());
}

}  // namespace tv::app
