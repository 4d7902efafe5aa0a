// Bringing up the bundled update server and asking it for the version check.
#include "bundled_server.h"

#include <charconv>
#include <string_view>

#include "web/page_fetch.h"

namespace tv::desktop {

// Starts the server as a child, reads one line from it and takes a port and two tokens from that
// line. The waiting and parsing happen once, in word(), and host() builds the address from the
// stored result. A version request sends the ask token, and its text is returned only if the raw
// response headers hold the proof token.
std::string bundledServerPath(const std::string& programDirectory) {
    return executablePath(programDirectory, "tallvane-update-server");
}

bool wantsBundledServer(const char* environmentValue, const Text& builtInHost) {
    if (environmentValue != nullptr && *environmentValue != '\0') return false;
    std::string_view host = builtInHost.bytes();
    // The port is cut off before comparing. A bracketed host keeps its brackets, so "[::1]:8080"
    // becomes "[::1]"; cutting at the first colon would leave "[".
    if (host.starts_with('[')) {
        host = host.substr(0, host.find(']') + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::optional<ServerWord> parseServerWord(const std::string& line) {
    constexpr std::string_view prefix = "127.0.0.1:";
    if (!line.starts_with(prefix)) return std::nullopt;
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos) return std::nullopt;
    ServerWord word;
    const char* portStart = line.data() + prefix.size();
    const char* portEnd = line.data() + first;
    const auto [end, error] = std::from_chars(portStart, portEnd, word.port);
    // The number must reach the space, so "80x" is refused, as is 70000, which overflows the port.
    if (error != std::errc() || end != portEnd || word.port == 0) return std::nullopt;
    word.tokens.ask = line.substr(first + 1, second - first - 1);
    word.tokens.proof = line.substr(second + 1);
    if (word.tokens.ask.empty() || word.tokens.proof.empty()) return std::nullopt;
    return word;
}

app::VersionAnswer askBundledServer(const Text& url, const ServerTokens& tokens, const Text& noWordMessage,
                                    const app::VersionCheckLimits& limits) {
    Text headers(std::string(kAskHeader) + ": " + tokens.ask);
    Text raw;
    web::PageFetchArgs args;
    args.extraHeaders = &headers;
    args.noRedirect = true;
    args.rawHeaders = &raw;
    Text published = app::fetchVersionText(url, args, limits);
    // The line ends on both sides make this match a whole header line, not a longer token that
    // starts with the proof.
    const std::string proofLine = "\r\n" + std::string(kProofHeader) + ": " + tokens.proof + "\r\n";
    if (raw.bytes().find(proofLine) == std::string::npos) return app::VersionAnswer::noWord(noWordMessage);
    return published;
}

BundledServer::BundledServer(const std::string& program, std::chrono::milliseconds startLimit)
    : child_(startChild(program, {"--stop-on-eof", "--token"})),
      deadline_(std::chrono::steady_clock::now() + startLimit) {}

BundledServer::~BundledServer() = default;

const std::optional<ServerWord>& BundledServer::word() {
    if (!waited_) {
        // Set before reading, so a failed wait is remembered and later calls return at once.
        waited_ = true;
        if (child_ != nullptr) {
            if (const std::optional<std::string> line = child_->readLine(deadline_)) word_ = parseServerWord(*line);
        }
    }
    return word_;
}

std::optional<Text> BundledServer::host() {
    if (!word()) return std::nullopt;
    return Text("127.0.0.1:" + std::to_string(word_->port));
}

}  // namespace tv::desktop
