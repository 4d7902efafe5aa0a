// The widgets that stand for the model's control kinds where a stock Qt widget does not
// behave as the model needs; each only forwards the user's actions and mirrors state.
#pragma once

#include <QAbstractTableModel>
#include <QComboBox>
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

// What a widget knows of its control: the model object (null once the window closed)
// and where to send the user's actions.
struct ControlLink {
    QtPlatform* platform = nullptr;
    WindowView* view = nullptr;
    ControlModel* model = nullptr;
    QWidget* widget = nullptr;
};

// Single-line edit box. A typed character at the end of the text goes to the model's
// typeCharacter (which applies the filter); every other edit (typing elsewhere, paste,
// delete, undo) is done by the widget and handed over whole through replaceText.
class EditBox final : public QLineEdit {
public:
    EditBox(ControlLink& link, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void typeText(const QString& typed);
    ControlLink& link_;
};

// Multi-line edit box; the model's texts use CR LF between lines.
class MultiLineEdit final : public QPlainTextEdit {
public:
    MultiLineEdit(ControlLink& link, QWidget* parent);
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
class RadioButton final : public QRadioButton {
public:
    RadioButton(ControlLink& link, QWidget* parent);

protected:
    void nextCheckState() override {}
};

class PictureBox final : public QWidget {
public:
    PictureBox(const ControlLayout& layout, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    bool stretch_;
};

// Text drawn straight onto its parent, optionally raised: a white copy one pixel right
// and down, then the text in its colour.
class TransparentLabel final : public QWidget {
public:
    TransparentLabel(const ControlLayout& layout, QWidget* parent);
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
// selection shown is always the model's.
class ListView final : public QTableView {
public:
    ListView(ControlLink& link, QWidget* parent);
    [[nodiscard]] RowsModel& rows() { return *rows_; }
    // Shows the model's rows and selection; does not scroll.
    void mirror();
    void keyboardSearch(const QString&) override {}

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void clickAt(QMouseEvent* event);
    ControlLink& link_;
    RowsModel* rows_;
};

// The roll-up (outlook-bar) menu: folder headers stacked above and below the open
// folder, whose items fill the space between them.
class RollUpMenu final : public QWidget {
public:
    RollUpMenu(ControlLink& link, QWidget* parent);
    // The model's folders, open folder or selected item changed.
    void modelChanged(bool contentChanged);

    static constexpr int kItemHeight = 20;
    static constexpr int kItemGap = 4;
    // Where things are, for painting and for tests.
    [[nodiscard]] QRect headerRect(int folder) const;
    [[nodiscard]] QRect itemRect(int item) const;
    [[nodiscard]] QRect itemArea() const;

protected:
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
    [[nodiscard]] int itemAt(QPoint pos) const;
    [[nodiscard]] int maxScroll() const;
    [[nodiscard]] QRect scrollUpRect() const;
    [[nodiscard]] QRect scrollDownRect() const;
    void scrollBy(int pixels);
    void drawHeader(QPainter& painter, int folder, const QString& text) const;

    ControlLink& link_;
    int headerHeight_;
    MenuColours colours_;
    int pressedHeader_ = -1, pressedItem_ = -1, hotItem_ = -1, keyItem_ = -1;
    int scroll_ = 0;
};

}  // namespace tv::ui::qt
