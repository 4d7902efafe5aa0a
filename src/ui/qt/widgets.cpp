// The adapter's own widgets: edit boxes that route typing through the model, a radio
// button the model checks, the banner pieces, the report view and the roll-up menu.
#include "widgets.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFrame>
#include <QTextCursor>
#include <QToolTip>
#include <QWheelEvent>

namespace tv::ui::qt {

// Builds the Qt widgets that stand for the model's controls and keeps both sides in step. What the
// user does goes through the widget's ControlLink to QtPlatform::userAction, which runs it against
// the model; the mirror methods then copy the model's state back, mostly writing just what
// differs. An action may leave the link without a model, so code that goes on after one tests
// link_.model again. The list and the roll-up menu read rows and folders live from the model and
// keep view state of their own, such as the scroll offset, the hovered item and changes not yet
// reported.
QColor qColour(const Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// Gives the horizontal part alone; callers that also want vertical centring add it themselves.
// Left leaves the switch and shares the final return.
Qt::Alignment qAlignment(Alignment alignment) {
    switch (alignment) {
        case Alignment::Center: return Qt::AlignHCenter;
        case Alignment::Right: return Qt::AlignRight;
        case Alignment::Left: break;
    }
    return Qt::AlignLeft;
}

namespace {

// A key press that types text: printable characters with no command modifier.
bool typesText(const QKeyEvent* event) {
    // Shift and the keypad flag are not in the mask, so capitals and keypad digits still count as
    // typing.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = event->text();
    if (text.isEmpty()) return false;
    for (const char32_t cp : text.toUcs4()) {
        // Keys such as Backspace, Tab and Enter carry a control character as their text; this
        // sends them to the widget's ordinary key handling.
        if (!QChar::isPrint(cp)) return false;
    }
    return true;
}

// Edit boxes, lists and drop-downs: the layout's colours, else black on white.
void applyColours(QWidget* widget, const ControlLayout& layout) {
    QPalette p = widget->palette();
    const Rgb text = layout.textColour.value_or(Rgb{0, 0, 0});
    const Rgb base = layout.backgroundColour.value_or(Rgb{255, 255, 255});
    // The disabled group is left alone, so a disabled widget keeps the greyed colours of its
    // style.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Text, qColour(text));
        p.setColor(group, QPalette::Base, qColour(base));
    }
    widget->setPalette(p);
}

// Enters one new object in the link under both of its roles. It is a template because the concrete
// class is needed for the conversion to both pointer types.
template <class W>
W* withFace(ControlLink& link, W* widget) {
    link.widget = widget;
    link.face = widget;
    return widget;
}

// The typed text without the characters GBK cannot hold, which typing refuses.
QString gbkOnly(const QString& typed) {
    // Goes by code point rather than by QChar, so a surrogate pair is judged and kept or dropped
    // as a whole.
    QString kept;
    for (const char32_t cp : typed.toUcs4()) {
        const QString one = QString::fromUcs4(&cp, 1);
        if (characterFromQString(one)) kept += one;
    }
    return kept;
}

}  // namespace

// Creates the widget for the control's kind and records it in the link. The Qt parent owns the
// widget. Signal handlers and several widgets hold the link by reference, so it must stay at its
// address for as long as they can run. A kind outside the cases gives nullptr and leaves the link
// untouched.
QWidget* makeControlWidget(ControlLink& link, QWidget* parent) {
    const ControlLayout& layout = link.model->layout();
    switch (layout.kind) {
        case ControlKind::Label: return withFace(link, new Label(layout, parent));
        case ControlKind::TransparentLabel: return withFace(link, new TransparentLabel(layout, parent));
        case ControlKind::GroupBox: return withFace(link, new GroupBox(layout, parent));
        case ControlKind::PictureBox: return withFace(link, new PictureBox(layout, parent));
        case ControlKind::EditBox:
            if (layout.multiLine) return withFace(link, new MultiLineEdit(link, parent));
            return withFace(link, new EditBox(link, parent));
        case ControlKind::Button: return withFace(link, new PushButton(link, parent));
        case ControlKind::RadioButton: return withFace(link, new RadioButton(link, parent));
        case ControlKind::DropDownList: return withFace(link, new DropDownList(link, parent));
        case ControlKind::ListView: return withFace(link, new ListView(link, parent));
        case ControlKind::RollUpMenu: return withFace(link, new RollUpMenu(link, parent));
    }
    return nullptr;
}

// --- Label, GroupBox, PushButton, DropDownList ----------------------------------------

Label::Label(const ControlLayout& layout, QWidget* parent) : QLabel(parent) {
    setAlignment(qAlignment(layout.alignment) | Qt::AlignVCenter);
}

// Writes the caption when it differs, so a pass over an unchanged control causes no new layout or
// repaint. The other mirror methods follow the same pattern.
void Label::mirror(const ControlModel& control) {
    const QString want = toQString(control.text());
    if (text() != want) setText(want);
}

GroupBox::GroupBox(const ControlLayout& layout, QWidget* parent) : QGroupBox(parent) {
    setAlignment(qAlignment(layout.alignment));
}

void GroupBox::mirror(const ControlModel& control) {
    const QString want = toQString(control.text());
    if (title() != want) setTitle(want);
}

PushButton::PushButton(ControlLink& link, QWidget* parent) : QPushButton(parent) {
    // Qt makes a push button inside a dialog an auto-default one, which Enter would click. Here
    // Enter belongs to the model, which gets it from the platform's key filter.
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QPushButton::clicked, this,
            [&link] { link.platform->userAction(link, [](Ui& ui, ControlModel& c) { ui.click(c); }); });
}

void PushButton::mirror(const ControlModel& control) {
    const QString want = toQString(control.text());
    if (text() != want) setText(want);
}

// Fills in the entries before connecting. The signal used is emitted for the user's picks and not
// for setCurrentIndex, so the write in mirror() does not come back as an action.
DropDownList::DropDownList(ControlLink& link, QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    for (const Text& entry : link.model->entries()) addItem(toQString(entry));
    applyColours(this, link.model->layout());
    // activated: every pick by the user, also of the entry already shown.
    connect(this, &QComboBox::activated, this, [&link](int index) {
        link.platform->userAction(link, [index](Ui& ui, ControlModel& c) { ui.pickEntry(c, index); });
    });
}

void DropDownList::mirror(const ControlModel& control) {
    const auto& entries = control.entries();
    // The refill comes before the index is compared, because clear() sets the index to -1 and the
    // first added entry makes it 0; the line after the refill then puts the model's choice back.
    if (count() != static_cast<int>(entries.size())) {
        clear();
        for (const Text& entry : entries) addItem(toQString(entry));
    }
    if (currentIndex() != control.currentItem()) setCurrentIndex(control.currentItem());
}

// --- EditBox --------------------------------------------------------------------------

EditBox::EditBox(ControlLink& link, QWidget* parent) : QLineEdit(parent), link_(link) {
    const ControlLayout& layout = link.model->layout();
    setAlignment(qAlignment(layout.alignment) | Qt::AlignVCenter);
    setMaxLength(std::numeric_limits<int>::max());  // no length limit
    applyColours(this, layout);
    // A non-zero count makes resizeEvent() fit the font so that this many digits have room.
    if (layout.qqDigitFilter) fitDigits_ = kQqDigits;
    // Carries the edits QLineEdit makes by itself, such as deleting, pasting and undo, and hands
    // the model the whole new text with the number of characters that became "?". Printable typing
    // takes the route through typeText() instead. setText does not emit this signal, so mirror()
    // causes no echo.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& now) {
        int replaced = 0;
        const Text text = fromQString(now, &replaced);
        link_.platform->userAction(link_, [&](Ui& ui, ControlModel& c) { ui.replaceText(c, text, replaced); });
    });
    // Unlike the signal above, this one is also emitted for setText, so the tool tip follows the
    // model's writes too.
    connect(this, &QLineEdit::textChanged, this, [this] { updateToolTip(); });
}

void EditBox::mirror(const ControlModel& control) {
    const QString want = toQString(control.text());
    // setText moves the cursor to the end and drops the undo history, so it must not run when the
    // text already matches; typeText() and ordinary editing depend on that.
    if (text() != want) setText(want);
    updateToolTip();
}

// The width in pixels that text can take without scrolling, used for the digit fitting and for the
// tool tip. With a contents rectangle 100 wide and no text margins it is 100 - 4 - 1 = 95.
int EditBox::textRoom() const {
    // QLineEdit keeps two pixels on each side inside its frame, and one for the caret.
    constexpr int kInnerMargin = 2;
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect inside = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    return inside.width() - margins.left() - margins.right() - 2 * kInnerMargin - 1;
}

void EditBox::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    // The fitting comes before the tool tip, which measures the text with the font set here.
    if (fitDigits_ > 0) fitDigits(fitDigits_);
    updateToolTip();
}

void EditBox::fitDigits(int digits) {
    // The stand-ins for 宋体 draw digits wider than its half-width ones: the digits move
    // closer together, and only where that is not enough do they get smaller.
    const QString widest(digits, u'0');
    QFont fitted = font();
    // Starts again from the application's font size on each call rather than from the last fitted
    // one, so the digits grow back when the box gets wider.
    fitted.setPixelSize(QApplication::font(this).pixelSize());
    // Tries sizes down to 7 pixels. If even that does not fit, the box keeps 7 pixels with normal
    // spacing, the last state tried.
    for (int pixels = fitted.pixelSize(); pixels > 6; --pixels) {
        fitted.setPixelSize(pixels);
        fitted.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        const int over = QFontMetrics(fitted).horizontalAdvance(widest) - textRoom();
        if (over <= 0) break;
        // Rounded up to a tenth of a pixel, so that the digits together win back at least the
        // excess. For 10 digits that are 12 pixels too wide the spacing shrinks by 1.2, which is
        // accepted; at 18 pixels it would be 1.8, over the limit of 1.5, and the next smaller size
        // is tried.
        const double closer = std::ceil(10.0 * over / digits) / 10.0;
        if (closer <= 1.5) {
            fitted.setLetterSpacing(QFont::AbsoluteSpacing, -closer);
            break;
        }
    }
    setFont(fitted);
}

void EditBox::updateToolTip() {
    // A text too long for the box shows whole in its tool tip.
    const QString shown = text();
    const QString tip = fontMetrics().horizontalAdvance(shown) > textRoom() ? shown : QString();
    if (toolTip() != tip) setToolTip(tip);
}

// Takes printable typing away from QLineEdit, so that the model decides on each character. Cursor
// keys, deleting and shortcuts stay with the base class, as does a read-only box, where text can
// still be selected and copied.
void EditBox::keyPressEvent(QKeyEvent* event) {
    if (isReadOnly() || !typesText(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    typeText(event->text());
}

void EditBox::inputMethodEvent(QInputMethodEvent* event) {
    // A finished composition is typing; only a composition still under way is the
    // widget's own business.
    if (!event->commitString().isEmpty() && event->preeditString().isEmpty() && event->replacementLength() == 0) {
        const QString committed = event->commitString();
        QInputMethodEvent clearPreedit;
        // An empty event takes the composition's display out of the box before the committed text
        // goes in, so that text() and the cursor are those of the real content.
        QLineEdit::inputMethodEvent(&clearPreedit);
        event->accept();
        typeText(committed);
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

// Feeds typed text to the model one code point at a time. At the end of the text the model appends
// through typeCharacter; elsewhere, or over a selection, the new whole text is worked out here and
// passed to replaceText.
void EditBox::typeText(const QString& typed) {
    for (const char32_t cp : typed.toUcs4()) {
        // An earlier character's action may have closed the window; the rest of the input is then
        // dropped.
        if (link_.model == nullptr) return;
        const QString one = QString::fromUcs4(&cp, 1);
        const std::optional<Text> gbk = characterFromQString(one);
        if (!gbk) continue;  // refused: GBK has no such character
        if (!hasSelectedText() && cursorPosition() == text().size()) {
            link_.platform->userAction(link_, [&gbk](Ui& ui, ControlModel& c) { ui.typeCharacter(c, *gbk); });
            // The action has already mirrored the model's answer into the box, and the model may
            // have changed more than one character, so the cursor goes to the end of whatever
            // stands there now.
            if (link_.model != nullptr) setCursorPosition(static_cast<int>(text().size()));
            continue;
        }
        // replaceText takes a whole text, so the rule for a single typed character is asked for
        // first.
        if (!link_.model->acceptsTypedCharacter(*gbk)) continue;
        QString now = text();
        int at = cursorPosition();
        // With "1234" and "23" selected, typing "9" gives at = 1, "14" after the removal and "194"
        // after the insertion; the cursor ends at 2.
        if (hasSelectedText()) {
            at = selectionStart();
            now.remove(at, selectionLength());
        }
        now.insert(at, one);
        link_.platform->userAction(link_, [&now](Ui& ui, ControlModel& c) { ui.replaceText(c, fromQString(now)); });
        // The cursor is placed only if the model took the text exactly as composed; otherwise this
        // position may not fit what the box shows.
        if (link_.model != nullptr && text() == now) setCursorPosition(at + static_cast<int>(one.size()));
    }
}

// --- MultiLineEdit --------------------------------------------------------------------

MultiLineEdit::MultiLineEdit(ControlLink& link, QWidget* parent) : QPlainTextEdit(parent), link_(link) {
    const ControlLayout& layout = link.model->layout();
    // Tab leaves the box instead of typing a tab character into it.
    setTabChangesFocus(true);
    // Lines stay whole (a QQ number is never broken); a long one scrolls sideways.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(layout.verticalScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    applyColours(this, layout);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also fires for the adapter's own writes in mirror(). Leaving here spares
        // converting the whole text for an action that would be ignored.
        if (link_.platform->mirroring()) return;
        const Text now = modelText(toPlainText());
        link_.platform->userAction(link_, [&now](Ui& ui, ControlModel& c) { ui.replaceText(c, now); });
    });
}

void MultiLineEdit::mirror(const ControlModel& control) {
    const QString want = shownText(control.text());
    const QString have = toPlainText();
    if (want == have) return;
    // With "a\nb" shown and "a\nb\nc" wanted, only "\nc" is inserted, through a cursor separate
    // from the user's. An empty box takes the other branch, as any text starts with an empty one.
    if (!have.isEmpty() && want.startsWith(have)) {
        // The winners report writes line by line: append, keeping the view where it is.
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(want.mid(have.size()));
    } else {
        // Replaces the document, which puts the cursor back at the start and clears the undo
        // history.
        setPlainText(want);
    }
}

// Turns any kind of line break into CR LF. The pairs must become a single "\n" first: if the lone
// "\r" were replaced at once, "a\r\nb" would turn into "a\n\nb" and gain an empty line.
Text MultiLineEdit::modelText(const QString& shown) {
    QString text = shown;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar(u'\r'), QChar(u'\n'));
    text.replace(QChar(u'\n'), QStringLiteral("\r\n"));
    return fromQString(text);
}

// The counterpart of modelText(). toPlainText() gives "\n" for a line break, so without this step
// mirror() would find a difference on every pass over a text of several lines.
QString MultiLineEdit::shownText(const Text& model) {
    QString text = toQString(model);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void MultiLineEdit::keyPressEvent(QKeyEvent* event) {
    if (isReadOnly() || !typesText(event)) {
        // Enter, deleting and pasting are the widget's edits; the result reaches the
        // model through textChanged.
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    const QTextCursor cursor = textCursor();
    // Away from the end the edit goes into the widget first and reaches the model as a whole text
    // through textChanged; at the end the model is asked character by character, as in the loop
    // below.
    if (cursor.hasSelection() || !cursor.atEnd()) {
        // Typing elsewhere is the widget's edit too, of the characters GBK can hold.
        const QString kept = gbkOnly(event->text());
        if (!kept.isEmpty()) insertPlainText(kept);
        return;
    }
    for (const char32_t cp : event->text().toUcs4()) {
        if (link_.model == nullptr) return;
        const std::optional<Text> gbk = characterFromQString(QString::fromUcs4(&cp, 1));
        if (!gbk) continue;  // refused: GBK has no such character
        link_.platform->userAction(link_, [&gbk](Ui& ui, ControlModel& c) { ui.typeCharacter(c, *gbk); });
        // If the mirroring replaced the document, the cursor now stands at the start; the next
        // character of the same event has to follow the last one.
        if (link_.model != nullptr) moveCursor(QTextCursor::End);
    }
}

// Lets the widget handle compositions itself, but takes characters GBK cannot hold out of the
// committed text. When nothing has to go, the event passes through unchanged.
void MultiLineEdit::inputMethodEvent(QInputMethodEvent* event) {
    const QString kept = gbkOnly(event->commitString());
    if (kept == event->commitString()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    // The replacement range is copied along with the preedit text and its attributes, so the
    // rebuilt event edits the same place as the one it stands for.
    filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&filtered);
    // The base class saw only the copy; the event Qt delivered has to be accepted separately.
    event->accept();
}

// --- RadioButton ----------------------------------------------------------------------

RadioButton::RadioButton(ControlLink& link, QWidget* parent) : QRadioButton(parent) {
    // Qt would otherwise uncheck sibling buttons by itself; which button is checked is the model's
    // decision.
    setAutoExclusive(false);
    // Without exclusivity a click toggles the button in Qt before this handler runs. The mirroring
    // after the action sets it to the model's state, so a click on a button that stays checked
    // does not clear it. setChecked emits no clicked signal, so that write starts no new action.
    connect(this, &QAbstractButton::clicked, this,
            [&link] { link.platform->userAction(link, [](Ui& ui, ControlModel& c) { ui.click(c); }); });
}

void RadioButton::mirror(const ControlModel& control) {
    const QString want = toQString(control.text());
    if (text() != want) setText(want);
    if (isChecked() != control.checked()) setChecked(control.checked());
}

// --- PictureBox, TransparentLabel -----------------------------------------------------

PictureBox::PictureBox(const ControlLayout& layout, QWidget* parent)
    : QWidget(parent), stretch_(layout.stretchPicture) {
    QString name = QString::fromStdString(layout.picture);
    if (!name.isEmpty()) {
        // A bare name gets the resource prefix and ".png": "logo" becomes the prefix followed by
        // "logo.png". A name starting with ":" keeps its path, and one with a dot keeps its
        // extension.
        if (!name.startsWith(u':')) name = QStringLiteral(":/tallvane/") + name;
        if (!name.contains(u'.')) name += QStringLiteral(".png");
        picture_.load(name);
    }
}

void PictureBox::paintEvent(QPaintEvent*) {
    // Holds for an empty picture name and for one that did not load; the widget then paints
    // nothing.
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretching fills the whole widget without regard to the picture's proportions; otherwise the
    // picture keeps its size at the top left and the widget's edge cuts it off.
    if (stretch_) {
        painter.drawPixmap(rect(), picture_);
    } else {
        painter.drawPixmap(0, 0, picture_);
    }
}

TransparentLabel::TransparentLabel(const ControlLayout& layout, QWidget* parent)
    : QWidget(parent),
      text_(toQString(layout.text)),
      colour_(layout.textColour ? qColour(*layout.textColour) : QColor(Qt::black)),
      raised_(layout.raisedEffect) {
    // Clicks, hovering and wheel turns go to whatever lies beneath the label.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TransparentLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void TransparentLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // The white copy, one pixel right and down, must be painted first so that the coloured text
    // lies over it.
    if (raised_) {
        painter.setPen(Qt::white);
        painter.drawText(rect().translated(1, 1), flags, text_);
    }
    painter.setPen(colour_);
    painter.drawText(rect(), flags, text_);
}

// --- RowsModel ------------------------------------------------------------------------

RowsModel::RowsModel(ControlLink& link, std::vector<ColumnLayout> columns, QObject* parent)
    : QAbstractTableModel(parent), link_(link), columns_(std::move(columns)) {}

// Returns the count last announced to the view, not the model's live one. The two may differ until
// flush() runs, and Qt requires the count to change only inside a reset or an insert or remove
// notice. A valid parent is a cell, which has no rows below it.
int RowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int RowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant RowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || link_.model == nullptr) return {};
    const auto column = static_cast<std::size_t>(index.column());
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(qAlignment(columns_.at(column).alignment) | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) return {};
    // Read live; the bounds hold even between a change and the flush that reports it.
    const auto& rows = link_.model->rows();
    const auto row = static_cast<std::size_t>(index.row());
    // A row may hold fewer cells than there are columns; the missing ones show empty.
    if (row >= rows.size() || column >= rows[row].size()) return {};
    return toQString(rows[row][column]);
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size())) return {};
    const ColumnLayout& column = columns_[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return toQString(column.title);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(qAlignment(column.alignment) | Qt::AlignVCenter);
    return {};
}

// Widens one range of rows to report instead of keeping a list: marks for 7, 3 and 5 give 3 to 7.
// Nothing reaches the view before flush(). A negative row is ignored, as -1 stands for no mark.
void RowsModel::markCell(int row) {
    if (row < 0) return;
    dirtyFirst_ = dirtyFirst_ < 0 ? row : std::min(dirtyFirst_, row);
    dirtyLast_ = std::max(dirtyLast_, row);
}

// Reports the collected changes to the view at once and returns whether there were any. A reset
// makes the view forget its current index and selection, so ListView::showModel() sets both again
// afterwards.
bool RowsModel::flush() {
    const int live = link_.model != nullptr ? static_cast<int>(link_.model->rows().size()) : 0;
    // The flag matters as well as the count, since a refill may bring the same number of different
    // rows. A reset covers single cells too, so their marks are dropped.
    if (rowsDirty_ || live != rows_) {
        beginResetModel();
        rows_ = live;
        endResetModel();
        rowsDirty_ = false;
        dirtyFirst_ = dirtyLast_ = -1;
        return true;
    }
    if (dirtyFirst_ < 0) return false;
    // Marked rows may lie past the end; the range is cut to the rows there are, and nothing is
    // emitted when none of it is left.
    const int last = std::min(dirtyLast_, rows_ - 1);
    if (dirtyFirst_ <= last) {
        emit dataChanged(index(dirtyFirst_, 0), index(last, columnCount() - 1), {Qt::DisplayRole});
    }
    dirtyFirst_ = dirtyLast_ = -1;
    return true;
}

// Leaves the view with no rows whatever the link holds, and forgets pending marks. A later flush()
// with a live model would bring the rows back, as the counts would differ.
void RowsModel::detach() {
    beginResetModel();
    rows_ = 0;
    endResetModel();
    rowsDirty_ = false;
    dirtyFirst_ = dirtyLast_ = -1;
}

// --- ListView -------------------------------------------------------------------------

ListView::ListView(ControlLink& link, QWidget* parent) : QTableView(parent), link_(link) {
    const ControlLayout& layout = link.model->layout();
    // The view is the parent of the table model and so deletes it.
    rows_ = new RowsModel(link, layout.columns, this);
    setModel(rows_);
    applyColours(this, layout);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(layout.gridLines);
    // Tab moves the focus on to the next control instead of from cell to cell.
    setTabKeyNavigation(false);
    setAutoScroll(false);  // a write of currentRow does not scroll; keyboard moves scroll on their own
    setDragEnabled(false);
    setCornerButtonEnabled(false);
    setWordWrap(false);
    setSortingEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is taken once, from the font in force now; a font set later does not change it.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        setColumnWidth(static_cast<int>(i), layout.columns[i].width);
    }
    if (layout.showSelectionAlways) {
        QPalette p = palette();
        // Gives the selection its active colours in an inactive window or without focus as well,
        // so it stays just as visible.
        for (const auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
            p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
        }
        setPalette(p);
    }
}

QString ListView::cellToolTip(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    const QString text = index.data(Qt::DisplayRole).toString();
    // The item delegate keeps a margin on each side of the text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // With a margin of 3 on each side, a column 80 pixels wide leaves 74 for the text; a longer
    // text is returned whole, a fitting one gives an empty tip.
    const int room = visualRect(index).width() - 2 * margin;
    return fontMetrics().horizontalAdvance(text) > room ? text : QString();
}

// Tool tip events arrive at the viewport, whose coordinates indexAt() and visualRect() use.
// Passing the cell's rectangle makes Qt hide the tip once the mouse leaves that cell. Off the
// cells the index is invalid and the tip empty.
bool ListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = cellToolTip(index);
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        }
        return true;
    }
    return QTableView::viewportEvent(event);
}

// Only notes what changed. The view hears of it in mirror(), so many changes within one action end
// in a single update.
void ListView::changed(const ControlModel& /*control*/, Change what, int row) {
    switch (what) {
        case Change::Rows: rows_->markRows(); break;
        case Change::Cell: rows_->markCell(row); break;
        case Change::CurrentRow: scrollPending_ = true; break;
        default: break;
    }
}

void ListView::mirror(const ControlModel& /*control*/) {
    // Must come before the scrolling: it brings the row count up to date, against which the
    // current row is checked.
    showModel();
    if (!scrollPending_ || link_.model == nullptr) return;
    // Cleared even if there turns out to be no row to scroll to, so an old request cannot move the
    // view later on.
    scrollPending_ = false;
    const int current = link_.model->currentRow();
    if (current >= 0 && current < rows_->rowCount()) scrollTo(rows_->index(current, 0));
}

// Puts the model's two rows into Qt's terms: focusedRow becomes the current index, currentRow the
// selected row. The flush goes first because a reset would undo both. The guard marks the writes
// that follow as the adapter's own.
void ListView::showModel() {
    rows_->flush();
    if (link_.model == nullptr) return;
    QtPlatform::MirrorGuard guard(*link_.platform);
    const int count = rows_->rowCount();
    const int focused = link_.model->focusedRow();
    const int current = link_.model->currentRow();
    QItemSelectionModel* selection = selectionModel();
    const QModelIndex focusIndex = focused >= 0 && focused < count ? rows_->index(focused, 0) : QModelIndex();
    // NoUpdate moves the current index alone; the selection is settled separately below, as the
    // two rows may differ.
    if (selection->currentIndex() != focusIndex) selection->setCurrentIndex(focusIndex, QItemSelectionModel::NoUpdate);
    if (current >= 0 && current < count) {
        const QModelIndex row = rows_->index(current, 0);
        if (!selection->isRowSelected(current, {}) || selection->selectedRows().size() != 1) {
            selection->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    } else if (selection->hasSelection()) {
        // Removes the selection but keeps the current index, which shows the focused row.
        selection->clearSelection();
    }
}

// Handles a press without the base class, so Qt does not select anything by itself; the model's
// clickRow decides and mirroring shows the result. A press below the last row only takes the
// focus.
void ListView::clickAt(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
    const QModelIndex at = indexAt(event->position().toPoint());
    if (!at.isValid()) return;
    const int row = at.row();
    link_.platform->userAction(link_, [row](Ui& ui, ControlModel& c) { ui.clickRow(c, row); });
}

void ListView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    clickAt(event);
}

// Qt sends this in place of the second press, so a double click amounts to two clickRow calls.
void ListView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    clickAt(event);
}

void ListView::mouseMoveEvent(QMouseEvent* event) {
    // No drag selection: only the row under the press counts.
    if (event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void ListView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// Works out the row a key leads to and passes it to the model as a click on that row. moveCursor()
// only computes an index and moves nothing. Left and Right are swallowed; keys not listed go to
// the base class.
void ListView::keyPressEvent(QKeyEvent* event) {
    if (link_.model == nullptr) return;
    const int count = rows_->rowCount();
    int target = -1;
    switch (event->key()) {
        case Qt::Key_Up: target = moveCursor(MoveUp, event->modifiers()).row(); break;
        case Qt::Key_Down: target = moveCursor(MoveDown, event->modifiers()).row(); break;
        case Qt::Key_PageUp: target = moveCursor(MovePageUp, event->modifiers()).row(); break;
        case Qt::Key_PageDown: target = moveCursor(MovePageDown, event->modifiers()).row(); break;
        case Qt::Key_Home: target = count > 0 ? 0 : -1; break;
        // An empty list gives -1, which the range check below turns into no action.
        case Qt::Key_End: target = count - 1; break;
        case Qt::Key_Space: target = link_.model->focusedRow(); break;
        case Qt::Key_Left:
        case Qt::Key_Right: event->accept(); return;
        default: QTableView::keyPressEvent(event); return;
    }
    event->accept();
    if (target < 0 || target >= count) return;
    link_.platform->userAction(link_, [target](Ui& ui, ControlModel& c) { ui.clickRow(c, target); });
    // The action may have closed the window or changed the rows, so both are looked at afresh. The
    // scrolling is done here because automatic scrolling is off.
    if (link_.model != nullptr && link_.model->focusedRow() >= 0 && link_.model->focusedRow() < rows_->rowCount()) {
        scrollTo(rows_->index(link_.model->focusedRow(), 0));
    }
}

void ListView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    // Qt makes the first row current on focus; the focused row stays the model's, so
    // that the first Down from no focused row lands on row 0.
    showModel();
}

// --- RollUpMenu -----------------------------------------------------------------------

RollUpMenu::RollUpMenu(ControlLink& link, QWidget* parent)
    : QWidget(parent),
      link_(link),
      headerHeight_(link.model->layout().folderHeaderHeight > 0 ? link.model->layout().folderHeaderHeight : 23) {
    const auto& layout = link.model->layout();
    colours_ = layout.menuColours.value_or(
        MenuColours{{0, 0, 0}, {128, 0, 0}, {0, 0, 0}, {0, 0, 255}, {0, 0, 255}, {0, 0, 0}, {0, 0, 0}});
    // Without tracking, mouse moves arrive only while a button is held, and items would not light
    // up under the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

int RollUpMenu::folderCount() const {
    return link_.model != nullptr ? static_cast<int>(link_.model->folders().size()) : 0;
}

// Returns a valid folder index or -1, whatever the model says. Code that has checked for -1 may
// therefore use the model and index its folders without further tests, as itemCount() does.
int RollUpMenu::openFolder() const {
    const int open = link_.model != nullptr ? link_.model->openFolder() : -1;
    return open >= 0 && open < folderCount() ? open : -1;
}

int RollUpMenu::itemCount() const {
    const int open = openFolder();
    return open < 0 ? 0 : static_cast<int>(link_.model->folders()[static_cast<std::size_t>(open)].items.size());
}

QRect RollUpMenu::headerRect(int folder) const {
    const int n = folderCount();
    const int open = openFolder();
    if (folder < 0 || folder >= n) return {};
    // Headers up to the open folder stack from the top, the rest from the bottom. With 4 headers
    // of 23, a height of 300 and folder 1 open, they start at 0, 23, 254 and 277. With none open
    // they stack from the top.
    const int top = (open < 0 || folder <= open) ? folder * headerHeight_ : height() - (n - folder) * headerHeight_;
    return {0, top, width(), headerHeight_};
}

QRect RollUpMenu::itemArea() const {
    const int n = folderCount();
    const int open = openFolder();
    if (open < 0) return {};
    // The gap between the two stacks of headers: in the same example from 46 to 254, 208 high. A
    // widget too low for its headers gives height 0.
    const int top = (open + 1) * headerHeight_;
    const int bottom = height() - (n - open - 1) * headerHeight_;
    return {0, top, width(), std::max(0, bottom - top)};
}

// Must measure against itemArea(), not itemView(): the latter asks this method whether to leave
// room for the arrows, and the two would call each other without end.
bool RollUpMenu::overflows() const { return 2 * kItemGap + itemCount() * kItemHeight > itemArea().height(); }

QRect RollUpMenu::itemView() const {
    const QRect area = itemArea();
    if (!overflows()) return area;
    return area.adjusted(0, kArrowStrip, 0, -kArrowStrip);
}

// The item's place after scrolling, which may lie outside the visible part; painting and hit tests
// therefore check itemView() as well. The index is not checked.
QRect RollUpMenu::itemRect(int item) const {
    const QRect view = itemView();
    return {4, view.top() + kItemGap + item * kItemHeight - scroll_, width() - 8, kItemHeight};
}

QRect RollUpMenu::scrollUpRect() const {
    if (!overflows()) return {};
    const QRect area = itemArea();
    return {area.left(), area.top(), area.width(), kArrowStrip};
}

QRect RollUpMenu::scrollDownRect() const {
    if (!overflows()) return {};
    const QRect area = itemArea();
    // QRect::bottom() is the last row inside, so one is added: an area from 46 with height 208 has
    // bottom() 253, and the strip ends just before 254.
    return {area.left(), area.bottom() + 1 - kArrowStrip, area.width(), kArrowStrip};
}

int RollUpMenu::maxScroll() const {
    // Uses the height left between the arrows, so the last item can be scrolled clear of the lower
    // strip. Items that fit give 0.
    return std::max(0, 2 * kItemGap + itemCount() * kItemHeight - itemView().height());
}

int RollUpMenu::headerAt(QPoint pos) const {
    for (int f = 0; f < folderCount(); ++f) {
        if (headerRect(f).contains(pos)) return f;
    }
    return -1;
}

int RollUpMenu::itemAt(QPoint pos) const {
    // Items scrolled out of sight still have rectangles, which may lie under a header or an arrow;
    // this keeps them from being hit there.
    if (!itemView().contains(pos)) return -1;
    for (int i = 0; i < itemCount(); ++i) {
        if (itemRect(i).contains(pos)) return i;
    }
    return -1;
}

void RollUpMenu::changed(const ControlModel& control, Change what, int /*row*/) {
    if (what == Change::Folders) {
        // A refill: the items' places are new, the open match keeps its item index
        // (the catalogue only grows at its end).
        scroll_ = 0;
        // Forgets a press in progress, so that letting go of the button cannot click the new item
        // that took the old index.
        pressedHeader_ = pressedItem_ = hotItem_ = -1;
        // An emptied folder gives -1, meaning no keyboard item.
        keyItem_ = std::min(keyItem_, itemCount() - 1);
        if (highlightedItem() >= 0) scrollIntoView(highlightedItem());
        update();
    }
    mirror(control);
}

void RollUpMenu::mirror(const ControlModel& control) {
    if (control.openFolder() == shownOpen_ && control.selectedItem() == shownSelected_) return;
    if (control.openFolder() != shownOpen_) {
        // Another folder starts at its top, unless it holds the highlighted item, which is then
        // brought into view.
        scroll_ = 0;
        if (highlightedItem() >= 0) scrollIntoView(highlightedItem());
    }
    shownOpen_ = control.openFolder();
    shownSelected_ = control.selectedItem();
    update();
}

QString RollUpMenu::itemText(int item) const {
    // With no folder open or no model itemCount() is 0, so this test also covers the indexing
    // below.
    if (item < 0 || item >= itemCount()) return {};
    return toQString(
        link_.model->folders()[static_cast<std::size_t>(openFolder())].items[static_cast<std::size_t>(item)]);
}

QString RollUpMenu::shownItemText(int item) const {
    return fontMetrics().elidedText(itemText(item), Qt::ElideRight, itemRect(item).width() - 4);
}

QString RollUpMenu::itemToolTip(int item) const {
    const QString whole = itemText(item);
    // A tip is given only where the text was shortened. Index -1 yields two empty texts and so no
    // tip.
    return shownItemText(item) == whole ? QString() : whole;
}

// openMatch_ is kept while other folders are open but counts only in kMatchFolder; an index past
// the end of the list also gives -1.
int RollUpMenu::highlightedItem() const {
    return openFolder() == kMatchFolder && openMatch_ < itemCount() ? openMatch_ : -1;
}

bool RollUpMenu::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int item = itemAt(help->pos());
        const QString tip = itemToolTip(item);
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this, itemRect(item));
        }
        return true;
    }
    return QWidget::event(event);
}

void RollUpMenu::scrollIntoView(int item) {
    const QRect r = itemRect(item);
    const QRect area = itemView();
    // Scrolls by the missing distance plus one gap: an item 10 pixels above the view moves it by
    // -10 - kItemGap. scrollBy() limits the result at either end.
    if (r.top() < area.top()) scrollBy(r.top() - area.top() - kItemGap);
    if (r.bottom() > area.bottom()) scrollBy(r.bottom() - area.bottom() + kItemGap);
}

void RollUpMenu::scrollBy(int pixels) {
    const int next = std::clamp(scroll_ + pixels, 0, maxScroll());
    if (next == scroll_) return;
    scroll_ = next;
    // The items have moved under a resting pointer, so the hovered one is unknown until the next
    // mouse move.
    hotItem_ = -1;
    update();
}

void RollUpMenu::drawHeader(QPainter& painter, int folder, const QString& text) const {
    const QRect r = headerRect(folder);
    const bool pressed = folder == pressedHeader_;
    painter.fillRect(r, palette().color(QPalette::Button));
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = qColour(colours_.darkShadow);
    // Swapping the light and dark edges makes the header look pushed in; its text moves one pixel
    // along with it.
    const QColor topLeft = pressed ? dark : light;
    const QColor bottomRight = pressed ? light : dark;
    painter.setPen(topLeft);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    // The open folder's header has the pressed text colour even while its edges are drawn raised.
    painter.setPen(qColour(pressed || folder == openFolder() ? colours_.headerTextPressed : colours_.headerText));
    painter.drawText(r.translated(pressed ? 1 : 0, pressed ? 1 : 0), Qt::AlignCenter | Qt::TextSingleLine, text);
}

void RollUpMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (link_.model == nullptr) return;
    painter.setFont(font());
    const auto& folders = link_.model->folders();
    for (int f = 0; f < folderCount(); ++f)
        drawHeader(painter, f, toQString(folders[static_cast<std::size_t>(f)].text));
    const int open = openFolder();
    if (open < 0) return;
    const QRect area = itemView();
    painter.save();
    // An item scrolled halfway out would otherwise be painted over a header or an arrow strip.
    painter.setClipRect(area);
    const int selected = link_.model->selectedItem();
    for (int i = 0; i < itemCount(); ++i) {
        const QRect r = itemRect(i);
        if (!r.intersects(area)) continue;
        const bool hot = i == hotItem_ || i == pressedItem_;
        // Within the loop this name says whether the item is the highlighted one and hides the
        // folder index of the same name outside.
        const bool open = i == highlightedItem();
        if (open) {
            // The open match: a sunken face framed in the highlight colour.
            painter.fillRect(r, palette().color(QPalette::Midlight));
            painter.setPen(qColour(colours_.highlightBorder));
            painter.drawRect(r.adjusted(0, 0, -1, -1));
        } else if (hot) {
            painter.setPen(qColour(colours_.highlightBorder));
            painter.drawRect(r.adjusted(0, 0, -1, -1));
        }
        if (i == keyItem_ && hasFocus()) {
            painter.setPen(QPen(qColour(colours_.highlightBorder), 1, Qt::DotLine));
            painter.drawRect(r.adjusted(1, 1, -2, -2));
        }
        painter.setPen(qColour(hot || open || i == selected ? colours_.itemTextHot : colours_.itemText));
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, shownItemText(i));
    }
    // Lifts the clipping, since the arrow strips lie outside the item view.
    painter.restore();
    // The scroll arrows, in strips of their own above and below the items while these
    // run past their space; an arrow that cannot scroll further is greyed.
    if (!overflows()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto arrow = [&](const QRect& strip, bool up, bool active) {
        painter.setBrush(active ? qColour(colours_.face3d) : palette().color(QPalette::Mid));
        const QPoint c = strip.center();
        // The sign turns the triangle: up has its point 3 pixels above the centre and its base 3
        // below, down the reverse. The base is 10 pixels wide.
        const int tip = up ? -3 : 3;
        painter.drawPolygon(
            QPolygon({QPoint(c.x(), c.y() + tip), QPoint(c.x() - 5, c.y() - tip), QPoint(c.x() + 5, c.y() - tip)}));
    };
    arrow(scrollUpRect(), true, scroll_ > 0);
    arrow(scrollDownRect(), false, scroll_ < maxScroll());
}

// A press on an arrow scrolls at once; on a header or an item it is only remembered, and
// mouseReleaseEvent() acts on it.
void RollUpMenu::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    if (scrollUpRect().contains(pos)) return scrollBy(-kItemHeight);
    if (scrollDownRect().contains(pos)) return scrollBy(kItemHeight);
    pressedHeader_ = headerAt(pos);
    pressedItem_ = itemAt(pos);
    if (pressedItem_ >= 0) keyItem_ = pressedItem_;
    update();
}

void RollUpMenu::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    // Copied and cleared before any action runs, because the action may refill the menu. Releasing
    // the button over a different place cancels the click.
    const int header = pressedHeader_;
    const int item = pressedItem_;
    pressedHeader_ = pressedItem_ = -1;
    update();
    if (header >= 0 && headerAt(pos) == header) {
        link_.platform->userAction(link_, [header](Ui& ui, ControlModel& c) { ui.openFolder(c, header); });
    } else if (item >= 0 && itemAt(pos) == item) {
        clickItem(item);
    }
}

void RollUpMenu::clickItem(int item) {
    // A click on a match opens it; the other folders' items leave the open match be.
    if (openFolder() == kMatchFolder) openMatch_ = item;
    link_.platform->userAction(link_, [item](Ui& ui, ControlModel& c) { ui.clickItem(c, item); });
    update();
}

void RollUpMenu::mouseMoveEvent(QMouseEvent* event) {
    const int hot = itemAt(event->position().toPoint());
    if (hot != hotItem_) {
        hotItem_ = hot;
        update();
    }
}

void RollUpMenu::leaveEvent(QEvent*) {
    if (hotItem_ >= 0) {
        hotItem_ = -1;
        update();
    }
}

void RollUpMenu::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 for one notch of an ordinary wheel, positive when turned away from the user;
    // two such notches give steps = 2 and scroll two items towards the top.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) scrollBy(-steps * kItemHeight);
    event->accept();
}

void RollUpMenu::keyPressEvent(QKeyEvent* event) {
    const int count = itemCount();
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down: {
            if (count == 0) break;
            const int step = event->key() == Qt::Key_Up ? -1 : 1;
            // With no keyboard item yet, either arrow key goes to item 0; after that the index
            // stops at both ends. The model hears nothing until Space clicks the item.
            keyItem_ = std::clamp(keyItem_ < 0 ? 0 : keyItem_ + step, 0, count - 1);
            scrollIntoView(keyItem_);
            update();
            break;
        }
        case Qt::Key_Space:
            if (keyItem_ >= 0 && keyItem_ < count) clickItem(keyItem_);
            break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // With no folder open the index is -1, so PageDown opens folder 0 and PageUp gives -2,
            // which the check refuses. There is no wrapping round at the ends.
            const int target = openFolder() + (event->key() == Qt::Key_PageUp ? -1 : 1);
            if (target >= 0 && target < folderCount()) {
                link_.platform->userAction(link_, [target](Ui& ui, ControlModel& c) { ui.openFolder(c, target); });
            }
            break;
        }
        default: QWidget::keyPressEvent(event); return;
    }
    // The handled keys are accepted even when they had nothing to do, so they do not go on to the
    // parent widget.
    event->accept();
}

}  // namespace tv::ui::qt
