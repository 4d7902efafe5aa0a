// QtPlatform: the context menus of controls, and the question, clipboard read and save
// dialog the menus' commands use.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>

#include "ui/qt/platform.h"
#include "widgets.h"
#include "window_view.h"

namespace tv::ui::qt {

bool QtPlatform::showContextMenu(QWidget* widget, const QPoint& globalPos) {
    auto* view = dynamic_cast<WindowView*>(widget->window());
    if (view == nullptr || view->model() == nullptr || mirroring_ > 0) return false;
    // The event reaches the widget under the mouse, maybe a part of the control's widget
    // (a list view's viewport).
    ControlModel* control = nullptr;
    for (QWidget* w = widget; w != nullptr && w != view && control == nullptr; w = w->parentWidget()) {
        control = view->controlOf(w);
    }
    if (control == nullptr) return false;
    Ui& ui = control->window().ui();
    const std::vector<MenuCommand>& commands = ui.contextMenu(*control);
    if (commands.empty()) return false;
    if (&control->window() != ui.inputWindow()) return true;

    // A roll-up menu's commands act on the item under the pointer; elsewhere it has none.
    int item = -1;
    if (auto* rollUp = dynamic_cast<RollUpMenu*>(view->widgetOf(*control))) {
        item = rollUp->itemAtGlobal(globalPos);
        if (item < 0) return true;
    }
    std::vector<QString> texts;
    texts.reserve(commands.size());
    for (const MenuCommand& command : commands) {
        // A tab puts the command's keys at the menu's right edge.
        texts.push_back(
            toQString(command.text) +
            (command.shortcut.empty() ? QString() : QStringLiteral("\t") + QString::fromStdString(command.shortcut)));
    }
    int chosen = -1;
    if (menuHook_) {
        chosen = menuHook_(texts);
    } else {
        QMenu menu(view);
        for (std::size_t i = 0; i < texts.size(); ++i) menu.addAction(texts[i])->setData(static_cast<int>(i));
        if (const QAction* action = menu.exec(globalPos)) chosen = action->data().toInt();
    }
    if (chosen < 0) return true;
    // The menu may have let the window close meanwhile: look the control up again.
    if (view->model() == nullptr) return true;
    ++actionDepth_;
    ui.chooseMenuCommand(*control, chosen, item);
    --actionDepth_;
    mirrorAll();
    return true;
}

std::optional<std::string> QtPlatform::clipboardText() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard != nullptr ? clipboard->mimeData() : nullptr;
    if (data == nullptr || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

bool QtPlatform::askQuestion(const Text& text, const Text& title) {
    mirrorAll();
    if (questionHook_) return questionHook_(toQString(text));
    QMessageBox box(QMessageBox::Question, toQString(title), toQString(text), QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtPlatform::chooseSaveFile(const Text& title, const std::string& suggestedName) {
    mirrorAll();
    const QString suggested = QString::fromStdString(suggestedName);
    const QString path = QFileDialog::getSaveFileName(nullptr, toQString(title), suggested,
                                                      QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)"));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

}  // namespace tv::ui::qt
