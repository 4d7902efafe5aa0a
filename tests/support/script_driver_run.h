// Running the built tallvane-script as a child process, and the pieces its end-to-end
// suites share: case names, the expected exit status, reading expected files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tv::test {

struct DriverRun {
    std::string command;   // the shell command line, for failure messages
    bool started = false;  // the process could be started
    bool exited = false;   // it ended through exit (not by a signal)
    int status = -1;       // its exit status when it exited, else -1
    std::string output;    // all of its standard output
};

// Runs `driver` (the path of tallvane-script) on `script` in the program directory
// `directory`, asking `updateHost` for the published version; waits for it to end.
DriverRun runScriptDriver(const std::string& driver, const std::filesystem::path& directory,
                          const std::string& updateHost, const std::string& script);

// The exit status the driver gives for an expected output: 2 when its last line is an
// error event, 255 when it ends with the program's own status -1, else 0.
int expectedDriverStatus(const std::string& output);

// Names of the cases (NAME of every NAME.script) in a directory, sorted.
std::vector<std::string> scriptCaseNames(const std::filesystem::path& casesDirectory);

// Whether TALLVANE_REGENERATE_SCRIPTS=1 asks for the expected files to be written from
// the actual runs.
bool regeneratingExpectedFiles();

// The bytes of a file as a string (empty when it cannot be read).
std::string readTextFile(const std::filesystem::path& path);

}  // namespace tv::test
