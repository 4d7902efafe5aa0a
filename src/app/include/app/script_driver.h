// The scripted driver behind tallvane-script: the real program on the control model,
// fed one user action per script line, reporting what happens as JSON Lines.
#pragma once

#include <array>
#include <functional>
#include <iosfwd>
#include <optional>
#include <streambuf>
#include <string>

#include "app/program.h"
#include "safety/calendar.h"

namespace tv::app {

struct ScriptOptions {
    std::string directory;  // the program directory, without a trailing separator
    Text updateHost;        // the update-host setting
    // Wires the program's logic in; installProgramLogic when unset. Tests put their
    // own stages and handlers here.
    std::function<void(Program&)> install;
    // The descriptor the script is read from when it is a pipe or terminal (else -1).
    // While the program asks for idle ticks the driver then waits for its next line
    // with a time-out, and gives a tick whenever one has come due, as a window
    // system's timer would; a script read from a file never waits and gets no ticks.
    // `script` must then read the descriptor through a buffer of its own whose
    // in_avail() counts what it holds.
    int inputFd = -1;
    // The day the program takes for today (its backups of the day); the machine's when unset.
    std::optional<safety::Date> today;
};

// Runs startProgram with the script's lines as the user's actions and writes one JSON
// object per observable event to `out`. Returns the driver's exit status: 0, or 2
// after a line it could not run. A fatal error of the program writes its message and
// {"event":"exit","status":-1} and ends the process at once with the program's own
// status, -1.
// A read buffer over a descriptor, so that what it holds is known (in_avail) before
// the driver waits on the descriptor itself. The descriptor stays the caller's.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd) {}

protected:
    int_type underflow() override;

private:
    int fd_;
    std::array<char, 4096> buffer_{};
};

int runScript(std::istream& script, std::ostream& out, const ScriptOptions& options);

// tallvane-script [--dir DIR] [--update-host HOST] [SCRIPT]; returns the exit status.
int scriptMain(int argc, const char* const* argv);

}  // namespace tv::app
