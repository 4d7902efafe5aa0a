// Program folders and data files the catalogue cannot use as they are: each is either
// made usable (a template write that stopped early) or told in one error box, with
// nothing else changed; a folder whose name has no GBK form works as any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "faulty_file_system.h"
#include "program_session.h"
#include "store/templates.h"
#include "ui/layout_names.h"

namespace tv::catalogue {
namespace {

namespace fs = std::filesystem;
using test::Session;

void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes firstBytes(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

std::vector<std::string> items(Session& s) {
    std::vector<std::string> out;
    for (const Text& item : s.mainControl(ui::names::kMatchMenu).folders().at(0).items) out.push_back(test::utf8(item));
    return out;
}

// A file system on which nothing new can be made, as in a read-only folder.
class ReadOnlyFolder : public store::FaultyFileSystem {
public:
    store::IoResult<std::unique_ptr<store::File>> createNew(const std::string&) override {
        return store::IoError{EROFS};
    }
};

TEST(BadFiles, CatalogueAtStart) {
    const Bytes& tpl = store::catalogueTemplate();
    const struct Case {
        const char* name;
        std::function<void(const fs::path& catalogue)> setup;
        std::vector<std::string> messages;
        std::vector<std::string> menu;
        std::optional<Bytes> after;  // the catalogue's bytes afterwards; none: a directory
    } cases[] = {
        {"empty file", [](const fs::path& c) { writeBytes(c, {}); }, {}, {"2007年8月"}, tpl},
        {"cut template", [&](const fs::path& c) { writeBytes(c, firstBytes(tpl, 100)); }, {}, {"2007年8月"}, tpl},
        {"header only", [&](const fs::path& c) { writeBytes(c, firstBytes(tpl, 112)); }, {}, {"2007年8月"}, tpl},
        {"not a database",
         [](const fs::path& c) {
             writeBytes(c, {'n', 'o', 'p', 'e'});
         },
         {"无法打开比赛目录lishibisai.edb！   "},
         {},
         Bytes{'n', 'o', 'p', 'e'}},
        {"a folder",
         [](const fs::path& c) { fs::create_directory(c); },
         {"无法打开比赛目录lishibisai.edb！   "},
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        c.setup(dir.path() / "lishibisai.edb");
        Session s(test::utf8Of(dir.path()));
        EXPECT_EQ(s.takeMessages(), c.messages);
        EXPECT_EQ(items(s), c.menu);
        if (c.after) {
            EXPECT_EQ(test::readFile(dir.file("lishibisai.edb")), *c.after);
        } else {
            EXPECT_TRUE(fs::is_directory(dir.path() / "lishibisai.edb"));
        }
    }
}

TEST(BadFiles, ReadOnlyFolderIsTold) {
    test::TempDir dir;
    ReadOnlyFolder files;
    Session s(test::utf8Of(dir.path()), files);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"无法创建比赛目录lishibisai.edb！   "});
    EXPECT_EQ(items(s), std::vector<std::string>{});
    s.createMatch("2007年9月");
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"新建比赛失败！   "});
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// What clicking the item of a match finds: the open match stays what it was whenever
// the file cannot be used, and no file is made beside it.
TEST(BadFiles, MatchFileOnClick) {
    const Bytes& tpl = store::matchTemplate();
    const struct Case {
        const char* name;
        const char* match;
        std::function<void(const fs::path& file)> setup;
        std::vector<std::string> messages;
        std::optional<Bytes> after;  // the match file's bytes; none: no file made
    } cases[] = {
        {"missing", "2007年8月", [](const fs::path&) {}, {}, tpl},
        {"empty file", "2007年8月", [](const fs::path& f) { writeBytes(f, {}); }, {}, tpl},
        {"cut template", "2007年8月", [&](const fs::path& f) { writeBytes(f, firstBytes(tpl, 300)); }, {}, tpl},
        {"not a database",
         "2007年8月",
         [](const fs::path& f) { writeBytes(f, {'x'}); },
         {"无法打开比赛文件2007年8月.edb！   "},
         Bytes{'x'}},
        {"the catalogue's name",
         "LiShiBiSai",
         [](const fs::path&) {},
         {"无法打开比赛文件LiShiBiSai.edb！   "},
         std::nullopt},
        {"all spaces", "  ", [](const fs::path&) {}, {"无法打开比赛文件  .edb！   "}, std::nullopt},
        {"a separator", "../outside", [](const fs::path&) {}, {"无法打开比赛文件../outside.edb！   "}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        Session s(test::utf8Of(dir.path()));
        // The match in the catalogue as another program may have written it.
        ASSERT_TRUE(s.store.selectDatabase(test::gbk("历史比赛")));
        ASSERT_TRUE(s.store.addRecord({store::Value(test::gbk(c.match))}));
        s.catalogue.fillMatchMenu();
        const fs::path file = dir.path() / test::utf8Path(std::string(c.match) + ".edb");
        c.setup(file);
        s.menuItem(0, 1);
        EXPECT_EQ(s.takeMessages(), c.messages);
        EXPECT_EQ((s.players.openMatch() != nullptr), c.messages.empty());
        if (c.after) {
            EXPECT_EQ(test::readFile(test::utf8Of(file)), *c.after);
        } else {
            // No file is made (where names ignore case, "LiShiBiSai.edb" is the catalogue).
            EXPECT_FALSE(fs::exists(file) && !fs::equivalent(file, dir.path() / "lishibisai.edb"));
            EXPECT_FALSE(fs::exists(dir.path() / "lishibisai.edb.edb"));
        }
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, c.after ? 2u : 1u);
    }
}

// A match file another program left damaged: opening repairs it and says what it
// changed in one message, the first time only; a sound file says nothing.
TEST(BadFiles, RepairsOnOpeningAreToldOnce) {
    constexpr std::size_t kHeader = 620;
    constexpr std::size_t kRecord = 63;
    const auto putWord = [](Bytes& b, std::size_t at, std::int32_t v) {
        for (std::size_t i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
    };
    const struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::vector<std::string> messages;
        std::size_t players = 5;  // listed after opening: the first ones of those added
    } cases[] = {
        {"sound", [](Bytes&) {}, {}},
        {"count too small", [&](Bytes& b) { putWord(b, 16, 2); }, {"打开比赛时修复了文件：找回 3 名选手！   "}},
        {"count too large",
         [&](Bytes& b) { putWord(b, 16, 9); },
         {"打开比赛时修复了文件：记录数减去了 4 个不存在的记录！   "}},
        {"cut record",
         [](Bytes& b) { b.insert(b.end(), 20, 0x31); },
         {"打开比赛时修复了文件：去掉了 1 个不完整的记录！   "}},
        {"count too small and a cut record",
         [&](Bytes& b) {
             putWord(b, 16, 2);
             b.insert(b.end(), kRecord - 1, 0x31);
         },
         {"打开比赛时修复了文件：找回 3 名选手，去掉了 1 个不完整的记录！   "}},
        {"an id repeated behind the count",
         [&](Bytes& b) {
             putWord(b, 16, 4);
             std::copy_n(b.begin() + kHeader, 4, b.begin() + kHeader + 4 * kRecord);  // the first one's id
         },
         {"打开比赛时修复了文件：去掉了 1 个重复或已删除的记录！   "},
         4},
        {"next id below the highest",
         [&](Bytes& b) { putWord(b, 20, 2); },
         {"打开比赛时修复了文件：更正了下一个记录编号！   "}},
    };
    const std::vector<std::string> all = {"10001", "10002", "10003", "10004", "10005"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path file = dir.path() / test::utf8Path("2007年8月.edb");
        {
            Session before(test::utf8Of(dir.path()));
            before.menuItem(0, 0);
            for (const std::string& qq : all) before.addPlayer(qq, false, "");
        }
        Bytes bytes = test::readFile(test::utf8Of(file));
        ASSERT_EQ(bytes.size(), kHeader + all.size() * kRecord);
        c.damage(bytes);
        writeBytes(file, bytes);
        Session s(test::utf8Of(dir.path()));
        s.takeMessages();
        s.menuItem(0, 0);
        for (const auto& m : s.platform.messages) EXPECT_EQ(m.icon, ui::MessageIcon::Information);
        EXPECT_EQ(s.takeMessages(), c.messages);
        std::vector<std::string> listed;
        for (const auto& row : s.rows()) listed.push_back(row.at(0));
        EXPECT_EQ(listed, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.players)));
        // Opened again, by the same item or after another match: nothing more.
        s.menuItem(0, 0);
        s.createMatch("2007年9月");
        s.menuItem(0, 1);
        s.menuItem(0, 0);
        EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"新建比赛成功！   "});
        EXPECT_EQ(s.rows().size(), c.players);
    }
}

// A program folder whose name has no GBK form: the files are made and used under the
// folder's own name.
TEST(BadFiles, FolderNamesWithoutAGbkForm) {
    for (const char* folder : {"Straße", "한글", "2007年 ß"}) {
        SCOPED_TRACE(folder);
        test::TempDir base;
        const fs::path dir = base.path() / test::utf8Path(folder);
        fs::create_directory(dir);
        Session s(test::utf8Of(dir));
        EXPECT_EQ(s.takeMessages(), std::vector<std::string>{});
        EXPECT_EQ(test::readFile(test::utf8Of(dir / "lishibisai.edb")), store::catalogueTemplate());
        s.menuItem(0, 0);
        s.addPlayer("10001", true, "冠军");
        s.createMatch("2007年9月");
        EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"新建比赛成功！   "});
        EXPECT_EQ(items(s), (std::vector<std::string>{"2007年8月", "2007年9月"}));
        EXPECT_EQ(test::readFile(s.file("2007年8月.edb")).size(), 620u + 63u);
        EXPECT_EQ(test::readFile(s.file("2007年9月.edb")), store::matchTemplate());
        EXPECT_EQ(s.rows().size(), 1u);
    }
}

}  // namespace
}  // namespace tv::catalogue
