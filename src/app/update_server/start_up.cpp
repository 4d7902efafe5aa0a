// The start-up's update host.
#include "start_up.h"

#include <cstdlib>

#include "app/program.h"

namespace tv::desktop {

StartUpHost::StartUpHost(const std::string& programDirectory, std::chrono::milliseconds startLimit) {
    if (wantsBundledServer(std::getenv("TALLVANE_UPDATE_HOST"), app::builtInUpdateHost())) {
        server_ = std::make_unique<BundledServer>(bundledServerPath(programDirectory), startLimit);
    }
}

StartUpHost::~StartUpHost() = default;

Text StartUpHost::host() {
    const Text setting = app::updateHostSetting();
    return server_ != nullptr ? server_->host(setting) : setting;
}

}  // namespace tv::desktop
