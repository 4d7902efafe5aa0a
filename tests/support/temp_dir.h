// A temporary directory that is removed with everything in it when the fixture ends.
#pragma once

#include <filesystem>
#include <string>

namespace tv::test {

// A path from UTF-8, and the UTF-8 form of a path: the forms the program's own file
// names take on every system (a narrow path is in the ANSI code page on Windows).
inline std::filesystem::path utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Path of a file inside the directory, as a UTF-8 string; `name` is UTF-8.
    [[nodiscard]] std::string file(const std::string& name) const { return utf8Of(path_ / utf8Path(name)); }

private:
    std::filesystem::path path_;
};

}  // namespace tv::test
