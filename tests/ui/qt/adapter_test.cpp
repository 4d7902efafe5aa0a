// The adapter on real widgets, with the test's own handlers in place of the program's
// logic: event timing, the typed-character filter, GBK at the edge, keys, modality,
// message boxes, clipboard and browser, window shapes.
#include <chrono>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include "base/fatal.h"
#include "gui_fixture.h"
#include "ui/layout_names.h"
#include "widgets.h"

namespace tv::test {
namespace {

using ui::qt::ListView;
using ui::qt::RollUpMenu;

// Steps are queued with then() and played once run() has started the program, so the then() calls
// come first in a test and run() last. A step drives real widgets through widget() and compares
// them with the model behind control(). Events that are queued show up only in the following step,
// which is why many tests split one action and its check over two steps.
class AdapterTest : public GuiTest {
protected:
    // Counts the calls of each handler name; the rest of the program stays unwired.
    std::map<std::string, int> calls;
    // Returns the wiring function that run() takes. The names and the extra function are captured
    // by value because the result is used after this call has returned. The extra function runs
    // last, so it can bind a counted name again with a handler of its own, as the round selector
    // test does.
    std::function<void(app::Program&)> counting(std::vector<std::string> names,
                                                std::function<void(app::Program&)> more = {}) {
        return [this, names, more](app::Program& program) {
            for (const auto& name : names) {
                program.ui().bindHandler(name, [this, name](const ui::EventArgs&) { ++calls[name]; });
            }
            if (more) more(program);
        };
    }
    ListView* list() { return widget<ListView>(ui::names::kMainWindow, ui::names::kPlayerList); }
    // Replaces whatever the list held. A count of 3 gives the rows 10000, 10001 and 10002, each
    // with a mark in column 1. The index returned by insertRow is used for the cell because the -1
    // passed in is no row number.
    void fillRows(int count) {
        ui::ControlModel& rows = control(ui::names::kMainWindow, ui::names::kPlayerList);
        rows.clearRows();
        for (int r = 0; r < count; ++r) {
            const int at = rows.insertRow(-1, g(std::to_string(10000 + r).c_str()));
            rows.setCell(at, 1, g("√"));
        }
    }
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
    // view, whose origin differs by the header. The row has to be scrolled into sight.
    static void clickRow(ListView* view, int row) {
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }
};

TEST_F(AdapterTest, QqBoxRefusesTypedCharactersOtherThanDigitsAndMinusButNotPastedText) {
    then([&] {
        auto* qq = widget<QLineEdit>(ui::names::kMainWindow, ui::names::kQqBox);
        ui::ControlModel& model = control(ui::names::kMainWindow, ui::names::kQqBox);
        // The box starts with the layout's sample number. Selecting all and deleting empties it in
        // one change, which gives the counts below a known base of 1.
        pressKey(qq, Qt::Key_A, Qt::ControlModifier);
        pressKey(qq, Qt::Key_Delete);
        EXPECT_EQ(calls["onQqTextChanged"], 1) << "deleting is one user edit";
        // Of the eight characters 1, 2, - and 3 are accepted, so the count goes from 1 to 5.
        typeKeys(qq, QStringLiteral("1a2-b 3。"));
        EXPECT_EQ(calls["onQqTextChanged"], 5) << "one event per accepted character, none for refused ones";
        EXPECT_EQ(u(model.text()), "12-3");
        EXPECT_EQ(qq->text(), QStringLiteral("12-3"));

        // Pasting takes another path than typing: the x, which typing would refuse, goes in
        // together with the 9 as one change.
        QGuiApplication::clipboard()->setText(QStringLiteral("x9"));
        pressKey(qq, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(calls["onQqTextChanged"], 6) << "a paste is one edit";
        EXPECT_EQ(u(model.text()), "12-3x9") << "pasted text is not filtered";

        // At position 0 the z is refused and leaves the cursor where it is, then the 5 goes in and
        // moves it to 1. A filter that only handled typing at the end would miss this case.
        qq->setCursorPosition(0);
        typeKeys(qq, QStringLiteral("z5"));
        EXPECT_EQ(u(model.text()), "512-3x9") << "typing before the end goes through the same filter";
        EXPECT_EQ(qq->cursorPosition(), 1);
        EXPECT_EQ(calls["onQqTextChanged"], 7);

        // A finished input-method composition is typing too.
        qq->end(false);
        QInputMethodEvent composed;
        // The composition arrives as one string but is filtered character by character: 8 and 0
        // are kept, the character between them is dropped, and two events raise the count from 7
        // to 9.
        composed.setCommitString(QStringLiteral("8号0"));
        QApplication::sendEvent(qq, &composed);
        EXPECT_EQ(u(model.text()), "512-3x980");
        EXPECT_EQ(calls["onQqTextChanged"], 9);
    });
    EXPECT_EQ(run(counting({"onQqTextChanged"})), 0);
}

// A write to the model goes on to the widget, whose own change signal must not come back as a user
// edit; if it did, the count would be 2. The exact 1 also shows that building the window raised no
// text event.
TEST_F(AdapterTest, ProgramWritesReachTheWidgetWithoutASecondEvent) {
    then([&] {
        control(ui::names::kMainWindow, ui::names::kQqBox).setText(g("777"));
        EXPECT_EQ(calls["onQqTextChanged"], 1) << "the model's own event only";
        EXPECT_EQ(widget<QLineEdit>(ui::names::kMainWindow, ui::names::kQqBox)->text(), QStringLiteral("777"));
        control(ui::names::kMainWindow, ui::names::kWinMark).setChecked(false);
        control(ui::names::kMainWindow, ui::names::kLoseMark).setChecked(true);
        control(ui::names::kMainWindow, ui::names::kAddButton).setDisabled(true);
        EXPECT_FALSE(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kWinMark)->isChecked());
        EXPECT_TRUE(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kLoseMark)->isChecked());
        EXPECT_FALSE(widget<QPushButton>(ui::names::kMainWindow, ui::names::kAddButton)->isEnabled());
        // Looking up a name that was never counted creates it with 0, so this holds only while
        // neither setChecked call has run the click handler.
        EXPECT_EQ(calls["onWinMarkClicked"], 0) << "a checked write is no click";
    });
    EXPECT_EQ(run(counting({"onQqTextChanged", "onWinMarkClicked"})), 0);
}

// The idle task runs from a timer only while one is set, and what it writes reaches
// the widgets at once.
TEST_F(AdapterTest, IdleTicksComeFromATimerWhileAnIdleTaskIsSet) {
    int ticks = 0;
    then([&] {
        // Each tick writes a new number, so each one changes the text and raises one more text
        // event.
        ui().setIdleTask(
            [&] { control(ui::names::kMainWindow, ui::names::kQqBox).setText(g(std::to_string(++ticks).c_str())); });
        platform_->setIdleTicks(std::chrono::milliseconds(10));  // instead of a second
        // qWaitFor keeps the event loop turning so that the timer can fire, and gives up after
        // five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 5000));
        EXPECT_EQ(widget<QLineEdit>(ui::names::kMainWindow, ui::names::kQqBox)->text(), QString::number(ticks));
        // An empty function removes the task. The 50 ms wait covers about five of the 10 ms
        // intervals, long enough for a timer that was still running to show itself.
        ui().setIdleTask({});
        const int stoppedAt = ticks;
        QTest::qWait(50);
        EXPECT_EQ(ticks, stoppedAt);
    });
    EXPECT_EQ(run(counting({"onQqTextChanged"})), 0);
    // A lower bound, because the timer may fire more often than twice before the wait notices.
    EXPECT_GE(calls["onQqTextChanged"], 2);
}

// The two routes differ: a typed character without a GBK form is dropped without a message, while
// a paste keeps its length in characters, puts ? in the gaps and tells the user how many were
// replaced.
TEST_F(AdapterTest, TextGbkCannotHoldIsRefusedWhenTypedAndReplacedWhenPasted) {
    then([&] {
        auto* remark = widget<QLineEdit>(ui::names::kMainWindow, ui::names::kRemarkBox);
        ui::ControlModel& model = control(ui::names::kMainWindow, ui::names::kRemarkBox);
        // Moving to the end without selecting drops any selection made on focus, so the typed text
        // is added after the initial two characters and does not replace them.
        remark->setFocus();
        remark->end(false);
        typeKeys(remark, QStringLiteral("胜\U0001F600a"));
        EXPECT_EQ(u(model.text()), "冠军胜a") << "the emoji is refused, the rest typed";
        // Two of the four characters have no GBK form. The emoji takes two UTF-16 units in the
        // QString and still counts as one character, so the result is x?y? and the message says 2.
        QGuiApplication::clipboard()->setText(QStringLiteral("x\U0001F600y\u0E01"));
        pressKey(remark, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(u(model.text()), "冠军胜ax?y?") << "each character without a GBK form becomes ?";
        EXPECT_EQ(remark->text(), QStringLiteral("冠军胜ax?y?")) << "the widget shows what the model holds";
        ASSERT_EQ(messages_.size(), 1u) << "the replacement is told once";
        EXPECT_EQ(messages_[0].text, "2个字符无法保存，已换成“?”！   ");
        EXPECT_EQ(messages_[0].icon, 64);
    });
    EXPECT_EQ(run(counting({})), 0);
}

TEST_F(AdapterTest, EveryPickOfTheRoundSelectorIsReportedAfterThePick) {
    // Holds the model's selected item as the handler saw it at each event, which shows both how
    // often the handler ran and that the model was up to date by then.
    std::vector<int> seenAt;
    then([&] {
        auto* rounds = widget<QComboBox>(ui::names::kMainWindow, ui::names::kRoundSelector);
        // Moves the selection from entry 0 to entry 1. The handler has not run yet when the key
        // press returns; the next step sees its effect.
        pressKey(rounds, Qt::Key_Down);
        EXPECT_EQ(calls["onRoundSelected"], 0) << "queued: runs after the pick";
    });
    then([&] {
        EXPECT_EQ(seenAt, std::vector<int>({1}));
        auto* rounds = widget<QComboBox>(ui::names::kMainWindow, ui::names::kRoundSelector);
        rounds->showPopup();
        ASSERT_TRUE(rounds->view()->isVisible());
        // Picking the same entry changes no index, yet it has to be reported, so the next step
        // expects a second 1. An adapter that listened for index changes alone would lose this
        // pick.
        pressKey(rounds->view(), Qt::Key_Return);  // picks the entry already selected
    });
    then([&] {
        EXPECT_EQ(seenAt, std::vector<int>({1, 1}));
        EXPECT_EQ(widget<QComboBox>(ui::names::kMainWindow, ui::names::kRoundSelector)->currentText(),
                  QStringLiteral("第二轮"));
    });
    EXPECT_EQ(
        run(counting({"onRoundSelected"},
                     [&](app::Program& p) {
                         // Takes the place of the plain counter for this name, and so has to raise
                         // the count itself.
                         p.ui().bindHandler("onRoundSelected", [&](const ui::EventArgs&) {
                             ++calls["onRoundSelected"];
                             seenAt.push_back(control(ui::names::kMainWindow, ui::names::kRoundSelector).currentItem());
                         });
                     })),
        0);
}

TEST_F(AdapterTest, RowChangesOnlyWhenTheFocusedRowChanges) {
    // The rows are written in a step of their own, and the next step checks that the widget has
    // them before it sends any input.
    then([&] { fillRows(3); });
    then([&] {
        ListView* view = list();
        ASSERT_EQ(view->model()->rowCount(), 3);
        // Tabbed into with no row focused, the first Down focuses the first row.
        ASSERT_TRUE(QTest::qWaitForWindowActive(windowWidget(ui::names::kMainWindow)));
        // The last round button is the tab stop just before the list, so one Tab from it lands on
        // the list without a click that would already focus a row.
        QWidget* before = widget<QWidget>(ui::names::kMainWindow, ui::names::kRoundViewButtons[4]);
        before->setFocus();
        pressKey(before, Qt::Key_Tab);
        ASSERT_EQ(windowWidget(ui::names::kMainWindow)->focusWidget(), view);
        pressKey(view, Qt::Key_Down);
        EXPECT_EQ(control(ui::names::kMainWindow, ui::names::kPlayerList).currentRow(), 0);
        EXPECT_EQ(calls["onPlayerRowSelected"], 1);
        clickRow(view, 1);
        EXPECT_EQ(calls["onPlayerRowSelected"], 2);
        clickRow(view, 1);
        EXPECT_EQ(calls["onPlayerRowSelected"], 2) << "clicking the focused row again";
        pressKey(view, Qt::Key_Down);
        EXPECT_EQ(calls["onPlayerRowSelected"], 3);
        EXPECT_EQ(control(ui::names::kMainWindow, ui::names::kPlayerList).currentRow(), 2);
        pressKey(view, Qt::Key_Down);
        EXPECT_EQ(calls["onPlayerRowSelected"], 3) << "already on the last row";
        // Home goes from row 2 to row 0, which is one change however many rows are passed over.
        pressKey(view, Qt::Key_Home);
        EXPECT_EQ(calls["onPlayerRowSelected"], 4);
        // Five pixels above the bottom of the viewport lies below the three rows. The focused row
        // stays 0 and is not reset to -1.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, view->viewport()->height() - 5));
        EXPECT_EQ(control(ui::names::kMainWindow, ui::names::kPlayerList).currentRow(), 0)
            << "below the rows nothing happens";

        // The model follows the same rule for program writes: row 0 is already focused and raises
        // nothing, while row 2 is a change and brings the count to 5.
        control(ui::names::kMainWindow, ui::names::kPlayerList).setCurrentRow(0);
        EXPECT_EQ(calls["onPlayerRowSelected"], 4) << "writing the focused row raises nothing";
        control(ui::names::kMainWindow, ui::names::kPlayerList).setCurrentRow(2);
        EXPECT_EQ(calls["onPlayerRowSelected"], 5);
    });
    then([&] {
        ListView* view = list();
        const auto selected = view->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.front().row(), 2) << "the list shows the model's selection";
        EXPECT_EQ(view->currentIndex().row(), 2);
        const QPalette& p = view->palette();
        EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight), p.color(QPalette::Active, QPalette::Highlight))
            << "the selection stays visible without the focus";
        // Cleared at the end of the step so that the next one can check that the widget's rows and
        // its selection have both gone.
        control(ui::names::kMainWindow, ui::names::kPlayerList).clearRows();
    });
    then([&] {
        EXPECT_EQ(list()->model()->rowCount(), 0);
        EXPECT_FALSE(list()->selectionModel()->hasSelection());
    });
    EXPECT_EQ(run(counting({"onPlayerRowSelected"})), 0);
}

// A click needs press and release on the same item, and it reaches the handler as a pair of folder
// and item. Item positions count within the open folder, so the same itemRect index means another
// command once a different header has been clicked.
TEST_F(AdapterTest, MenuItemIsClickedWhenReleasedOnTheItemItWasPressedOn) {
    std::vector<std::pair<int, int>> clicked;
    then([&] {
        auto* menu = widget<RollUpMenu>(ui::names::kMainWindow, ui::names::kMatchMenu);
        EXPECT_EQ(menu->headerRect(0).height(), 23);
        QTest::mousePress(menu, Qt::LeftButton, {}, menu->itemRect(1).center());
        QTest::mouseRelease(menu, Qt::LeftButton, {}, menu->itemRect(1).center());
        EXPECT_TRUE(clicked.empty()) << "queued until the click is processed";
    });
    then([&] {
        EXPECT_EQ(clicked, (std::vector<std::pair<int, int>>{{0, 1}}));
        EXPECT_EQ(control(ui::names::kMainWindow, ui::names::kMatchMenu).selectedItem(), 1);
        auto* menu = widget<RollUpMenu>(ui::names::kMainWindow, ui::names::kMatchMenu);
        // Pressed on item 0 and released on item 2, which must leave the list of clicks at one
        // entry. The header click after it raises no item event either; it only changes the open
        // folder.
        QTest::mousePress(menu, Qt::LeftButton, {}, menu->itemRect(0).center());
        QTest::mouseRelease(menu, Qt::LeftButton, {}, menu->itemRect(2).center());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->headerRect(1).center());
    });
    then([&] {
        EXPECT_EQ(clicked.size(), 1u) << "released elsewhere: no click";
        EXPECT_EQ(control(ui::names::kMainWindow, ui::names::kMatchMenu).openFolder(), 1)
            << "a header opens its folder";
        auto* menu = widget<RollUpMenu>(ui::names::kMainWindow, ui::names::kMatchMenu);
        // Header 0 covers the pixels 0 to 22, so header 1 starts at 23. The items of the closed
        // folder take up no room between them.
        EXPECT_EQ(menu->headerRect(1).top(), 23) << "the open folder's header follows the one above";
        EXPECT_EQ(menu->headerRect(0).top(), 0);
        // With folder 1 open, item 0 is that folder's first entry, hence the pair 1, 0 in the next
        // step.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(0).center());
    });
    then([&] { EXPECT_EQ(clicked, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}})); });
    EXPECT_EQ(run([&](app::Program& p) {
                  p.ui().bindHandler("onMatchMenuItemClicked",
                                     [&](const ui::EventArgs& args) { clicked.emplace_back(args.folder, args.item); });
              }),
              0);
}

TEST_F(AdapterTest, EnterDoesNothingAndEscEndsTheProgramWithStatusZero) {
    bool escPressed = false;
    then([&] {
        auto* qq = widget<QLineEdit>(ui::names::kMainWindow, ui::names::kQqBox);
        auto* add = widget<QPushButton>(ui::names::kMainWindow, ui::names::kAddButton);
        // In a QDialog a push button is autoDefault unless told otherwise, and Enter in a text box
        // would then press it. Both properties have to be off for the key presses below to do
        // nothing.
        EXPECT_FALSE(add->autoDefault());
        EXPECT_FALSE(add->isDefault());
        pressKey(qq, Qt::Key_Return);
        add->setFocus();
        pressKey(add, Qt::Key_Enter);
        EXPECT_EQ(calls["addPlayer"], 0);
        EXPECT_EQ(calls["onQqTextChanged"], 0);
    });
    then([&] {
        ASSERT_NE(windowWidget(ui::names::kMainWindow), nullptr) << "Enter closed nothing";
        // Set before the key is sent, as the window does not outlive it. The check after run()
        // proves that this step was reached and that the program did not end earlier.
        escPressed = true;
        pressKey(widget<QLineEdit>(ui::names::kMainWindow, ui::names::kQqBox), Qt::Key_Escape);
    });
    EXPECT_EQ(run(counting({"addPlayer", "onQqTextChanged"})), 0);
    EXPECT_TRUE(escPressed);
    EXPECT_EQ(fallbackCloses(), 0) << "Esc itself ended the program";
    EXPECT_EQ(windowWidget(ui::names::kMainWindow), nullptr);
}

// The walk starts on the menu, the last stop, so the first Tab wraps round to the QQ box. Fourteen
// stops are left with the modify button disabled, and the fifteenth press arrives at the QQ box
// again.
TEST_F(AdapterTest, TabFollowsTheLayoutsOrderSkippingDisabledControls) {
    then([&] {
        control(ui::names::kMainWindow, ui::names::kModifyButton).setDisabled(true);
        QWidget* main = windowWidget(ui::names::kMainWindow);
        widget<QWidget>(ui::names::kMainWindow, ui::names::kMatchMenu)->setFocus();
        std::vector<std::string> order;
        for (int i = 0; i < 15; ++i) {
            // The key goes to whichever widget has the focus at that moment, since each press
            // moves it.
            pressKey(main->focusWidget(), Qt::Key_Tab);
            order.push_back(main->focusWidget()->objectName().toStdString());
        }
        // Both marks and all five round buttons are stops of their own, although Qt by itself
        // gives an exclusive radio group a single stop.
        EXPECT_EQ(order, (std::vector<std::string>{"QQ号", "赢", "输", "备注", "增加", "删除", "轮次", "一轮", "二轮",
                                                   "三轮", "四轮", "五轮", "超级列表框1", "卷帘式菜单1", "QQ号"}));
    });
    EXPECT_EQ(run(counting({})), 0);
}

// The focus moved by Tab or a bare click is where the keys go, for the model as well.
TEST_F(AdapterTest, EnterAfterTabbingToTheButtonLeavesTheTextBoxAlone) {
    // The click opens the round view, whose openModal call does not return until the window
    // closes. The next step therefore runs inside that wait.
    then([&] { click(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kRoundViewButtons[0])); });
    then([&] {
        auto* text = widget<QPlainTextEdit>(ui::names::kRoundViewWindow, ui::names::kWinnersBox);
        auto* copy = widget<QPushButton>(ui::names::kRoundViewWindow, ui::names::kCopyButton);
        QWidget* view = windowWidget(ui::names::kRoundViewWindow);
        ASSERT_TRUE(QTest::qWaitForWindowActive(view));
        ASSERT_EQ(view->focusWidget(), text) << "no winner line: the focus stays on the text box";
        // A QPlainTextEdit normally inserts a tab character here; the key has to move the focus
        // instead.
        pressKey(text, Qt::Key_Tab);
        ASSERT_EQ(view->focusWidget(), copy);
        pressKey(copy, Qt::Key_Return);
        pressKey(copy, Qt::Key_Enter);
        EXPECT_EQ(u(control(ui::names::kRoundViewWindow, ui::names::kWinnersBox).text()), "")
            << "Enter on the button adds no line";
        EXPECT_EQ(text->toPlainText(), QString());
        // Compares addresses: the model's focus has to be the copy button itself. If it still
        // pointed at the text box, Enter would be taken as a new line there.
        EXPECT_EQ(window(ui::names::kRoundViewWindow).focus(),
                  &control(ui::names::kRoundViewWindow, ui::names::kCopyButton));

        QTest::mouseClick(text->viewport(), Qt::LeftButton);
        EXPECT_EQ(window(ui::names::kRoundViewWindow).focus(),
                  &control(ui::names::kRoundViewWindow, ui::names::kWinnersBox));
        // Closes the round view, which ends the modal wait and lets the handler that opened it
        // return.
        pressKey(text, Qt::Key_Escape);
    });
    EXPECT_EQ(run([&](app::Program& p) {
                  ui::Ui& ui = p.ui();
                  ui.bindHandler("openRoundView", [&ui](const ui::EventArgs& args) {
                      ui.openModal(ui::roundViewWindowLayout(), *args.window);
                  });
                  // Bound with an empty body so that the box stays empty, which the focus check
                  // above relies on.
                  ui.bindHandler("buildWinnersText", [](const ui::EventArgs&) {});
              }),
              0);
}

TEST_F(AdapterTest, ModalWindowBlocksTheMainWindowUntilItCloses) {
    // Counts how often the round view has filled its text, once for each time it is opened.
    int built = 0;
    then([&] { click(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kRoundViewButtons[0])); });
    then([&] {  // inside the modal wait
        QWidget* view = windowWidget(ui::names::kRoundViewWindow);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), view);
        // Both clicks go straight to widgets of the blocked window. Neither may reach a handler or
        // change the model, so the second round button stays unchecked.
        click(widget<QPushButton>(ui::names::kMainWindow, ui::names::kAddButton));
        click(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kRoundViewButtons[1]));
        EXPECT_EQ(calls["addPlayer"], 0) << "the main window takes no input";
        EXPECT_FALSE(control(ui::names::kMainWindow, ui::names::kRoundViewButtons[1]).checked());
        auto* text = widget<QPlainTextEdit>(ui::names::kRoundViewWindow, ui::names::kWinnersBox);
        EXPECT_EQ(text->toPlainText(), QStringLiteral("甲\n乙")) << "CR LF shows as line breaks";
        // A program write shows without coming back as the user's edit (which would
        // move the focus to the box).
        ui().setFocus(control(ui::names::kRoundViewWindow, ui::names::kCopyButton));
        // The widget holds bare line feeds while the model holds CR LF, so each direction
        // converts. Written as CR LF here, the text reads back from the widget with a single line
        // feed.
        control(ui::names::kRoundViewWindow, ui::names::kWinnersBox).setText(g("丁\r\n戊"));
        EXPECT_EQ(window(ui::names::kRoundViewWindow).focus(),
                  &control(ui::names::kRoundViewWindow, ui::names::kCopyButton));
        EXPECT_EQ(text->toPlainText(), QStringLiteral("丁\n戊"));
        text->moveCursor(QTextCursor::End);
        // The Return key adds one line break to the widget, and the model receives it as CR LF
        // ahead of the next character.
        pressKey(text, Qt::Key_Return);
        typeKeys(text, QStringLiteral("丙"));
        EXPECT_EQ(u(control(ui::names::kRoundViewWindow, ui::names::kWinnersBox).text()), "丁\r\n戊\r\n丙");
        // Typed before the end, a character GBK cannot hold is refused there too.
        text->moveCursor(QTextCursor::Start);
        typeKeys(text, QStringLiteral("\U0001F600甲"));
        EXPECT_EQ(u(control(ui::names::kRoundViewWindow, ui::names::kWinnersBox).text()), "甲丁\r\n戊\r\n丙");
        // Only the accepted character moves the cursor. A position of 2 or 3 would mean that the
        // refused emoji had been counted.
        EXPECT_EQ(text->textCursor().position(), 1);
        QInputMethodEvent composed;
        // Input-method text passes the same filter: the emoji is dropped, the other character goes
        // in at position 1 and the cursor ends at 2.
        composed.setCommitString(QStringLiteral("\U0001F600乙"));
        QApplication::sendEvent(text, &composed);
        EXPECT_EQ(u(control(ui::names::kRoundViewWindow, ui::names::kWinnersBox).text()), "甲乙丁\r\n戊\r\n丙");
        EXPECT_EQ(text->textCursor().position(), 2);
        pressKey(text, Qt::Key_Escape);
    });
    then([&] {
        EXPECT_EQ(windowWidget(ui::names::kRoundViewWindow), nullptr);
        EXPECT_TRUE(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kRoundViewButtons[0])->isChecked())
            << "the opening radio stays checked";
        // A checked radio button does not change state when clicked, so opening again depends on
        // the click itself and not on a toggle.
        click(widget<QRadioButton>(ui::names::kMainWindow,
                                   ui::names::kRoundViewButtons[0]));  // already checked: opens again
    });
    then([&] {
        EXPECT_EQ(built, 2);
        ASSERT_NE(windowWidget(ui::names::kRoundViewWindow), nullptr);
        // The edits made in the first view are gone. The window is built from its layout each time
        // and filled by the handler again.
        EXPECT_EQ(widget<QPlainTextEdit>(ui::names::kRoundViewWindow, ui::names::kWinnersBox)->toPlainText(),
                  QStringLiteral("甲\n乙"))
            << "built afresh";
        // The second way to close, next to Esc above; it has to end the modal wait in the same
        // way.
        windowWidget(ui::names::kRoundViewWindow)->close();  // the close box
    });
    then([&] { EXPECT_EQ(windowWidget(ui::names::kRoundViewWindow), nullptr); });
    EXPECT_EQ(run(counting({"addPlayer"},
                           [&](app::Program& p) {
                               ui::Ui& u = p.ui();
                               u.bindHandler("openRoundView", [&u](const ui::EventArgs& args) {
                                   u.openModal(ui::roundViewWindowLayout(), *args.window);
                               });
                               u.bindHandler("buildWinnersText", [&built](const ui::EventArgs& args) {
                                   ++built;
                                   args.window->control(ui::names::kWinnersBox).setText(g("甲\r\n乙"));
                               });
                           })),
              0);
}

// One click runs a handler that shows three messages, fills the clipboard and asks for three
// addresses. The next step checks what the fixture recorded, in the order of the calls.
TEST_F(AdapterTest, MessagesClipboardAndBrowser) {
    then([&] { click(widget<QPushButton>(ui::names::kMainWindow, ui::names::kAddButton)); });
    then([&] {
        ASSERT_EQ(messages_.size(), 3u);
        EXPECT_EQ(messages_[0].text, "QQ号码不能为空！   ");
        EXPECT_EQ(messages_[0].icon, 16);
        EXPECT_EQ(messages_[0].title, "错误");
        EXPECT_EQ(messages_[1].icon, 64);
        EXPECT_EQ(messages_[1].title, "成功");
        // The call gave neither icon nor title, so 0 and this title are the defaults.
        EXPECT_EQ(messages_[2].icon, 0);
        EXPECT_EQ(messages_[2].title, "信息：");
        for (const auto& m : messages_) EXPECT_EQ(m.buttons, 1);
        // The clipboard keeps CR LF as given, unlike a text box, which shows bare line feeds.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("第一轮胜出者：\r\n12345\r\n"));
        EXPECT_EQ(urls_.opened, std::vector<std::string>({"http://127.0.0.1:1"}))
            << "only a well-formed web address is opened";
    });
    EXPECT_EQ(run([&](app::Program& p) {
                  ui::Ui& ui = p.ui();
                  ui.bindHandler("addPlayer", [&ui](const ui::EventArgs&) {
                      ui.showMessage(g("QQ号码不能为空！   "), ui::MessageIcon::Error, g("错误"));
                      ui.showMessage(g("已增加"), ui::MessageIcon::Information, g("成功"));
                      ui.showMessage(g("无图标"));
                      ui.setClipboardText(g("第一轮胜出者：\r\n12345\r\n"));
                      ui.openUrl(g("http://127.0.0.1:1"));
                      // A file address has the wrong scheme, and the next one has a space in its
                      // host. Both are dropped without a message, so only the first address is in
                      // the list.
                      ui.openUrl(g("file:///etc/passwd"));
                      ui.openUrl(g("http://a b/"));
                  });
              }),
              0);
}

TEST_F(AdapterTest, WindowsHaveTheLayoutsShape) {
    then([&] {
        QWidget* main = windowWidget(ui::names::kMainWindow);
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->windowTitle(), QStringLiteral("【Velmora】Tallvane"));
        EXPECT_EQ(main->size(), QSize(634, 452));
        EXPECT_EQ(main->minimumSize(), main->maximumSize()) << "fixed size";
        EXPECT_TRUE(main->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(main->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_FALSE(main->windowIcon().isNull());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The offset is half of 640 by 480, not half of the 634 by 452 size checked above. On a
        // free area of 1920 by 1080 at the origin, QRect puts the centre at 959, 539, so the
        // window goes to 639, 299.
        EXPECT_EQ(main->pos(), screen.center() - QPoint(320, 240)) << "centred";

        // Starts 8 pixels above the window's top edge and is wider than the window, so 90 of its
        // 98 pixels in height and 634 of its 640 in width fall inside.
        EXPECT_EQ(widget<QWidget>(ui::names::kMainWindow, ui::names::kBanner)->geometry(), QRect(0, -8, 640, 98));
        // These coordinates are relative to the group box checked in the next line, not to the
        // window.
        EXPECT_EQ(widget<QWidget>(ui::names::kMainWindow, ui::names::kQqBox)->geometry(), QRect(41, 19, 71, 20));
        EXPECT_EQ(widget<QWidget>(ui::names::kMainWindow, ui::names::kQqBox)->parentWidget()->objectName(),
                  QStringLiteral("分组框1"));
        const QFont banner = widget<QWidget>(ui::names::kMainWindow, ui::names::kTitleLabel)->font();
        EXPECT_EQ(banner.pixelSize(), 12);
        EXPECT_TRUE(QFontDatabase::families().contains(banner.family()));
        // Checks one Chinese glyph as well as the family name, because a font can be installed and
        // still lack the characters the window shows.
        EXPECT_TRUE(QFontMetrics(banner).inFontUcs4(U'斗')) << banner.family().toStdString();

        ListView* view = list();
        const int widths[] = {90, 40, 40, 40, 40, 40, 80};
        for (int c = 0; c < 7; ++c) EXPECT_EQ(view->columnWidth(c), widths[c]);
        EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("   QQ 号 码"));
        EXPECT_EQ(view->model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("备  注"));
        EXPECT_TRUE(view->showGrid());
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
        EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_TRUE(view->horizontalHeader()->sectionsClickable());
        EXPECT_EQ(widget<QComboBox>(ui::names::kMainWindow, ui::names::kRoundSelector)->count(), 5);
        // Comes last in the step because it opens the modal round view, which the next step
        // measures.
        click(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kRoundViewButtons[0]));
    });
    then([&] {
        QWidget* view = windowWidget(ui::names::kRoundViewWindow);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->size(), QSize(279, 195));
        EXPECT_TRUE(view->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_EQ(view->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(
            widget<QPlainTextEdit>(ui::names::kRoundViewWindow, ui::names::kWinnersBox)->verticalScrollBarPolicy(),
            Qt::ScrollBarAlwaysOn);
        // Sent to the window itself and not to a child, which has to close it just the same.
        pressKey(view, Qt::Key_Escape);
    });
    EXPECT_EQ(run([&](app::Program& p) {
                  ui::Ui& ui = p.ui();
                  ui.bindHandler("openRoundView", [&ui](const ui::EventArgs& args) {
                      ui.openModal(ui::roundViewWindowLayout(), *args.window);
                  });
              }),
              0);
}

TEST_F(AdapterTest, FatalErrorShowsTheErrorBoxThenEndsWithMinusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The whole program runs in a child process, since fatalError ends the process it is called
    // in. The exit status keeps only the low eight bits, so -1 is seen as 255. The pattern is
    // matched against what the message hook printed to stderr: title, icon, then the fixed first
    // line, a blank line and the error code.
    EXPECT_EXIT(
        {
            platform_->setMessageHook([](QMessageBox& box) {
                // The box exists only in the child, so its contents are passed on through stderr.
                // An icon other than Critical prints 0 and fails the match.
                std::fprintf(stderr, "[%s|%d|%s]", box.windowTitle().toStdString().c_str(),
                             box.icon() == QMessageBox::Critical ? 16 : 0, box.text().toStdString().c_str());
                // Presses OK after printing. Without it the box would stay open and the child
                // would never exit.
                QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
            });
            then([&] { click(widget<QPushButton>(ui::names::kMainWindow, ui::names::kAddButton)); });
            (void)run([](app::Program& p) {
                // The 2 passed here is the number that the box shows after the error code label.
                p.ui().bindHandler("addPlayer",
                                   [](const ui::EventArgs&) { fatalError(g("未得到所需要的数值型数据"), 2); });
            });
        },
        ::testing::ExitedWithCode(255), "\\[错误\\|16\\|运行时出错!\r\n\r\n错误代码：2");
}

}  // namespace
}  // namespace tv::test
