// The update server that ships in the program's folder: loopback only, it publishes
// the version text this build runs with, so that the program starts on a machine with
// no network. Plain C++ over the loopback seam; no platform code here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "loopback.h"

namespace tv::desktop {

inline constexpr std::string_view kVersionPath = "/gengxin/kesvo/tallvane.txt";
inline constexpr std::string_view kPublishedVersion = "v1.000";

// The whole HTTP answer to a request head (request line and header lines).
std::string answerRequest(std::string_view head);

// Reads one request head (giving up on one that is too long or stalls), answers it.
void serveConnection(Stream& stream);

// Serves connections one at a time until the standard input ends (stopOnInputEnd)
// or the listener fails; returns the exit status.
int serve(Listener& listener, bool stopOnInputEnd);

// The server's command line without the program name:
//   [--port N] [--stop-on-eof]
// Prints "127.0.0.1:PORT" and a line end once it listens. Exit status 2 for a wrong
// command line, 1 when the port cannot be had.
int updateServerMain(const std::vector<std::string>& arguments);

}  // namespace tv::desktop
