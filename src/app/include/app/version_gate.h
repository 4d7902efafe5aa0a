// The start-up version check, the first stage of the main window's created handler:
// the program runs only while the update server publishes exactly the version built
// into it, and otherwise retires itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "base/text.h"
#include "ui/control_model.h"
#include "web/page_fetch.h"

namespace tv::app {

// The version this build is.
const Text& builtInVersion();
// "http://" + host + "/gengxin/kesvo/tallvane.txt"
Text versionTextUrl(const Text& updateHost);
// "http://" + host, the toolbox page opened when the program retires.
Text toolboxUrl(const Text& updateHost);

// What the check's fetch brings back: the published text (empty when nobody
// answered), or no word at all from an update server the check must hear, with the
// message that says so in place of the retirement.
struct VersionAnswer {
    // A plain answer, as every fetch of a text gives one.
    VersionAnswer(Text text = Text()) : published(std::move(text)) {}  // NOLINT(google-explicit-constructor)
    static VersionAnswer noWord(Text message) {
        VersionAnswer answer;
        answer.noWordMessage = std::move(message);
        return answer;
    }
    Text published;
    std::optional<Text> noWordMessage;
};

// Fetches the version text URL.
using VersionFetch = std::function<VersionAnswer(const Text& url)>;

// What a broken or hostile update server can cost the check.
struct VersionCheckLimits {
    // Body bytes read; a version text is a few bytes, the rest is not read.
    std::size_t maxAnswerBytes = 64u << 10;
    // From the check's start; a fetch still going then counts as no answer.
    std::chrono::milliseconds deadline{60'000};
    // The HTTP layer's own limits: a connection not made, or an exchange that moves no
    // byte, for this long fails.
    std::chrono::milliseconds stall{60'000};
};

// The HTTP layer's limits that carry the check's.
web::FetchLimits fetchLimits(const VersionCheckLimits& limits);

// The check's own fetch of `url`: PageFetch with `args` over a client with these
// limits; an answer still arriving at the deadline is none (empty text).
Text fetchVersionText(const Text& url, const web::PageFetchArgs& args, const VersionCheckLimits& limits);
// fetchVersionText with no other argument.
VersionFetch versionFetch(const VersionCheckLimits& limits = {});

// An unexpected answer as the first retirement message shows it: at most its first
// kShownAnswerCharacters characters, followed by "…" when it is longer.
inline constexpr std::size_t kShownAnswerCharacters = 200;
Text shownAnswer(const Text& answer);

// Fetches the version text once (with versionFetch() when no fetch is given). Equal to the built-in version byte for
// byte: the main window is made visible. Otherwise: the two retirement messages, the toolbox page opened through the
// platform, and the main window's closing queued. No word from the server: its message with the error icon and the
// closing queued, with no retirement. Returns in every outcome so that start-up goes on.
void versionGate(ui::Ui& ui, ui::WindowModel& mainWindow, const Text& updateHost);
void versionGate(ui::Ui& ui, ui::WindowModel& mainWindow, const Text& updateHost, const VersionFetch& fetch);

}  // namespace tv::app
