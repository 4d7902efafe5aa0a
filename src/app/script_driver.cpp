// The scripted driver: a Platform that reads one user action per script line whenever
// the program waits for input, and writes every observable event as a JSON line.
#include "app/script_driver.h"

#include "input_wait.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tv::app {

namespace {

using Json = nlohmann::ordered_json;
using ui::ControlKind;
using ui::ControlModel;
using ui::WindowModel;

// The script has ended while the program still runs; unwinds out of startProgram.
struct ScriptFinished {};
// A line could not be run, or the script could not be read; its error line has been
// written. `status` is the driver's exit status.
struct ScriptFailed {
    int status;
};
// Standard output could not be written; the driver cannot go on telling what happens.
struct OutputFailed {};

std::string utf8(const Text& text) { return utf8FromGbkLossy(text); }

Json nameOrNull(const ControlModel* control) { return control ? Json(utf8(control->name())) : Json(nullptr); }

Json texts(const std::vector<Text>& list) {
    Json array = Json::array();
    for (const auto& text : list) array.push_back(utf8(text));
    return array;
}

// What a state line shows of a control; null for kinds it leaves out.
std::optional<Json> controlState(const ControlModel& control) {
    switch (control.kind()) {
        case ControlKind::EditBox: return Json{{"text", utf8(control.text())}};
        case ControlKind::RadioButton: return Json{{"checked", control.checked()}};
        case ControlKind::Button: return Json{{"disabled", control.disabled()}};
        case ControlKind::DropDownList:
            return Json{{"currentItem", control.currentItem()}, {"items", texts(control.entries())}};
        case ControlKind::ListView: {
            Json rows = Json::array();
            for (const auto& row : control.rows()) rows.push_back(texts(row));
            return Json{{"currentRow", control.currentRow()}, {"rows", rows}};
        }
        case ControlKind::RollUpMenu: {
            Json folders = Json::array();
            for (const auto& folder : control.folders()) {
                folders.push_back(Json{{"text", utf8(folder.text)}, {"items", texts(folder.items)}});
            }
            return Json{{"openFolder", control.openFolder()}, {"folders", folders}};
        }
        case ControlKind::Label:
        case ControlKind::TransparentLabel:
        case ControlKind::GroupBox:
        case ControlKind::PictureBox: return std::nullopt;
    }
    return std::nullopt;
}

// The characters of a UTF-8 text, each as its own UTF-8 string; nullopt when the
// text is not UTF-8.
std::optional<std::vector<std::string>> utf8Characters(std::string_view text) {
    std::vector<std::string> characters;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        if (length == 0 || i + length > text.size()) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return std::nullopt;
        }
        characters.emplace_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

using Clock = std::chrono::steady_clock;

class ScriptPlatform : public ui::Platform {
public:
    ScriptPlatform(std::istream& script, std::ostream& out, int inputFd)
        : script_(script), out_(out), inputFd_(inputFd) {}

    void attach(ui::Ui& ui) { ui_ = &ui; }

    void emit(const Json& event) {
        out_ << event.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace) << '\n';
        // A failed write is noticed here and acted on at the next wait for input, where
        // the program can stop without leaving an operation half done.
        if (!out_.flush()) outputFailed_ = true;
    }
    [[nodiscard]] bool outputFailed() const { return outputFailed_; }

    void emitState() {
        Json windows = Json::array();
        for (WindowModel* window : ui_->windows()) {
            Json controls = Json::object();
            for (const auto& control : window->controls()) {
                if (auto state = controlState(*control)) controls[utf8(control->name())] = std::move(*state);
            }
            windows.push_back(Json{{"name", window->id()},
                                   {"title", utf8(window->title())},
                                   {"visible", window->visible()},
                                   {"focus", nameOrNull(window->focus())},
                                   {"controls", std::move(controls)}});
        }
        emit(Json{{"event", "state"}, {"windows", std::move(windows)}});
    }

    void windowShown(WindowModel& window) override { emit(Json{{"event", "shown"}, {"window", window.id()}}); }
    void windowClosed(WindowModel& window) override { emit(Json{{"event", "closed"}, {"window", window.id()}}); }
    void controlChanged(ControlModel&, ui::Change, int, int) override {}
    void focusChanged(WindowModel& window, ControlModel* control) override {
        emit(Json{{"event", "focus"}, {"window", window.id()}, {"control", nameOrNull(control)}});
    }
    void showMessage(const Text& text, ui::MessageIcon icon, const Text& title) override {
        // Dismissed with OK at once.
        emit(
            Json{{"event", "message"}, {"icon", static_cast<int>(icon)}, {"title", utf8(title)}, {"text", utf8(text)}});
    }
    bool setClipboardText(const Text& text) override {
        emit(Json{{"event", "clipboard"}, {"text", utf8(text)}});
        return true;
    }
    // A picture is printed as what it shows: its title, table rows and bars.
    bool setClipboardPicture(const ui::Picture& picture) override {
        Json rows = Json::array();
        for (const std::vector<Text>& row : picture.rows) {
            Json cells = Json::array();
            for (const Text& cell : row) cells.push_back(utf8(cell));
            rows.push_back(std::move(cells));
        }
        Json bars = Json::array();
        for (const auto& [label, value] : picture.bars) bars.push_back(Json::array({utf8(label), value}));
        emit(Json{
            {"event", "clipboard"},
            {"picture", Json{{"title", utf8(picture.title)}, {"rows", std::move(rows)}, {"bars", std::move(bars)}}}});
        return true;
    }
    void openUrl(const Text& url) override { emit(Json{{"event", "browser"}, {"url", utf8(url)}}); }
    // The text a `clipboard` line put there; the real clipboard is never read.
    std::optional<std::string> clipboardText() override { return pasted_; }
    // Answered 是 at once, as message boxes are answered OK.
    bool askQuestion(const Text& text, const Text& title) override {
        emit(Json{{"event", "question"}, {"title", utf8(title)}, {"text", utf8(text)}, {"answer", true}});
        return true;
    }
    // Cancelled at once: the driver writes no file of its own choosing.
    std::optional<std::string> chooseSaveFile(const Text& title, const std::string& suggestedName) override {
        emit(Json{{"event", "save"}, {"title", utf8(title)}, {"name", suggestedName}, {"path", nullptr}});
        return std::nullopt;
    }

    void setIdleTicks(std::chrono::milliseconds interval) override {
        tickInterval_ = interval;
        nextTick_ = Clock::now() + interval;
    }

    // Delivers one action: a pending character of a `type` line, else the next line
    // of the script that is not blank or a comment.
    void waitForInput() override {
        if (outputFailed_) throw OutputFailed{};
        if (finished_) throw ScriptFinished{};
        if (!pending_.empty()) {
            auto next = std::move(pending_.front());
            pending_.pop_front();
            next();
            return;
        }
        if (tickDue()) return;
        std::string line;
        while (std::getline(script_, line)) {
            ++lineNumber_;
            // Editors on Windows start a UTF-8 file with a byte order mark.
            if (lineNumber_ == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == '#') continue;
            run(std::string_view(line).substr(start));
            return;
        }
        // A read that failed is no end of the script.
        if (script_.bad()) {
            ++lineNumber_;
            fail("the script cannot be read", 1);
        }
        // The script has ended with the program still running.
        finished_ = true;
        emitState();
        throw ScriptFinished{};
    }

private:
    std::optional<std::string> pasted_;
    // With ticks asked for and a descriptor to wait on: gives the tick when it is due,
    // or waits for the next line until it is. True when a tick was given (or the wait
    // ended without a line), so that the program runs what the tick queued.
    bool tickDue() {
        if (inputFd_ < 0 || tickInterval_.count() <= 0) return false;
        const auto now = Clock::now();
        if (now < nextTick_) {
            if (script_.rdbuf()->in_avail() > 0) return false;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextTick_ - now);
            if (app::waitForInput(inputFd_, left)) return false;  // a line (or the end, or an error) to read
            if (Clock::now() < nextTick_) return true;
        }
        nextTick_ = Clock::now() + tickInterval_;
        ui_->idleTick();
        return true;
    }

    [[noreturn]] void fail(const std::string& text, int status = 2) {
        emit(Json{{"event", "error"}, {"line", lineNumber_}, {"text", text}});
        finished_ = true;
        throw ScriptFailed{status};
    }

    // Splits off the word up to the next space; `rest` keeps what follows that space.
    static std::string_view word(std::string_view& rest) {
        const std::size_t space = rest.find(' ');
        std::string_view first = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        return first;
    }

    WindowModel& inputWindow() {
        WindowModel* window = ui_->inputWindow();
        if (window == nullptr) fail("no window takes input");
        return *window;
    }

    ControlModel& control(WindowModel& window, std::string_view name, std::initializer_list<ControlKind> kinds,
                          const char* kindName) {
        if (name.empty()) fail("a control name is missing");
        const auto gbkName = gbkFromUtf8(name);
        ControlModel* found = gbkName ? window.findControl(*gbkName) : nullptr;
        if (found == nullptr) fail("unknown control " + std::string(name) + " in " + window.id());
        for (ControlKind kind : kinds) {
            if (found->kind() == kind) return *found;
        }
        fail(std::string(name) + " is not " + kindName);
    }

    int index(std::string_view text, int count) {
        int value = -1;
        const auto* end = text.data() + text.size();
        auto [stop, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error != std::errc() || stop != end || value < 0) {
            fail("bad index \"" + std::string(text) + "\"");
        }
        if (value >= count) fail("index " + std::to_string(value) + " is out of range (" + std::to_string(count) + ")");
        return value;
    }

    void noMore(std::string_view rest) {
        if (!rest.empty()) fail("unexpected text after the action: " + std::string(rest));
    }

    static int size(std::size_t count) { return static_cast<int>(count); }

    void run(std::string_view line) {
        std::string_view rest = line;
        const std::string_view action = word(rest);
        if (action == "state") {
            noMore(rest);
            emitState();
        } else if (action == "type") {
            WindowModel& window = inputWindow();
            ControlModel& box = control(window, word(rest), {ControlKind::EditBox}, "an edit box");
            type(box, rest);
        } else if (action == "set") {
            WindowModel& window = inputWindow();
            ControlModel& box = control(window, word(rest), {ControlKind::EditBox}, "an edit box");
            // As a paste: a character with no GBK form becomes "?".
            const auto characters = utf8Characters(rest);
            if (!characters) fail("the text is not UTF-8");
            std::string text;
            int replaced = 0;
            for (const auto& character : *characters) {
                if (const auto converted = gbkFromUtf8(character)) {
                    text += converted->bytes();
                } else {
                    text += '?';
                    ++replaced;
                }
            }
            ui_->replaceText(box, Text(text), replaced);
        } else if (action == "click") {
            WindowModel& window = inputWindow();
            ControlModel& target = control(window, word(rest), {ControlKind::Button, ControlKind::RadioButton},
                                           "a button or radio button");
            noMore(rest);
            ui_->click(target);
        } else if (action == "pick") {
            WindowModel& window = inputWindow();
            ControlModel& list = control(window, word(rest), {ControlKind::DropDownList}, "a drop-down list");
            const int entry = index(word(rest), size(list.entries().size()));
            noMore(rest);
            ui_->pickEntry(list, entry);
        } else if (action == "row") {
            WindowModel& window = inputWindow();
            ControlModel& list = control(window, word(rest), {ControlKind::ListView}, "a list view");
            const int row = index(word(rest), size(list.rows().size()));
            noMore(rest);
            ui_->clickRow(list, row);
        } else if (action == "folder") {
            WindowModel& window = inputWindow();
            ControlModel& menu = control(window, word(rest), {ControlKind::RollUpMenu}, "a roll-up menu");
            const int folder = index(word(rest), size(menu.folders().size()));
            noMore(rest);
            ui_->openFolder(menu, folder);
        } else if (action == "item") {
            WindowModel& window = inputWindow();
            ControlModel& menu = control(window, word(rest), {ControlKind::RollUpMenu}, "a roll-up menu");
            const int open = menu.openFolder();
            const int count = open < 0 ? 0 : size(menu.folders()[static_cast<std::size_t>(open)].items.size());
            const int item = index(word(rest), count);
            noMore(rest);
            ui_->clickItem(menu, item);
        } else if (action == "key") {
            WindowModel& window = inputWindow();
            const std::string_view name = word(rest);
            noMore(rest);
            if (name == "Ctrl+Z" || name == "Ctrl+Y") {
                ui_->pressShortcut(window, std::string(name));
            } else if (name == "Esc") {
                ui_->pressKey(window, ui::Key::Esc);
            } else if (name == "Enter") {
                ui_->pressKey(window, ui::Key::Enter);
            } else if (name == "Tab") {
                ui_->pressKey(window, ui::Key::Tab);
            } else {
                fail("unknown key \"" + std::string(name) + "\" (Esc, Enter, Tab, Ctrl+Z or Ctrl+Y)");
            }
        } else if (action == "undo" || action == "redo") {
            // The keys the user presses for it.
            WindowModel& window = inputWindow();
            noMore(rest);
            ui_->pressShortcut(window, action == "undo" ? "Ctrl+Z" : "Ctrl+Y");
        } else if (action == "close") {
            WindowModel& window = inputWindow();
            noMore(rest);
            ui_->closeBox(window);
        } else if (action == "menu") {
            WindowModel& window = inputWindow();
            const std::string_view name = word(rest);
            ControlModel* target = nullptr;
            if (const auto gbkName = gbkFromUtf8(name)) target = window.findControl(*gbkName);
            if (target == nullptr) fail("unknown control " + std::string(name) + " in " + window.id());
            const int command = index(word(rest), size(ui_->contextMenu(*target).size()));
            // A roll-up menu's menu is opened on an item of its open folder.
            int item = -1;
            if (target->kind() == ControlKind::RollUpMenu) {
                const int open = target->openFolder();
                item = index(word(rest),
                             open < 0 ? 0 : size(target->folders()[static_cast<std::size_t>(open)].items.size()));
            }
            noMore(rest);
            ui_->chooseMenuCommand(*target, command, item);
        } else if (action == "clipboard") {
            pasted_ = unescaped(rest);
        } else {
            fail("unknown action \"" + std::string(action) + "\"");
        }
    }

    // A `clipboard` line's text: "\n" is a line break (CR LF), "\t" a tab, "\\" a backslash.
    static std::string unescaped(std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\\' || i + 1 == text.size()) {
                out += text[i];
                continue;
            }
            const char next = text[++i];
            if (next == 'n') {
                out += "\r\n";
            } else if (next == 't') {
                out += '\t';
            } else {
                out += next;
            }
        }
        return out;
    }

    // The first character goes into the named box; each later one, delivered by a wait
    // of its own, goes to whatever control has the focus by then (a handler may have
    // moved it), and is lost unless that is an edit box.
    void type(ControlModel& box, std::string_view text) {
        const auto characters = utf8Characters(text);
        if (!characters) fail("the text is not UTF-8");
        std::vector<Text> typed;
        for (const auto& character : *characters) {
            auto converted = gbkFromUtf8(character);
            if (!converted) fail("the character " + character + " has no GBK form");
            typed.push_back(std::move(*converted));
        }
        if (typed.empty()) return;
        // A box that takes no input (disabled, say) takes none of the rest either.
        const bool takesInput = &box.window() == ui_->inputWindow() && box.enabledForInput();
        ui_->typeCharacter(box, typed.front());
        if (!takesInput) return;
        for (std::size_t i = 1; i < typed.size(); ++i) {
            pending_.push_back([this, character = typed[i]] {
                WindowModel* window = ui_->inputWindow();
                ControlModel* focus = window ? window->focus() : nullptr;
                if (focus != nullptr && focus->kind() == ControlKind::EditBox) ui_->typeCharacter(*focus, character);
            });
        }
    }

    std::istream& script_;
    std::ostream& out_;
    int inputFd_;
    ui::Ui* ui_ = nullptr;
    std::chrono::milliseconds tickInterval_{0};
    Clock::time_point nextTick_{};
    std::deque<std::function<void()>> pending_;
    int lineNumber_ = 0;
    bool finished_ = false;
    bool outputFailed_ = false;
};

}  // namespace

int DescriptorBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const long n = readInput(fd_, buffer_.data(), buffer_.size());
    // Thrown, the stream reading from here turns it into badbit: an error, not the end.
    if (n < 0) throw std::ios_base::failure("the standard input cannot be read");
    if (n == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return traits_type::to_int_type(*gptr());
}

int runScript(std::istream& script, std::ostream& out, const ScriptOptions& options) {
    ScriptPlatform platform(script, out, options.inputFd);
    Program program(platform, options.directory, options.updateHost);
    if (options.today) program.setToday([day = *options.today] { return day; });
    platform.attach(program.ui());
    program.setFatalReporter([&platform](const Text& text) {
        platform.showMessage(text, ui::MessageIcon::Error, "错误"_gbk);
        platform.emit(Json{{"event", "exit"}, {"status", -1}});
        // fatalError then ends the driver with the program's own status, -1.
    });
    if (options.install) {
        options.install(program);
    } else {
        installProgramLogic(program);
    }
    int status = 0;
    try {
        const int exitStatus = program.startProgram();
        platform.emit(Json{{"event", "exit"}, {"status", exitStatus}});
    } catch (const ScriptFinished&) {
        status = 0;  // the script ended with the program still running
    } catch (const ScriptFailed& failed) {
        status = failed.status;
    } catch (const OutputFailed&) {
        status = 1;
    }
    if (platform.outputFailed()) {
        std::cerr << "tallvane-script: the output could not be written\n";
        return 1;
    }
    return status;
}

int scriptMain(int argc, const char* const* argv) {
    const char* usage = "usage: tallvane-script [--dir DIR] [--update-host HOST] [--today YYYY-MM-DD] [SCRIPT]\n";
    std::optional<std::string> directory;
    std::optional<safety::Date> today;
    std::optional<std::string> host;
    std::optional<std::string> scriptPath;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--today") {
            today = i + 1 < argc ? safety::parseDate(argv[++i]) : std::nullopt;
            if (!today) {
                std::cerr << "tallvane-script: --today needs a date YYYY-MM-DD\n" << usage;
                return 2;
            }
        } else if (arg == "--dir" || arg == "--update-host") {
            if (i + 1 >= argc) {
                std::cerr << "tallvane-script: " << arg << " needs a value\n" << usage;
                return 2;
            }
            (arg == "--dir" ? directory : host) = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            return 0;
        } else if (arg.starts_with("-") && arg != "-") {
            std::cerr << "tallvane-script: unknown option " << arg << "\n" << usage;
            return 2;
        } else if (!scriptPath) {
            scriptPath = std::string(arg);
        } else {
            std::cerr << "tallvane-script: more than one script given\n" << usage;
            return 2;
        }
    }
    ScriptOptions options;
    options.today = today;
    options.directory = directory ? normaliseDirectory(*directory) : programDirectory();
    if (host) {
        auto converted = gbkFromUtf8(*host);
        options.updateHost = converted ? *converted : Text(*host);
    } else {
        options.updateHost = updateHostSetting();
    }
    if (!scriptPath || *scriptPath == "-") {
        // A pipe or terminal is waited on with the idle ticks' time-out; a file never waits.
        DescriptorBuffer buffer(kStandardInput);
        std::istream input(&buffer);
        options.inputFd = canWait(kStandardInput) ? kStandardInput : -1;
        return runScript(input, std::cout, options);
    }
    // The name is UTF-8 on every system; a path made from it as such opens the same
    // file on Windows, where a narrow name would be read in the ANSI code page.
    const std::u8string name(scriptPath->begin(), scriptPath->end());
    std::ifstream file(std::filesystem::path(name), std::ios::binary);
    if (!file) {
        std::cerr << "tallvane-script: cannot read " << *scriptPath << "\n";
        return 2;
    }
    return runScript(file, std::cout, options);
}

}  // namespace tv::app
