// The program folder: its file names, new files made from a template whole or not at
// all, and the catalogue's match names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "base/paths.h"
#include "db_file_builder.h"
#include "faulty_file_system.h"
#include "folder/program_folder.h"
#include "store/table.h"
#include "store/templates.h"
#include "temp_dir.h"

namespace tv::folder {
namespace {

Text gbk(const std::string& utf8) { return *gbkFromUtf8(utf8); }

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(test::utf8Of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Paths on disk are the directory as the system names it and the UTF-8 of the name,
// joined by the platform's separator.
TEST(ProgramFolder, PathsLieInTheFolder) {
    const std::string dir = "/some/where";
    const std::string separator = pathSeparator().bytes();
    EXPECT_EQ(cataloguePath(dir), dir + separator + "lishibisai.edb");
    EXPECT_EQ(matchFilePath(dir, gbk("2007年9月")), dir + separator + "2007年9月.edb");
    EXPECT_EQ(matchFilePath(dir, Text()), dir + separator + ".edb");
    EXPECT_EQ(matchFilePath(dir, Text("\x81\x7F")), std::nullopt);
    EXPECT_EQ(pathIn(dir, "a.edb"), dir + separator + "a.edb");
}

// The accepted name is what the catalogue, the menu and the file all carry: a name
// longer than the catalogue's 20-byte field is cut at a character boundary. A refused
// name is refused with the message that says why, on every system: names Windows
// cannot give a file too.
TEST(ProgramFolder, NewMatchNameRules) {
    const std::string twentyAscii(20, 'a');
    const std::string empty = "比赛名称不能为空！   ";
    const std::string character = "比赛名称不能含有 \\ / : * ? \" < > | 等字符！   ";
    const std::string trailing = "比赛名称不能以空格或句点结尾！   ";
    const auto device = [](const char* name) {
        return std::string("“") + name + "”是Windows的设备名，不能用作比赛名称！   ";
    };
    const struct {
        Text typed;
        std::optional<Text> accepted;
        std::string refusal;
    } cases[] = {
        {gbk("2007年9月"), gbk("2007年9月"), ""},
        {Text(), std::nullopt, empty},
        {gbk("   "), std::nullopt, empty},
        {gbk(" 九月"), gbk(" 九月"), ""},
        {gbk(" 九月 "), std::nullopt, trailing},
        {gbk("九月."), std::nullopt, trailing},
        {gbk("lishibisai"), std::nullopt, "“lishibisai”是比赛目录的文件名，不能用作比赛名称！   "},
        {gbk("LiShiBiSai"), std::nullopt, "“lishibisai”是比赛目录的文件名，不能用作比赛名称！   "},
        {gbk("lishibisai2"), gbk("lishibisai2"), ""},
        {gbk(twentyAscii), gbk(twentyAscii), ""},
        {gbk(twentyAscii + "b"), gbk(twentyAscii), ""},
        {gbk(std::string(19, 'a') + " b"), std::nullopt, trailing},      // the cut name ends in the space
        {gbk("一二三四五六七八九十"), gbk("一二三四五六七八九十"), ""},  // 20 bytes
        {gbk("a一二三四五六七八九十"), gbk("a一二三四五六七八九"), ""},  // 21 -> 19, no half character
        {gbk("一二三四五六七八九十壹"), gbk("一二三四五六七八九十"), ""},
        {gbk("a/b"), std::nullopt, character},
        {gbk("../x"), std::nullopt, character},
        {gbk("a\\b"), std::nullopt, character},
        {gbk("."), std::nullopt, trailing},
        {gbk(".."), std::nullopt, trailing},
        {gbk("..."), std::nullopt, trailing},
        {gbk(".九月"), gbk(".九月"), ""},
        {gbk(twentyAscii + "/x"), std::nullopt, character},  // refused although the cut would drop the "/"
        {gbk("a?b"), std::nullopt, character},
        {gbk("a*b"), std::nullopt, character},
        {gbk("a<b"), std::nullopt, character},
        {gbk("a>b"), std::nullopt, character},
        {gbk("a|b"), std::nullopt, character},
        {gbk("a\"b"), std::nullopt, character},
        {gbk("a:b"), std::nullopt, character},
        {gbk("a\tb"), std::nullopt, character},
        {gbk("CON"), std::nullopt, device("CON")},
        {gbk("con"), std::nullopt, device("CON")},
        {gbk("Nul.txt"), std::nullopt, device("NUL")},
        {gbk("aux .九月"), std::nullopt, device("AUX")},
        {gbk("prn"), std::nullopt, device("PRN")},
        {gbk("com1"), std::nullopt, device("COM1")},
        {gbk("LPT9"), std::nullopt, device("LPT9")},
        {gbk("COM0"), gbk("COM0"), ""},
        {gbk("COM10"), gbk("COM10"), ""},
        {gbk("CONSOLE"), gbk("CONSOLE"), ""},
        {gbk("九月CON"), gbk("九月CON"), ""},
        {Text("\x81\x7F"), std::nullopt, "比赛名称含有无法保存的字符！   "},  // not GBK: no file name on disk
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8FromGbkLossy(c.typed));
        EXPECT_EQ(newMatchName(c.typed), c.accepted);
        const std::optional<Text> refusal = refusedMatchName(c.typed);
        EXPECT_EQ(refusal ? utf8FromGbkLossy(*refusal) : std::string(), c.refusal);
        if (c.accepted && *c.accepted == c.typed) {
            EXPECT_TRUE(isMatchFileName(c.typed));
        }
    }
    // A two-byte character whose trail byte is 0x5C or 0x7C is neither "\\" nor "|".
    for (const Text& trail : {Text("\x81\x5C"), Text("\x81\x7C")}) {
        ASSERT_TRUE(utf8FromGbk(trail).has_value());
        EXPECT_EQ(newMatchName(trail), trail);
    }
}

TEST(ProgramFolder, CreateNeverWritesOverAndLeavesNothingElse) {
    test::TempDir dir;
    const std::string path = dir.file("2007年8月.edb");
    ASSERT_TRUE(createFromTemplate(store::realFileSystem(), path, store::matchTemplate()));
    EXPECT_EQ(test::readFileBytes(path), store::matchTemplate());
    const store::IoStatus again = createFromTemplate(store::realFileSystem(), path, store::catalogueTemplate());
    EXPECT_EQ(again.error(), EEXIST);
    EXPECT_EQ(test::readFileBytes(path), store::matchTemplate());
    // Anything at the path counts, a folder too.
    std::filesystem::create_directory(dir.path() / "d.edb");
    EXPECT_EQ(createFromTemplate(store::realFileSystem(), dir.file("d.edb"), store::matchTemplate()).error(), EEXIST);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"2007年8月.edb", "d.edb"}));
}

// Whatever call fails, the path holds the whole template or nothing. A failure that
// the program survives leaves no other file; a stop of the process may leave the
// temporary file, but never a part of the file at the path.
TEST(ProgramFolder, CreateIsWholeOrNothingUnderEveryFault) {
    for (const auto mode : {store::FaultyFileSystem::Mode::FailOnce, store::FaultyFileSystem::Mode::Crash}) {
        for (long n = 1;; ++n) {
            SCOPED_TRACE(testing::Message()
                         << (mode == store::FaultyFileSystem::Mode::Crash ? "crash" : "fail") << " at call " << n);
            test::TempDir dir;
            const std::string path = dir.file("m.edb");
            store::FaultyFileSystem fs;
            fs.failCall(n, mode);
            const store::IoStatus created = createFromTemplate(fs, path, store::matchTemplate());
            const bool hit = fs.faultHit();
            if (created) {
                EXPECT_EQ(test::readFileBytes(path), store::matchTemplate());
            } else {
                EXPECT_FALSE(std::filesystem::exists(test::utf8Path(path)));
            }
            if (mode == store::FaultyFileSystem::Mode::FailOnce) {
                EXPECT_EQ(filesIn(dir.path()),
                          created ? std::vector<std::string>{"m.edb"} : std::vector<std::string>{});
            }
            if (!hit) {
                EXPECT_TRUE(created);
                break;
            }
        }
    }
}

// Two copies of the program creating the same file at the same moment: one makes it,
// the other is told it exists, and the file is whole.
TEST(ProgramFolder, OfTwoCreationsAtOnceExactlyOneMakesTheFile) {
    test::TempDir dir;
    for (int round = 0; round < 20; ++round) {
        const std::string path = dir.file("m" + std::to_string(round) + ".edb");
        std::atomic<int> ready{0};
        store::IoStatus results[2] = {store::IoError{EIO}, store::IoError{EIO}};
        const auto create = [&](int i) {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            results[i] = createFromTemplate(store::realFileSystem(), path, store::matchTemplate());
        };
        std::thread first(create, 0);
        std::thread second(create, 1);
        first.join();
        second.join();
        EXPECT_NE(results[0].ok(), results[1].ok());
        EXPECT_EQ((results[0].ok() ? results[1] : results[0]).error(), EEXIST);
        EXPECT_EQ(test::readFileBytes(path), store::matchTemplate());
    }
    EXPECT_EQ(filesIn(dir.path()).size(), 20u);
}

TEST(ProgramFolder, CompletesOnlyABeginningOfTheTemplate) {
    test::TempDir dir;
    const Bytes& tpl = store::catalogueTemplate();
    const struct {
        const char* name;
        Bytes held;
        bool completed;
    } cases[] = {
        {"empty", {}, true},
        {"cut", Bytes(tpl.begin(), tpl.begin() + 100), true},
        {"whole", tpl, false},
        {"other bytes", Bytes{'n', 'o', 'p', 'e'}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".edb");
        test::writeFileBytes(path, c.held);
        EXPECT_EQ(completeFromTemplate(store::realFileSystem(), path, tpl), c.completed);
        EXPECT_EQ(test::readFileBytes(path), c.completed ? tpl : c.held);
    }
    EXPECT_FALSE(completeFromTemplate(store::realFileSystem(), dir.file("missing.edb"), tpl));
}

TEST(ProgramFolder, CatalogueNamesInRecordOrder) {
    test::TempDir dir;
    test::DbFileBuilder()
        .field(gbk("历史比赛").bytes(), test::type::kText, 20)
        .record(1, {gbk("2007年8月").bytes()})
        .record(-2, {std::string("deleted")})
        .record(3, {std::string()})
        .nextRecordId(4)
        .writeTo(dir.file("c.edb"));
    store::RecordStore store;
    store::Result<store::Table> catalogue = store.openTable(dir.file("c.edb"), catalogueAlias());
    ASSERT_TRUE(catalogue);
    const store::Result<std::vector<Text>> names = readCatalogueNames(*catalogue);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<Text>{gbk("2007年8月"), Text("deleted"), Text()}));
    // A name field of another kind is no catalogue of this system.
    test::DbFileBuilder().field("n", test::type::kInteger).record(1, {std::int64_t{5}}).writeTo(dir.file("i.edb"));
    store::Result<store::Table> other = store.openTable(dir.file("i.edb"), Text());
    ASSERT_TRUE(other);
    EXPECT_DEATH((void)readCatalogueNames(*other), "");
}

}  // namespace
}  // namespace tv::folder
