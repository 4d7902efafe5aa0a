// The player list's context menu on real widgets: a right click and the menu key show
// the commands; importing from the clipboard asks once and fills the list; copying
// puts the CSV on the clipboard; the draw and the progress open their windows, whose
// buttons put the text and a picture on the clipboard.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "gui_fixture.h"
#include "rounds/round_windows.h"
#include "store/record_store.h"
#include "store/templates.h"
#include "ui/layout_names.h"

namespace tv::test {
namespace {

// Drives the player list's context menu through queued actions. A test writes the sample match,
// queues openMatch() and its own steps with then(), and nothing happens until runRealProgram()
// starts the program, which takes one step per wait for input. Inside a step the platform's menu
// hook stands in for the popup: it receives the command labels and returns the index of the one to
// run. The hooks are set before the event that opens the menu, and what they record in menus_ and
// questions_ is checked straight after it.
class ContextMenuTest : public GuiTest {
protected:
    // Looked up afresh on each call, and usable only inside a step, since the window exists only
    // while the program runs.
    QAbstractItemView* list() { return widget<QAbstractItemView>(ui::names::kMainWindow, ui::names::kPlayerList); }
    void openMatch() {
        then([this] {
            ui::ControlModel& menu = control(ui::names::kMainWindow, ui::names::kMatchMenu);
            ui().openFolder(menu, 0);
            ui().clickItem(menu, 0);
        });
    }
    // Reads column 0 of the widget's own model, so the checks see what the list displays and in
    // which order.
    std::vector<std::string> shownQq() {
        std::vector<std::string> qq;
        for (int r = 0; r < list()->model()->rowCount(); ++r) {
            qq.push_back(list()->model()->index(r, 0).data().toString().toStdString());
        }
        return qq;
    }
    std::vector<std::vector<QString>> menus_;
    std::vector<QString> questions_;
};

TEST_F(ContextMenuTest, RightClickImportsFromTheClipboardAfterOneQuestion) {
    writeSampleMatch();
    openMatch();
    then([this] {
        ASSERT_EQ(shownQq(), std::vector<std::string>{"10001"});
        // One line for each outcome: 20002 is new, abc has no number to import, and 10001 is
        // already in the sample match.
        QGuiApplication::clipboard()->setText(QStringLiteral("20002 新\nabc\n10001 重复\n"));
        // Returning 0 picks the first label, the import.
        platform_->setMenuHook([this](const std::vector<QString>& commands) {
            menus_.push_back(commands);
            return 0;
        });
        // True answers yes, which lets the import go on.
        platform_->setQuestionHook([this](const QString& text) {
            questions_.push_back(text);
            return true;
        });
        const QPoint at = list()->viewport()->rect().center();
        // The event carries the point twice, in viewport and in screen coordinates. sendEvent
        // returns after the handlers have run, so the results can be checked on the next lines.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list()->viewport(), &event);
        ASSERT_EQ(menus_.size(), 1u);
        // The order matters as much as the texts, because the other tests pick commands by index:
        // 2 copies the list, 4 is the draw, 5 the progress.
        EXPECT_EQ(menus_[0],
                  (std::vector<QString>{QStringLiteral("从剪贴板导入选手…"), QStringLiteral("导出为CSV文件…"),
                                        QStringLiteral("复制选手列表"), QStringLiteral("从剪贴板标记胜者…"),
                                        QStringLiteral("第一轮分桌…"), QStringLiteral("比赛进度"),
                                        QStringLiteral("选手历史"), QStringLiteral("排行榜")}));
        ASSERT_EQ(questions_.size(), 1u);
        // Only the start is compared; the text goes on after the last colon. The counts match the
        // three clipboard lines: one added, one duplicate skipped, one not importable.
        EXPECT_TRUE(questions_[0].startsWith(
            QStringLiteral("将增加 1 名选手，第一轮记为赢。\r\nQQ号码重复，跳过 1 行。\r\n无法导入 1 行：")))
            << questions_[0].toStdString();
        // 10001 stays a single row and the new player follows it.
        EXPECT_EQ(shownQq(), (std::vector<std::string>{"10001", "20002"}));
        EXPECT_TRUE(messages_.empty());
    });
    EXPECT_EQ(runRealProgram(), 0);
}

TEST_F(ContextMenuTest, MenuKeyCopiesTheListAsCsv) {
    writeSampleMatch();
    openMatch();
    then([this] {
        // Emptied first, so the text found later can only come from the copy command.
        QGuiApplication::clipboard()->clear();
        platform_->setMenuHook([this](const std::vector<QString>& commands) {
            menus_.push_back(commands);
            return 2;
        });
        list()->setFocus();
        pressKey(list(), Qt::Key_Menu);
        ASSERT_EQ(menus_.size(), 1u);
        // The sample's won first round is written as 1 and its four unset rounds as 0, giving
        // 10001,1,0,0,0,0 and then the note.
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
                  "QQ号码,第一轮,第二轮,第三轮,第四轮,第五轮,备注\r\n10001,1,0,0,0,0,冠军\r\n");
        // Other controls have no menu.
        pressKey(widget<QWidget>(ui::names::kMainWindow, ui::names::kQqBox), Qt::Key_Menu);
        // The hook is still set and would have added a second entry had a menu opened.
        EXPECT_EQ(menus_.size(), 1u);
    });
    EXPECT_EQ(runRealProgram(), 0);
}

TEST_F(ContextMenuTest, TheDrawAndTheProgressCopyTheirTextAndAPicture) {
    writeSampleMatch();
    openMatch();
    // Queues two steps per command, four in all. The lambdas run after this loop has ended, so
    // they capture command and windowId by value.
    for (const int command : {4, 5}) {
        const char* windowId = command == 4 ? rounds::names::kDrawWindow : rounds::names::kReportWindow;
        then([this, command] {
            platform_->setMenuHook([command](const std::vector<QString>&) { return command; });
            list()->setFocus();
            pressKey(list(), Qt::Key_Menu);
        });
        // While the window is up.
        then([this, windowId] {
            // A step of its own, because the window is up only once the key press of the step
            // before has taken effect.
            auto* text = widget<QPlainTextEdit>(windowId, rounds::names::kTextBox);
            ASSERT_NE(text, nullptr);
            const QString shown = text->toPlainText();
            EXPECT_TRUE(shown.startsWith(windowId == std::string(rounds::names::kDrawWindow)
                                             ? QStringLiteral("第一轮分桌（抽签号 ")
                                             : QStringLiteral("比赛进度：2007年8月")))
                << shown.toStdString();
            QGuiApplication::clipboard()->clear();
            click(widget<QPushButton>(windowId, rounds::names::kCopyPictureButton));
            // Read before the text button is clicked, as that click replaces the clipboard's
            // content.
            const QImage picture = QGuiApplication::clipboard()->image();
            EXPECT_FALSE(picture.isNull());
            EXPECT_GT(picture.width(), 100);
            // A pixel near the corner shows that the background was painted white and not left
            // transparent or black.
            EXPECT_EQ(picture.pixelColor(2, 2), QColor(Qt::white));
            click(widget<QPushButton>(windowId, rounds::names::kCopyTextButton));
            // The chat gets CR LF line ends, as the box's text holds them.
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(shown).replace(u'\n', QStringLiteral("\r\n")));
            // Closes the window so that the next command starts from the main window again.
            pressKey(windowWidget(windowId), Qt::Key_Escape);
        });
    }
    // window() throws when the id isn't open, so this also shows that the main window outlived
    // both others.
    then([this] { EXPECT_EQ(window(ui::names::kMainWindow).id(), ui::names::kMainWindow); });
    EXPECT_EQ(runRealProgram(), 0);
}

}  // namespace
}  // namespace tv::test
