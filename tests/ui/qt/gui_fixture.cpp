// The GUI tests' fixture and their main: one QApplication on the offscreen platform.
#include "gui_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "store/record_store.h"
#include "store/templates.h"

namespace tv::test {

// Runs the program under test on real widgets and plays the user. SetUp() builds the platform and
// answers message boxes and links through hooks, then run() starts the program with a canned
// update reply. Each time the platform waits for input it calls idle(), which runs the next queued
// action or, when none is left, closes the open window so that the program can end. The lookups by
// window id depend on ui_, which is set only during run(). Texts are converted to GBK for the
// model, and a literal with no GBK form throws.
Text g(const char* utf8) {
    auto text = gbkFromUtf8(utf8);
    if (!text) throw std::runtime_error(std::string("no GBK form: ") + utf8);
    return *text;
}

std::string u(const Text& text) { return utf8FromGbkLossy(text); }

void GuiTest::SetUp() {
    platform_ = std::make_unique<ui::qt::QtPlatform>();
    // Called for each message box: its content is recorded for the test, then OK is clicked so the
    // program can go on.
    platform_->setMessageHook([this](QMessageBox& box) {
        ShownMessage shown;
        shown.text = box.text().toStdString();
        shown.title = box.windowTitle().toStdString();
        // Any other icon, such as a warning, becomes -1 and so matches none of the model's values.
        shown.icon = box.icon() == QMessageBox::Critical      ? 16
                     : box.icon() == QMessageBox::Information ? 64
                     : box.icon() == QMessageBox::NoIcon      ? 0
                                                              : -1;
        shown.buttons = static_cast<int>(box.buttons().size());
        messages_.push_back(shown);
        QAbstractButton* ok = box.button(QMessageBox::Ok);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text().toStdString(), "确定");
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    platform_->setIdleHook([this] { return idle(); });
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &urls_, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls_, "open");
    // The clipboard is shared by all tests in the process, so what an earlier one left is dropped.
    QGuiApplication::clipboard()->clear();
}

void GuiTest::TearDown() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // The hooks capture this. Dropping the platform here ends them while the members they use
    // still exist; by declaration order it would otherwise outlive messages_ and steps_.
    platform_.reset();
}

int GuiTest::run(const std::function<void(app::Program&)>& install) {
    // The reply is fixed here, so publishVersion() has to be called before run().
    server_.reply(LoopbackHttpServer::ok(version_));
    app::Program program(*platform_, dir_.path().string(), Text(server_.hostPort()));
    // Points into the local program, hence the reset to null once startProgram() returns.
    ui_ = &program.ui();
    install(program);
    const int status = program.startProgram();
    ui_ = nullptr;
    if (expectAllActionsRun_) {
        EXPECT_TRUE(steps_.empty()) << steps_.size() << " actions never ran";
    }
    steps_.clear();
    return status;
}

bool GuiTest::idle() {
    // A failed ASSERT leaves only its own step. Dropping the rest keeps later steps from acting on
    // a state that was never reached, and the closing below then ends the program.
    if (HasFatalFailure()) steps_.clear();
    if (!steps_.empty()) {
        // Taken off the queue before it runs, because a step that opens a window can lead to
        // another wait, and so back here, before it returns.
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step();
        return true;
    }
    // Out of actions with the program still running: close what is open, innermost
    // first, as a person would with the close box.
    if (ui_ == nullptr || holdStill_) return false;
    // One window per call: a dialog over the main window takes two waits and counts two closes.
    ui::WindowModel* open = ui_->inputWindow();
    if (open == nullptr) return false;
    QWidget* shown = platform_->windowWidget(open->id());
    if (shown == nullptr) return false;
    ++fallbackCloses_;
    shown->close();
    return true;
}

ui::WindowModel& GuiTest::window(const char* id) const {
    ui::WindowModel* found = ui_->window(id);
    if (found == nullptr) throw std::runtime_error(std::string("window not open: ") + id);
    return *found;
}

ui::ControlModel& GuiTest::control(const char* windowId, const char* utf8Name) const {
    return window(windowId).control(g(utf8Name));
}

QWidget* GuiTest::windowWidget(const char* id) const { return platform_->windowWidget(id); }

void GuiTest::typeKeys(QWidget* target, const QString& text) {
    // Goes by code point, so a character outside the BMP arrives as one key press and not as two
    // surrogate halves.
    for (const char32_t cp : text.toUcs4()) {
        const QString one = QString::fromUcs4(&cp, 1);
        // Qt's key codes for letters are the capitals: 'a' (0x61) gives 0x41, Key_A. Beyond ASCII
        // the key is 0 and the text alone carries the character.
        const int key = cp < 0x80 ? static_cast<int>(QChar::toUpper(cp)) : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, one);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, one);
        QApplication::sendEvent(target, &release);
    }
}

void GuiTest::pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void GuiTest::click(QWidget* target) { QTest::mouseClick(target, Qt::LeftButton); }

void GuiTest::writeSampleMatch() const {
    const std::string path = (dir_.path() / std::filesystem::path(u8"2007年8月.edb")).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the store opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(store::matchTemplate().data()),
               static_cast<std::streamsize>(store::matchTemplate().size()));
    store::RecordStore store;
    ASSERT_TRUE(store.openDatabase(*gbkFromUtf8(path), Text()));
    // Values go by column: number, round 1, rounds 2 to 5 unset, note.
    ASSERT_TRUE(store.addRecord({store::Value(std::int32_t{10001}), store::Value(true), std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, store::Value(g("冠军"))}));
}

}  // namespace tv::test

int main(int argc, char** argv) {
    // No X server needed; a run with a display can still ask for it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Built after setenv, since the platform is chosen on construction, and before the tests,
    // whose widgets and clipboard need it.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
