// Bringing up the bundled update server for the version check.
#include "bundled_server.h"

#include <string_view>

#include "loopback.h"

namespace tv::desktop {

std::string bundledServerPath(const std::string& programDirectory) {
    return executablePath(programDirectory, "tallvane-update-server");
}

bool wantsBundledServer(const char* environmentValue, const Text& builtInHost) {
    if (environmentValue != nullptr && *environmentValue != '\0') return false;
    std::string_view host = builtInHost.bytes();
    if (host.starts_with('[')) {
        host = host.substr(0, host.find(']') + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

BundledServer::BundledServer(const std::string& program, std::chrono::milliseconds startLimit)
    : deadline_(std::chrono::steady_clock::now() + startLimit) {
    // The port is free now; should another program take it before the server does,
    // the server ends and the check finds nobody there.
    if (const auto probe = listenOnLoopback(0)) port_ = probe->port();
    if (port_ == 0) return;
    child_ = startChild(program, {"--port", std::to_string(port_), "--stop-on-eof"});
}

BundledServer::~BundledServer() = default;

Text BundledServer::host(const Text& fallback) {
    if (port_ == 0) return fallback;
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    if (!waited_) {
        waited_ = true;
        if (child_ != nullptr) {
            const std::optional<std::string> line = child_->readLine(deadline_);
            ready_ = line.has_value() && *line == host;
        }
    }
    return Text(host);
}

}  // namespace tv::desktop
