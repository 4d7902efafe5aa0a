// The program left alone: once its windows have painted, nothing repaints and the event
// loop sleeps, whatever it shows. Counted over a stretch of real waiting, not timed.
#include <algorithm>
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

// Counts paints of any widget and the times the event loop goes to sleep while it is
// on. Every sleep after the first follows a wake-up, whatever woke it (a posted event,
// a timer, a socket), so the sleeps count the wake-ups.
class IdleCounter final : public QObject {
public:
    IdleCounter() {
        qApp->installEventFilter(this);
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (on) ++sleeps;
        });
    }
    ~IdleCounter() override { qApp->removeEventFilter(this); }
    IdleCounter(const IdleCounter&) = delete;
    IdleCounter& operator=(const IdleCounter&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (on && event->type() == QEvent::Paint) {
            ++paints;
            painted.insert(watched->objectName().toStdString());
        }
        return false;
    }

    [[nodiscard]] int wakeUps() const { return std::max(0, sleeps - 1); }

    bool on = false;
    int paints = 0;
    int sleeps = 0;
    std::set<std::string> painted;
};

class IdleTest : public GuiTest {
protected:
    // Lets everything shown so far paint, then waits for `ms` with nobody touching the
    // program and counts; the program then ends as the fixture closes it.
    void thenStayIdle(int ms) {
        then([this, ms] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(windowWidget("MainWindow")));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            counter_.on = true;
            holdStill(true);
            QTimer::singleShot(ms, qApp, [this] {
                counter_.on = false;
                holdStill(false);
            });
        });
    }
    IdleCounter counter_;
};

// Wake-ups allowed over the idle stretch: the idle task's tick of at most one a
// second, two of which may fall into one second.
constexpr int kIdleMs = 1000;
constexpr int kAllowedWakeUps = 2;

TEST_F(IdleTest, StartStateNeitherRepaintsNorWakesUp) {
    thenStayIdle(kIdleMs);
    EXPECT_EQ(runRealProgram(), 0);
    EXPECT_EQ(counter_.paints, 0) << "painted: " << testing::PrintToString(counter_.painted);
    EXPECT_LE(counter_.wakeUps(), kAllowedWakeUps);
    RecordProperty("idle_wake_ups", counter_.wakeUps());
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
    // With a match open the program looks for another copy's changes once a second;
    // those ticks are counted with the rest.
    thenStayIdle(kIdleMs);
    EXPECT_EQ(runRealProgram(), 0);
    EXPECT_EQ(counter_.paints, 0) << "painted: " << testing::PrintToString(counter_.painted);
    EXPECT_LE(counter_.wakeUps(), kAllowedWakeUps);
    RecordProperty("idle_wake_ups", counter_.wakeUps());
}

}  // namespace
}  // namespace tv::test
