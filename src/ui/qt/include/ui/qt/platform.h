// The Qt 6 Widgets front of the control model: real windows and widgets that mirror the
// model's state and hand every user action to the model's entry points.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFont>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "base/text.h"
#include "ui/control_model.h"
#include "ui/layout.h"

class QImage;
class QMessageBox;
class QObject;
class QTimer;
class QTranslator;
class QEvent;
class QWidget;
class QPoint;

namespace tv::ui::qt {

// --- The GBK/Unicode edge -------------------------------------------------------------

// A program text for Qt; a byte sequence that is not GBK shows as U+FFFD.
QString toQString(const Text& text);
// The picture as the clipboard gets it: title, then table rows or bars, on white.
QImage renderPicture(const Picture& picture);
// A user's text for the program. Every character GBK cannot hold (and a NUL) is
// replaced by "?", so the rest of the text stays as typed; `replaced` counts them.
Text fromQString(const QString& text, int* replaced = nullptr);
// One typed character (one code point) as GBK; nullopt when GBK cannot hold it.
std::optional<Text> characterFromQString(const QString& character);

// --- Fonts ----------------------------------------------------------------------------

// The font a layout names; when its family ("宋体") is not installed, an installed
// font with Chinese glyphs takes its place. Sizes are in pixels, as the layouts give.
QFont fontFor(const FontChoice& wanted);
// The program's default user-interface font: 宋体 12 px or its stand-in.
QFont defaultUiFont();

// --- Qt's own texts -------------------------------------------------------------------

// The locale of Qt's own texts (the buttons of standard dialogs): the system's when it
// is a Chinese one, else Simplified Chinese, since every text of the program is Chinese.
QLocale dialogLocale();
// Folders that may hold Qt's translations, first found first used: "translations"
// beside the program (the portable folder ships them), then Qt's own.
QStringList translationFolders();

// --- The platform ---------------------------------------------------------------------

class WindowView;
struct ControlLink;

// The Platform of the model on Qt. Needs a QApplication, whose style, font and Qt's own
// translations it sets. One window on screen per open WindowModel, built when the model
// shows it and destroyed after it closed.
class QtPlatform final : public Platform {
public:
    QtPlatform();
    ~QtPlatform() override;
    QtPlatform(const QtPlatform&) = delete;
    QtPlatform& operator=(const QtPlatform&) = delete;

    void windowShown(WindowModel& window) override;
    void windowClosed(WindowModel& window) override;
    void controlChanged(ControlModel& control, Change what, int row, int column) override;
    void focusChanged(WindowModel& window, ControlModel* control) override;
    void showMessage(const Text& text, MessageIcon icon, const Text& title) override;
    bool setClipboardText(const Text& text) override;
    bool setClipboardPicture(const Picture& picture) override;
    void openUrl(const Text& url) override;
    void waitForInput() override;
    // A timer of that interval, on the program's one thread, calls Ui::idleTick.
    void setIdleTicks(std::chrono::milliseconds interval) override;
    std::optional<std::string> clipboardText() override;
    bool askQuestion(const Text& text, const Text& title) override;
    std::optional<std::string> chooseSaveFile(const Text& title, const std::string& suggestedName) override;

    // The top-level widget of an open window (nullptr when it is not on screen), and
    // the widget of one of its controls.
    [[nodiscard]] QWidget* windowWidget(std::string_view windowId) const;
    [[nodiscard]] QWidget* controlWidget(std::string_view windowId, const Text& name) const;

    // --- Seams for tests (reset them in each test's set-up) ---
    // Called with every message box once it is open and waiting; it must dismiss it
    // (with its OK button). Without a hook the user answers it.
    using MessageHook = std::function<void(QMessageBox& box)>;
    void setMessageHook(MessageHook hook) { messageHook_ = std::move(hook); }
    // Called at the start of every wait for input; returning true means it did
    // something, and the wait returns at once so that the model runs what got queued.
    using IdleHook = std::function<bool()>;
    void setIdleHook(IdleHook hook) { idleHook_ = std::move(hook); }
    // Called in place of showing a control's context menu with the commands' texts;
    // returns the index chosen, or -1 for none.
    using MenuHook = std::function<int(const std::vector<QString>& commands)>;
    void setMenuHook(MenuHook hook) { menuHook_ = std::move(hook); }
    // Called in place of the yes/no question (returns the answer).
    using QuestionHook = std::function<bool(const QString& text)>;
    void setQuestionHook(QuestionHook hook) { questionHook_ = std::move(hook); }

    // --- For the window views ---
    // Runs one user action against the model: nothing while the adapter itself writes
    // to a widget or when the control's window is gone; afterwards every open window
    // mirrors the model again.
    void userAction(ControlLink& link, const std::function<void(Ui&, ControlModel&)>& action);
    void userWindowAction(WindowView& view, const std::function<void(Ui&, WindowModel&)>& action);
    // True while the adapter writes to widgets; widget signals are then not user actions.
    [[nodiscard]] bool mirroring() const { return mirroring_ > 0; }
    struct MirrorGuard {
        explicit MirrorGuard(QtPlatform& p) : platform(p) { ++platform.mirroring_; }
        ~MirrorGuard() { --platform.mirroring_; }
        MirrorGuard(const MirrorGuard&) = delete;
        MirrorGuard& operator=(const MirrorGuard&) = delete;
        QtPlatform& platform;
    };

private:
    class KeyFilter;
    // A widget took the keyboard focus; the model follows when it is one of its controls.
    void widgetFocused(QWidget* widget);
    // A right click or the menu key over `widget`: shows the context menu of the
    // control it belongs to, if that has one, and runs the chosen command. Returns
    // whether the widget's control has a menu (the event is then taken).
    bool showContextMenu(QWidget* widget, const QPoint& globalPos);
    WindowView* viewOf(const WindowModel& window) const;
    WindowView* viewOf(std::string_view windowId) const;
    // Brings every open window in step with the model (pending list rebuilds included).
    void mirrorAll();
    void showBox(const Text& text, MessageIcon icon, const Text& title);

    std::map<const WindowModel*, std::unique_ptr<WindowView>> views_;
    // Closed windows, kept until no widget event is on the stack any more.
    std::vector<std::unique_ptr<WindowView>> closed_;
    std::unique_ptr<KeyFilter> keyFilter_;
    int actionDepth_ = 0;
    int mirroring_ = 0;
    MessageHook messageHook_;
    IdleHook idleHook_;
    MenuHook menuHook_;
    QuestionHook questionHook_;
    // Qt's texts in dialogLocale(), while one was found.
    std::unique_ptr<QTranslator> translator_;
    Ui* ui_ = nullptr;  // the Ui of the shown windows, for the idle timer
    std::unique_ptr<QTimer> idleTimer_;
};

}  // namespace tv::ui::qt
