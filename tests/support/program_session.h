// A program session for the tests of the program's logic: a temporary program
// directory, the real store, catalogue, register and control model, and the recording
// platform, which shows what the user would see and plays queued user actions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "catalogue/match_catalogue.h"
#include "recording_platform.h"
#include "register/player_register.h"
#include "store/file_system.h"
#include "store/record_store.h"
#include "temp_dir.h"
#include "ui/control_model.h"
#include "ui/layout_names.h"

namespace tv::test {

// GBK form of a UTF-8 test text.
Text gbk(const std::string& utf8);
std::string utf8(const Text& text);

class Session {
public:
    // Starts the program on `directory` (a fresh temporary one when empty): catalogue
    // stage included, the version check taken as passed. The store's file calls go
    // through `fileSystem`, which must outlive the session.
    explicit Session(const std::string& directory = {}, store::FileSystem& fileSystem = store::realFileSystem());
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    [[nodiscard]] std::string dir() const { return directory_; }
    [[nodiscard]] std::string file(const std::string& utf8Name) const { return directory_ + "/" + utf8Name; }

    ui::WindowModel& main();
    ui::ControlModel& control(const std::string& utf8Name);  // of the window taking input
    ui::ControlModel& mainControl(const std::string& utf8Name);

    using Action = std::function<void(ui::Ui&)>;
    // Queues a user action, to run at the model's next wait for input.
    void then(Action action);
    // User actions, each followed by everything it queued (menu clicks, round picks,
    // closings). Actions run as they would from the message loop.
    void run(Action action);
    void type(const std::string& name, const std::string& utf8Text);
    void set(const std::string& name, const std::string& utf8Text);
    void click(const std::string& name);
    void pick(const std::string& name, int index);
    // The same by the layouts' names.
    ui::ControlModel& control(const ui::LayoutName& name) { return control(std::string(name.utf8)); }
    ui::ControlModel& mainControl(const ui::LayoutName& name) { return mainControl(std::string(name.utf8)); }
    void type(const ui::LayoutName& name, const std::string& utf8Text) { type(std::string(name.utf8), utf8Text); }
    void set(const ui::LayoutName& name, const std::string& utf8Text) { set(std::string(name.utf8), utf8Text); }
    void click(const ui::LayoutName& name) { click(std::string(name.utf8)); }
    void pick(const ui::LayoutName& name, int index) { pick(std::string(name.utf8), index); }
    void row(int index);
    void menuItem(int folder, int item);
    // Opens the new-match window, enters the name and presses "确定".
    void createMatch(const std::string& utf8Name);
    void addPlayer(const std::string& qq, bool win, const std::string& remark);

    // The player list's rows as UTF-8 cells.
    [[nodiscard]] std::vector<std::vector<std::string>> rows();
    // Texts of the recorded messages as UTF-8, then forgotten.
    std::vector<std::string> takeMessages();

    // Runs queued work until the platform has no action left.
    void drain();

    // Makes the open match's table the store's current database, so that a test reads
    // and writes it through `store`; false while no match is open.
    bool selectOpenMatch() {
        reg::OpenMatch* match = players.openMatch();
        if (match != nullptr) match->table.makeCurrent();
        return match != nullptr;
    }

private:
    TempDir temp_;
    std::string directory_;

public:
    RecordingPlatform platform;
    store::RecordStore store;
    ui::Ui ui{platform};
    reg::PlayerRegister players{ui};
    catalogue::MatchCatalogue catalogue;
};

// Bytes of a file (empty when missing).
Bytes readFile(const std::string& path);

}  // namespace tv::test
