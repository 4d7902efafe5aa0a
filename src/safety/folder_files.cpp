// The folder operations every system does alike, through std::filesystem.
#include <filesystem>

#include "safety/folder_files.h"

namespace tv::safety {

namespace {

// Makes and lists folders, with file system trouble reported through error codes rather than
// exceptions. Going through u8string makes the path read the bytes as UTF-8 instead of the
// system's narrow encoding.
std::filesystem::path nativePath(const std::string& utf8) { return {std::u8string(utf8.begin(), utf8.end())}; }

}  // namespace

store::IoStatus makeFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directory(nativePath(path), error);
    // A folder that is already there sets no error, so it counts as success.
    if (error) return store::IoError{error.value()};
    return {};
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    // A failed open or increment ends the loop, and the names gathered so far are returned.
    for (std::filesystem::directory_iterator it(nativePath(path), error), end; !error && it != end;
         it.increment(error)) {
        const std::u8string name = it->path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    return names;
}

}  // namespace tv::safety
