// A second process for tests of two processes on one file. The child runs a body
// registered by name with text arguments: on POSIX systems in a fork of the test
// process, on Windows in the test executable started again, which runs the body in
// place of its tests and ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tv::test {

// The child's side of the two signals between it and the parent.
class ChildChannel {
public:
    ChildChannel(std::intptr_t ready, std::intptr_t release) : ready_(ready), release_(release) {}
    // Tells the parent that the child is ready (or, with false, that it failed).
    void ready(bool ok);
    // Blocks until the parent lets the child go, or for at most `ms` when not negative.
    void awaitRelease(int ms = -1);

private:
    std::intptr_t ready_;
    std::intptr_t release_;
};

// A body gives the child's exit status.
using ChildBody = std::function<int(const std::vector<std::string>& args, ChildChannel& channel)>;

// Registers a body under `name`; call it while statics are made, before main:
// `const bool registered = registerChildBody("name", body);`
bool registerChildBody(const std::string& name, ChildBody body);

class ChildProcess {
public:
    // Starts the child on the registered body `name`. Throws when it cannot start.
    ChildProcess(const std::string& name, const std::vector<std::string>& args);
    // Lets the child go and waits for it.
    ~ChildProcess() { finish(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the child's ready signal; true when it reported success.
    bool waitReady();
    // Lets the child go, waits for it to end and gives its exit status (128 when it
    // did not end through exit).
    int finish();

private:
    std::intptr_t process_ = 0;   // the pid, or the process handle
    std::intptr_t ready_ = -1;    // the read end of the ready signal
    std::intptr_t release_ = -1;  // the release signal's handle
    bool finished_ = false;
    int status_ = 0;
};

namespace detail {
// The body registered under `name`; throws when there is none.
const ChildBody& childBody(const std::string& name);
}  // namespace detail

}  // namespace tv::test
