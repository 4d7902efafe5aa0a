// What the operator must read, measured on the rendered widgets: a whole 10-digit QQ
// number, the tool tips of cut cells and remarks, the winners' lines unwrapped, the
// menu's scroll arrows beside its items.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHelpEvent>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolTip>

#include "program_fixture.h"

namespace tv::test {
namespace {

// The first and last columns of `image` inside `area` that hold text ink (a dark
// pixel); {-1, -1} for none.
std::pair<int, int> inkColumns(const QImage& image, const QRect& area) {
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) < 128) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

// The tool tip a resting mouse at `at` of `widget` brings up; empty for none. (A tip
// being hidden stays visible for a moment: a stand-in tip shown before tells "none".)
QString toolTipAt(QWidget* widget, QPoint at) {
    const QString none = QStringLiteral("(none)");
    QToolTip::showText(widget->mapToGlobal(at), none, widget);
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    const QString shown = QToolTip::text();
    QToolTip::hideText();
    return shown == none ? QString() : shown;
}

class ReadableTest : public ProgramTest {};

TEST_F(ReadableTest, TheQqBoxShowsTheWidestNumberWholeAndCentred) {
    then([this] { clickMenuItem(0); });
    then([this] {
        QLineEdit* qq = edit(ui::names::kQqBox);
        EXPECT_EQ(qq->size(), QSize(71, 20)) << "the layout's box";
        for (const QString& number : {QStringLiteral("4294967295"), QStringLiteral("1000000000")}) {
            SCOPED_TRACE(number.toStdString());
            retype(qq, number);
            pressKey(qq, Qt::Key_Tab);  // no caret in the picture
            ASSERT_NE(focused(ui::names::kMainWindow), qq);
            EXPECT_EQ(qq->text(), number);
            const QImage shot = qq->grab().toImage();
            // Inside the sunken frame: a text scrolled or cut to fit runs into its edges.
            const QRect inside = qq->rect().adjusted(2, 2, -3, -3);
            const auto [left, right] = inkColumns(shot, inside);
            ASSERT_GE(left, 0);
            EXPECT_GT(left, inside.left() + 1);
            EXPECT_LT(right, inside.right() - 1);
            // All ten digits: the ink spans the text's advance but for the side bearings.
            const int advance = qq->fontMetrics().horizontalAdvance(number);
            EXPECT_GE(right - left + 1, advance - 4) << "ink " << left << ".." << right << ", advance " << advance;
            EXPECT_LE(std::abs((left + right) / 2 - qq->width() / 2), 2) << "centred, not scrolled";
            EXPECT_GE(qq->font().pixelSize(), 11) << "still as large as the texts around it";
            EXPECT_TRUE(qq->toolTip().isEmpty()) << "nothing cut";
        }
    });
    EXPECT_EQ(runRealProgram(), 0);
}

TEST_F(ReadableTest, CutCellsAndACutRemarkShowTheWholeTextAsToolTip) {
    const QString longRemark = QStringLiteral("华东赛区第三名已交报名费");
    then([this] { clickMenuItem(0); });
    then([this, longRemark] {
        addPlayer(QStringLiteral("4294967295"), longRemark, true);
        addPlayer(QStringLiteral("10001"), QStringLiteral("冠军"), true);
    });
    then([this, longRemark] {
        ASSERT_EQ(list()->model()->rowCount(), 2);
        const auto tipOfCell = [this](int row, int column) {
            const QRect cell = list()->visualRect(list()->model()->index(row, column));
            return toolTipAt(list()->viewport(), cell.center());
        };
        const QRect remarkCell = list()->visualRect(list()->model()->index(0, 6));
        ASSERT_GT(list()->fontMetrics().horizontalAdvance(longRemark), remarkCell.width()) << "the fixture is cut";
        EXPECT_EQ(tipOfCell(0, 6), longRemark);
        EXPECT_EQ(tipOfCell(1, 6), QString()) << "冠军 shows whole";
        EXPECT_EQ(tipOfCell(0, 0), QString()) << "the QQ column holds 10 digits";
        EXPECT_EQ(tipOfCell(0, 1), QString());

        // The remark box: the whole remark as its tool tip while it is cut, none when not.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualRect(list()->model()->index(0, 0)).center());
        QLineEdit* remark = edit(ui::names::kRemarkBox);
        EXPECT_EQ(remark->text(), longRemark);
        EXPECT_EQ(remark->toolTip(), longRemark);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualRect(list()->model()->index(1, 0)).center());
        EXPECT_EQ(remark->text(), QStringLiteral("冠军"));
        EXPECT_TRUE(remark->toolTip().isEmpty());
    });
    EXPECT_EQ(runRealProgram(), 0);
}

TEST_F(ReadableTest, WinnersLinesStayWholeAndScrollSideways) {
    const QString longRemark = QStringLiteral("华东赛区第三名已交报名费");
    then([this] { clickMenuItem(0); });
    then([this, longRemark] {
        addPlayer(QStringLiteral("4294967295"), longRemark, true);
        click(widget<QRadioButton>(ui::names::kMainWindow, ui::names::kRoundViewButtons[0]));
    });
    then([this, longRemark] {
        auto* text = widget<QPlainTextEdit>(ui::names::kRoundViewWindow, ui::names::kWinnersBox);
        ASSERT_NE(text, nullptr);
        const QString line = QStringLiteral("4294967295——") + longRemark;
        ASSERT_TRUE(text->toPlainText().contains(line));
        ASSERT_GT(text->fontMetrics().horizontalAdvance(QString(10, u' ') + line), text->viewport()->width())
            << "the line is wider than the box";
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
            EXPECT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString();
        }
        EXPECT_GT(text->horizontalScrollBar()->maximum(), 0);
        pressKey(text, Qt::Key_Escape);
    });
    EXPECT_EQ(runRealProgram(), 0);
}

// The menu on its own (the test's handler counts the clicks), with more matches than fit.
TEST_F(ReadableTest, TheMenusScrollArrowsNeverSitOnAnItem) {
    constexpr int kMatches = 30;
    std::vector<int> clicked;
    then([&] {
        ui::ControlModel& m = control(ui::names::kMainWindow, ui::names::kMatchMenu);
        for (int i = 0; i < kMatches; ++i) m.addItem(g(("第" + std::to_string(i) + "届").c_str()), 0);
    });
    then([&] {
        RollUpMenu* menu = this->menu();
        const int items =
            static_cast<int>(control(ui::names::kMainWindow, ui::names::kMatchMenu).folders()[0].items.size());
        ASSERT_GT(menu->maxScroll(), 0);
        // Scrolled from the top to past the end by the down arrow, then back by the up arrow.
        for (const bool down : {true, false}) {
            for (int click = 0; click < items + 3; ++click) {
                SCOPED_TRACE((down ? "down " : "up ") + std::to_string(click));
                const QRect up = menu->scrollUpRect(), downArrow = menu->scrollDownRect();
                ASSERT_FALSE(up.isEmpty());
                ASSERT_FALSE(downArrow.isEmpty());
                for (int i = 0; i < items; ++i) {
                    const QRect shown = menu->itemRect(i) & menu->itemView();
                    EXPECT_FALSE(shown.intersects(up)) << "item " << i;
                    EXPECT_FALSE(shown.intersects(downArrow)) << "item " << i;
                }
                // Where the arrow is drawn: ink in its strip's middle, none of an item there.
                const QImage shot = menu->grab().toImage();
                const QRect target = down ? downArrow : up;
                EXPECT_NE(shot.pixelColor(target.center()), menu->palette().color(QPalette::Window));
                EXPECT_EQ(menu->itemAt(target.center()), -1);
                const int before = menu->scrollOffset();
                QTest::mouseClick(menu, Qt::LeftButton, {}, target.center());
                if (down) {
                    EXPECT_EQ(menu->scrollOffset(), std::min(before + RollUpMenu::kItemHeight, menu->maxScroll()));
                } else {
                    EXPECT_EQ(menu->scrollOffset(), std::max(before - RollUpMenu::kItemHeight, 0));
                }
            }
            EXPECT_EQ(menu->scrollOffset(), down ? menu->maxScroll() : 0);
        }
    });
    then([&] { EXPECT_TRUE(clicked.empty()) << "no click on an arrow reached an item"; });
    EXPECT_EQ(run([&](app::Program& p) {
                  p.ui().bindHandler("onMatchMenuItemClicked",
                                     [&](const ui::EventArgs& args) { clicked.push_back(args.item); });
              }),
              0);
}

TEST_F(ReadableTest, StandardDialogsSpeakChineseAsTheProgramDoes) {
    then([this] {
        EXPECT_EQ(ui::qt::dialogLocale().language(), QLocale::Chinese);
        QFileDialog save(windowWidget(ui::names::kMainWindow));
        save.setOption(QFileDialog::DontUseNativeDialog);
        save.setAcceptMode(QFileDialog::AcceptSave);
        auto* buttons = save.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        ASSERT_NE(buttons->button(QDialogButtonBox::Save), nullptr);
        EXPECT_TRUE(buttons->button(QDialogButtonBox::Save)->text().contains(QStringLiteral("保存")))
            << buttons->button(QDialogButtonBox::Save)->text().toStdString();
        EXPECT_TRUE(buttons->button(QDialogButtonBox::Cancel)->text().contains(QStringLiteral("取消")))
            << buttons->button(QDialogButtonBox::Cancel)->text().toStdString();
        QDialogButtonBox question(QDialogButtonBox::Yes | QDialogButtonBox::No);
        EXPECT_TRUE(question.button(QDialogButtonBox::Yes)->text().contains(QStringLiteral("是")));
        EXPECT_TRUE(question.button(QDialogButtonBox::No)->text().contains(QStringLiteral("否")));
    });
    EXPECT_EQ(runRealProgram(), 0);
}

}  // namespace
}  // namespace tv::test
