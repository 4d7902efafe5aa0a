// The real program on real widgets: start state, typing a QQ number, adding players,
// the round rules, creating a match, the winners report and its clipboard copy, the
// two ends of the program; in a temporary program directory against a loopback update
// server.
#include <filesystem>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolTip>

#include "program_fixture.h"

namespace tv::test {
namespace {

// Stages are queued with then() before runRealProgram() is called, so their lambdas run while the
// program itself is running and drive its real widgets. A step whose effect shows only after the
// program has handled it, such as a click that opens a modal window, ends its stage, and the next
// stage checks the result. What the program did outside its windows is read from the fixture:
// messages_ for message boxes, urls_ for opened addresses, server_ for update requests and dir_
// for the files. messages_ keeps growing during a test, so its expected sizes count from the start
// of the run.
TEST_F(ProgramTest, FirstStartShowsTheMainWindowInItsStartStateWithTheTemplateCatalogue) {
    then([this] {
        QWidget* main = windowWidget(ui::names::kMainWindow);
        ASSERT_NE(main, nullptr);
        EXPECT_TRUE(main->isVisible());
        // file_size() throws when the file is missing, so this also demands that the catalogue has
        // been written by the time the first stage runs.
        EXPECT_EQ(std::filesystem::file_size(dir_.path() / "lishibisai.edb"), 212u);
        ASSERT_EQ(server_.requests().size(), 1u);
        // rfind(prefix, 0) can match at position 0 only, which makes this a "starts with" test.
        // The space at the end of the prefix closes the request path, so a longer path or an added
        // query would fail.
        EXPECT_EQ(server_.requests()[0].rfind("GET /gengxin/kesvo/tallvane.txt ", 0), 0u);

        EXPECT_EQ(widget<QComboBox>(ui::names::kMainWindow, ui::names::kRoundSelector)->currentText(),
                  QStringLiteral("第一轮"));
        EXPECT_TRUE(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kWinMark)->isChecked());
        EXPECT_FALSE(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kLoseMark)->isChecked());
        EXPECT_TRUE(widget<QPushButton>(ui::names::kMainWindow, ui::names::kAddButton)->isEnabled());
        for (const ui::LayoutName& view : ui::names::kRoundViewButtons) {
            EXPECT_FALSE(widget<QRadioButton>(ui::names::kMainWindow, view)->isChecked()) << view.utf8;
        }
        EXPECT_EQ(list()->model()->rowCount(), 0);
        EXPECT_FALSE(list()->selectionModel()->hasSelection());
        const ui::ControlModel& m = control(ui::names::kMainWindow, ui::names::kMatchMenu);
        EXPECT_EQ(m.openFolder(), 0);
        ASSERT_EQ(m.folders().size(), 2u);
        EXPECT_EQ(m.folders()[0].items, std::vector<Text>{g("2007年8月")});
        EXPECT_EQ(menu()->itemRect(0).top(), 23 + ui::qt::RollUpMenu::kItemGap) << "items under the open header";
        EXPECT_TRUE(messages_.empty());
        EXPECT_TRUE(urls_.opened.empty());
    });
    // Esc has a stage of its own: a failing ASSERT leaves only the lambda it stands in, so it
    // cannot skip the key press by returning early.
    then([this] { pressKey(focused(ui::names::kMainWindow), Qt::Key_Escape); });
    EXPECT_EQ(runRealProgram(), 0);
    // The exit code alone would not tell what ended the run, since tests below also return 0
    // without pressing Esc in the main window.
    EXPECT_EQ(fallbackCloses(), 0) << "Esc ended the program";
}

TEST_F(ProgramTest, TypingAQqNumberKeyByKeySelectsThePlayerAndMovesTheFocusToTheList) {
    openMatchWithTwoPlayers();
    then([this] {
        EXPECT_TRUE(std::filesystem::exists(dir_.path() / std::filesystem::path(u8"2007年8月.edb")));
        QLineEdit* qq = edit(ui::names::kQqBox);
        // 2000 is the beginning of 20002, so a lookup that accepted prefixes would already select
        // row 1 here. Only the whole number may match.
        retype(qq, QStringLiteral("2000"));
        EXPECT_EQ(control(ui::names::kMainWindow, ui::names::kPlayerList).currentRow(), -1) << "no player is 2000";
        EXPECT_EQ(focused(ui::names::kMainWindow), qq);
        typeKeys(qq, QStringLiteral("2"));
        EXPECT_EQ(control(ui::names::kMainWindow, ui::names::kPlayerList).currentRow(), 1);
        EXPECT_EQ(focused(ui::names::kMainWindow), list()) << "the focus moved to the list";
        EXPECT_EQ(edit(ui::names::kRemarkBox)->text(), QStringLiteral("亚军")) << "the player is loaded";
        // The program's current row and the widget's selection are separate states, so both are
        // checked. The size is an ASSERT because front() must not be called on an empty list.
        ASSERT_EQ(list()->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(list()->selectionModel()->selectedRows().front().row(), 1);
        // Further keys go where the focus is: the list, which ignores them.
        typeKeys(focused(ui::names::kMainWindow), QStringLiteral("5"));
        EXPECT_EQ(qq->text(), QStringLiteral("20002"));
    });
    EXPECT_EQ(runRealProgram(), 0);
}

TEST_F(ProgramTest, AddPlayerRefusesAnEmptyAndAnExistingNumber) {
    openMatchWithTwoPlayers();
    then([this] {
        // With an empty text, retype() only selects everything and deletes it, which leaves the
        // box empty.
        retype(edit(ui::names::kQqBox), QString());
        click(widget<QPushButton>(ui::names::kMainWindow, ui::names::kAddButton));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, "QQ号码不能为空！   ");
        EXPECT_EQ(messages_[0].icon, 16);
        EXPECT_EQ(messages_[0].title, "错误");
        // 0010001 reads as 10001: the last key finds the player, who is loaded.
        retype(edit(ui::names::kQqBox), QStringLiteral("0010001"));
        // The first six keys read as 0, 0, 1, 10, 100 and 1000, none of them a player; the seventh
        // gives 10001. The box losing its leading zeros shows that loading the player rewrote the
        // typed text.
        EXPECT_EQ(edit(ui::names::kQqBox)->text(), QStringLiteral("10001"));
        click(widget<QPushButton>(ui::names::kMainWindow, ui::names::kAddButton));
        ASSERT_EQ(messages_.size(), 2u);
        EXPECT_EQ(messages_[1].text, "此QQ号码已存在！   ");
        // The refusal leaves the player found while typing selected: 10001 was added first, so it
        // is row 0.
        EXPECT_EQ(control(ui::names::kMainWindow, ui::names::kPlayerList).currentRow(), 0);
        EXPECT_EQ(shownRows().size(), 2u) << "nothing added";
    });
    EXPECT_EQ(runRealProgram(), 0);
}

TEST_F(ProgramTest, RoundSelectorDisablesAddAndALostRoundRefusesTheWin) {
    openMatchWithTwoPlayers();
    then([this] {
        // visualRect() is in the coordinates of the list's viewport, so the click has to go to the
        // viewport and not to the list widget.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualRect(list()->model()->index(1, 0)).center());
        EXPECT_EQ(edit(ui::names::kQqBox)->text(), QStringLiteral("20002"));
        pressKey(widget<QComboBox>(ui::names::kMainWindow, ui::names::kRoundSelector), Qt::Key_Down);  // 第二轮
    });
    then([this] {
        EXPECT_EQ(widget<QComboBox>(ui::names::kMainWindow, ui::names::kRoundSelector)->currentText(),
                  QStringLiteral("第二轮"));
        EXPECT_FALSE(widget<QPushButton>(ui::names::kMainWindow, ui::names::kAddButton)->isEnabled())
            << "players join in round 1 only";
        // 20002 was added as the loser of round 1, so round 2 has to show the lose mark without
        // anyone having set it.
        EXPECT_TRUE(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kLoseMark)->isChecked())
            << "20002's round 2 mark";
        // The refusal and the return to the lose mark happen while this click is being handled,
        // which is why both can be checked in the same stage.
        click(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kWinMark));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, "第一轮失败，没资格再参赛！   ");
        EXPECT_EQ(messages_[0].icon, 16);
        EXPECT_EQ(messages_[0].title, "错误");
        EXPECT_TRUE(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kLoseMark)->isChecked())
            << "the win is taken back";
        EXPECT_FALSE(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kWinMark)->isChecked());

        // 10001 won round 1 and may win round 2.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualRect(list()->model()->index(0, 0)).center());
        click(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kWinMark));
        // Still the one message from 20002's refusal, so this win was accepted without a
        // complaint.
        EXPECT_EQ(messages_.size(), 1u);
        EXPECT_TRUE(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kWinMark)->isChecked());
        // The mark is written to the player's row with the modify button. In a row, cell 0 is the
        // number, cells 1 to 5 are the rounds and cell 6 is the remark, so the round 2 win appears
        // in cell 2.
        click(widget<QPushButton>(ui::names::kMainWindow, ui::names::kModifyButton));
        EXPECT_EQ(shownRows()[0], (std::vector<std::string>{"10001", "√", "√", "", "", "", "冠军"}));
        pressKey(widget<QComboBox>(ui::names::kMainWindow, ui::names::kRoundSelector), Qt::Key_Up);  // 第一轮
    });
    then([this] { EXPECT_TRUE(widget<QPushButton>(ui::names::kMainWindow, ui::names::kAddButton)->isEnabled()); });
    EXPECT_EQ(runRealProgram(), 0);
}

TEST_F(ProgramTest, NewMatchWindowCreatesAMatchOnlyThroughItsOkButton) {
    then([this] {
        // Item indexes count within the open folder. Without opening folder 1 first, item 0 would
        // be the match 2007年8月 and the click would open that instead.
        clickMenuHeader(1);
        clickMenuItem(0);  // 点此新建: opens the window once the click is processed
    });
    then([this] {  // inside the modal window
        QWidget* window = windowWidget(ui::names::kNewMatchWindow);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("新建比赛"));
        EXPECT_EQ(window->size(), QSize(211, 100));
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_EQ(QApplication::activeModalWidget(), window);
        auto* name = widget<QLineEdit>(ui::names::kNewMatchWindow, ui::names::kMatchNameBox);
        EXPECT_EQ(name->text(), QStringLiteral("2007年9月"));
        // Return is tried both in the name box and on the OK button itself, the two places where a
        // dialog would usually take it as acceptance.
        pressKey(name, Qt::Key_Return);
        pressKey(widget<QPushButton>(ui::names::kNewMatchWindow, ui::names::kOkButton), Qt::Key_Return);
    });
    then([this] {
        ASSERT_NE(windowWidget(ui::names::kNewMatchWindow), nullptr) << "Enter does nothing";
        EXPECT_TRUE(messages_.empty());
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / std::filesystem::path(u8"2007年9月.edb")));
        // The typed name differs from the proposed 2007年9月, so the file and the menu entry found
        // afterwards prove that the box's text was used.
        retype(widget<QLineEdit>(ui::names::kNewMatchWindow, ui::names::kMatchNameBox), QStringLiteral("2007年10月"));
        click(widget<QPushButton>(ui::names::kNewMatchWindow, ui::names::kOkButton));
    });
    then([this] {
        EXPECT_EQ(windowWidget(ui::names::kNewMatchWindow), nullptr);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, "新建比赛成功！   ");
        EXPECT_EQ(messages_[0].icon, 64);
        EXPECT_EQ(messages_[0].title, "成功");
        EXPECT_TRUE(std::filesystem::exists(dir_.path() / std::filesystem::path(u8"2007年10月.edb")));
        // The new match is appended after the existing one, and the list is refilled without a
        // restart.
        EXPECT_EQ(control(ui::names::kMainWindow, ui::names::kMatchMenu).folders()[0].items,
                  (std::vector<Text>{g("2007年8月"), g("2007年10月")}));
        EXPECT_EQ(control(ui::names::kMainWindow, ui::names::kMatchMenu).openFolder(), 0);
        // Creating the match left folder 0 open, so folder 1 must be opened again before item 0
        // means the new-match entry.
        clickMenuHeader(1);
        clickMenuItem(0);
    });
    then([this] {
        ASSERT_NE(windowWidget(ui::names::kNewMatchWindow), nullptr);
        // The proposal is 2007年9月 again, although 2007年10月 was typed and created in between:
        // nothing carries over from the earlier window.
        EXPECT_EQ(widget<QLineEdit>(ui::names::kNewMatchWindow, ui::names::kMatchNameBox)->text(),
                  QStringLiteral("2007年9月"))
            << "built afresh";
        // A changed name makes the Esc check meaningful: if closing the window created a match, a
        // third item would show up in folder 0.
        retype(widget<QLineEdit>(ui::names::kNewMatchWindow, ui::names::kMatchNameBox), QStringLiteral("作废"));
        pressKey(focused(ui::names::kNewMatchWindow), Qt::Key_Escape);
    });
    then([this] {
        EXPECT_EQ(windowWidget(ui::names::kNewMatchWindow), nullptr);
        EXPECT_EQ(messages_.size(), 1u);
        EXPECT_EQ(control(ui::names::kMainWindow, ui::names::kMatchMenu).folders()[0].items.size(), 2u)
            << "Esc creates nothing";
    });
    EXPECT_EQ(runRealProgram(), 0);
}

TEST_F(ProgramTest, RoundViewListsTheWinnersAndCopiesTheEditedTextToTheClipboard) {
    openMatchWithTwoPlayers();
    then([this] { click(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kRoundViewButtons[0])); });
    then([this] {  // inside the round view
        auto* text = widget<QPlainTextEdit>(ui::names::kRoundViewWindow, ui::names::kWinnersBox);
        ASSERT_NE(text, nullptr);
        const std::string spaces(10, ' ');
        // Only 10001 is listed, since 20002 lost round 1. The text begins with an empty line, and
        // the heading and the winner are each indented by ten spaces and ended by a newline.
        EXPECT_EQ(text->toPlainText().toStdString(),
                  "\n" + spaces + "第一轮胜出者QQ名单：\n" + spaces + "10001——冠军\n");
        EXPECT_EQ(focused(ui::names::kRoundViewWindow),
                  widget<QPushButton>(ui::names::kRoundViewWindow, ui::names::kCopyButton))
            << "a winner line moved the focus to the button";
        // The text ends with a newline, so its end is the start of an empty last line and the
        // typed character lands there, after the winner.
        text->moveCursor(QTextCursor::End);
        typeKeys(text, QStringLiteral("完"));
        click(widget<QPushButton>(ui::names::kRoundViewWindow, ui::names::kCopyButton));
        // The copy takes the box's present text, including the edit, and turns each \n into \r\n,
        // the leading one too. No line end is added after the typed character.
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
                  "\r\n" + spaces + "第一轮胜出者QQ名单：\r\n" + spaces + "10001——冠军\r\n完");
        EXPECT_NE(windowWidget(ui::names::kRoundViewWindow), nullptr) << "the window stays open";
        pressKey(text, Qt::Key_Escape);
    });
    then([this] {
        EXPECT_EQ(windowWidget(ui::names::kRoundViewWindow), nullptr);
        // Closing the view does not clear its button: it stays checked, unlike in the start state.
        EXPECT_TRUE(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kRoundViewButtons[0])->isChecked());
        pressKey(focused(ui::names::kMainWindow), Qt::Key_Escape);
    });
    EXPECT_EQ(runRealProgram(), 0);
}

TEST_F(ProgramTest, AnotherVersionRetiresTheProgramWithoutShowingTheMainWindow) {
    // The version has to be published before the run, because the program asks the server for it
    // while starting.
    publishVersion("v1.001");
    // The stage queued below is expected never to run, so the fixture must not count it as a
    // failure.
    expectAllActionsRun_ = false;
    bool shownEver = false;
    // The stage may capture the local by reference because runRealProgram() returns before the
    // variable goes out of scope.
    then([&] { shownEver = true; });
    EXPECT_EQ(runRealProgram(), 0);
    EXPECT_FALSE(shownEver) << "the program ended without waiting for input";
    // Both messages come in one run and in this order: first the new version, then the notice of
    // the merge. The size is asserted before the entries are read by index.
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].text, "发现新版本,v1.001");
    EXPECT_EQ(messages_[0].icon, 0);
    EXPECT_EQ(messages_[0].title, "信息：");
    EXPECT_EQ(messages_[1].text, "本软件已经合并到Quillorn资源工具箱内,请下载工具箱");
    EXPECT_EQ(messages_[1].icon, 64);
    EXPECT_EQ(messages_[1].title, "提示");
    EXPECT_EQ(urls_.opened, std::vector<std::string>{"http://" + server_.hostPort()});
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "lishibisai.edb")) << "the catalogue stage ran all the same";
}

TEST_F(ProgramTest, MenuCutsLongNamesAtTheEndAndKeepsTheOpenMatchHighlighted) {
    const QString longName = QStringLiteral("2024年秋季赛");
    const QColor highlight(0, 0, 255);
    // The highlight frame's left edge, halfway down the item.
    const auto framed = [this, highlight](int item) {
        // grab() paints the menu into a picture, so this tests what is drawn, independently of the
        // state that highlightedItem() reports. Widget coordinates are used directly as pixel
        // coordinates, which holds at a device pixel ratio of 1.
        const QRect r = menu()->itemRect(item);
        return menu()->grab().toImage().pixelColor(r.left(), r.center().y()) == highlight;
    };
    then([this] { clickMenuItem(0); });
    then([this, framed] {
        EXPECT_EQ(menu()->highlightedItem(), 0);
        EXPECT_TRUE(framed(0));
        clickMenuHeader(1);
        clickMenuItem(0);  // 点此新建
    });
    then([this, longName] {
        retype(widget<QLineEdit>(ui::names::kNewMatchWindow, ui::names::kMatchNameBox), longName);
        click(widget<QPushButton>(ui::names::kNewMatchWindow, ui::names::kOkButton));
    });
    then([this, longName, framed] {
        ASSERT_EQ(windowWidget(ui::names::kNewMatchWindow), nullptr);
        ASSERT_EQ(control(ui::names::kMainWindow, ui::names::kMatchMenu).folders()[0].items.size(), 2u);
        // Refilled, with folder 0 open again: the open match is still the first one.
        EXPECT_EQ(menu()->highlightedItem(), 0);
        EXPECT_TRUE(framed(0));
        EXPECT_FALSE(framed(1));
        // The short name whole, the long one cut at its end, whole in its tool tip.
        EXPECT_EQ(menu()->shownItemText(0), QStringLiteral("2007年8月"));
        EXPECT_TRUE(menu()->itemToolTip(0).isEmpty());
        const QString shown = menu()->shownItemText(1);
        // U+2026 is the ellipsis. With it chopped off, the rest must be a beginning of the full
        // name, which rules out a cut in the middle or at the front.
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(longName.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_LE(menu()->fontMetrics().horizontalAdvance(shown), menu()->itemRect(1).width());
        EXPECT_EQ(menu()->itemToolTip(1), longName);
        const QPoint at = menu()->itemRect(1).center();
        // The event is built by hand, so no mouse has to rest on the item. sendEvent() delivers it
        // before returning, and the tip's text can be read on the next line.
        QHelpEvent help(QEvent::ToolTip, at, menu()->mapToGlobal(at));
        QApplication::sendEvent(menu(), &help);
        EXPECT_EQ(QToolTip::text(), longName);
        QToolTip::hideText();
        // Another folder shows no match highlight; back in folder 0 it is there again.
        clickMenuHeader(1);
        // -1 means that no item is highlighted; the open match itself is not forgotten, as
        // returning to folder 0 shows.
        EXPECT_EQ(menu()->highlightedItem(), -1);
        clickMenuHeader(0);
        EXPECT_EQ(menu()->highlightedItem(), 0);
        // Folder 0 is open again at this point, so item 1 is the long-named match; the highlight
        // has to move to it.
        clickMenuItem(1);
    });
    then([this, framed] {
        EXPECT_EQ(menu()->highlightedItem(), 1);
        EXPECT_TRUE(framed(1));
        EXPECT_FALSE(framed(0));
    });
    EXPECT_EQ(runRealProgram(), 0);
}

TEST_F(ProgramTest, AFoundPlayersRowIsScrolledIntoView) {
    // Being static, the constant needs no capture in the lambdas, even where ASSERT_EQ binds it to
    // a reference.
    static constexpr int kPlayers = 40;
    then([this] { clickMenuItem(0); });
    then([this] {
        // Player i gets the number 10000 + i and lands in row i, so the numbers run from 10000 to
        // 10039 and the row follows from the number.
        for (int i = 0; i < kPlayers; ++i) addPlayer(QString::number(10000 + i), QStringLiteral("备"), true);
    });
    const auto wholeInView = [this](int row) {
        // The row's first cell must lie entirely inside the viewport; a row that is only partly
        // visible does not count.
        const QRect r = list()->visualRect(list()->model()->index(row, 0));
        return list()->viewport()->rect().contains(r);
    };
    then([this, wholeInView] {
        ASSERT_EQ(list()->model()->rowCount(), kPlayers);
        list()->scrollToBottom();
        // This secures the starting point: if all rows fitted at once, row 0 would be in view
        // anyway and the test would prove nothing about scrolling.
        ASSERT_FALSE(wholeInView(0));
        retype(edit(ui::names::kQqBox), QStringLiteral("10000"));
        EXPECT_EQ(control(ui::names::kMainWindow, ui::names::kPlayerList).currentRow(), 0);
        EXPECT_TRUE(wholeInView(0));
        // 10000 + 40 - 1 = 10039, the last player, in row 39. Finding it must scroll the other
        // way, down from the top.
        retype(edit(ui::names::kQqBox), QString::number(10000 + kPlayers - 1));
        EXPECT_EQ(control(ui::names::kMainWindow, ui::names::kPlayerList).currentRow(), kPlayers - 1);
        EXPECT_TRUE(wholeInView(kPlayers - 1));
        // Row 0 has left the view, so the list really moved for the second search too.
        EXPECT_FALSE(wholeInView(0));
    });
    EXPECT_EQ(runRealProgram(), 0);
}

}  // namespace
}  // namespace tv::test
