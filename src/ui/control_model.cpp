// The control model: window and control state, the events writes raise, the queue of
// queued events and closings, the message loop, modal waits and the user's entry points.
#include "ui/control_model.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tv::ui {

namespace {

// Ends the program, so code after a check that calls it can rely on the checked condition.
[[noreturn]] void programmingError(const char* what, const Text& name) {
    std::fprintf(stderr, "control model misuse: %s (%s)\n", what, utf8FromGbkLossy(name).c_str());
    std::abort();
}

}  // namespace

// ---------------------------------------------------------------------------------
// Ui internals

struct Ui::Impl {
    // Queued work remembers the modal depth it was queued at: a modal wait runs only
    // work queued while it (or a modal above it) was open, so that a closing queued
    // by an outer handler never takes effect under the handler that is still running.
    struct Queued {
        // The number of open modal windows at queueing time: 0 when none was open.
        std::size_t level;
        std::function<void()> run;
    };

    // Layouts and menus refer to handlers by name, so a handler can be bound after the layout is
    // made, and binding again replaces it.
    std::map<std::string, Handler> handlers;
    // Owns the windows, in the order they were opened. Taking an entry out destroys the window, so
    // pointers kept elsewhere end there.
    std::vector<std::unique_ptr<WindowModel>> windows;
    // A new window may get the address of a closed one. Queued work therefore remembers the serial
    // too and compares both before it touches the window.
    std::map<const WindowModel*, std::uint64_t> serials;
    // Starts at 1 because serialOf returns 0 for a window that is not open.
    std::uint64_t nextSerial = 1;
    // Not owned; null before the main window is built and after it has closed.
    WindowModel* main = nullptr;
    std::vector<WindowModel*> modals;  // innermost last
    std::deque<Queued> queue;
    std::function<void()> idleTask;
    int busy = 0;  // handlers and message boxes running; the idle task waits for 0

    // Counts up for the length of a scope, so the count also comes back down when a handler
    // throws. It cannot be copied, since a copy would count down twice.
    struct Busy {
        int& count;
        explicit Busy(int& c) : count(c) { ++count; }
        ~Busy() { --count; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
    };
    // Context menus by window id and control name.
    std::map<std::pair<std::string, Text>, std::vector<MenuCommand>> contextMenus;

    [[nodiscard]] std::uint64_t serialOf(const WindowModel* window) const {
        auto found = serials.find(window);
        return found == serials.end() ? 0 : found->second;
    }

    // Takes the oldest entry at or above `level` and leaves the others in place. With a level 0
    // closing queued before a level 1 event, takeNext(1) returns the event, and the closing waits
    // for the outer loop.
    std::optional<std::function<void()>> takeNext(std::size_t level) {
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (it->level >= level) {
                // Moved out and erased before it runs, because the work may queue more or start a
                // nested wait that searches the same queue.
                auto run = std::move(it->run);
                queue.erase(it);
                return run;
            }
        }
        return std::nullopt;
    }
};

// The platform is not owned and must outlive the Ui.
Ui::Ui(Platform& platform) : impl_(std::make_unique<Impl>()), platform_(&platform) {}

Ui::~Ui() = default;

void Ui::bindHandler(const std::string& name, Handler handler) { impl_->handlers[name] = std::move(handler); }

bool Ui::hasHandler(const std::string& name) const { return impl_->handlers.contains(name); }

// Gathers every missing name before throwing, so one run shows them all. Menus count only if they
// were set before this call.
void Ui::requireHandlers(const std::vector<const WindowLayout*>& layouts) const {
    std::string missing;
    for (const WindowLayout* layout : layouts) {
        for (const EventBinding& binding : layout->events) {
            if (!hasHandler(binding.handler)) missing += " " + layout->id + "." + binding.handler;
        }
    }
    // The context menus given so far: a command with no handler is an entry that does nothing.
    for (const auto& [where, commands] : impl_->contextMenus) {
        for (const MenuCommand& command : commands) {
            if (!hasHandler(command.handler)) {
                missing += " " + where.first + "." + utf8FromGbkLossy(where.second) + "." + command.handler;
            }
        }
    }
    if (!missing.empty()) throw std::logic_error("unbound event handlers:" + missing);
}

// A separate list, so a caller may close windows while going through it. Each pointer is good
// until that window's closing has run.
std::vector<WindowModel*> Ui::windows() const {
    std::vector<WindowModel*> open;
    for (const auto& window : impl_->windows) open.push_back(window.get());
    return open;
}

// Looks the address up without reading through it, so a pointer to a closed window may be asked
// about. A window whose closing is still queued counts as open.
bool Ui::isOpen(const WindowModel* window) const { return impl_->serialOf(window) != 0; }

WindowModel* Ui::mainWindow() const { return impl_->main; }

// Searched from the newest, so of several windows with the same id the last one opened is found.
WindowModel* Ui::window(std::string_view id) const {
    for (auto it = impl_->windows.rbegin(); it != impl_->windows.rend(); ++it) {
        if ((*it)->id() == id) return it->get();
    }
    return nullptr;
}

// The one window that may take user input: the innermost modal, else the main window. While that
// one is not yet shown or is closing the answer is null, not the window beneath it, and the entry
// points refuse.
WindowModel* Ui::inputWindow() const {
    WindowModel* window = impl_->modals.empty() ? impl_->main : impl_->modals.back();
    if (window == nullptr || !window->shown_ || window->closing_) return nullptr;
    return window;
}

// Runs the bound handler at once, before returning to the caller; post is the queued counterpart.
// The first binding that matches decides, and an event without a binding or handler passes
// silently.
void Ui::raise(WindowModel& window, const Text& control, EventKind event, const EventArgs& args) {
    for (const auto& binding : window.layout().events) {
        if (binding.control != control || binding.event != event) continue;
        auto found = impl_->handlers.find(binding.handler);
        if (found == impl_->handlers.end() || !found->second) return;
        EventArgs full = args;
        full.window = &window;
        // An empty name stands for an event of the window itself, which has no control.
        full.control = control.empty() ? nullptr : window.findControl(control);
        // A copy, so that a handler rebinding its own name cannot destroy itself.
        Handler handler = found->second;
        const Impl::Busy busy(impl_->busy);
        handler(full);
        return;
    }
}

WindowModel& Ui::buildMainWindow(const WindowLayout& layout) {
    auto window = std::make_unique<WindowModel>(*this, layout, nullptr);
    WindowModel& built = *window;
    // Registered before Created is raised, so that the handler already finds the window open and
    // can close or show it.
    impl_->serials[&built] = impl_->nextSerial++;
    impl_->windows.push_back(std::move(window));
    impl_->main = &built;
    raise(built, Text(), EventKind::Created);
    // The handler may have shown the window itself or hidden it, so all three conditions are
    // looked at again.
    if (isOpen(&built) && built.visible_ && !built.shown_) built.show();
    return built;
}

// Returns only after the window has closed, running the queue in the meantime. The window keeps a
// pointer to the layout, so the layout must last until then.
void Ui::openModal(const WindowLayout& layout, WindowModel& parent) {
    auto window = std::make_unique<WindowModel>(*this, layout, &parent);
    WindowModel* built = window.get();
    const std::uint64_t serial = impl_->nextSerial++;
    impl_->serials[built] = serial;
    impl_->windows.push_back(std::move(window));
    // On the stack before Created is raised, so that work queued by that handler gets this
    // window's level and runs in the loop below.
    impl_->modals.push_back(built);
    const std::size_t level = impl_->modals.size();

    // Leaves the modal stack consistent however the wait ends (the driver's platform
    // throws at the end of its script).
    struct ModalGuard {
        Impl& impl;
        WindowModel* window;
        // After a normal closing the entry is already gone and nothing is found; it is still there
        // when the wait is left by an exception.
        ~ModalGuard() {
            auto it = std::find(impl.modals.begin(), impl.modals.end(), window);
            if (it != impl.modals.end()) impl.modals.erase(it);
        }
    } guard{*impl_, built};

    // The serial is compared because the window may be gone and its address may belong to a newer
    // one.
    auto stillOpen = [&] { return impl_->serialOf(built) == serial; };
    raise(*built, Text(), EventKind::Created);
    if (stillOpen() && built->visible_ && !built->shown_) built->show();
    while (stillOpen()) {
        // Entries of a lower level stay queued for the loops outside this one.
        if (auto next = impl_->takeNext(level)) {
            (*next)();
        } else {
            platform_->waitForInput();
        }
    }
}

// Only marks the window and queues the real closing, so that a handler can close its own window
// and go on using it until it returns. A second call does nothing.
void Ui::closeWindow(WindowModel& window) {
    if (!isOpen(&window) || window.closing_) return;
    // From here on inputWindow refuses the window, so no user input reaches it between the request
    // and the closing.
    window.closing_ = true;
    const std::uint64_t serial = impl_->serialOf(&window);
    WindowModel* target = &window;
    impl_->queue.push_back({impl_->modals.size(), [this, target, serial] {
                                if (impl_->serialOf(target) != serial) return;
                                // The parent and the shown state are copied now, because they are
                                // needed after the window has been destroyed below.
                                WindowModel* parent = target->parent_;
                                const bool wasShown = target->shown_;
                                // Told while the model still exists, since the platform is handed
                                // a reference to it.
                                if (wasShown) platform_->windowClosed(*target);
                                auto modal = std::find(impl_->modals.begin(), impl_->modals.end(), target);
                                if (modal != impl_->modals.end()) impl_->modals.erase(modal);
                                if (impl_->main == target) impl_->main = nullptr;
                                // The serial goes before the window is destroyed, so isOpen is
                                // already false during its destruction.
                                impl_->serials.erase(target);
                                std::erase_if(impl_->windows, [target](const auto& w) { return w.get() == target; });
                                // The focus goes back to the window the modal one was opened over.
                                if (wasShown && parent != nullptr && isOpen(parent) && parent->shown_) {
                                    platform_->focusChanged(*parent, parent->focus_);
                                }
                            }});
}

// For program code: unlike the user's entry points it does not ask whether the control accepts
// input.
void Ui::setFocus(ControlModel& control) { control.window().moveFocus(&control); }

void Ui::showMessage(const Text& text, MessageIcon icon, const std::optional<Text>& title) {
    // Keeps the idle task from running while the box is open, even if the platform handles ticks
    // meanwhile.
    const Impl::Busy busy(impl_->busy);
    platform_->showMessage(text, icon, title ? *title : "信息："_gbk);
}

bool Ui::setClipboardText(const Text& text) { return platform_->setClipboardText(text); }
bool Ui::setClipboardPicture(const Picture& picture) { return platform_->setClipboardPicture(picture); }

void Ui::openUrl(const Text& url) { platform_->openUrl(url); }

std::optional<std::string> Ui::clipboardText() { return platform_->clipboardText(); }

// The question and the dialog are modal, as a message box is: no idle task meanwhile.
bool Ui::askQuestion(const Text& text, const Text& title) {
    const Impl::Busy busy(impl_->busy);
    return platform_->askQuestion(text, title);
}

std::optional<std::string> Ui::chooseSaveFile(const Text& title, const std::string& suggestedName) {
    const Impl::Busy busy(impl_->busy);
    return platform_->chooseSaveFile(title, suggestedName);
}

// Kept by window id and control name, so a menu can be set before its window exists and stays when
// the window closes. An empty list removes it.
void Ui::setContextMenu(const std::string& windowId, const Text& control, std::vector<MenuCommand> commands) {
    if (commands.empty()) {
        impl_->contextMenus.erase({windowId, control});
    } else {
        impl_->contextMenus[{windowId, control}] = std::move(commands);
    }
}

const std::vector<MenuCommand>& Ui::contextMenu(const ControlModel& control) const {
    return contextMenu(control.window().id(), control.name());
}

// Returns a reference, so a control without a menu needs the lasting empty list. A later
// setContextMenu for the same control changes what the reference shows.
const std::vector<MenuCommand>& Ui::contextMenu(const std::string& windowId, const Text& control) const {
    static const std::vector<MenuCommand> none;
    const auto found = impl_->contextMenus.find({windowId, control});
    return found == impl_->contextMenus.end() ? none : found->second;
}

// Level 0 takes all queued work, including closings that a modal wait left behind. Ends when no
// window is left, and returns at once if none was built.
void Ui::runMessageLoop() {
    while (!impl_->windows.empty()) {
        if (auto next = impl_->takeNext(0)) {
            (*next)();
        } else {
            platform_->waitForInput();
        }
    }
}

void Ui::setIdleTask(std::function<void()> task) {
    const bool had = static_cast<bool>(impl_->idleTask);
    impl_->idleTask = std::move(task);
    const bool has = static_cast<bool>(impl_->idleTask);
    // The platform hears only of a change between no task and some task; replacing one task by
    // another leaves the ticks running. An interval of zero goes with having no task.
    if (has != had) platform_->setIdleTicks(has ? kIdleTickInterval : std::chrono::milliseconds(0));
}

bool Ui::idleTick() {
    // A tick is dropped, not saved up, while a handler, a message box or a modal window is active.
    if (!impl_->idleTask || impl_->busy > 0 || !impl_->modals.empty()) return false;
    // Counted as busy itself, so a tick that arrives while the task runs cannot start it a second
    // time.
    const Impl::Busy busy(impl_->busy);
    // A copy, so that a task clearing itself cannot destroy itself.
    const std::function<void()> task = impl_->idleTask;
    task();
    return true;
}

// Queues the event for a message loop, with its own copies of the name and the arguments, since
// the caller's may be gone by then. It is dropped if the window has closed in the meantime.
void Ui::post(WindowModel& window, const Text& control, EventKind event, const EventArgs& args) {
    const std::uint64_t serial = impl_->serialOf(&window);
    WindowModel* target = &window;
    impl_->queue.push_back({impl_->modals.size(), [this, target, serial, control, event, args] {
                                if (impl_->serialOf(target) != serial) return;
                                raise(*target, control, event, args);
                            }});
}

// ---------------------------------------------------------------------------------
// User entry points

bool Ui::acceptsInput(const ControlModel& control) const {
    // The control must sit in the window that has the input and be enabled itself; a main window
    // under a modal one thus refuses everything.
    return &control.window() == inputWindow() && control.enabledForInput();
}

bool Ui::typeCharacter(ControlModel& editBox, const Text& character) {
    if (editBox.kind() != ControlKind::EditBox || !acceptsInput(editBox) || character.empty()) return false;
    // The focus moves before the character is checked, so a refused character still leaves the
    // focus in the box.
    editBox.window().moveFocus(&editBox);
    if (!editBox.acceptsTypedCharacter(character)) return false;
    // Typed text is added at the end. The platform is not told, as it already shows what the user
    // typed.
    editBox.text_ += character;
    raise(editBox.window(), editBox.name(), EventKind::TextChanged);
    return true;
}

// Takes the box's whole new text after a user's edit, such as a paste. `replacedCharacters` is the
// caller's count of characters that could not be kept and serves only for the message.
bool Ui::replaceText(ControlModel& editBox, const Text& text, int replacedCharacters) {
    if (editBox.kind() != ControlKind::EditBox || !acceptsInput(editBox)) return false;
    editBox.window().moveFocus(&editBox);
    // A maxBytes of zero or below means no limit.
    const auto limit = static_cast<std::size_t>(std::max(editBox.layout().maxBytes, 0));
    const bool cut = limit > 0 && text.size() > limit;
    if (cut) {
        // The window system shows the user's whole edit; it must show the cut one.
        editBox.text_ = Text(text.view().substr(0, wholeCharacterBytes(text, limit)));
        editBox.changed(Change::Text);
    } else {
        editBox.text_ = text;
    }
    // Raised before the message, so the handler has dealt with the final text by the time the box
    // waits for the user.
    raise(editBox.window(), editBox.name(), EventKind::TextChanged);
    // Told once, so that nothing the user put there is changed without a word.
    Text told;
    if (cut) told = "此处最多"_gbk + decimalText(static_cast<std::int64_t>(limit)) + "字节，多出的文字已截去！   "_gbk;
    if (replacedCharacters > 0) {
        if (!told.empty()) told += "\r\n"_gbk;
        told += decimalText(replacedCharacters) + "个字符无法保存，已换成“?”！   "_gbk;
    }
    if (!told.empty()) showMessage(told, MessageIcon::Information, "提示"_gbk);
    return true;
}

bool Ui::click(ControlModel& control) {
    // The other kinds of control have their own entry points and return false here.
    const bool clickable = control.kind() == ControlKind::Button || control.kind() == ControlKind::RadioButton;
    if (!clickable || !acceptsInput(control)) return false;
    WindowModel& window = control.window();
    window.moveFocus(&control);
    if (control.kind() == ControlKind::RadioButton) {
        control.checked_ = true;
        for (auto& other : window.controls()) {
            if (other.get() == &control || other->kind() != ControlKind::RadioButton) continue;
            // A group is made of the radio buttons with the same parent in the layout; buttons
            // under another parent keep their state.
            if (other->layout().parent != control.layout().parent || !other->checked_) continue;
            other->checked_ = false;
            // Only the buttons that lose their mark are reported; the clicked one already shows
            // the user's choice.
            other->changed(Change::Checked);
        }
    }
    // Raised after the group is settled, so the handler sees exactly one button of it checked.
    raise(window, control.name(), EventKind::Clicked);
    return true;
}

bool Ui::pickEntry(ControlModel& dropDown, int index) {
    if (dropDown.kind() != ControlKind::DropDownList || !acceptsInput(dropDown)) return false;
    if (index < 0 || index >= static_cast<int>(dropDown.entries_.size())) return false;
    dropDown.window().moveFocus(&dropDown);
    // The choice is stored at once but the event is queued, so the handler runs after this call
    // has returned, and a second pick before then is what both events would find.
    dropDown.currentItem_ = index;
    post(dropDown.window(), dropDown.name(), EventKind::ItemSelected, {});
    return true;
}

bool Ui::clickRow(ControlModel& listView, int row) {
    if (listView.kind() != ControlKind::ListView || !acceptsInput(listView)) return false;
    if (row < 0 || row >= static_cast<int>(listView.rows_.size())) return false;
    listView.window().moveFocus(&listView);
    // Read before the rows are overwritten. The event follows the focused row and not the selected
    // one: after setCurrentRow(-1), a click on the still focused row selects it again without an
    // event.
    const bool wasFocused = listView.focusedRow_ == row;
    listView.currentRow_ = row;
    listView.focusedRow_ = row;
    if (!wasFocused) raise(listView.window(), listView.name(), EventKind::CurrentRowChanged);
    return true;
}

bool Ui::openFolder(ControlModel& menu, int folder) {
    if (menu.kind() != ControlKind::RollUpMenu || !acceptsInput(menu)) return false;
    if (folder < 0 || folder >= static_cast<int>(menu.folders_.size())) return false;
    menu.window().moveFocus(&menu);
    // Opening the folder that is already open keeps the selected item; another folder starts
    // without one, as the index counts within the open folder. No event is raised.
    if (menu.openFolder_ != folder) {
        menu.openFolder_ = folder;
        menu.selectedItem_ = -1;
    }
    return true;
}

bool Ui::clickItem(ControlModel& menu, int item) {
    if (menu.kind() != ControlKind::RollUpMenu || !acceptsInput(menu)) return false;
    const int folder = menu.openFolder_;
    if (folder < 0 || folder >= static_cast<int>(menu.folders_.size())) return false;
    if (item < 0 || item >= static_cast<int>(menu.folders_[static_cast<std::size_t>(folder)].items.size()))
        return false;
    menu.window().moveFocus(&menu);
    menu.selectedItem_ = item;
    EventArgs args;
    // The folder goes along in the event, because another one may be open when the queued handler
    // runs.
    args.folder = folder;
    args.item = item;
    post(menu.window(), menu.name(), EventKind::ItemClicked, args);
    return true;
}

bool Ui::pressKey(WindowModel& window, Key key) {
    if (&window != inputWindow()) return false;
    switch (key) {
        // The same path as the close box, so the window is closed through the queue here too.
        case Key::Esc: return closeBox(window);
        case Key::Tab: return window.focusNextTabStop();
        case Key::Enter: {
            ControlModel* focus = window.focus_;
            // Enter adds a line only in an enabled multi-line edit box. Elsewhere it changes
            // nothing but still counts as handled.
            if (focus == nullptr || focus->kind() != ControlKind::EditBox || !focus->layout().multiLine ||
                !focus->enabledForInput()) {
                return true;
            }
            focus->text_ += Text("\r\n");
            raise(window, focus->name(), EventKind::TextChanged);
            return true;
        }
    }
    return false;
}

// True means the closing was accepted, not that it is done; the window lives until the queue is
// run.
bool Ui::closeBox(WindowModel& window) {
    if (&window != inputWindow()) return false;
    closeWindow(window);
    return true;
}

bool Ui::pressShortcut(WindowModel& window, const std::string& keys) {
    // Empty keys are turned away, as they would match a command whose shortcut is empty.
    if (&window != inputWindow() || keys.empty()) return false;
    for (const auto& [where, commands] : impl_->contextMenus) {
        if (where.first != window.id()) continue;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (commands[i].shortcut != keys) continue;
            ControlModel* control = window.findControl(where.second);
            if (control == nullptr) continue;
            // The first match ends the search and its result is passed on, so a shortcut of a
            // disabled control returns false.
            return chooseMenuCommand(*control, static_cast<int>(i));
        }
    }
    return false;
}

// Runs the handler directly, not through raise, because a menu command names its handler itself
// and needs no binding in the layout.
bool Ui::chooseMenuCommand(ControlModel& control, int index, int item) {
    if (!acceptsInput(control)) return false;
    const std::vector<MenuCommand>& commands = contextMenu(control);
    if (index < 0 || index >= static_cast<int>(commands.size())) return false;
    // A copy: the handler may change the menu.
    const std::string name = commands[static_cast<std::size_t>(index)].handler;
    WindowModel& window = control.window();
    window.moveFocus(&control);
    auto found = impl_->handlers.find(name);
    // The command was chosen, so the answer is true even with no handler to run.
    if (found == impl_->handlers.end() || !found->second) return true;
    Handler handler = found->second;
    EventArgs args;
    args.window = &window;
    args.control = &control;
    // Only a roll-up menu has folders, so the folder and item are filled in for that kind alone.
    if (control.kind() == ControlKind::RollUpMenu) {
        args.folder = control.openFolder();
        args.item = item;
    }
    const Impl::Busy busy(impl_->busy);
    handler(args);
    return true;
}

// ---------------------------------------------------------------------------------
// WindowModel

WindowModel::WindowModel(Ui& ui, const WindowLayout& layout, WindowModel* parent)
    : ui_(&ui), layout_(&layout), parent_(parent), visible_(layout.visible) {
    // Each control has its own allocation, so the pointers that focus and handlers hold stay good.
    // The control also points into the layout, which must outlive the window.
    controls_.reserve(layout.controls.size());
    for (const auto& control : layout.controls) controls_.push_back(std::make_unique<ControlModel>(*this, control));
}

// For a window not shown yet, this shows it at once if it is already registered, for instance from
// its Created handler; otherwise the flag alone is kept for later.
void WindowModel::setVisible(bool visible) {
    visible_ = visible;
    if (visible && !shown_ && ui_->isOpen(this)) show();
}

// For names the program relies on: a wrong one ends the program. Use findControl where the control
// may be absent.
ControlModel& WindowModel::control(const Text& name) {
    ControlModel* found = findControl(name);
    if (found == nullptr) programmingError("no such control", name);
    return *found;
}

ControlModel* WindowModel::findControl(const Text& name) {
    for (auto& control : controls_) {
        if (control->name() == name) return control.get();
    }
    return nullptr;
}

void WindowModel::show() {
    // Set first, because changes are passed to the platform only for a shown window.
    shown_ = true;
    // A focus set earlier, such as by the Created handler, is kept.
    if (focus_ == nullptr) {
        // The first tab stop that can take the focus, as a dialog does on opening.
        for (const auto& name : layout_->tabOrder) {
            ControlModel* candidate = findControl(name);
            if (candidate != nullptr && candidate->tabStop() && candidate->enabledForInput()) {
                focus_ = candidate;
                break;
            }
        }
    }
    // The window is announced before its focus, so the platform knows it when the focus arrives.
    // The focus may be null if no control could take it.
    ui_->platform().windowShown(*this);
    ui_->platform().focusChanged(*this, focus_);
}

void WindowModel::moveFocus(ControlModel* control) {
    // Moving to the control that already has the focus sends nothing to the platform.
    if (focus_ == control) return;
    focus_ = control;
    if (shown_) ui_->platform().focusChanged(*this, focus_);
}

bool WindowModel::focusNextTabStop() {
    std::vector<ControlModel*> stops;
    for (const auto& name : layout_->tabOrder) {
        ControlModel* candidate = findControl(name);
        if (candidate != nullptr && candidate->tabStop() && candidate->enabledForInput()) stops.push_back(candidate);
    }
    if (stops.empty()) return false;
    // The first stop serves when nothing has the focus, when the focused control is not in the tab
    // order, and when the search below runs off the end and has to wrap round.
    ControlModel* next = stops.front();
    // The focused control's place in the whole tab order, so that a focused control
    // that cannot take the focus any more still leads on to the one after it.
    const auto& order = layout_->tabOrder;
    auto at = focus_ == nullptr ? order.end() : std::find(order.begin(), order.end(), focus_->name());
    if (at != order.end()) {
        // With the order A, B, C, D and only A and D able to take the focus, Tab from B passes C
        // and lands on D, and from D it returns to A.
        for (auto it = std::next(at); it != order.end(); ++it) {
            auto found = std::find_if(stops.begin(), stops.end(), [&](ControlModel* c) { return c->name() == *it; });
            if (found != stops.end()) {
                next = *found;
                break;
            }
        }
    }
    moveFocus(next);
    return true;
}

// ---------------------------------------------------------------------------------
// ControlModel

ControlModel::ControlModel(WindowModel& window, const ControlLayout& layout)
    : window_(&window),
      layout_(&layout),
      text_(layout.text),
      checked_(layout.checked),
      disabled_(layout.disabled),
      visible_(layout.visible),
      entries_(layout.entries),
      currentItem_(layout.currentItem) {
    // The texts are copied out of the layout, so folders and items can be added or removed here
    // without changing it.
    for (const auto& folder : layout.folders) {
        MenuFolder built{folder.text, {}};
        for (const auto& item : folder.items) built.items.push_back(item.text);
        folders_.push_back(std::move(built));
    }
    // The layout's open folder is taken over only if such a folder exists, as openFolder_ is used
    // as an index.
    if (layout.kind == ControlKind::RollUpMenu && layout.openFolder >= 0 &&
        layout.openFolder < static_cast<int>(folders_.size())) {
        openFolder_ = layout.openFolder;
    }
}

// The layout's own setting wins; without one the kind of control decides.
bool ControlModel::tabStop() const { return layout_->tabStop.value_or(takesFocusByDefault(layout_->kind)); }

bool ControlModel::acceptsTypedCharacter(const Text& character) const {
    const auto limit = static_cast<std::size_t>(std::max(layout_->maxBytes, 0));
    // The limit counts bytes, not characters: with a limit of 10 and 9 bytes held, a two-byte
    // character makes 11 and is refused.
    if (limit > 0 && text_.size() + character.size() > limit) return false;
    if (!layout_->qqDigitFilter) return true;
    // A two-byte character is refused whole, so its first byte is never tested as if it were a
    // digit.
    if (character.size() != 1) return false;
    const auto c = static_cast<char>(character.at(0));
    return (c >= '0' && c <= '9') || c == '-';
}

void ControlModel::changed(Change what, int row, int column) {
    // Before the window is shown the writes only change the model, which windowShown then hands
    // over as a whole.
    if (window_->shown()) window_->ui().platform().controlChanged(*this, what, row, column);
}

void ControlModel::setText(const Text& text) {
    text_ = text;
    changed(Change::Text);
    // Raised at once, even when the text is the same as before. A TextChanged handler that sets
    // its own box therefore needs a condition under which it stops.
    if (kind() == ControlKind::EditBox) window_->ui().raise(*window_, name(), EventKind::TextChanged);
}

// Sets this button only: the others of its group keep their state and no Clicked is raised, unlike
// in Ui::click.
void ControlModel::setChecked(bool checked) {
    if (kind() != ControlKind::RadioButton) programmingError("checked of a control that is no radio button", name());
    checked_ = checked;
    changed(Change::Checked);
}

// The focus stays where it is even if this control holds it; focusNextTabStop still finds the way
// on from there.
void ControlModel::setDisabled(bool disabled) {
    disabled_ = disabled;
    changed(Change::Disabled);
}

void ControlModel::setCurrentRow(int row) {
    if (kind() != ControlKind::ListView) programmingError("currentRow of a control that is no list view", name());
    if (row < -1) row = -1;
    if (row == -1) {
        // Clears the selection only; the focused row stays, as in a report list.
        currentRow_ = -1;
        changed(Change::CurrentRow);
        return;
    }
    // A row past the end is ignored and the present selection stays.
    if (row >= static_cast<int>(rows_.size())) return;
    const bool wasFocused = focusedRow_ == row;
    currentRow_ = row;
    focusedRow_ = row;
    changed(Change::CurrentRow);
    // Raised only when the focused row changes, and last, so the handler finds the new row in
    // place.
    if (!wasFocused) window_->ui().raise(*window_, name(), EventKind::CurrentRowChanged);
}

void ControlModel::clearRows() {
    if (kind() != ControlKind::ListView) programmingError("clearRows of a control that is no list view", name());
    rows_.clear();
    // Both indexes must go with the rows they pointed at. No CurrentRowChanged is raised for it.
    currentRow_ = -1;
    focusedRow_ = -1;
    changed(Change::Rows);
}

int ControlModel::insertRow(int index, const Text& firstCell) {
    if (kind() != ControlKind::ListView) programmingError("insertRow of a control that is no list view", name());
    const int count = static_cast<int>(rows_.size());
    // An index out of range appends, so the caller should go on with the returned index and not
    // the one it passed.
    if (index < 0 || index > count) index = count;
    // At least one cell even when the layout has no columns, because the first cell is written
    // right below.
    std::vector<Text> row(std::max<std::size_t>(layout_->columns.size(), 1));
    row[0] = firstCell;
    rows_.insert(rows_.begin() + index, std::move(row));
    // The selected and focused rows keep their row, which moves down by one.
    if (currentRow_ >= index) ++currentRow_;
    // With row 2 focused, an insert at 2 makes it 3 and an insert at 3 leaves it. The value -1
    // never moves, as the index is at least 0.
    if (focusedRow_ >= index) ++focusedRow_;
    changed(Change::Rows);
    return index;
}

void ControlModel::setCell(int row, int column, const Text& text) {
    if (kind() != ControlKind::ListView) programmingError("setCell of a control that is no list view", name());
    // A row or column out of range is ignored, while the wrong kind of control ends the program.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    auto& cells = rows_[static_cast<std::size_t>(row)];
    if (column < 0 || column >= static_cast<int>(cells.size())) return;
    cells[static_cast<std::size_t>(column)] = text;
    changed(Change::Cell, row, column);
}

void ControlModel::setOpenFolder(int folder) {
    if (kind() != ControlKind::RollUpMenu) programmingError("openFolder of a control that is no roll-up menu", name());
    // Naming the open folder again returns early, which keeps its selected item.
    if (folder < 0 || folder >= static_cast<int>(folders_.size()) || folder == openFolder_) return;
    openFolder_ = folder;
    selectedItem_ = -1;
    changed(Change::OpenFolder);
}

void ControlModel::removeAllFolders() {
    if (kind() != ControlKind::RollUpMenu)
        programmingError("removeAllFolders of a control that is no roll-up menu", name());
    folders_.clear();
    // Until addFolder opens a new one no folder is open, and addItem without a folder returns
    // false.
    openFolder_ = -1;
    selectedItem_ = -1;
    changed(Change::Folders);
}

void ControlModel::addFolder(const Text& text, std::optional<int> index) {
    if (kind() != ControlKind::RollUpMenu) programmingError("addFolder of a control that is no roll-up menu", name());
    const int count = static_cast<int>(folders_.size());
    int at = index.value_or(count);
    // A place out of range means the end.
    if (at < 0 || at > count) at = count;
    folders_.insert(folders_.begin() + at, MenuFolder{text, {}});
    // One folder is always open: the first one added, or the open one moved down.
    if (openFolder_ < 0) {
        openFolder_ = 0;
    } else if (openFolder_ >= at) {
        // With folder 1 open, a new folder at 0 makes it folder 2. The selected item needs no
        // change, because it counts within that folder.
        ++openFolder_;
    }
    changed(Change::Folders);
}

bool ControlModel::addItem(const Text& text, std::optional<int> folder, std::optional<int> index) {
    if (kind() != ControlKind::RollUpMenu) programmingError("addItem of a control that is no roll-up menu", name());
    // Without a folder given the open one is used; if none is open this is -1 and the check below
    // turns it away.
    const int f = folder.value_or(openFolder_);
    if (f < 0 || f >= static_cast<int>(folders_.size())) return false;
    auto& items = folders_[static_cast<std::size_t>(f)].items;
    const int count = static_cast<int>(items.size());
    int at = index.value_or(count);
    if (at < 0 || at > count) at = count;
    items.insert(items.begin() + at, text);
    // The selection belongs to the open folder, so an item added to another one must not move it.
    // With item 1 selected, an insert at 0 or 1 makes it 2.
    if (f == openFolder_ && selectedItem_ >= at) ++selectedItem_;
    changed(Change::Folders);
    return true;
}

Text ControlModel::itemText(int item, std::optional<int> folder) const {
    if (kind() != ControlKind::RollUpMenu) programmingError("itemText of a control that is no roll-up menu", name());
    const int f = folder.value_or(openFolder_);
    // An index that does not exist gives an empty text, so the result alone does not tell it from
    // an item whose text is empty.
    if (f < 0 || f >= static_cast<int>(folders_.size())) return Text();
    const auto& items = folders_[static_cast<std::size_t>(f)].items;
    if (item < 0 || item >= static_cast<int>(items.size())) return Text();
    return items[static_cast<std::size_t>(item)];
}

}  // namespace tv::ui
