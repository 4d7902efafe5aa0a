// Builds a model window's widgets from its controls and keeps them in step with the
// model: every state change of the program reaches a widget here.
#include "window_view.h"

#include <limits>

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>

namespace tv::ui::qt {

namespace {

QString iconPath(const std::string& name) {
    QString path = QString::fromStdString(name);
    if (!path.startsWith(u':')) path = QStringLiteral(":/tallvane/") + path;
    if (!path.contains(u'.')) path += QStringLiteral(".png");
    return path;
}

// Edit boxes, lists and drop-downs: the layout's colours, else black on white.
void applyColours(QWidget* widget, const ControlLayout& layout) {
    QPalette p = widget->palette();
    const Rgb text = layout.textColour.value_or(Rgb{0, 0, 0});
    const Rgb base = layout.backgroundColour.value_or(Rgb{255, 255, 255});
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Text, qColour(text));
        p.setColor(group, QPalette::Base, qColour(base));
    }
    widget->setPalette(p);
}

}  // namespace

QSize WindowView::clientSize(int outerWidth, int outerHeight) {
    constexpr int kBorder = 3;
    constexpr int kCaption = 22;
    return {std::max(1, outerWidth - 2 * kBorder), std::max(1, outerHeight - 2 * kBorder - kCaption)};
}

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
        auto link = std::make_unique<ControlLink>();
        link->platform = &platform;
        link->view = this;
        link->model = control.get();
        const Text& parentName = control->layout().parent;
        const auto container = containers.find(parentName);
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
        if (next == nullptr) continue;
        if (previous != nullptr) QWidget::setTabOrder(previous, next);
        previous = next;
    }
    mirror();
}

WindowView::~WindowView() {
    // Children go first, while the links they hold still exist; none acts on the model.
    detached_ = true;
    for (auto& link : links_) link->model = nullptr;
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
}

QWidget* WindowView::build(ControlLink& link, QWidget* parent) {
    ControlModel& control = *link.model;
    const ControlLayout& layout = control.layout();
    QWidget* widget = nullptr;
    switch (layout.kind) {
        case ControlKind::Label: {
            auto* label = new QLabel(parent);
            label->setAlignment(qAlignment(layout.alignment) | Qt::AlignVCenter);
            widget = label;
            break;
        }
        case ControlKind::TransparentLabel: widget = new TransparentLabel(layout, parent); break;
        case ControlKind::GroupBox: {
            auto* box = new QGroupBox(parent);
            box->setAlignment(qAlignment(layout.alignment));
            widget = box;
            break;
        }
        case ControlKind::PictureBox: widget = new PictureBox(layout, parent); break;
        case ControlKind::EditBox:
            if (layout.multiLine) {
                auto* edit = new MultiLineEdit(link, parent);
                edit->setTabChangesFocus(true);
                edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
                edit->setVerticalScrollBarPolicy(layout.verticalScrollBar ? Qt::ScrollBarAlwaysOn
                                                                          : Qt::ScrollBarAsNeeded);
                widget = edit;
            } else {
                auto* edit = new EditBox(link, parent);
                edit->setAlignment(qAlignment(layout.alignment) | Qt::AlignVCenter);
                edit->setMaxLength(std::numeric_limits<int>::max());  // no length limit
                widget = edit;
            }
            applyColours(widget, layout);
            break;
        case ControlKind::Button: {
            auto* button = new QPushButton(parent);
            button->setAutoDefault(false);
            button->setDefault(false);
            QObject::connect(button, &QPushButton::clicked, button, [&link] {
                link.platform->userAction(link, [](Ui& ui, ControlModel& c) { ui.click(c); });
            });
            widget = button;
            break;
        }
        case ControlKind::RadioButton: widget = new RadioButton(link, parent); break;
        case ControlKind::DropDownList: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(false);
            for (const Text& entry : control.entries()) combo->addItem(toQString(entry));
            applyColours(combo, layout);
            // activated: every pick by the user, also of the entry already shown.
            QObject::connect(combo, &QComboBox::activated, combo, [&link](int index) {
                link.platform->userAction(link, [index](Ui& ui, ControlModel& c) { ui.pickEntry(c, index); });
            });
            widget = combo;
            break;
        }
        case ControlKind::ListView:
            widget = new ListView(link, parent);
            applyColours(widget, layout);
            break;
        case ControlKind::RollUpMenu: widget = new RollUpMenu(link, parent); break;
    }
    link.widget = widget;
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

QWidget* WindowView::widgetNamed(const Text& name) const {
    for (const auto& link : links_) {
        if (link->widget != nullptr && link->model != nullptr && link->model->name() == name) return link->widget;
    }
    return nullptr;
}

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
    switch (what) {
        case Change::Rows: static_cast<ListView*>(link.widget)->rows().markRows(); return;
        case Change::Cell: static_cast<ListView*>(link.widget)->rows().markCell(row); return;
        case Change::CurrentRow: return;  // shown with the rows at the next mirror
        case Change::Folders:
        case Change::OpenFolder: static_cast<RollUpMenu*>(link.widget)->modelChanged(true); return;
        case Change::SelectedItem: static_cast<RollUpMenu*>(link.widget)->modelChanged(false); return;
        default: mirror(link); return;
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
    if (widget->isEnabled() == control->disabled()) widget->setEnabled(!control->disabled());
    if (widget->isHidden() == control->visible()) widget->setVisible(control->visible());
    switch (control->kind()) {
        case ControlKind::Label: {
            auto* label = static_cast<QLabel*>(widget);
            const QString text = toQString(control->text());
            if (label->text() != text) label->setText(text);
            break;
        }
        case ControlKind::TransparentLabel:
            static_cast<TransparentLabel*>(widget)->setText(toQString(control->text()));
            break;
        case ControlKind::GroupBox: {
            auto* box = static_cast<QGroupBox*>(widget);
            const QString text = toQString(control->text());
            if (box->title() != text) box->setTitle(text);
            break;
        }
        case ControlKind::PictureBox: break;
        case ControlKind::EditBox:
            if (control->layout().multiLine) {
                auto* edit = static_cast<MultiLineEdit*>(widget);
                const QString want = MultiLineEdit::shownText(control->text());
                const QString have = edit->toPlainText();
                if (want == have) break;
                if (!have.isEmpty() && want.startsWith(have)) {
                    QTextCursor end(edit->document());
                    end.movePosition(QTextCursor::End);
                    end.insertText(want.mid(have.size()));
                } else {
                    edit->setPlainText(want);
                }
            } else {
                auto* edit = static_cast<EditBox*>(widget);
                const QString want = toQString(control->text());
                if (edit->text() != want) edit->setText(want);
            }
            break;
        case ControlKind::Button:
        case ControlKind::RadioButton: {
            auto* button = static_cast<QAbstractButton*>(widget);
            const QString text = toQString(control->text());
            if (button->text() != text) button->setText(text);
            if (control->kind() == ControlKind::RadioButton && button->isChecked() != control->checked()) {
                button->setChecked(control->checked());
            }
            break;
        }
        case ControlKind::DropDownList: {
            auto* combo = static_cast<QComboBox*>(widget);
            const auto& entries = control->entries();
            if (combo->count() != static_cast<int>(entries.size())) {
                combo->clear();
                for (const Text& entry : entries) combo->addItem(toQString(entry));
            }
            if (combo->currentIndex() != control->currentItem()) combo->setCurrentIndex(control->currentItem());
            break;
        }
        case ControlKind::ListView: static_cast<ListView*>(widget)->mirror(); break;
        case ControlKind::RollUpMenu: widget->update(); break;
    }
}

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
    if (detached_) {
        event->accept();
        return;
    }
    // The close box is a user action like any other: the model decides and closes.
    event->ignore();
    platform_.userWindowAction(*this, [](Ui& ui, WindowModel& window) { ui.closeBox(window); });
}

}  // namespace tv::ui::qt
