// Undo and the match menu's commands on real widgets: Ctrl+Z pressed over the list
// brings a deleted player back, the list's menu names the step with its keys, and a
// right click on a menu item removes that match after a question.
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "gui_fixture.h"
#include "store/record_store.h"
#include "store/templates.h"
#include "ui/layout_names.h"

namespace tv::test {
namespace {

// Both tests drive the main window from inside steps handed to then(), before runRealProgram() is
// called at the end. The lookups are functions rather than stored pointers, so each use asks for
// the widget afresh.
class SafetyNetTest : public GuiTest {
protected:
    QAbstractItemView* list() { return widget<QAbstractItemView>(ui::names::kMainWindow, ui::names::kPlayerList); }
    QWidget* matchMenu() { return widget<QWidget>(ui::names::kMainWindow, ui::names::kMatchMenu); }
    // Reads every column through the model's display role, so comparing two results compares the
    // whole row as text, not just the number in one cell.
    std::vector<std::string> shownRow(int row) {
        std::vector<std::string> cells;
        for (int c = 0; c < list()->model()->columnCount(); ++c) {
            cells.push_back(list()->model()->index(row, c).data().toString().toStdString());
        }
        return cells;
    }
    // One entry per menu opened, holding its command texts in order; the tests assert the size is
    // 1 before they index it.
    std::vector<std::vector<QString>> menus_;
};

TEST_F(SafetyNetTest, CtrlZOverTheListBringsADeletedPlayerBack) {
    writeSampleMatch();
    then([this] {
        ui::ControlModel& menu = control(ui::names::kMainWindow, ui::names::kMatchMenu);
        ui().openFolder(menu, 0);
        ui().clickItem(menu, 0);
    });
    then([this] {
        ASSERT_EQ(list()->model()->rowCount(), 1);
        // Copied as strings because the row itself is gone after the delete; the copy is what the
        // undone row is compared with.
        const std::vector<std::string> before = shownRow(0);
        ui().clickRow(control(ui::names::kMainWindow, ui::names::kPlayerList), 0);
        click(widget<QWidget>(ui::names::kMainWindow, ui::names::kDeleteButton));
        ASSERT_EQ(list()->model()->rowCount(), 0);

        // Answering -1 chooses no command, so opening the menu only records its texts and the undo
        // is left to the key press below.
        platform_->setMenuHook([this](const std::vector<QString>& commands) {
            menus_.push_back(commands);
            return -1;
        });
        list()->setFocus();
        pressKey(list(), Qt::Key_Menu);
        ASSERT_EQ(menus_.size(), 1u);
        // The undo step is expected as the last command, with its shortcut after a tab in the same
        // string.
        EXPECT_EQ(menus_[0].back(), QStringLiteral("撤销删除 10001\tCtrl+Z"));

        pressKey(list(), Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(list()->model()->rowCount(), 1);
        EXPECT_EQ(shownRow(0), before) << "the marks and the remark come back";
        // Inside an edit box Ctrl+Z is the box's own: the player stays.
        pressKey(widget<QWidget>(ui::names::kMainWindow, ui::names::kQqBox), Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(list()->model()->rowCount(), 1);
        // Over the list the same key repeats the undone delete, taking the row count from 1 back
        // to 0.
        pressKey(list(), Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(list()->model()->rowCount(), 0);
        EXPECT_TRUE(messages_.empty());
    });
    EXPECT_EQ(runRealProgram(), 0);
}

TEST_F(SafetyNetTest, ARightClickOnAMenuItemRemovesThatMatchAfterAQuestion) {
    writeSampleMatch();
    // Lives outside the step because the step and the question hook hold it by reference, and both
    // are used before this function returns.
    std::vector<QString> questions;
    then([&, this] {
        platform_->setMenuHook([this](const std::vector<QString>& commands) {
            menus_.push_back(commands);
            // An index into the commands: 1 is the second of the two, 删除比赛.
            return 1;
        });
        platform_->setQuestionHook([&](const QString& text) {
            questions.push_back(text);
            return true;
        });
        // The first item of the open folder sits under the first folder's header.
        const QPoint at(matchMenu()->width() / 2, 23 + 14);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, matchMenu()->mapToGlobal(at));
        // sendEvent delivers before it returns, so the hooks' records can be checked on the next
        // lines.
        QApplication::sendEvent(matchMenu(), &event);
        ASSERT_EQ(menus_.size(), 1u);
        EXPECT_EQ(menus_[0], (std::vector<QString>{QStringLiteral("重命名比赛"), QStringLiteral("删除比赛")}));
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_TRUE(questions[0].contains(QStringLiteral("2007年8月"))) << questions[0].toStdString();
        const ui::ControlModel& menu = control(ui::names::kMainWindow, ui::names::kMatchMenu);
        EXPECT_TRUE(menu.folders()[0].items.empty());
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / std::filesystem::path(u8"2007年8月.edb")));
        // Counts the direct entries of the folder: exactly one backup must remain of the removed
        // match. A missing folder makes the iterator throw instead of counting 0.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "backups"),
                                std::filesystem::directory_iterator()),
                  1);
    });
    EXPECT_EQ(runRealProgram(), 0);
}

}  // namespace
}  // namespace tv::test
