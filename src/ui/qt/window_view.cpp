// Builds a model window's widgets from its controls and keeps them in step with the
// model: every state change of the program reaches a widget here.
#include "window_view.h"

#include <QCloseEvent>
#include <QIcon>

namespace tv::ui::qt {

namespace {

// A name with no leading colon gets the resource prefix and a path without a dot gets the suffix,
// so "app" becomes ":/tallvane/app.png" while ":/x/app.ico" stays as it is.
QString iconPath(const std::string& name) {
    QString path = QString::fromStdString(name);
    if (!path.startsWith(u':')) path = QStringLiteral(":/tallvane/") + path;
    if (!path.contains(u'.')) path += QStringLiteral(".png");
    return path;
}

}  // namespace

// An outer size of 400 by 300 gives 394 by 272. The floor of 1 keeps a layout smaller than its own
// frame from yielding a zero or negative size.
QSize WindowView::clientSize(int outerWidth, int outerHeight) {
    constexpr int kBorder = 3;
    constexpr int kCaption = 22;
    return {std::max(1, outerWidth - 2 * kBorder), std::max(1, outerHeight - 2 * kBorder - kCaption)};
}

// parentView only selects the dialog flag; it does not become the Qt parent and so does not own
// this window.
WindowView::WindowView(QtPlatform& platform, WindowModel& model, WindowView* parentView)
    : QWidget(nullptr), platform_(platform), model_(&model) {
    const WindowLayout& layout = model.layout();
    Qt::WindowFlags flags = (parentView != nullptr ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                            Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (layout.minimiseBox) flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setObjectName(QString::fromStdString(layout.id));
    setWindowTitle(toQString(layout.title));
    setFixedSize(clientSize(layout.outerWidth, layout.outerHeight));
    if (!layout.icon.empty()) setWindowIcon(QIcon(iconPath(layout.icon)));
    if (model.parent() != nullptr) setWindowModality(Qt::ApplicationModal);

    std::map<Text, QWidget*> containers;
    for (auto& control : model.controls()) {
        // Each link has its own heap block because its widget and byModel_ keep its address while
        // links_ grows.
        auto link = std::make_unique<ControlLink>();
        link->platform = &platform;
        link->view = this;
        link->model = control.get();
        const Text& parentName = control->layout().parent;
        const auto container = containers.find(parentName);
        // A container is found only if it comes before its children in the model's order; an empty
        // or unknown parent name puts the widget directly on the window.
        QWidget* parent = parentName.empty() || container == containers.end() ? this : container->second;
        QWidget* widget = build(*link, parent);
        if (control->kind() == ControlKind::GroupBox || control->kind() == ControlKind::PictureBox) {
            containers[control->name()] = widget;
        }
        byModel_[control.get()] = link.get();
        links_.push_back(std::move(link));
    }
    QWidget* previous = nullptr;
    for (const Text& name : layout.tabOrder) {
        QWidget* next = widgetNamed(name);
        // A name without a widget is skipped and the chain goes on from the last one found: for A,
        // missing, C the order set is A to C.
        if (next == nullptr) continue;
        if (previous != nullptr) QWidget::setTabOrder(previous, next);
        previous = next;
    }
    // build() sets neither the enabled nor the visible state, so this first pass supplies them
    // once every widget exists.
    mirror();
}

WindowView::~WindowView() {
    // Children go first, while the links they hold still exist; none acts on the model.
    detached_ = true;
    for (auto& link : links_) link->model = nullptr;
    // Only direct children are deleted here, since each deletes its own descendants; a nested
    // widget in the list would be deleted twice.
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
}

QWidget* WindowView::build(ControlLink& link, QWidget* parent) {
    ControlModel& control = *link.model;
    const ControlLayout& layout = control.layout();
    QWidget* widget = makeControlWidget(link, parent);
    widget->setObjectName(toQString(layout.name));
    widget->setGeometry(layout.left, layout.top, layout.width, layout.height);
    if (layout.font) widget->setFont(fontFor(*layout.font));
    // A control that takes input but is no tab stop is still focused by a click.
    widget->setFocusPolicy(control.tabStop()                  ? Qt::StrongFocus
                           : takesFocusByDefault(layout.kind) ? Qt::ClickFocus
                                                              : Qt::NoFocus);
    return widget;
}

QWidget* WindowView::widgetOf(const ControlModel& control) const {
    const auto it = byModel_.find(&control);
    return it == byModel_.end() ? nullptr : it->second->widget;
}

// Links without a model are passed over, so after detach() no name is found, whereas widgetOf()
// still answers.
QWidget* WindowView::widgetNamed(const Text& name) const {
    for (const auto& link : links_) {
        if (link->widget != nullptr && link->model != nullptr && link->model->name() == name) return link->widget;
    }
    return nullptr;
}

// Climbs from the widget towards the window, so an inner part such as a list's viewport leads to
// the nearest enclosing control.
ControlModel* WindowView::controlOf(const QWidget* widget) const {
    for (; widget != nullptr && widget != this; widget = widget->parentWidget()) {
        for (const auto& link : links_) {
            if (link->widget == widget) return link->model;
        }
    }
    return nullptr;
}

void WindowView::changed(ControlModel& control, Change what, int row) {
    const auto it = byModel_.find(&control);
    if (it == byModel_.end() || detached_) return;
    ControlLink& link = *it->second;
    QtPlatform::MirrorGuard guard(platform_);
    // These two states belong to every kind and are written by mirror(link), not by the face, so
    // they take that way; its own guard then nests in this one.
    if (what == Change::Disabled || what == Change::Visible) {
        mirror(link);
    } else {
        link.face->changed(control, what, row);
    }
}

void WindowView::mirror() {
    if (detached_) return;
    for (auto& link : links_) mirror(*link);
}

void WindowView::mirror(ControlLink& link) {
    const ControlModel* control = link.model;
    QWidget* widget = link.widget;
    if (control == nullptr || widget == nullptr) return;
    QtPlatform::MirrorGuard guard(platform_);
    // Equality here means that widget and model disagree, as one side is the negative of the
    // other. isHidden() is used below because isVisible() is false for every child while the
    // window itself is hidden.
    if (widget->isEnabled() == control->disabled()) widget->setEnabled(!control->disabled());
    if (widget->isHidden() == control->visible()) widget->setVisible(control->visible());
    link.face->mirror(*control);
}

// The view and its widgets live on without a model. A list must be told separately because its
// rows are read straight from the model.
void WindowView::detach() {
    detached_ = true;
    for (auto& link : links_) {
        link->model = nullptr;
        if (auto* list = dynamic_cast<ListView*>(link->widget)) list->rows().detach();
    }
    model_ = nullptr;
    hide();
}

void WindowView::closeEvent(QCloseEvent* event) {
    // With no model left to ask, the close goes through; before that, an ignored event leaves the
    // window open until detach() hides it.
    if (detached_) {
        event->accept();
        return;
    }
    // The close box is a user action like any other: the model decides and closes.
    event->ignore();
    platform_.userWindowAction(*this, [](Ui& ui, WindowModel& window) { ui.closeBox(window); });
}

}  // namespace tv::ui::qt
