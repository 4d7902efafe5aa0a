// The program's logic on the control model over a fresh folder, with the player
// list's context menu wired in, on a platform that records what the user is shown
// and answers questions and dialogs as a test sets it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/match_catalogue.h"
#include "folder_fixture.h"
#include "register/player_register.h"
#include "store/file_system.h"
#include "store/record_store.h"
#include "transfer/player_menu.h"
#include "ui/control_model.h"
#include "ui/layout.h"
#include "ui/layout_names.h"

namespace tv::test {

// Thrown by MenuPlatform::waitForInput when no actions are left and caught in MenuSession::drain;
// it is the way out of the message loop.
struct Done {};

// What the program shows is appended to the lists below, and its questions and dialogs are
// answered from plain fields. The lists are not emptied between actions, so a test clears them
// before the step it wants to judge.
class MenuPlatform : public ui::Platform {
public:
    void windowShown(ui::WindowModel&) override {}
    void windowClosed(ui::WindowModel&) override {}
    // Counts the moments when the player list becomes empty. A rebuild clears the list before
    // filling it, so the count tells how often it was rebuilt.
    void controlChanged(ui::ControlModel& control, ui::Change what, int, int) override {
        if (what == ui::Change::Rows && control.name() == ui::names::kPlayerList.gbk() && control.rows().empty())
            ++listClears;
    }
    void focusChanged(ui::WindowModel&, ui::ControlModel*) override {}
    void showMessage(const Text& text, ui::MessageIcon icon, const Text& title) override {
        // Kept as UTF-8 so that tests can compare with ordinary string literals.
        messages.push_back(utf8FromGbkLossy(text));
        icons.push_back(icon);
        (void)title;
    }
    bool setClipboardText(const Text& text) override {
        copied.push_back(text);
        return true;
    }
    bool setClipboardPicture(const ui::Picture& picture) override {
        pictures.push_back(picture);
        return true;
    }
    void openUrl(const Text&) override {}
    void waitForInput() override {
        if (actions.empty()) throw Done{};
        // The action is taken off the queue before it runs, so one that leads to another wait
        // continues with the next action and does not start itself again.
        auto next = std::move(actions.front());
        actions.pop_front();
        next();
    }
    std::optional<std::string> clipboardText() override { return clipboard; }
    bool askQuestion(const Text& text, const Text& title) override {
        questions.push_back(utf8FromGbkLossy(text));
        questionTitles.push_back(utf8FromGbkLossy(title));
        // The hook runs after the question is recorded and before the answer is read, so it may
        // change files or even the answer.
        if (whileAsking) whileAsking();
        return answer;
    }
    // Runs while a question waits for its answer (another copy at work meanwhile).
    std::function<void()> whileAsking;
    std::optional<std::string> chooseSaveFile(const Text&, const std::string& suggestedName) override {
        suggested.push_back(suggestedName);
        return savePath;
    }

    std::deque<std::function<void()>> actions;
    std::vector<std::string> messages;
    std::vector<ui::MessageIcon> icons;
    std::vector<Text> copied;
    std::vector<ui::Picture> pictures;
    std::vector<std::string> questions;
    std::vector<std::string> questionTitles;
    std::vector<std::string> suggested;
    std::optional<std::string> clipboard;
    // Left empty, it stands for a cancelled save dialog.
    std::optional<std::string> savePath;
    bool answer = true;
    int listClears = 0;
};

// The program's logic on the control model over a fresh folder, with the menu wired in.
class MenuSession {
public:
    // The folder is shared so that a test can destroy the session, which closes its files, and
    // still inspect what is on the disk.
    explicit MenuSession(store::FileSystem& fileSystem = store::realFileSystem(),
                         std::shared_ptr<Folder> in = std::make_shared<Folder>())
        : ownFolder(std::move(in)),
          folder(*ownFolder),
          store(fileSystem),
          catalogue(store, ui, players, folder.dir()),
          menu(ui, players, store.fileSystem()) {
        catalogue::bindHandlers(catalogue, players);
        menu.bind();
        // The handlers are bound before the main window is built, so that its creation finds this
        // one and opens the catalogue.
        ui.bindHandler("onMainWindowCreated", [this](const ui::EventArgs& args) {
            args.window->setVisible(true);
            catalogue.openCatalogue();
        });
        ui.buildMainWindow(ui::mainWindowLayout());
        drain();
    }

    void drain() {
        try {
            ui.runMessageLoop();
        } catch (const Done&) {
        }
    }
    // Returns once the queue has run dry, so an action may capture the caller's locals by
    // reference.
    void act(std::function<void()> action) {
        platform.actions.push_back(std::move(action));
        drain();
    }
    ui::ControlModel& control(const ui::LayoutName& name) { return ui.mainWindow()->control(name); }
    void openMatch() {
        act([this] {
            // Opens the first entry of the menu and picks the first match in it, whose file is the
            // one matchFile() names.
            ui.openFolder(control(ui::names::kMatchMenu), 0);
            ui.clickItem(control(ui::names::kMatchMenu), 0);
        });
    }
    void add(const std::string& qq, const std::string& remark) {
        // Typing the number, typing the remark and pressing the button are three separate inputs,
        // each handled to its end before the next.
        act([&] { ui.replaceText(control(ui::names::kQqBox), gbkText(qq)); });
        act([&] { ui.replaceText(control(ui::names::kRemarkBox), gbkText(remark)); });
        act([&] { ui.click(control(ui::names::kAddButton)); });
    }
    // Chooses command `index` of the player list's context menu.
    void choose(int index) {
        act([this, index] { ui.chooseMenuCommand(control(ui::names::kPlayerList), index); });
    }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const auto& cells : control(ui::names::kPlayerList).rows()) {
            std::string line;
            // Each cell ends with a bar, so empty cells stay visible: "10003|√||||||" is the
            // number, five round marks and an empty remark.
            for (const Text& cell : cells) line += utf8FromGbkLossy(cell) + "|";
            out.push_back(line);
        }
        return out;
    }
    std::string matchFile() const { return folder.file("2007年8月.edb"); }

    // Members are built in the order declared here, not in that of the initializer list. The
    // catalogue and the menu are given the store, ui and players, so they must stay behind them;
    // destruction then runs in reverse.
    std::shared_ptr<Folder> ownFolder;
    Folder& folder;
    MenuPlatform platform;
    store::RecordStore store;
    ui::Ui ui{platform};
    reg::PlayerRegister players{ui};
    catalogue::MatchCatalogue catalogue;
    transfer::PlayerMenu menu;
};

}  // namespace tv::test
