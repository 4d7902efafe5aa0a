// The update server bundled in the folder, as the program's start-up runs it: started
// as a child that picks its own loopback port and tells it, with its tokens, on its
// output; asked only there, only once it said it listens, and believed only when its
// answer carries its proof; stopped with the program.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/version_gate.h"
#include "base/text.h"
#include "child_process.h"
#include "update_server.h"

namespace tv::desktop {

// The bundled server's file name in the program directory.
std::string bundledServerPath(const std::string& programDirectory);

// Whether the start-up brings up the bundled server: no host in the environment
// (`environmentValue` null or empty) and a built-in host on the loopback interface.
bool wantsBundledServer(const char* environmentValue, const Text& builtInHost);

// What a started server says once it listens: "127.0.0.1:PORT ASK PROOF".
struct ServerWord {
    std::uint16_t port = 0;
    ServerTokens tokens;
};
// nullopt for any other line.
std::optional<ServerWord> parseServerWord(const std::string& line);

// The check's fetch from a bundled server: the version text URL asked with the ask
// token and no redirect followed; an answer without the server's proof (from whoever
// else may answer there) is no word from it, and `noWordMessage` is what is told.
app::VersionAnswer askBundledServer(const Text& url, const ServerTokens& tokens, const Text& noWordMessage,
                                    const app::VersionCheckLimits& limits = {});

class BundledServer {
public:
    // Starts `program` (the bundled server); it has `startLimit` from now to say it
    // listens.
    BundledServer(const std::string& program, std::chrono::milliseconds startLimit);
    // Stops the server.
    ~BundledServer();
    BundledServer(const BundledServer&) = delete;
    BundledServer& operator=(const BundledServer&) = delete;

    // What the server said, waiting for it at most until the start limit; nullopt
    // when it did not come up (or could not be started).
    const std::optional<ServerWord>& word();
    // "127.0.0.1:PORT" of a server that came up.
    std::optional<Text> host();

private:
    std::unique_ptr<ChildProcess> child_;
    std::chrono::steady_clock::time_point deadline_;
    bool waited_ = false;
    std::optional<ServerWord> word_;
};

}  // namespace tv::desktop
