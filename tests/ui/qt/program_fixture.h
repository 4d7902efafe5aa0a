// The real program's GUI tests' fixture: the controls of the main window as widgets,
// and the user's steps (typing, adding a player, clicking the menu) as a person takes
// them.
#pragma once

#include <string>
#include <vector>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "gui_fixture.h"
#include "ui/layout_names.h"
#include "widgets.h"

namespace tv::test {

using ui::qt::ListView;
using ui::qt::RollUpMenu;

class ProgramTest : public GuiTest {
protected:
    RollUpMenu* menu() { return widget<RollUpMenu>(ui::names::kMainWindow, ui::names::kMatchMenu); }
    ListView* list() { return widget<ListView>(ui::names::kMainWindow, ui::names::kPlayerList); }
    QLineEdit* edit(const ui::LayoutName& name) { return widget<QLineEdit>(ui::names::kMainWindow, name); }
    QWidget* focused(const char* windowId) { return windowWidget(windowId)->focusWidget(); }

    void clickMenuItem(int item) { QTest::mouseClick(menu(), Qt::LeftButton, {}, menu()->itemRect(item).center()); }
    void clickMenuHeader(int folder) {
        QTest::mouseClick(menu(), Qt::LeftButton, {}, menu()->headerRect(folder).center());
    }
    static void retype(QLineEdit* box, const QString& text) {
        pressKey(box, Qt::Key_A, Qt::ControlModifier);
        pressKey(box, Qt::Key_Delete);
        typeKeys(box, text);
    }
    // "增加" as a person does it, with round 1 selected.
    void addPlayer(const QString& qq, const QString& remark, bool won) {
        retype(edit(ui::names::kQqBox), qq);
        retype(edit(ui::names::kRemarkBox), remark);
        click(widget<QRadioButton>(ui::names::kMainWindow, won ? ui::names::kWinMark : ui::names::kLoseMark));
        click(widget<QPushButton>(ui::names::kMainWindow, ui::names::kAddButton));
    }
    // The list as shown: the cells of every row, as UTF-8.
    std::vector<std::vector<std::string>> shownRows() {
        std::vector<std::vector<std::string>> rows;
        const QAbstractItemModel* m = list()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            rows.emplace_back();
            for (int c = 0; c < m->columnCount(); ++c)
                rows.back().push_back(m->index(r, c).data().toString().toStdString());
        }
        return rows;
    }
    // Opens "2007年8月" and adds 10001 (won round 1, "冠军") and 20002 (lost, "亚军").
    void openMatchWithTwoPlayers() {
        then([this] { clickMenuItem(0); });
        then([this] {
            addPlayer(QStringLiteral("10001"), QStringLiteral("冠军"), true);
            addPlayer(QStringLiteral("20002"), QStringLiteral("亚军"), false);
        });
        then([this] {
            ASSERT_EQ(shownRows(), (std::vector<std::vector<std::string>>{{"10001", "√", "", "", "", "", "冠军"},
                                                                          {"20002", "", "", "", "", "", "亚军"}}));
            EXPECT_TRUE(messages_.empty());
        });
    }
};

}  // namespace tv::test
