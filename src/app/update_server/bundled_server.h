// The start-up's choice of the update host: a host the user or the build names is
// asked as it is; a build that names the loopback gets the update server bundled in
// the folder, started as a child on a free loopback port and stopped with the program.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/text.h"
#include "child_process.h"

namespace tv::desktop {

// The bundled server's file name in the program directory.
std::string bundledServerPath(const std::string& programDirectory);

// Whether the start-up brings up the bundled server: no host in the environment
// (`environmentValue` null or empty) and a built-in host on the loopback interface.
bool wantsBundledServer(const char* environmentValue, const Text& builtInHost);

class BundledServer {
public:
    // Starts `program` (the bundled server) on a port that is free now; it has
    // `startLimit` from now to say it listens.
    BundledServer(const std::string& program, std::chrono::milliseconds startLimit);
    // Stops the server.
    ~BundledServer();
    BundledServer(const BundledServer&) = delete;
    BundledServer& operator=(const BundledServer&) = delete;

    // Waits, at most until the start limit, for the server to listen, and gives the
    // host to ask: "127.0.0.1:PORT" also when it did not come up, so that the version
    // check finds nobody there and decides by its own rules. `fallback` when no
    // loopback port could be had at all.
    Text host(const Text& fallback);
    // Whether the server said it listens (known once host() returned).
    [[nodiscard]] bool ready() const { return ready_; }

private:
    std::unique_ptr<ChildProcess> child_;
    std::uint16_t port_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    bool waited_ = false;
    bool ready_ = false;
};

}  // namespace tv::desktop
