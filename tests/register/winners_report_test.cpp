// The winners report: its exact text, the clipboard copy, and its one pass giving what a
// loop of recordCount finds gives.
#include <gtest/gtest.h>

#include <array>

#include "program_session.h"
#include "ui/layout_names.h"

namespace tv::reg {
namespace {

using test::gbk;
using test::Session;
using test::utf8;

const std::array<const char*, 5> kHeadings{"第一轮胜出者QQ名单：", "第二轮胜出者QQ名单：", "第三轮胜出者QQ名单：",
                                           "第四轮胜出者QQ名单：", "第五轮胜出者QQ名单："};

// What the round view showed when it was built.
struct Report {
    std::string text;
    std::string focus;
    int recordNumber = 0;
    friend bool operator==(const Report&, const Report&) = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "{text \"" << r.text << "\", focus " << r.focus << ", record " << r.recordNumber << "}";
}

void addPlayer(Session& s, std::int32_t qq, std::array<bool, 5> marks, const std::string& remark) {
    store::Values values{store::Value(qq)};
    for (bool mark : marks) values.emplace_back(store::Value(mark));
    values.emplace_back(store::Value(gbk(remark)));
    ASSERT_TRUE(s.selectOpenMatch());
    ASSERT_TRUE(s.store.addRecord(values));
}

// Clicks the view radio of `round` with `build` as the round view's created handler,
// records the window's state as the handler leaves it, and closes the window again.
Report viewReport(Session& s, int round, const std::function<void(Session&)>& build) {
    Report report;
    s.ui.bindHandler("buildWinnersText", [&](const ui::EventArgs&) {
        build(s);
        ui::WindowModel& window = *s.ui.window(ui::names::kRoundViewWindow);
        report.text = utf8(window.control(ui::names::kWinnersBox).text());
        report.focus = window.focus() ? utf8(window.focus()->name()) : std::string();
        if (s.selectOpenMatch()) report.recordNumber = s.store.recordNumber();
    });
    const ui::LayoutName radio = ui::names::kRoundViewButtons.at(static_cast<std::size_t>(round - 1));
    s.then([&s, radio](ui::Ui& ui) { ui.click(s.mainControl(radio)); });
    s.then([](ui::Ui& ui) { ui.closeBox(*ui.inputWindow()); });
    s.drain();
    return report;
}

void onePass(Session& s) { s.players.buildWinnersText(); }

struct Winners : ::testing::Test {
    Winners() { s.menuItem(0, 0); }
    Session s;
};

// The report loop as first written: recordCount finds, each going on from the last hit,
// rewriting the text and moving the focus at each winner.
void literalReport(Session& s) {
    ui::WindowModel& main = *s.ui.mainWindow();
    ui::WindowModel& view = *s.ui.window(ui::names::kRoundViewWindow);
    ui::ControlModel& box = view.control(ui::names::kWinnersBox);
    if (!s.selectOpenMatch()) return;
    s.store.goFirst();
    for (int round = 1; round <= 5; ++round) {
        if (!main.control(ui::names::kRoundViewButtons.at(static_cast<std::size_t>(round - 1))).checked()) continue;
        box.setText(Text("\r\n          ") + gbk(kHeadings[static_cast<std::size_t>(round - 1)]) + Text("\r\n"));
        const int count = s.store.recordCount();
        for (int pass = 0; pass < count; ++pass) {
            const bool found = s.store.find([&] { return std::get<bool>(s.store.readField(round + 1).value); });
            if (found) {
                const Text qq = decimalText(std::get<std::int32_t>(s.store.readField(1).value));
                const Text remark = std::get<Text>(s.store.readField(7).value);
                box.setText(box.text() + Text("          ") + qq + gbk("——") + remark + Text("\r\n"));
                s.ui.setFocus(view.control(ui::names::kCopyButton));
            }
            s.store.skip();
        }
    }
}

TEST_F(Winners, RoundThreeWithRecordsTwoAndFive) {
    for (int i = 1; i <= 6; ++i)
        addPlayer(s, 10000 + i, {true, true, i == 2 || i == 5, false, false}, i == 2 ? "冠军" : "");
    const Report report = viewReport(s, 3, onePass);
    EXPECT_EQ(report.text, "\r\n          第三轮胜出者QQ名单：\r\n          10002——冠军\r\n          10005——\r\n");
    EXPECT_EQ(report.focus, ui::names::kCopyButton.utf8);
    EXPECT_EQ(report.recordNumber, 7);
    // "——" is two EM DASHes, GBK A1 AA A1 AA.
    EXPECT_EQ(gbk("——").bytes(), "\xA1\xAA\xA1\xAA");
}

TEST_F(Winners, EmptyMatchGivesTheHeadingOnly) {
    const Report report = viewReport(s, 1, onePass);
    EXPECT_EQ(report.text, "\r\n          第一轮胜出者QQ名单：\r\n");
    EXPECT_NE(report.focus, ui::names::kCopyButton.utf8);
    EXPECT_EQ(report.recordNumber, 1);
}

TEST_F(Winners, CopyPutsTheBoxTextOnTheClipboardEachTime) {
    addPlayer(s, 5, {true, false, false, false, false}, "甲");
    s.then([this](ui::Ui& ui) { ui.click(s.mainControl(ui::names::kRoundViewButtons[0])); });
    s.then([](ui::Ui& ui) { ui.click(ui.inputWindow()->control(ui::names::kCopyButton)); });
    s.then([](ui::Ui& ui) {
        ui::ControlModel& box = ui.inputWindow()->control(ui::names::kWinnersBox);
        ui.replaceText(box, box.text() + Text("x"));
    });
    s.then([](ui::Ui& ui) { ui.click(ui.inputWindow()->control(ui::names::kCopyButton)); });
    s.then([](ui::Ui& ui) { ui.closeBox(*ui.inputWindow()); });
    s.drain();
    const std::string text = "\r\n          第一轮胜出者QQ名单：\r\n          5——甲\r\n";
    ASSERT_EQ(s.platform.clipboardWrites.size(), 2u);
    EXPECT_EQ(utf8(s.platform.clipboardWrites[0]), text);
    EXPECT_EQ(utf8(s.platform.clipboardWrites[1]), text + "x");
}

// The one pass against the literal loop on layouts of winners: none, only at the start,
// only at the end, every record, scattered, and records marked deleted but not purged
// (which the report still lists, as find tests them like any other).
TEST(WinnersOnePass, EqualsTheLoopOfFinds) {
    const struct {
        const char* name;
        int records;
        std::function<bool(int)> wins;  // record number -> won the viewed round
        std::vector<int> deleted;
    } layouts[] = {
        {"empty", 0, [](int) { return true; }, {}},
        {"no winner", 6, [](int) { return false; }, {}},
        {"only at the start", 6, [](int r) { return r <= 2; }, {}},
        {"only at the end", 6, [](int r) { return r >= 5; }, {}},
        {"every record", 5, [](int) { return true; }, {}},
        {"single record winner", 1, [](int) { return true; }, {}},
        {"scattered", 9, [](int r) { return r % 3 == 1; }, {}},
        {"deleted not purged", 6, [](int r) { return r != 3; }, {2, 6}},
    };
    for (const auto& layout : layouts) {
        for (int round : {1, 4}) {
            SCOPED_TRACE(std::string(layout.name) + ", round " + std::to_string(round));
            Session local;
            local.menuItem(0, 0);
            for (int r = 1; r <= layout.records; ++r) {
                std::array<bool, 5> marks{};
                marks[static_cast<std::size_t>(round - 1)] = layout.wins(r);
                addPlayer(local, 100 + r, marks, "备" + std::to_string(r));
            }
            for (int r : layout.deleted) {
                ASSERT_TRUE(local.store.goTo(r));
                ASSERT_TRUE(local.store.deleteRecord());
            }
            const Report expected = viewReport(local, round, literalReport);
            const Report actual = viewReport(local, round, onePass);
            EXPECT_EQ(actual, expected);
            EXPECT_EQ(expected.recordNumber, layout.records + 1);
        }
    }
}

}  // namespace
}  // namespace tv::reg
