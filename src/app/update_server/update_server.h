// The update server that ships in the program's folder: loopback only, it publishes
// the version text this build runs with, so that the program starts on a machine with
// no network. Plain C++ over the loopback seam; no platform code here.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loopback.h"

namespace tv::desktop {

inline constexpr std::string_view kVersionPath = "/gengxin/kesvo/tallvane.txt";
inline constexpr std::string_view kPublishedVersion = "v1.000";

// The request header that names the program's ask token, and the answer header that
// carries the server's proof token.
inline constexpr std::string_view kAskHeader = "X-Tallvane-Ask";
inline constexpr std::string_view kProofHeader = "X-Tallvane-Proof";

// Two random tokens a server makes at its start and tells only its starter: a request
// whose head holds "X-Tallvane-Ask: ASK" is answered with "X-Tallvane-Proof: PROOF" as
// well. Whoever else asks the server learns neither; whoever answers in its place
// cannot give the proof.
struct ServerTokens {
    std::string ask;
    std::string proof;
};
// 128 random bits each, as hexadecimal digits.
ServerTokens makeServerTokens();

// The whole HTTP answer to a request head (request line and header lines).
std::string answerRequest(std::string_view head, const std::optional<ServerTokens>& tokens = std::nullopt);

struct ServeOptions {
    // End when the standard input ends: the starter went away.
    bool stopOnInputEnd = false;
    // Each connection has this long from its acceptance for its request head to arrive
    // and its answer to go out; then it is closed, however slowly bytes keep coming.
    std::chrono::milliseconds deadline{2000};
    // Connections open at once. A new one beyond them closes the one open longest, so
    // that nobody holding connections open keeps another client out.
    std::size_t maxConnections = 16;
    std::optional<ServerTokens> tokens;
};

// Serves connections, all at once and none waiting for another, until the standard
// input ends (with stopOnInputEnd) or the listener fails; returns the exit status.
int serve(Listener& listener, const ServeOptions& options);

// The server's command line without the program name:
//   [--port N] [--stop-on-eof] [--token] [--deadline-ms N]
// Prints "127.0.0.1:PORT" once it listens, with --token followed by a space, the ask
// token, a space and the proof token, then a line end. Exit status 2 for a wrong
// command line, 1 when the port cannot be had.
int updateServerMain(const std::vector<std::string>& arguments);

}  // namespace tv::desktop
