// The control model: the state of every window and control, the operations the
// program's logic uses on them, the events they raise and when, the user's entry
// points, and the one narrow interface to whatever window system shows them.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "ui/layout.h"

namespace tv::ui {

enum class MessageIcon : int { None = 0, Error = 16, Information = 64 };
enum class Key { Esc, Enter, Tab };

class Ui;
class WindowModel;
class ControlModel;

// Arguments of an event; only itemClicked carries folder and item. `window` is the
// window whose event table bound the handler, `control` the control that raised it
// (null for the window's own created event).
struct EventArgs {
    int folder = -1;
    int item = -1;
    WindowModel* window = nullptr;
    ControlModel* control = nullptr;
};

using Handler = std::function<void(const EventArgs&)>;

// One command of a control's context menu: its text, the handler name it runs, and the
// keys that run it from anywhere in its window ("Ctrl+Z"; none when empty), which the
// menu shows beside the text.
struct MenuCommand {
    MenuCommand(Text text_, std::string handler_, std::string shortcut_ = {})
        : text(std::move(text_)), handler(std::move(handler_)), shortcut(std::move(shortcut_)) {}

    Text text;
    std::string handler;
    std::string shortcut;
};

// A small picture for a group chat that the window system draws and puts on the
// clipboard: a title line, then a table (one line of cells per row, the cells of a
// column one below the other) or bars (a label, a bar as long as its value against
// the largest, and the value).
struct Picture {
    Text title;
    std::vector<std::vector<Text>> rows;
    std::vector<std::pair<Text, std::size_t>> bars;
    friend bool operator==(const Picture&, const Picture&) = default;
};

struct MenuFolder {
    Text text;
    std::vector<Text> items;
};

// What changed on a control, so that a window system can mirror it.
enum class Change {
    Text,
    Checked,
    Disabled,
    Visible,
    Rows,
    Cell,
    CurrentRow,
    Folders,
    OpenFolder,
    SelectedItem,
    CurrentItem
};

// One control of an open window. One class for every kind; an operation of another
// kind than the control's is a programming error (it aborts).
class ControlModel {
public:
    ControlModel(WindowModel& window, const ControlLayout& layout);

    [[nodiscard]] const ControlLayout& layout() const { return *layout_; }
    [[nodiscard]] const Text& name() const { return layout_->name; }
    [[nodiscard]] ControlKind kind() const { return layout_->kind; }
    [[nodiscard]] WindowModel& window() const { return *window_; }
    [[nodiscard]] bool tabStop() const;
    // Whether the user could give this control input now: visible and not disabled.
    [[nodiscard]] bool enabledForInput() const { return visible_ && !disabled_; }
    // Whether the edit box's typed-character filter and its byte limit let this
    // character through at the end of its text (pasted text and program writes are
    // never filtered; program writes are never cut).
    [[nodiscard]] bool acceptsTypedCharacter(const Text& character) const;

    // Edit box text (also the caption of labels, buttons, radios, group boxes).
    [[nodiscard]] const Text& text() const { return text_; }
    // Replaces the text; on an edit box raises textChanged once, nested, before it
    // returns, also when the text does not change.
    void setText(const Text& text);

    [[nodiscard]] bool checked() const { return checked_; }
    // Sets this radio button only; raises nothing.
    void setChecked(bool checked);
    [[nodiscard]] bool disabled() const { return disabled_; }
    void setDisabled(bool disabled);
    [[nodiscard]] bool visible() const { return visible_; }

    // Drop-down list.
    [[nodiscard]] const std::vector<Text>& entries() const { return entries_; }
    [[nodiscard]] int currentItem() const { return currentItem_; }

    // List view.
    [[nodiscard]] int currentRow() const { return currentRow_; }
    [[nodiscard]] int focusedRow() const { return focusedRow_; }
    // Below -1 counts as -1; -1 clears the selection; a valid row becomes the only
    // selected and the focused row, raising currentRowChanged (nested) when it was not
    // the focused row; a row past the end changes nothing.
    void setCurrentRow(int row);
    void clearRows();
    // Inserts a row (index below 0 or past the end appends); returns its index.
    int insertRow(int index, const Text& firstCell);
    void setCell(int row, int column, const Text& text);
    [[nodiscard]] const std::vector<std::vector<Text>>& rows() const { return rows_; }

    // Roll-up menu.
    [[nodiscard]] int openFolder() const { return openFolder_; }
    // Opens folder f when it is valid and not open already.
    void setOpenFolder(int folder);
    void removeAllFolders();
    void addFolder(const Text& text, std::optional<int> index = std::nullopt);
    bool addItem(const Text& text, std::optional<int> folder = std::nullopt, std::optional<int> index = std::nullopt);
    // Empty text when there is no such item; the folder defaults to the open folder.
    [[nodiscard]] Text itemText(int item, std::optional<int> folder = std::nullopt) const;
    [[nodiscard]] const std::vector<MenuFolder>& folders() const { return folders_; }
    [[nodiscard]] int selectedItem() const { return selectedItem_; }

private:
    friend class Ui;
    void changed(Change what, int row = -1, int column = -1);

    WindowModel* window_;
    const ControlLayout* layout_;
    Text text_;
    bool checked_ = false;
    bool disabled_ = false;
    bool visible_ = true;
    std::vector<Text> entries_;
    int currentItem_ = -1;
    std::vector<std::vector<Text>> rows_;
    int currentRow_ = -1;
    int focusedRow_ = -1;
    std::vector<MenuFolder> folders_;
    int openFolder_ = -1;
    int selectedItem_ = -1;
};

// One open window, built from its layout; gone with all its state once closed.
class WindowModel {
public:
    WindowModel(Ui& ui, const WindowLayout& layout, WindowModel* parent);
    WindowModel(const WindowModel&) = delete;
    WindowModel& operator=(const WindowModel&) = delete;

    [[nodiscard]] const WindowLayout& layout() const { return *layout_; }
    [[nodiscard]] const std::string& id() const { return layout_->id; }
    [[nodiscard]] const Text& title() const { return layout_->title; }
    [[nodiscard]] Ui& ui() const { return *ui_; }
    [[nodiscard]] WindowModel* parent() const { return parent_; }

    [[nodiscard]] bool visible() const { return visible_; }
    // true shows the window at once (when it was not shown yet). false only clears the
    // flag; nothing hides a shown window.
    void setVisible(bool visible);
    [[nodiscard]] bool shown() const { return shown_; }

    // The control of that layout name; aborts when there is none (a programming error).
    [[nodiscard]] ControlModel& control(const Text& name);
    [[nodiscard]] ControlModel* findControl(const Text& name);
    [[nodiscard]] std::vector<std::unique_ptr<ControlModel>>& controls() { return controls_; }
    [[nodiscard]] ControlModel* focus() const { return focus_; }

private:
    friend class Ui;
    void show();
    void moveFocus(ControlModel* control);
    [[nodiscard]] bool focusNextTabStop();

    Ui* ui_;
    const WindowLayout* layout_;
    WindowModel* parent_;
    bool visible_;
    bool shown_ = false;
    bool closing_ = false;
    std::vector<std::unique_ptr<ControlModel>> controls_;
    ControlModel* focus_ = nullptr;
};

// Everything a window system must do for the model. The model calls it; the window
// system calls the Ui's entry points for what the user does.
class Platform {
public:
    virtual ~Platform() = default;
    // A window is shown for the first time (it has all its controls).
    virtual void windowShown(WindowModel& window) = 0;
    // A window closes; the model object is destroyed right after this returns.
    virtual void windowClosed(WindowModel& window) = 0;
    // A control's state changed, by a write of the program or as a side effect of a
    // user action (the other radio buttons of a group, a handler's writes). Not called
    // for the change a user action itself makes to the control it acts on (the typed
    // or pasted text, the clicked radio's check, the picked entry, the clicked row,
    // the opened folder, the clicked item): the window system shows that already.
    // Only called for windows that have been shown; windowShown carries the rest.
    virtual void controlChanged(ControlModel& control, Change what, int row, int column) = 0;
    // The keyboard focus moved (control null: the window itself). Called right after
    // windowShown with the window's first focus, on every later move, and for the
    // parent of a modal window once that has closed. Only for shown windows.
    virtual void focusChanged(WindowModel& window, ControlModel* control) = 0;
    // Shows a modal message box with one OK button; returns once it is dismissed.
    virtual void showMessage(const Text& text, MessageIcon icon, const Text& title) = 0;
    virtual bool setClipboardText(const Text& text) = 0;
    // Draws the picture and puts it on the clipboard as an image, replacing what it
    // held. A platform without pictures keeps the default, which puts nothing there.
    virtual bool setClipboardPicture(const Picture& picture) {
        (void)picture;
        return false;
    }
    // Opens a web address with the system's handler; the outcome is not examined.
    virtual void openUrl(const Text& url) = 0;
    // Waits for the user's next action and delivers it through the Ui's entry points
    // (or for a window to close). Called by the message loop and the modal waits
    // whenever nothing is queued; it returns after delivering at most a few actions
    // so that queued work runs in between. It must not return at once forever when
    // nothing happens (that would spin). It may throw to abandon the program (the
    // scripted driver does at the end of its script); the model stays consistent.
    virtual void waitForInput() = 0;
    // Asks for a call of Ui::idleTick about every `interval` from now on, from the wait
    // for input (a timer of the window system, a time-out of the wait); zero stops the
    // ticks. A tick may come late or be dropped, never early in a burst: at most one per
    // interval. The default gives no ticks, which the logic must survive.
    virtual void setIdleTicks(std::chrono::milliseconds interval) { (void)interval; }

    // The clipboard's plain text in UTF-8; nullopt when it holds no text or cannot be
    // read. A platform without a clipboard to read keeps the default.
    virtual std::optional<std::string> clipboardText() { return std::nullopt; }
    // A modal question with the two buttons "是" and "否"; true for "是". The default
    // answers "否", so that a platform that cannot ask never lets anything be written.
    virtual bool askQuestion(const Text& text, const Text& title) {
        (void)text;
        (void)title;
        return false;
    }
    // The platform's save-file dialog, offering `suggestedName` (UTF-8); the chosen
    // native path, or nullopt when the user cancelled (also the default).
    virtual std::optional<std::string> chooseSaveFile(const Text& title, const std::string& suggestedName) {
        (void)title;
        (void)suggestedName;
        return std::nullopt;
    }
};

// How often the program looks for changes another copy made to its files.
inline constexpr std::chrono::milliseconds kIdleTickInterval{1000};

// The one user-interface system of the program: open windows, handlers, the queue of
// queued events and closings, the message loop, modal waits, and the user's entry points.
class Ui {
public:
    explicit Ui(Platform& platform);
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    [[nodiscard]] Platform& platform() const { return *platform_; }

    // Binds a handler name of the layouts' event tables to code, replacing an earlier
    // binding of that name. An event whose handler name is unbound does nothing.
    void bindHandler(const std::string& name, Handler handler);
    [[nodiscard]] bool hasHandler(const std::string& name) const;
    // Throws std::logic_error naming every handler of the layouts' event tables, and of
    // the context menus given so far, that has no binding: wiring that forgot one (or
    // misspelt a command's handler) fails at once instead of leaving an event or a menu
    // entry that silently does nothing.
    void requireHandlers(const std::vector<const WindowLayout*>& layouts) const;

    // Builds the main window from its layout, raises created (running its handler to
    // completion), then shows it if it still exists and is visible. No waiting.
    WindowModel& buildMainWindow(const WindowLayout& layout);
    // Builds the window afresh, raises created, shows it if it still exists and is
    // visible, blocks input to the other windows, and returns once it has closed.
    // While it waits it runs only work queued since it opened, so that a closing the
    // calling handler queued before still waits for that handler to return.
    void openModal(const WindowLayout& layout, WindowModel& parent);
    // Queues the closing; it takes effect when the running handler has returned.
    void closeWindow(WindowModel& window);
    void setFocus(ControlModel& control);
    // A left-out title is "信息：".
    void showMessage(const Text& text, MessageIcon icon = MessageIcon::None,
                     const std::optional<Text>& title = std::nullopt);
    bool setClipboardText(const Text& text);
    bool setClipboardPicture(const Picture& picture);
    void openUrl(const Text& url);
    // The platform's clipboard read, question and save dialog (see Platform).
    std::optional<std::string> clipboardText();
    bool askQuestion(const Text& text, const Text& title);
    std::optional<std::string> chooseSaveFile(const Text& title, const std::string& suggestedName);

    // Gives control `control` of every window `windowId` a context menu (an empty list
    // takes it away). The window system shows it on a right click or the menu key.
    void setContextMenu(const std::string& windowId, const Text& control, std::vector<MenuCommand> commands);
    // The control's context menu; empty when it has none.
    [[nodiscard]] const std::vector<MenuCommand>& contextMenu(const ControlModel& control) const;
    [[nodiscard]] const std::vector<MenuCommand>& contextMenu(const std::string& windowId, const Text& control) const;

    // Runs queued work and waits for input while a window of the program exists.
    void runMessageLoop();

    // Work the program does while it waits for the user, such as noticing a change
    // another copy made to the open file. While a task is set the platform is asked for
    // ticks of kIdleTickInterval; an empty task stops them.
    void setIdleTask(std::function<void()> task);
    // The platform's entry point for its tick: runs the idle task, but only at rest, with
    // no handler running and no modal window or message box open (a tick from the
    // nested wait of a message box is dropped). Returns whether the task ran.
    bool idleTick();

    // Open windows, oldest first.
    [[nodiscard]] std::vector<WindowModel*> windows() const;
    // Whether the window is still open (false once its closing took effect).
    [[nodiscard]] bool isOpen(const WindowModel* window) const;
    // The main window while it is open, else null.
    [[nodiscard]] WindowModel* mainWindow() const;
    [[nodiscard]] WindowModel* window(std::string_view id) const;
    // The window that takes input: the innermost open modal window, else the main
    // window; null when that window has not been shown yet or its closing is queued.
    [[nodiscard]] WindowModel* inputWindow() const;

    // The user's entry points. Each applies the control's own rules (disabled or hidden
    // controls and windows that take no input ignore it, the typed-character filter,
    // radio groups) and raises the events; false when the action was ignored (also for
    // a control of another kind or an index out of range). An action on a control
    // first moves the keyboard focus to it, as a click or typing into it does.
    //
    // One character typed at the end of the edit box's text: refused by the filter or
    // the byte limit it changes nothing and raises nothing; else one textChanged, nested.
    bool typeCharacter(ControlModel& editBox, const Text& character);
    // The whole text replaced in one edit (select all, paste, or any edit a window
    // system reports as the new text): no filter, one textChanged. A text over the box's
    // byte limit is cut at a character boundary, and the change is reported back.
    // `replacedCharacters`: characters of the edit that have no GBK form and became "?"
    // on their way in. What was cut or replaced is told in one information message,
    // after the textChanged.
    bool replaceText(ControlModel& editBox, const Text& text, int replacedCharacters = 0);
    // A button raises clicked; a radio button is checked, the others of its group
    // (same parent) unchecked, then clicked is raised, also when it was checked already.
    bool click(ControlModel& control);
    // Selects the entry and queues itemSelected, also for the entry already selected.
    bool pickEntry(ControlModel& dropDown, int index);
    // Makes the row the only selected and the focused row; currentRowChanged (nested)
    // when it was not the focused row.
    bool clickRow(ControlModel& listView, int row);
    // Opens the folder (nothing more when it is open already); raises nothing.
    bool openFolder(ControlModel& menu, int folder);
    // Item of the open folder: it becomes the selected item and itemClicked is queued.
    bool clickItem(ControlModel& menu, int item);
    // Esc queues the window's closing; Tab moves the focus to the next tab stop that
    // is visible and enabled, wrapping; Enter does nothing, except in a multi-line
    // edit box that has the focus, where it adds CR LF at the end (one textChanged).
    bool pressKey(WindowModel& window, Key key);
    // The close box: queues the window's closing, like Esc.
    bool closeBox(WindowModel& window);
    // Command `index` of the control's context menu: the focus moves to the control,
    // then the command's handler runs (nested), with the control's window and the
    // control as its arguments.
    // On a roll-up menu the menu is opened on an item of the open folder (`item`, -1 for
    // none), which the handler gets with the folder in its arguments.
    bool chooseMenuCommand(ControlModel& control, int index, int item = -1);
    // Keys pressed in the window that a context-menu command of one of its controls has
    // as its shortcut: that command runs as if chosen from its menu. False when no
    // command has them (or the window takes no input).
    bool pressShortcut(WindowModel& window, const std::string& keys);

    // For the model's own use: raises an event of a control or window now (nested).
    void raise(WindowModel& window, const Text& control, EventKind event, const EventArgs& args = {});

private:
    friend class WindowModel;
    friend class ControlModel;
    // Queues an event; it is dropped when its window has closed before it runs.
    void post(WindowModel& window, const Text& control, EventKind event, const EventArgs& args);
    [[nodiscard]] bool acceptsInput(const ControlModel& control) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    Platform* platform_;
};

}  // namespace tv::ui
