// QtPlatform: the model's Platform on Qt Widgets. Windows, message boxes, the clipboard,
// the browser, the wait for input, and the keys that act on a whole window.
#include "ui/qt/platform.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWindow>

#include "ui/user_action.h"
#include "window_view.h"

namespace tv::ui::qt {

// Esc and Enter belong to the window, whichever of its widgets has the focus: Esc closes
// it, Enter does nothing (there is no default button). A drop-down's open list is a
// window of its own and keeps its keys.
class QtPlatform::KeyFilter final : public QObject {
public:
    explicit KeyFilter(QtPlatform& platform) : platform_(platform) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ContextMenu) {
            auto* widget = qobject_cast<QWidget*>(watched);
            return widget != nullptr &&
                   platform_.showContextMenu(widget, static_cast<QContextMenuEvent*>(event)->globalPos());
        }
        if (event->type() != QEvent::KeyPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr) return false;
        auto* view = dynamic_cast<WindowView*>(widget->window());
        if (view == nullptr || view->model() == nullptr) return false;
        const auto* press = static_cast<QKeyEvent*>(event);
        const int key = press->key();
        if ((key == Qt::Key_Z || key == Qt::Key_Y) && press->modifiers() == Qt::ControlModifier &&
            qobject_cast<QLineEdit*>(widget) == nullptr && qobject_cast<QPlainTextEdit*>(widget) == nullptr) {
            // An edit box keeps its own undo of the typing.
            const std::string keys = key == Qt::Key_Z ? "Ctrl+Z" : "Ctrl+Y";
            platform_.userWindowAction(*view, [keys](Ui& ui, WindowModel& w) { ui.pressShortcut(w, keys); });
            return true;
        }
        if (key == Qt::Key_Menu) {
            return platform_.showContextMenu(widget, widget->mapToGlobal(widget->rect().center()));
        }
        if (key == Qt::Key_Escape) {
            platform_.userWindowAction(*view, [](Ui& ui, WindowModel& w) { ui.pressKey(w, Key::Esc); });
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Inside a multi-line edit box Enter starts a new line.
            if (qobject_cast<QPlainTextEdit*>(widget) != nullptr) return false;
            platform_.userWindowAction(*view, [](Ui& ui, WindowModel& w) { ui.pressKey(w, Key::Enter); });
            return true;
        }
        return false;
    }

private:
    QtPlatform& platform_;
};

QtPlatform::QtPlatform() : keyFilter_(std::make_unique<KeyFilter>(*this)) {
    // The windows were laid out for the classic desktop look: sunken edit boxes, group
    // frames through their captions, 12-pixel 宋体.
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) QApplication::setStyle(classic);
    QApplication::setFont(defaultUiFont());
    auto translator = std::make_unique<QTranslator>();
    for (const QString& folder : translationFolders()) {
        if (translator->load(dialogLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator.get());
            translator_ = std::move(translator);
            break;
        }
    }
    qApp->installEventFilter(keyFilter_.get());
    // Tab and a bare click move the focus in Qt alone; the model must know where the
    // keys go (Enter acts on the focused control).
    QObject::connect(qApp, &QApplication::focusChanged, keyFilter_.get(),
                     [this](QWidget*, QWidget* now) { widgetFocused(now); });
}

QtPlatform::~QtPlatform() {
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
    qApp->removeEventFilter(keyFilter_.get());
    closed_.clear();
    views_.clear();
}

QLocale dialogLocale() {
    const QLocale system = QLocale::system();
    return system.language() == QLocale::Chinese ? system : QLocale(QLocale::Chinese, QLocale::China);
}

QStringList translationFolders() {
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

WindowView* QtPlatform::viewOf(const WindowModel& window) const {
    const auto it = views_.find(&window);
    return it == views_.end() ? nullptr : it->second.get();
}

WindowView* QtPlatform::viewOf(std::string_view windowId) const {
    for (const auto& [model, view] : views_) {
        if (model->id() == windowId) return view.get();
    }
    return nullptr;
}

QWidget* QtPlatform::windowWidget(std::string_view windowId) const { return viewOf(windowId); }

QWidget* QtPlatform::controlWidget(std::string_view windowId, const Text& name) const {
    WindowView* view = viewOf(windowId);
    return view == nullptr ? nullptr : view->widgetNamed(name);
}

void QtPlatform::widgetFocused(QWidget* widget) {
    if (widget == nullptr || mirroring_ > 0) return;
    auto* view = dynamic_cast<WindowView*>(widget->window());
    if (view == nullptr || view->model() == nullptr) return;
    WindowModel& window = *view->model();
    if (&window != window.ui().inputWindow()) return;
    if (ControlModel* control = view->controlOf(widget)) window.ui().setFocus(*control);
}

void QtPlatform::setIdleTicks(std::chrono::milliseconds interval) {
    if (interval.count() <= 0) {
        if (idleTimer_) idleTimer_->stop();
        return;
    }
    if (!idleTimer_) {
        idleTimer_ = std::make_unique<QTimer>();
        QObject::connect(idleTimer_.get(), &QTimer::timeout, [this] {
            if (ui_ == nullptr) return;
            ++actionDepth_;
            const bool ran = ui_->idleTick();
            --actionDepth_;
            if (ran) mirrorAll();
        });
    }
    idleTimer_->start(interval);
}

void QtPlatform::windowShown(WindowModel& window) {
    ui_ = &window.ui();
    // The model gives the first focus right after this; what Qt focuses on the way
    // is not the user's doing.
    MirrorGuard guard(*this);
    WindowView* parentView = window.parent() != nullptr ? viewOf(*window.parent()) : nullptr;
    auto owned = std::make_unique<WindowView>(*this, window, parentView);
    WindowView* view = owned.get();
    views_[&window] = std::move(owned);
    mirrorAll();

    // Centred on the screen, frame included.
    const WindowLayout& layout = window.layout();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        view->move(area.center() - QPoint(layout.outerWidth / 2, layout.outerHeight / 2));
    }
    if (parentView != nullptr) {
        view->winId();
        if (view->windowHandle() != nullptr && parentView->windowHandle() != nullptr) {
            view->windowHandle()->setTransientParent(parentView->windowHandle());
        }
    }
    view->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) view->raise();
    view->activateWindow();
    if (ControlModel* focus = window.focus()) {
        if (QWidget* widget = view->widgetOf(*focus)) widget->setFocus(Qt::OtherFocusReason);
    }
}

void QtPlatform::windowClosed(WindowModel& window) { retireView(views_, closed_, window); }

void QtPlatform::controlChanged(ControlModel& control, Change what, int row, int /*column*/) {
    if (WindowView* view = viewOf(control.window())) view->changed(control, what, row);
}

void QtPlatform::focusChanged(WindowModel& window, ControlModel* control) {
    WindowView* view = viewOf(window);
    if (view == nullptr) return;  // not on screen yet: the focus is applied when it is shown
    MirrorGuard guard(*this);
    QWidget* target = control != nullptr ? view->widgetOf(*control) : nullptr;
    if (target != nullptr) {
        target->setFocus(Qt::OtherFocusReason);
    } else {
        view->setFocus(Qt::OtherFocusReason);
    }
}

void QtPlatform::showMessage(const Text& text, MessageIcon icon, const Text& title) { showBox(text, icon, title); }

void QtPlatform::showBox(const Text& text, MessageIcon icon, const Text& title) {
    mirrorAll();  // the screen shows the state the message speaks of
    QMessageBox::Icon shown = QMessageBox::NoIcon;
    if (icon == MessageIcon::Error) shown = QMessageBox::Critical;
    if (icon == MessageIcon::Information) shown = QMessageBox::Information;
    QMessageBox box(shown, toQString(title), toQString(text), QMessageBox::Ok);
    // The program's own caption of the one button, whatever translations are installed.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.setWindowModality(Qt::ApplicationModal);
    // A timer of the box's own rather than QTimer::singleShot, whose functor Qt owns
    // out of the analyser's sight.
    QTimer answer;
    if (messageHook_) {
        answer.setSingleShot(true);
        QObject::connect(&answer, &QTimer::timeout, &box, [this, &box] { messageHook_(box); });
        answer.start(0);
    }
    box.exec();
}

bool QtPlatform::setClipboardText(const Text& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    clipboard->clear();
    clipboard->setText(toQString(text), QClipboard::Clipboard);
    return true;
}

void QtPlatform::openUrl(const Text& url) {
    // Only a well-formed web address reaches the desktop's handler, and never a shell.
    const QUrl target(toQString(url), QUrl::StrictMode);
    if (!target.isValid() || target.host().isEmpty() ||
        (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https"))) {
        return;
    }
    QDesktopServices::openUrl(target);
}

void QtPlatform::waitForInput() {
    mirrorAll();
    if (actionDepth_ == 0) closed_.clear();
    if (idleHook_ && idleHook_()) return;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

void QtPlatform::userAction(ControlLink& link, const std::function<void(Ui&, ControlModel&)>& action) {
    runUserAction(mirroring_, actionDepth_, link.model, action, [this] { mirrorAll(); });
}

void QtPlatform::userWindowAction(WindowView& view, const std::function<void(Ui&, WindowModel&)>& action) {
    runUserAction(mirroring_, actionDepth_, view.model(), action, [this] { mirrorAll(); });
}

void QtPlatform::mirrorAll() {
    for (auto& [model, view] : views_) view->mirror();
}

}  // namespace tv::ui::qt
