// The program's spine: start-up, the main window's created handler with its two
// stages, the message loop, and the settings the program reads from its surroundings.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/text.h"
#include "safety/calendar.h"
#include "ui/control_model.h"

namespace tv::app {

// A stage of the main window's created handler; it runs while the main window is
// being built, before it is first shown.
using Stage = std::function<void(ui::Ui& ui, ui::WindowModel& mainWindow)>;

struct ProgramStages {
    // The version check. Unset: the main window is made visible, as on a pass.
    Stage versionGate;
    // The catalogue opening and menu fill. Unset: nothing.
    Stage openCatalogue;
};

// One run of the program over a platform (the Qt adapter or the scripted driver). It
// owns the Ui, binds "onMainWindowCreated", and keeps the parts of the program's logic
// alive until it ends. Wire the logic in (handlers on ui(), stages(), keep()) before
// startProgram.
class Program {
public:
    // `directory` is the program directory without a trailing separator;
    // `updateHost` the update-server host setting.
    Program(ui::Platform& platform, std::string directory, Text updateHost);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    [[nodiscard]] ui::Ui& ui() { return *ui_; }
    [[nodiscard]] ui::Platform& platform() const { return *platform_; }
    [[nodiscard]] const std::string& directory() const { return directory_; }
    [[nodiscard]] const Text& updateHost() const { return updateHost_; }
    [[nodiscard]] ProgramStages& stages() { return stages_; }
    // Where the program takes today's date from (its backups of the day): the machine's
    // clock unless set.
    [[nodiscard]] const safety::Today& today() const { return today_; }
    void setToday(safety::Today today) { today_ = std::move(today); }

    // Keeps a part of the program's logic (a catalogue, a register) alive as long as
    // the program; parts go in the reverse order of keeping, before the Ui.
    template <class T>
    T& keep(std::unique_ptr<T> part) {
        std::shared_ptr<T> shared(std::move(part));
        parts_.push_back(shared);
        return *shared;
    }

    // Replaces the fatal-error reporter startProgram installs (by default the
    // platform's message box with the error icon and the title "错误").
    void setFatalReporter(FatalReporter reporter) { reporter_ = std::move(reporter); }

    // Installs the fatal-error reporter, builds the main window (its created handler
    // runs inside), shows it if it still exists and is visible, runs the message loop
    // while a window of the program exists, and returns 0.
    int startProgram();
    // The created handler of the main window: the version gate, then the catalogue,
    // both in either outcome of the gate.
    void onMainWindowCreated(ui::WindowModel& mainWindow);

private:
    ui::Platform* platform_;
    std::string directory_;
    Text updateHost_;
    ProgramStages stages_;
    safety::Today today_ = safety::localToday;
    FatalReporter reporter_;
    std::optional<FatalReporter> previousReporter_;
    std::unique_ptr<ui::Ui> ui_;
    std::vector<std::shared_ptr<void>> parts_;
};

// The directory that holds the running program file (from /proc/self/exe), without a
// trailing separator; the current directory when the link cannot be read.
std::string programDirectory();
// An absolute form of a directory given from outside, without a trailing separator
// ("" for the root, so that directory + "/" + name stays right).
std::string normaliseDirectory(const std::string& directory);
// The update host the build was configured with (TALLVANE_UPDATE_HOST in CMake).
Text builtInUpdateHost();
// The update-host setting: the environment variable TALLVANE_UPDATE_HOST when it is
// set and not empty, else the built-in one.
Text updateHostSetting();

// Wires the program's logic into a program: the handlers of the layouts' event tables
// and the two stages. The desktop program and the scripted driver both call it.
void installProgramLogic(Program& program);

}  // namespace tv::app
