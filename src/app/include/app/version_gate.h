// The start-up version check, the first stage of the main window's created handler:
// the program runs only while the update server publishes exactly the version built
// into it, and otherwise retires itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "base/text.h"
#include "ui/control_model.h"

namespace tv::app {

// The version this build is.
const Text& builtInVersion();
// "http://" + host + "/gengxin/kesvo/tallvane.txt"
Text versionTextUrl(const Text& updateHost);
// "http://" + host, the toolbox page opened when the program retires.
Text toolboxUrl(const Text& updateHost);

// Fetches a URL and returns the body as text (empty on failure).
using VersionFetch = std::function<Text(const Text& url)>;

// What a broken or hostile update server can cost the check.
struct VersionCheckLimits {
    // Body bytes read; a version text is a few bytes, the rest is not read.
    std::size_t maxAnswerBytes = 64u << 10;
    // From the check's start; a fetch still going then counts as no answer.
    std::chrono::milliseconds deadline{60'000};
};

// The check's own fetch: PageFetch over a client with these limits.
VersionFetch versionFetch(const VersionCheckLimits& limits = {});

// An unexpected answer as the first retirement message shows it: at most its first
// kShownAnswerCharacters characters, followed by "…" when it is longer.
inline constexpr std::size_t kShownAnswerCharacters = 200;
Text shownAnswer(const Text& answer);

// Fetches the version text once (with versionFetch() when no fetch is given). Equal to the built-in version byte for
// byte: the main window is made visible. Otherwise: the two retirement messages, the toolbox page opened through the
// platform, and the main window's closing queued. Returns in both outcomes so that start-up goes on.
void versionGate(ui::Ui& ui, ui::WindowModel& mainWindow, const Text& updateHost);
void versionGate(ui::Ui& ui, ui::WindowModel& mainWindow, const Text& updateHost, const VersionFetch& fetch);

}  // namespace tv::app
