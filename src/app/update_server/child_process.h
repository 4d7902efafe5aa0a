// Starting a helper program of the folder as a child: its standard input and output
// are pipes to this process, so that it learns of our end and can tell us it is ready.
// One implementation per platform (*_posix.cpp, *_win32.cpp).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::desktop {

class ChildProcess {
public:
    ChildProcess() = default;
    // Stops the child: closes its standard input, asks it to end and waits for it.
    virtual ~ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Closes the child's standard input, as our end would.
    virtual void closeInput() = 0;
    // The next line the child writes, without its line end; nullopt when none is
    // complete by the deadline or the child closed its output.
    virtual std::optional<std::string> readLine(std::chrono::steady_clock::time_point deadline) = 0;
};

// Takes the first whole line out of what a child wrote so far, without its "\n" or
// "\r\n"; nullopt while no line is complete.
inline std::optional<std::string> takeLine(std::string& pending) {
    const auto end = pending.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Starts `program` with `arguments`; its standard error is ours. Null when it cannot
// be started.
std::unique_ptr<ChildProcess> startChild(const std::string& program, const std::vector<std::string>& arguments);

// The path of the executable `name` in `directory`, as this platform joins and names
// it ("DIR/name", or "DIR\\name.exe").
std::string executablePath(const std::string& directory, std::string_view name);

}  // namespace tv::desktop
