// The scripted driver behind tallvane-script: the real program on the control model,
// fed one user action per script line, reporting what happens as JSON Lines.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "app/program.h"

namespace tv::app {

struct ScriptOptions {
    std::string directory;  // the program directory, without a trailing separator
    Text updateHost;        // the update-host setting
    // Wires the program's logic in; installProgramLogic when unset. Tests put their
    // own stages and handlers here.
    std::function<void(Program&)> install;
};

// Runs startProgram with the script's lines as the user's actions and writes one JSON
// object per observable event to `out`. Returns the driver's exit status: 0, or 2
// after a line it could not run. A fatal error of the program writes its message and
// {"event":"exit","status":-1} and ends the process at once with the program's own
// status, -1.
int runScript(std::istream& script, std::ostream& out, const ScriptOptions& options);

// tallvane-script [--dir DIR] [--update-host HOST] [SCRIPT]; returns the exit status.
int scriptMain(int argc, const char* const* argv);

}  // namespace tv::app
