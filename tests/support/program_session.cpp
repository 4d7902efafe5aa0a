// The test session: the real program logic on the control model, without a window system.
#include "program_session.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "ui/layout.h"
#include "ui/layout_names.h"

namespace tv::test {

// Plays a user against the program's logic. An action is queued on the platform, and drain runs
// the message loop, which takes one action at each wait for input until the queue is empty. Names
// and texts come in as UTF-8 and are turned into GBK for the control model, and back for the
// test's comparisons. Controls are looked up when an action runs, not when it is queued, so that
// each action meets the window taking input at that moment.
Text gbk(const std::string& utf8) {
    auto converted = gbkFromUtf8(utf8);
    if (!converted) throw std::runtime_error("test text has no GBK form: " + utf8);
    return *converted;
}

std::string utf8(const Text& text) { return utf8FromGbkLossy(text); }

// The initializers rely on the member order in the class: temp_ exists before directory_ asks for
// its path, and catalogue comes last because it is given store, ui, players and directory_.
Session::Session(const std::string& directory, store::FileSystem& fileSystem)
    : directory_(directory.empty() ? utf8Of(temp_.path()) : directory),
      store(fileSystem),
      catalogue(store, ui, players, directory_) {
    catalogue::bindHandlers(catalogue, players);
    // The handlers are bound before the window is built, so they are in place when its creation
    // event arrives.
    ui.bindHandler("onMainWindowCreated", [this](const ui::EventArgs& args) {
        args.window->setVisible(true);
        catalogue.openCatalogue();
    });
    ui.buildMainWindow(ui::mainWindowLayout());
    drain();
}

// NoMoreInput, thrown by the platform's wait once no action is left, is the normal end here; other
// exceptions pass on to the test.
void Session::drain() {
    try {
        ui.runMessageLoop();
    } catch (const NoMoreInput&) {
    }
}

ui::WindowModel& Session::main() {
    ui::WindowModel* window = ui.mainWindow();
    if (window == nullptr) throw std::runtime_error("the main window is closed");
    return *window;
}

ui::ControlModel& Session::control(const std::string& utf8Name) {
    ui::WindowModel* window = ui.inputWindow();
    if (window == nullptr) throw std::runtime_error("no window takes input");
    return window->control(gbk(utf8Name));
}

ui::ControlModel& Session::mainControl(const std::string& utf8Name) { return main().control(gbk(utf8Name)); }

// The queued function refers to this session, so the session has to stay in place until it has
// run.
void Session::then(Action action) {
    platform.then([this, action = std::move(action)] { action(ui); });
}

// Actions queued earlier with then run first, in their order, and this one after them.
void Session::run(Action action) {
    then(std::move(action));
    drain();
}

void Session::type(const std::string& name, const std::string& utf8Text) {
    const std::string text = gbk(utf8Text).bytes();
    for (std::size_t i = 0; i < text.size();) {
        // In GBK a byte from 0x80 up starts a two-byte character, so "A确" is three bytes but two
        // keystrokes, cut at offsets 0 and 1. Cutting between the two bytes would type halves of a
        // character.
        const std::size_t length = static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
        const Text character(text.substr(i, length));
        then([this, name, character](ui::Ui& u) { u.typeCharacter(control(name), character); });
        i += length;
    }
    drain();
}

void Session::set(const std::string& name, const std::string& utf8Text) {
    run([this, name, utf8Text](ui::Ui& u) { u.replaceText(control(name), gbk(utf8Text)); });
}

void Session::click(const std::string& name) {
    run([this, name](ui::Ui& u) { u.click(control(name)); });
}

void Session::pick(const std::string& name, int index) {
    run([this, name, index](ui::Ui& u) { u.pickEntry(control(name), index); });
}

void Session::row(int index) {
    run([this, index](ui::Ui& u) { u.clickRow(control(ui::names::kPlayerList), index); });
}

void Session::menuItem(int folder, int item) {
    // The folder is opened first, and the item index is then passed for a click on the same menu.
    run([this, folder, item](ui::Ui& u) {
        ui::ControlModel& menu = control(ui::names::kMatchMenu);
        u.openFolder(menu, folder);
        u.clickItem(menu, item);
    });
}

void Session::createMatch(const std::string& utf8Name) {
    // Each step is an action of its own, because the name box and buttons are looked up in the
    // window that takes input, which changes from the main window to the new-match window between
    // steps.
    then([this](ui::Ui& u) {
        ui::ControlModel& menu = control(ui::names::kMatchMenu);
        u.openFolder(menu, 1);
        u.clickItem(menu, 0);
    });
    then([this, utf8Name](ui::Ui& u) { u.replaceText(control(ui::names::kMatchNameBox), gbk(utf8Name)); });
    then([this](ui::Ui& u) { u.click(control(ui::names::kOkButton)); });
    // A refused name leaves the window open: the user gives up.
    then([this](ui::Ui& u) {
        if (u.window(ui::names::kNewMatchWindow) != nullptr) u.click(control(ui::names::kCancelButton));
    });
    drain();
}

void Session::addPlayer(const std::string& qq, bool win, const std::string& remark) {
    set(ui::names::kQqBox, qq);
    click(win ? ui::names::kWinMark : ui::names::kLoseMark);
    set(ui::names::kRemarkBox, remark);
    click(ui::names::kAddButton);
}

std::vector<std::vector<std::string>> Session::rows() {
    std::vector<std::vector<std::string>> out;
    for (const auto& cells : mainControl(ui::names::kPlayerList).rows()) {
        auto& row = out.emplace_back();
        for (const Text& cell : cells) row.push_back(utf8(cell));
    }
    return out;
}

std::vector<std::string> Session::takeMessages() {
    std::vector<std::string> out;
    // Only the message list is emptied; the platform's log keeps its lines.
    for (const auto& message : platform.messages) out.push_back(utf8(message.text));
    platform.messages.clear();
    return out;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(utf8Path(path), std::ios::binary);
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tv::test
