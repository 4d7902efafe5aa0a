// The player list of a 3,000-player match rebuilt in the real Qt widget, on the
// offscreen platform: as the user does it (a click on the match, which reads the file
// and rebuilds the list) and for the widget alone (the same 21,000 cell writes straight
// into the model), each timed from the action to the repainted list, with the number
// of repaints it took. Prints medians; the goal is under 100 ms with one repaint. Then
// the same window left alone: the adapter mirrors the model before every wait for
// input, so a pass over an unchanged 3,000-row model must be cheap and repaint nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "app/program.h"
#include "folder/program_folder.h"
#include "store/file_system.h"
#include "store/record_store.h"
#include "store/templates.h"
#include "ui/layout_names.h"
#include "ui/qt/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPlayers = 3000;
constexpr int kRounds = 15;
constexpr int kIdlePasses = 2000;

class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "2007年8月.edb" with kPlayers players, the match the template catalogue lists first.
void writeMatch(const std::filesystem::path& dir) {
    using namespace tv;
    const Text path(dir.string() + "/" + gbkFromUtf8("2007年8月.edb")->bytes());
    if (!folder::createFromTemplate(store::realFileSystem(), dir.string() + "/2007年8月.edb", store::matchTemplate()))
        std::abort();
    store::RecordStore records;
    if (!records.openDatabase(path, "项目0"_gbk)) std::abort();
    for (int i = 0; i < kPlayers; ++i) {
        const bool won = i % 2 == 0;
        store::Values values{store::Value{std::int32_t{100000 + i}},
                             store::Value{won},
                             store::Value{won && i % 4 == 0},
                             store::Value{false},
                             store::Value{false},
                             store::Value{false},
                             store::Value{i % 3 == 0 ? "冠军"_gbk : "参赛"_gbk}};
        if (!records.addRecord(values)) std::abort();
    }
}

void mouseClick(QWidget* widget, QPoint at) {
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tv;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    char pattern[] = "/tmp/tallvane-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    writeMatch(dir);

    ui::qt::QtPlatform platform;
    app::Program program(platform, dir.string(), "127.0.0.1:9"_gbk);
    app::installProgramLogic(program);
    program.stages().versionGate = nullptr;  // no update server here: shown at once

    PaintCounter counter;
    std::vector<double> clickMs, widgetMs;
    std::vector<int> clickPaints, widgetPaints;
    double idleMs = 0;
    int idlePaints = 0;
    int step = 0;
    Clock::time_point started;
    int paintsBefore = 0;
    QWidget* list = nullptr;
    QWidget* menu = nullptr;

    // Waits for the repaint that follows a rebuild; the time and the paint count.
    auto finish = [&](std::vector<double>& times, std::vector<int>& paints) {
        for (int i = 0; i < 1000 && counter.paints == paintsBefore; ++i) QCoreApplication::processEvents();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        QCoreApplication::processEvents();  // anything further would be a second repaint
        paints.push_back(counter.paints - paintsBefore);
    };
    auto rowsShown = [&] {
        return static_cast<int>(program.ui().mainWindow()->control(tv::ui::names::kPlayerList).rows().size());
    };

    platform.setIdleHook([&]() -> bool {
        if (list == nullptr) {
            list = platform.controlWidget(tv::ui::names::kMainWindow, tv::ui::names::kPlayerList)
                       ->findChild<QWidget*>("qt_scrollarea_viewport");
            menu = platform.controlWidget(tv::ui::names::kMainWindow, tv::ui::names::kMatchMenu);
            list->installEventFilter(&counter);
        }
        const int round = step / 2;
        if (round < kRounds) {
            if (step % 2 == 0) {
                paintsBefore = counter.paints;
                started = Clock::now();
                mouseClick(menu, QPoint(menu->width() / 2, 23 + 4 + 10));  // item 0 of the open folder
            } else {
                if (rowsShown() != kPlayers) std::abort();
                finish(clickMs, clickPaints);
            }
        } else if (round < 2 * kRounds) {
            if (step % 2 == 0) {
                paintsBefore = counter.paints;
                started = Clock::now();
                ui::ControlModel& rows = program.ui().mainWindow()->control(tv::ui::names::kPlayerList);
                rows.clearRows();
                for (int i = 0; i < kPlayers; ++i) {
                    const int r = rows.insertRow(-1, decimalText(200000 + i));
                    for (int c = 1; c <= 5; ++c) rows.setCell(r, c, c == 1 ? "√"_gbk : Text());
                    rows.setCell(r, 6, "参赛"_gbk);
                }
            } else {
                finish(widgetMs, widgetPaints);
            }
        } else if (step < 4 * kRounds + kIdlePasses) {
            // Each return to the wait is one mirror pass of the whole window.
            if (step == 4 * kRounds) {
                QCoreApplication::processEvents();
                qApp->installEventFilter(&counter);  // every widget's paints from here on
                paintsBefore = counter.paints;
                started = Clock::now();
            }
        } else {
            idleMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            QCoreApplication::processEvents();
            idlePaints = counter.paints - paintsBefore;
            platform.windowWidget(tv::ui::names::kMainWindow)->close();
            return true;
        }
        ++step;
        return true;
    });
    const int status = program.startProgram();
    std::filesystem::remove_all(dir);

    std::printf("player list of %d players, %d rebuilds each, offscreen Qt %s\n", kPlayers, kRounds, qVersion());
    std::printf("  click on the match (file read + list rebuild + repaint): median %.2f ms, repaints %d..%d\n",
                median(clickMs), *std::min_element(clickPaints.begin(), clickPaints.end()),
                *std::max_element(clickPaints.begin(), clickPaints.end()));
    std::printf("  widget alone (21,000 cell writes + repaint):            median %.2f ms, repaints %d..%d\n",
                median(widgetMs), *std::min_element(widgetPaints.begin(), widgetPaints.end()),
                *std::max_element(widgetPaints.begin(), widgetPaints.end()));
    std::printf("  goal: under 100 ms -> %s\n", median(clickMs) < 100 ? "met" : "NOT met");
    std::printf("  left alone: %d mirror passes over the unchanged window, %.2f us each, repaints %d (goal 0) -> %s\n",
                kIdlePasses, 1000.0 * idleMs / kIdlePasses, idlePaints, idlePaints == 0 ? "met" : "NOT met");
    return status;
}
