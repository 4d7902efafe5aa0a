// The update host a desktop program's version check asks, chosen as the program
// starts: the update-host setting, or the update server bundled in the folder, brought
// up for this run and heard only by its proof. The Qt program and the Win32 program
// both start this way.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/program.h"
#include "base/text.h"
#include "bundled_server.h"

namespace tv::desktop {

// How long the bundled server has to say it listens before the check goes ahead.
inline constexpr std::chrono::milliseconds kBundledServerStartLimit{1000};

// Told in place of the retirement when the folder has no bundled server.
const Text& folderIncompleteMessage();
// Told in place of the retirement when the bundled server gave no word: it did not
// come up, or the answer on its port did not carry its proof.
const Text& serverSilentMessage();

class StartUpHost {
public:
    // Starts the bundled server from `programDirectory` when the environment names no
    // host and the built-in host is on the loopback interface; it starts while the
    // program builds its windows, and stops when this object goes.
    explicit StartUpHost(const std::string& programDirectory,
                         std::chrono::milliseconds startLimit = kBundledServerStartLimit);
    ~StartUpHost();
    StartUpHost(const StartUpHost&) = delete;
    StartUpHost& operator=(const StartUpHost&) = delete;

    // The host the check asks: the bundled server's (waiting for it at most until its
    // start limit), else the update-host setting.
    Text host();
    // Whether the bundled server is the one to ask in this run.
    [[nodiscard]] bool bundled() const { return bundled_; }
    // The check's fetch: the update-host setting's plain one, or the bundled server's,
    // which without the server's word tells why instead of retiring.
    app::VersionFetch fetch();
    // Makes the program's version gate ask with fetch(); after installProgramLogic.
    void install(app::Program& program);

private:
    bool bundled_ = false;
    bool serverMissing_ = false;
    std::unique_ptr<BundledServer> server_;
};

}  // namespace tv::desktop
