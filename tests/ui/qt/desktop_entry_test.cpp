// The portable folder's desktop entry: the escapes a folder name needs, and the rewrite
// of a copied folder's entry that keeps everything else.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "desktop/desktop_entry.h"
#include "temp_dir.h"

namespace tv::test {
namespace {

using desktop::EntryUpdate;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(DesktopEntry, FolderNamesAreEscapedAsTheEntryFormatWants) {
    // Exec: the quoted argument's own escapes, then the string escapes (a backslash of
    // the quoting written twice); Path and Icon: the string escapes only.
    struct Case {
        const char* folder;
        const char* exec;
        const char* path;
    };
    const Case cases[] = {
        {"/home/op/斗地主 比赛", "Exec=\"/home/op/斗地主 比赛/tallvane\"", "Path=/home/op/斗地主 比赛"},
        {"/a\"b", "Exec=\"/a\\\\\"b/tallvane\"", "Path=/a\"b"},
        {"/a$b`c", "Exec=\"/a\\\\$b\\\\`c/tallvane\"", "Path=/a$b`c"},
        {"/100%", "Exec=\"/100%%/tallvane\"", "Path=/100%"},
        {"/a\\b", "Exec=\"/a\\\\\\\\b/tallvane\"", "Path=/a\\\\b"},
        {"/a\tb", "Exec=\"/a\\tb/tallvane\"", "Path=/a\\tb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(desktop::execLine(c.folder), c.exec);
        EXPECT_EQ(desktop::pathLine(c.folder), c.path);
        const std::string entry = desktop::desktopEntryText(c.folder);
        EXPECT_NE(entry.find("\n" + std::string(c.exec) + "\n"), std::string::npos);
        EXPECT_NE(entry.find("\n" + desktop::iconLine(c.folder) + "\n"), std::string::npos);
        EXPECT_EQ(entry.find('\r'), std::string::npos);
    }
}

TEST(DesktopEntry, ACopiedFoldersEntryIsRewrittenForItAndKeepsEverythingElse) {
    TempDir dir;
    const std::filesystem::path copy = dir.path() / "副本 二";
    std::filesystem::create_directory(copy);
    const std::string folder = copy.string();
    const std::filesystem::path entry = copy / desktop::kDesktopEntryName;

    // No entry: none is made.
    EXPECT_EQ(desktop::followFolder(folder), EntryUpdate::None);
    EXPECT_FALSE(std::filesystem::exists(entry));

    // The entry of the place the folder was installed in, with a line of the user's
    // own and an action whose Exec is its own.
    std::string old = desktop::desktopEntryText("/opt/tallvane");
    old += "Name[de]=Turniere\n[Desktop Action Other]\nExec=/usr/bin/true\n";
    writeFile(entry, old);
    std::filesystem::permissions(entry, std::filesystem::perms(0750));
    EXPECT_EQ(desktop::followFolder(folder), EntryUpdate::Rewritten);
    const std::string now = readFile(entry);
    EXPECT_EQ(now,
              desktop::desktopEntryText(folder) + "Name[de]=Turniere\n[Desktop Action Other]\nExec=/usr/bin/true\n");
    EXPECT_EQ(std::filesystem::status(entry).permissions(), std::filesystem::perms(0750));
    for (const auto& file : std::filesystem::directory_iterator(copy)) {
        EXPECT_EQ(file.path().filename(), desktop::kDesktopEntryName) << "nothing left beside it";
    }

    // In step already: left alone.
    EXPECT_EQ(desktop::followFolder(folder), EntryUpdate::None);
    EXPECT_EQ(readFile(entry), now);
}

}  // namespace
}  // namespace tv::test
