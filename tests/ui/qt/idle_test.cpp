// The program left alone: once its windows have painted, nothing repaints and the event
// loop sleeps, whatever it shows. Counted over a stretch of real waiting, not timed.
#include <set>
#include <string>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "gui_fixture.h"
#include "widgets.h"

namespace tv::test {
namespace {

// Counts paints of any widget and wake-ups of the event loop while it is on: the
// dispatcher's awakenings for posted events, and timer events (which it does not
// report), except those of the stretch's own end.
class IdleCounter final : public QObject {
public:
    IdleCounter() {
        qApp->installEventFilter(this);
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] {
            if (on) ++wakeUps;
        });
    }
    ~IdleCounter() override { qApp->removeEventFilter(this); }
    IdleCounter(const IdleCounter&) = delete;
    IdleCounter& operator=(const IdleCounter&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!on) return false;
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted.insert(watched->objectName().toStdString());
        }
        if (event->type() == QEvent::Timer && watched != ownTimer) ++wakeUps;
        return false;
    }

    const QObject* ownTimer = nullptr;
    bool on = false;
    int paints = 0;
    int wakeUps = 0;
    std::set<std::string> painted;
};

class IdleTest : public GuiTest {
protected:
    IdleTest() { counter_.ownTimer = &end_; }
    // Lets everything shown so far paint, then waits for `ms` with nobody touching the
    // program and counts; the program then ends as the fixture closes it.
    void thenStayIdle(int ms) {
        then([this, ms] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(windowWidget("MainWindow")));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            counter_.on = true;
            holdStill(true);
            end_.setSingleShot(true);
            QObject::connect(&end_, &QTimer::timeout, qApp, [this] {
                counter_.on = false;
                holdStill(false);
            });
            end_.start(ms);
        });
    }
    IdleCounter counter_;
    QTimer end_;
};

// Wake-ups allowed over the idle stretch: the idle task's tick of at most one a
// second, two of which may fall into one second.
constexpr int kIdleMs = 1000;
constexpr int kAllowedWakeUps = 2;

TEST_F(IdleTest, StartStateNeitherRepaintsNorWakesUp) {
    thenStayIdle(kIdleMs);
    EXPECT_EQ(runRealProgram(), 0);
    EXPECT_EQ(counter_.paints, 0) << "painted: " << testing::PrintToString(counter_.painted);
    EXPECT_LE(counter_.wakeUps, kAllowedWakeUps);
    RecordProperty("idle_wake_ups", counter_.wakeUps);
}

TEST_F(IdleTest, OpenMatchWithALongListNeitherRepaintsNorWakesUp) {
    then([this] {
        auto* menu = widget<ui::qt::RollUpMenu>("MainWindow", "卷帘式菜单1");
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(0).center());
    });
    then([this] {
        auto* qq = widget<QLineEdit>("MainWindow", "QQ号");
        auto* add = widget<QPushButton>("MainWindow", "增加");
        for (int i = 0; i < 40; ++i) {
            pressKey(qq, Qt::Key_A, Qt::ControlModifier);
            pressKey(qq, Qt::Key_Delete);
            typeKeys(qq, QString::number(10000 + i));
            click(add);
        }
    });
    then([this] {
        // Leave the keyboard with the list, where no caret blinks.
        auto* list = widget<ui::qt::ListView>("MainWindow", "超级列表框1");
        ASSERT_EQ(list->model()->rowCount(), 40);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    });
    // The program's own idle work (looking for another copy's changes) ticks; here a
    // task that finds nothing stands for it, so that the tick is counted whether or
    // not the program sets one.
    then([this] { ui().setIdleTask([] {}); });
    thenStayIdle(kIdleMs);
    EXPECT_EQ(runRealProgram(), 0);
    EXPECT_EQ(counter_.paints, 0) << "painted: " << testing::PrintToString(counter_.painted);
    EXPECT_LE(counter_.wakeUps, kAllowedWakeUps);
    RecordProperty("idle_wake_ups", counter_.wakeUps);
}

}  // namespace
}  // namespace tv::test
