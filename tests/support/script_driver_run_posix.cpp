// The child process of the driver through popen.
#include <sys/wait.h>

#include <cstdio>

#include "script_driver_run.h"

namespace tv::test {

namespace fs = std::filesystem;

namespace {

// One shell word, whatever the text holds.
std::string quoted(const std::string& text) {
    // Within single quotes the shell takes every character as it is except the quote itself, so
    // each quote closes the word, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

DriverRun runScriptDriver(const std::string& driver, const fs::path& directory, const std::string& updateHost,
                          const std::string& script) {
    DriverRun run;
    run.command = quoted(driver) + " --dir " + quoted(directory.string()) + " --update-host " + quoted(updateHost) +
                  " " + quoted(script);
    // Only standard output comes through the pipe; error output goes where the test's own goes.
    FILE* pipe = ::popen(run.command.c_str(), "r");
    if (pipe == nullptr) return run;
    run.started = true;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    // pclose waits for the child and returns its wait status. A driver the shell cannot find still
    // counts as started, with exit status 127.
    const int wait = ::pclose(pipe);
    run.exited = WIFEXITED(wait);
    if (run.exited) run.status = WEXITSTATUS(wait);
    return run;
}

}  // namespace tv::test
