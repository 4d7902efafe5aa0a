// The catalogue at start-up, the match menu, opening matches and creating them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "folder/program_folder.h"
#include "program_session.h"
#include "store/templates.h"
#include "ui/layout_names.h"

namespace tv::catalogue {
namespace {

using test::gbk;
using test::Session;
using test::utf8;
namespace fs = std::filesystem;

std::vector<std::vector<std::string>> menu(Session& s) {
    std::vector<std::vector<std::string>> out;
    for (const auto& folder : s.mainControl(ui::names::kMatchMenu).folders()) {
        auto& entry = out.emplace_back(std::vector<std::string>{utf8(folder.text)});
        for (const Text& item : folder.items) entry.push_back(utf8(item));
    }
    return out;
}

std::vector<std::string> files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using Menu = std::vector<std::vector<std::string>>;

// The open match's name as UTF-8; "" while none is open.
std::string openMatchName(Session& s) {
    const reg::OpenMatch* match = s.players.openMatch();
    return match != nullptr ? test::utf8(match->name) : std::string();
}

TEST(Catalogue, FirstStartWritesTheTemplateAndFillsTheMenu) {
    Session s;
    EXPECT_EQ(test::readFile(s.file("lishibisai.edb")), store::catalogueTemplate());
    EXPECT_EQ(menu(s), (Menu{{"历史比赛", "2007年8月"}, {"新建比赛", "点此新建"}}));
    EXPECT_EQ(s.mainControl(ui::names::kMatchMenu).openFolder(), 0);
    EXPECT_FALSE(s.players.openMatch());
}

TEST(Catalogue, ExistingCatalogueIsUsedAsItIs) {
    test::TempDir dir;
    {
        Session first(dir.path().string());
        first.createMatch("2007年9月");
        first.createMatch("第三届");
    }
    const Bytes before = test::readFile(dir.file("lishibisai.edb"));
    Session second(dir.path().string());
    EXPECT_EQ(test::readFile(dir.file("lishibisai.edb")), before);
    EXPECT_EQ(menu(second), (Menu{{"历史比赛", "2007年8月", "2007年9月", "第三届"}, {"新建比赛", "点此新建"}}));
}

// A catalogue that cannot be opened leaves an empty folder and the new-match folder;
// creating then fails with nothing written.
TEST(Catalogue, UnusableCatalogueGivesAnEmptyFolder) {
    test::TempDir dir;
    { std::ofstream(dir.file("lishibisai.edb")) << "not a database"; }
    Session s(dir.path().string());
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"无法打开比赛目录lishibisai.edb！   "});
    EXPECT_EQ(s.platform.messages.size(), 0u);
    EXPECT_EQ(menu(s), (Menu{{"历史比赛"}, {"新建比赛", "点此新建"}}));
    s.createMatch("2007年9月");
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"新建比赛失败！   "});
    EXPECT_EQ(files(s.dir()), std::vector<std::string>{"lishibisai.edb"});
    EXPECT_EQ(s.ui.inputWindow(), s.ui.mainWindow());
}

TEST(Catalogue, FirstClickCreatesTheMatchFileAndASecondReusesIt) {
    Session s;
    s.menuItem(0, 0);
    EXPECT_EQ(test::readFile(s.file("2007年8月.edb")), store::matchTemplate());
    ASSERT_NE(s.players.openMatch(), nullptr);
    EXPECT_EQ(s.players.openMatch()->name, gbk("2007年8月"));
    EXPECT_EQ(s.players.openMatch()->path, folder::matchFilePath(s.dir(), gbk("2007年8月")));
    const store::Table first = s.players.openMatch()->table;
    s.addPlayer("10001", true, "冠军");
    s.menuItem(0, 0);
    EXPECT_EQ(s.rows().size(), 1u);
    EXPECT_TRUE(s.players.openMatch()->table == first);
}

// Creating a match never changes the open match: "增加" still adds to it, and the
// catalogue gets no player record.
TEST(Catalogue, CreatingKeepsTheOpenMatch) {
    Session s;
    s.menuItem(0, 0);
    s.addPlayer("10001", true, "冠军");
    s.createMatch("2007年9月");
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"新建比赛成功！   "});
    EXPECT_EQ(menu(s), (Menu{{"历史比赛", "2007年8月", "2007年9月"}, {"新建比赛", "点此新建"}}));
    EXPECT_EQ(test::readFile(s.file("2007年9月.edb")), store::matchTemplate());
    EXPECT_EQ(s.rows().size(), 1u);
    EXPECT_EQ(s.ui.window(ui::names::kNewMatchWindow), nullptr);
    s.addPlayer("10002", true, "亚军");
    EXPECT_EQ(s.rows().size(), 2u);
    EXPECT_EQ(test::readFile(s.file("2007年8月.edb")).size(), 620u + 2 * 63u);
    EXPECT_EQ(test::readFile(s.file("lishibisai.edb")).size(), 212u + 24u);
    s.menuItem(0, 1);
    EXPECT_TRUE(s.rows().empty());
    s.menuItem(0, 0);
    EXPECT_EQ(s.rows().size(), 2u);
}

TEST(Catalogue, CancelChangesNothing) {
    Session s;
    s.menuItem(0, 0);
    const Bytes catalogue = test::readFile(s.file("lishibisai.edb"));
    for (bool byEsc : {false, true}) {
        s.then([&s](ui::Ui& ui) {
            ui.openFolder(s.control(ui::names::kMatchMenu), 1);
            ui.clickItem(s.control(ui::names::kMatchMenu), 0);
        });
        s.then([&s](ui::Ui& ui) { ui.replaceText(s.control(ui::names::kMatchNameBox), gbk("别的")); });
        s.then([&s, byEsc](ui::Ui& ui) {
            if (byEsc) {
                ui.pressKey(*ui.inputWindow(), ui::Key::Esc);
            } else {
                ui.click(s.control(ui::names::kCancelButton));
            }
        });
        s.drain();
    }
    EXPECT_EQ(test::readFile(s.file("lishibisai.edb")), catalogue);
    EXPECT_EQ(files(s.dir()), (std::vector<std::string>{"2007年8月.edb", "lishibisai.edb"}));
    EXPECT_EQ(openMatchName(s), "2007年8月");
    EXPECT_EQ(menu(s)[0].size(), 2u);
}

// Refused names write nothing: no catalogue record, no file; the message says why, and
// the window stays open for another name. A name the catalogue lists already (its file
// not made yet, or in another letter case) is one of them.
TEST(Catalogue, RefusedNamesWriteNothing) {
    Session s;
    const Bytes catalogue = test::readFile(s.file("lishibisai.edb"));
    const std::string character = "比赛名称不能含有 \\ / : * ? \" < > | 等字符！   ";
    const std::string trailing = "比赛名称不能以空格或句点结尾！   ";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a/b", character},
        {"../escape", character},
        {"..", trailing},
        {".", trailing},
        {"a\\b", character},
        {"a?b", character},
        {"a:b", character},
        {"a\"b", character},
        {"九月 ", trailing},
        {"Com3", "“COM3”是Windows的设备名，不能用作比赛名称！   "},
        {"2007年8月", "此比赛已存在！   "},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        bool openAfterRefusal = false;
        s.then([&s](ui::Ui& ui) {
            ui.openFolder(s.control(ui::names::kMatchMenu), 1);
            ui.clickItem(s.control(ui::names::kMatchMenu), 0);
        });
        s.then([&s, name = name](ui::Ui& ui) { ui.replaceText(s.control(ui::names::kMatchNameBox), gbk(name)); });
        s.then([&s](ui::Ui& ui) { ui.click(s.control(ui::names::kOkButton)); });
        s.then([&](ui::Ui& ui) {
            openAfterRefusal = ui.window(ui::names::kNewMatchWindow) != nullptr;
            ui.click(s.control(ui::names::kCancelButton));
        });
        s.drain();
        EXPECT_EQ(s.takeMessages(), std::vector<std::string>{message});
        EXPECT_TRUE(openAfterRefusal);
    }
    EXPECT_EQ(test::readFile(s.file("lishibisai.edb")), catalogue);
    EXPECT_EQ(files(s.dir()), std::vector<std::string>{"lishibisai.edb"});
    EXPECT_FALSE(fs::exists(fs::path(s.dir()).parent_path() / "escape.edb"));
}

// An existing file is never written over: the creation is refused before the catalogue
// takes a record.
TEST(Catalogue, ExistingFileIsNotWrittenOver) {
    Session s;
    { std::ofstream(test::utf8Path(s.file("2007年9月.edb"))) << "keep me"; }
    const Bytes catalogue = test::readFile(s.file("lishibisai.edb"));
    s.createMatch("2007年9月");
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"新建比赛失败！   "});
    EXPECT_EQ(test::readFile(s.file("2007年9月.edb")), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(test::readFile(s.file("lishibisai.edb")), catalogue);
}

// A name longer than the catalogue's field is cut at a character boundary, and the file
// carries the cut name, so clicking the item opens the file just created.
TEST(Catalogue, LongNameIsCutAndTheFileCarriesTheCutName) {
    Session s;
    s.createMatch("a第二十一届斗地主大赛决赛");
    const std::string cut = "a第二十一届斗地主大";  // 19 bytes; the 20th would split a character
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"新建比赛成功！   \r\n名称过长，比赛名为“" + cut + "”！   "});
    EXPECT_EQ(menu(s)[0], (std::vector<std::string>{"历史比赛", "2007年8月", cut}));
    EXPECT_EQ(files(s.dir()), (std::vector<std::string>{cut + ".edb", "lishibisai.edb"}));
    s.menuItem(0, 1);
    s.addPlayer("1", true, "");
    EXPECT_EQ(files(s.dir()), (std::vector<std::string>{cut + ".edb", "lishibisai.edb"}));
    EXPECT_EQ(test::readFile(s.file(cut + ".edb")).size(), 620u + 63u);
}

// An empty or all-space name is refused with the window left open for a name; nothing
// is written.
TEST(Catalogue, EmptyOrSpaceNameIsRefused) {
    Session s;
    const Bytes catalogue = test::readFile(s.file("lishibisai.edb"));
    for (const char* name : {"", "   ", "\u3000 \u3000"}) {
        SCOPED_TRACE(name);
        bool openAfterRefusal = false;
        s.then([&s](ui::Ui& ui) {
            ui.openFolder(s.control(ui::names::kMatchMenu), 1);
            ui.clickItem(s.control(ui::names::kMatchMenu), 0);
        });
        s.then([&s, name](ui::Ui& ui) { ui.replaceText(s.control(ui::names::kMatchNameBox), gbk(name)); });
        s.then([&s](ui::Ui& ui) { ui.click(s.control(ui::names::kOkButton)); });
        s.then([&](ui::Ui& ui) {
            openAfterRefusal = ui.window(ui::names::kNewMatchWindow) != nullptr;
            ui.click(s.control(ui::names::kCancelButton));
        });
        s.drain();
        EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"比赛名称不能为空！   "});
        EXPECT_TRUE(openAfterRefusal);
        EXPECT_EQ(s.ui.window(ui::names::kNewMatchWindow), nullptr);
    }
    EXPECT_EQ(test::readFile(s.file("lishibisai.edb")), catalogue);
    EXPECT_EQ(files(s.dir()), std::vector<std::string>{"lishibisai.edb"});
}

// Two catalogue records with one name name one file: either item shows its players,
// never those of the match open before.
TEST(Catalogue, DuplicateNamesShowTheSameFile) {
    Session s;
    s.menuItem(0, 0);
    s.addPlayer("10001", true, "八月");
    s.createMatch("2007年9月");
    s.menuItem(0, 1);
    s.addPlayer("20002", true, "九月");
    // A second record of that name, as a creation whose file write failed and that was
    // tried again leaves behind.
    ASSERT_TRUE(s.store.selectDatabase(gbk("历史比赛")));
    ASSERT_TRUE(s.store.addRecord({store::Value(gbk("2007年9月"))}));
    s.catalogue.fillMatchMenu();
    ASSERT_EQ(menu(s)[0].size(), 4u);
    s.menuItem(0, 0);
    EXPECT_EQ(s.rows()[0][6], "八月");
    s.menuItem(0, 2);
    ASSERT_EQ(s.rows().size(), 1u);
    EXPECT_EQ(s.rows()[0][6], "九月");
    s.addPlayer("20003", true, "又一个");
    s.menuItem(0, 1);
    EXPECT_EQ(s.rows().size(), 2u);
}

// A name from the catalogue that cannot be a file here (as another program may have
// written it) opens nothing and leaves the open match.
TEST(Catalogue, CatalogueNameWithASeparatorOpensNothing) {
    Session s;
    s.menuItem(0, 0);
    s.addPlayer("10001", true, "八月");
    ASSERT_TRUE(s.store.selectDatabase(gbk("历史比赛")));
    ASSERT_TRUE(s.store.addRecord({store::Value(gbk("../outside"))}));
    s.catalogue.fillMatchMenu();
    s.menuItem(0, 1);
    EXPECT_EQ(s.rows().size(), 1u);
    EXPECT_EQ(openMatchName(s), "2007年8月");
    EXPECT_FALSE(fs::exists(fs::path(s.dir()).parent_path() / "outside.edb"));
}

}  // namespace
}  // namespace tv::catalogue

namespace tv::catalogue {
namespace {

// The store takes paths that differ only in ASCII case for one file, this file system
// does not: a new name that differs so from a listed one (or from the catalogue's own
// file) is refused, and two such records from elsewhere show one database.
TEST(Catalogue, NamesDifferingOnlyInCase) {
    Session s;
    s.createMatch("ABC");
    s.createMatch("abc");
    s.createMatch("LiShiBiSai");
    EXPECT_EQ(s.takeMessages(), (std::vector<std::string>{"新建比赛成功！   ", "此比赛已存在！   ",
                                                          "“lishibisai”是比赛目录的文件名，不能用作比赛名称！   "}));
    EXPECT_EQ(files(s.dir()), (std::vector<std::string>{"ABC.edb", "lishibisai.edb"}));

    ASSERT_TRUE(s.store.selectDatabase(gbk("历史比赛")));
    ASSERT_TRUE(s.store.addRecord({store::Value(gbk("abc"))}));
    s.catalogue.fillMatchMenu();
    s.menuItem(0, 0);
    s.menuItem(0, 1);
    s.addPlayer("10001", true, "大写");
    s.menuItem(0, 0);
    s.menuItem(0, 2);
    ASSERT_EQ(s.rows().size(), 1u);
    EXPECT_EQ(s.rows()[0][6], "大写");
    EXPECT_EQ(files(s.dir()), (std::vector<std::string>{"2007年8月.edb", "ABC.edb", "lishibisai.edb"}));
}

}  // namespace
}  // namespace tv::catalogue
