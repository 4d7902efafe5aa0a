// The widgets that stand for the model's control kinds where a stock Qt widget does not
// behave as the model needs; each only forwards the user's actions and mirrors state.
#pragma once

#include <QAbstractTableModel>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QWidget>

#include "ui/qt/platform.h"

namespace tv::ui::qt {

// A layout's colour and horizontal alignment as Qt has them.
QColor qColour(const Rgb& rgb);
Qt::Alignment qAlignment(Alignment alignment);

// What the window view asks of every control's widget: to show the model's state.
// Each kind keeps track of what it shows and touches only what differs, so that
// mirroring an unchanged model schedules no repaint (the idle program sleeps).
class ControlView {
public:
    ControlView() = default;
    virtual ~ControlView() = default;
    ControlView(const ControlView&) = delete;
    ControlView& operator=(const ControlView&) = delete;

    // Brings the widget in step with its control's kind-specific state.
    virtual void mirror(const ControlModel& control) = 0;
    // A write of the program changed the control; unless the kind defers it to the
    // next mirror, it is shown at once.
    virtual void changed(const ControlModel& control, Change /*what*/, int /*row*/) { mirror(control); }
};

// What a widget knows of its control: the model object (null once the window closed)
// and where to send the user's actions.
struct ControlLink {
    QtPlatform* platform = nullptr;
    WindowView* view = nullptr;
    ControlModel* model = nullptr;
    QWidget* widget = nullptr;
    ControlView* face = nullptr;  // the same object as widget
};

// Builds the widget of a control's kind under `parent` and fills in link.widget and
// link.face; the one place that maps a kind to its widget.
QWidget* makeControlWidget(ControlLink& link, QWidget* parent);

class Label final : public QLabel, public ControlView {
public:
    Label(const ControlLayout& layout, QWidget* parent);
    void mirror(const ControlModel& control) override;
};

class GroupBox final : public QGroupBox, public ControlView {
public:
    GroupBox(const ControlLayout& layout, QWidget* parent);
    void mirror(const ControlModel& control) override;
};

class PushButton final : public QPushButton, public ControlView {
public:
    PushButton(ControlLink& link, QWidget* parent);
    void mirror(const ControlModel& control) override;
};

// A pick-only drop-down; every pick, also of the entry shown, is the user's.
class DropDownList final : public QComboBox, public ControlView {
public:
    DropDownList(ControlLink& link, QWidget* parent);
    void mirror(const ControlModel& control) override;
};

// Single-line edit box. A typed character at the end of the text goes to the model's
// typeCharacter (which applies the filter); every other edit (typing elsewhere, paste,
// delete, undo) is done by the widget and handed over whole through replaceText.
class EditBox final : public QLineEdit, public ControlView {
public:
    EditBox(ControlLink& link, QWidget* parent);
    void mirror(const ControlModel& control) override;
    // Digits the QQ box shows whole: those of the widest QQ number, 4294967295.
    static constexpr int kQqDigits = 10;
    // The width the text has inside the box.
    [[nodiscard]] int textRoom() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void typeText(const QString& typed);
    // Sets the font so that `digits` digits fit the box.
    void fitDigits(int digits);
    // The whole text as the tool tip while the box is too narrow for it.
    void updateToolTip();
    ControlLink& link_;
    int fitDigits_ = 0;  // digits the box must show whole; 0: any font
};

// Multi-line edit box; the model's texts use CR LF between lines.
class MultiLineEdit final : public QPlainTextEdit, public ControlView {
public:
    MultiLineEdit(ControlLink& link, QWidget* parent);
    void mirror(const ControlModel& control) override;
    // The widget's text in the model's form, and the model's text in the widget's form.
    [[nodiscard]] static Text modelText(const QString& shown);
    [[nodiscard]] static QString shownText(const Text& model);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    ControlLink& link_;
};

// A radio button whose checked state only the model sets: a click is reported and the
// model decides what is checked.
class RadioButton final : public QRadioButton, public ControlView {
public:
    RadioButton(ControlLink& link, QWidget* parent);
    void mirror(const ControlModel& control) override;

protected:
    void nextCheckState() override {}
};

class PictureBox final : public QWidget, public ControlView {
public:
    PictureBox(const ControlLayout& layout, QWidget* parent);
    void mirror(const ControlModel& /*control*/) override {}  // the picture never changes

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    bool stretch_;
};

// Text drawn straight onto its parent, optionally raised: a white copy one pixel right
// and down, then the text in its colour.
class TransparentLabel final : public QWidget, public ControlView {
public:
    TransparentLabel(const ControlLayout& layout, QWidget* parent);
    void mirror(const ControlModel& control) override { setText(toQString(control.text())); }
    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor colour_;
    bool raised_;
};

// The list view's rows, read straight from the model. Changes are only marked and
// reach Qt in one go at flush(), so that a rebuild of thousands of rows costs one
// model reset and one repaint.
class RowsModel final : public QAbstractTableModel {
public:
    RowsModel(ControlLink& link, std::vector<ColumnLayout> columns, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void markRows() { rowsDirty_ = true; }
    void markCell(int row);
    // Tells Qt what changed since the last flush; true when anything did.
    bool flush();
    // The window closed: no rows any more.
    void detach();

private:
    ControlLink& link_;
    std::vector<ColumnLayout> columns_;
    int rows_ = 0;  // the count Qt was last told
    bool rowsDirty_ = false;
    int dirtyFirst_ = -1, dirtyLast_ = -1;
};

// The report view. Clicks and the navigation keys go to the model's clickRow; the
// selection shown is always the model's. A row the program makes current is scrolled
// into view; the model's rule that the write does not scroll is about the model's
// state, and a found player should be seen.
class ListView final : public QTableView, public ControlView {
public:
    ListView(ControlLink& link, QWidget* parent);
    [[nodiscard]] RowsModel& rows() { return *rows_; }
    void mirror(const ControlModel& control) override;
    // Rows and cells are marked and reach Qt at the next mirror, in one go.
    void changed(const ControlModel& control, Change what, int row) override;
    void keyboardSearch(const QString&) override {}
    // A cell's tool tip: its whole text when the column is too narrow for it, else empty.
    [[nodiscard]] QString cellToolTip(const QModelIndex& index) const;

protected:
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void clickAt(QMouseEvent* event);
    // Shows the model's rows and selection.
    void showModel();
    ControlLink& link_;
    RowsModel* rows_;
    bool scrollPending_ = false;
};

// The roll-up (outlook-bar) menu: folder headers stacked above and below the open
// folder, whose items fill the space between them. An item too wide for the menu is
// cut at its end with "…" and shows its whole text as a tool tip. The item of the open
// match (the match item last clicked) stays highlighted while no other match is
// clicked, also across a refill of the menu.
class RollUpMenu final : public QWidget, public ControlView {
public:
    RollUpMenu(ControlLink& link, QWidget* parent);
    void mirror(const ControlModel& control) override;
    void changed(const ControlModel& control, Change what, int row) override;

    // The folder whose items are matches.
    static constexpr int kMatchFolder = 0;

    static constexpr int kItemHeight = 20;
    static constexpr int kItemGap = 4;
    // Height of the strips above and below the items that hold the scroll arrows.
    static constexpr int kArrowStrip = 14;
    // Where things are, for painting and for tests. itemArea: between the folder
    // headers; itemView: the part of it the items show in (without the arrow strips);
    // an item's rectangle counts only inside itemView. The arrows' rectangles are
    // empty while every item fits.
    [[nodiscard]] QRect headerRect(int folder) const;
    [[nodiscard]] QRect itemRect(int item) const;
    [[nodiscard]] QRect itemArea() const;
    [[nodiscard]] QRect itemView() const;
    [[nodiscard]] QRect scrollUpRect() const;
    [[nodiscard]] QRect scrollDownRect() const;
    [[nodiscard]] int scrollOffset() const { return scroll_; }
    [[nodiscard]] int maxScroll() const;
    // The item of the open folder at a point, -1 for none.
    [[nodiscard]] int itemAt(QPoint pos) const;
    // The item's text as painted (cut to fit), and its tool tip (the whole text when
    // it was cut, else empty); for the open folder.
    [[nodiscard]] QString shownItemText(int item) const;
    [[nodiscard]] QString itemToolTip(int item) const;
    // The highlighted match item of the open folder, -1 for none.
    [[nodiscard]] int highlightedItem() const;

    // The item of the open folder at a point on the screen; -1 for none.
    [[nodiscard]] int itemAtGlobal(QPoint globalPos) const { return itemAt(mapFromGlobal(globalPos)); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    [[nodiscard]] int folderCount() const;
    [[nodiscard]] int openFolder() const;
    [[nodiscard]] int itemCount() const;
    [[nodiscard]] int headerAt(QPoint pos) const;
    // Whether the open folder's items need more room than there is.
    [[nodiscard]] bool overflows() const;
    void scrollBy(int pixels);
    // Scrolls the least that shows the item whole.
    void scrollIntoView(int item);
    void drawHeader(QPainter& painter, int folder, const QString& text) const;
    [[nodiscard]] QString itemText(int item) const;
    void clickItem(int item);

    ControlLink& link_;
    int headerHeight_;
    MenuColours colours_;
    int pressedHeader_ = -1, pressedItem_ = -1, hotItem_ = -1, keyItem_ = -1;
    int scroll_ = 0;
    // What the last paint was asked to show, beyond the folders themselves.
    int shownOpen_ = -1, shownSelected_ = -1;
    int openMatch_ = -1;  // item of kMatchFolder, -1 for none
};

}  // namespace tv::ui::qt
