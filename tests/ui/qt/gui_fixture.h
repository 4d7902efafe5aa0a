// The GUI tests' fixture: the real program (or the bare model) on QtPlatform with real
// widgets, a temporary program directory, a loopback update server, message boxes and
// the browser answered through the adapter's seams, and the test's actions run one per
// wait for input, so that queued events run between them as for a person.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <QWidget>

#include "app/program.h"
#include "loopback_http_server.h"
#include "temp_dir.h"
#include "ui/layout_names.h"
#include "ui/qt/platform.h"

namespace tv::test {

// GBK of a UTF-8 literal (the test's texts are readable UTF-8).
Text g(const char* utf8);
std::string u(const Text& text);

// Records what the program hands to the desktop's browser.
class UrlRecorder final : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

struct ShownMessage {
    std::string text;
    int icon = -1;  // 0, 16 or 64, as the model names them
    std::string title;
    int buttons = 0;
};

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs startProgram over the Qt platform. `install` wires the logic in (the real
    // installProgramLogic or the test's own handlers). Returns the exit status.
    int run(const std::function<void(app::Program&)>& install);
    int runRealProgram() {
        return run([](app::Program& p) { app::installProgramLogic(p); });
    }
    // Every action queued with then() must have run by the program's end, unless the
    // test says the program ends before them.
    bool expectAllActionsRun_ = true;
    // What the update server publishes ("v1.000" unless a test says otherwise).
    void publishVersion(std::string text) { version_ = std::move(text); }

    // The next user action; each runs at one wait for input.
    void then(std::function<void()> action) { steps_.push_back(std::move(action)); }
    // While held, a wait for input with no action left really waits (nothing is
    // closed), as the program does when the user leaves it alone.
    void holdStill(bool held) { holdStill_ = held; }

    [[nodiscard]] ui::Ui& ui() const { return *ui_; }
    // How often the fixture had to close a window because the test's actions ran out
    // with the program still running (0 when the program ended by itself).
    [[nodiscard]] int fallbackCloses() const { return fallbackCloses_; }
    [[nodiscard]] ui::WindowModel& window(const char* id) const;
    [[nodiscard]] ui::ControlModel& control(const char* windowId, const char* utf8Name) const;
    [[nodiscard]] QWidget* windowWidget(const char* id) const;
    // The widget of a control, cast to what the adapter made of it.
    template <class W>
    [[nodiscard]] W* widget(const char* windowId, const char* utf8Name) const {
        auto* w = dynamic_cast<W*>(platform_->controlWidget(windowId, g(utf8Name)));
        EXPECT_NE(w, nullptr) << windowId << "/" << utf8Name;
        return w;
    }
    // The same by the layouts' names.
    [[nodiscard]] ui::ControlModel& control(const char* windowId, const ui::LayoutName& name) const {
        return control(windowId, name.utf8.data());
    }
    template <class W>
    [[nodiscard]] W* widget(const char* windowId, const ui::LayoutName& name) const {
        return widget<W>(windowId, name.utf8.data());
    }

    // Writes the match file of the catalogue template's match "2007年8月" holding one
    // player: 10001, round 1 won, "冠军".
    void writeSampleMatch() const;

    // Keys as a person presses them: one press and release per character, with the
    // character's text (any character, not only Latin-1).
    static void typeKeys(QWidget* target, const QString& text);
    static void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static void click(QWidget* target);

    std::unique_ptr<ui::qt::QtPlatform> platform_;
    LoopbackHttpServer server_;
    TempDir dir_;
    UrlRecorder urls_;
    std::vector<ShownMessage> messages_;

private:
    bool idle();
    std::deque<std::function<void()>> steps_;
    ui::Ui* ui_ = nullptr;
    int fallbackCloses_ = 0;
    bool holdStill_ = false;
    std::string version_ = "v1.000";
};

}  // namespace tv::test
