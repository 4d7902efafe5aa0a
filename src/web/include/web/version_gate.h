// The start-up version check: the program runs only while the update server publishes
// exactly the version built into it, and otherwise retires itself.
#pragma once

#include <functional>

#include "base/text.h"
#include "ui/control_model.h"

namespace tv::web {

// The version this build is.
const Text& builtInVersion();
// "http://" + host + "/gengxin/kesvo/tallvane.txt"
Text versionTextUrl(const Text& updateHost);
// "http://" + host, the toolbox page opened when the program retires.
Text toolboxUrl(const Text& updateHost);

// Fetches a URL and returns the body as text (empty on failure).
using VersionFetch = std::function<Text(const Text& url)>;

// Fetches the version text once. Equal to the built-in version byte for byte: the main
// window is made visible. Otherwise: the two retirement messages, the toolbox page
// opened through the platform, and the main window's closing queued. Returns in both
// outcomes so that start-up goes on.
void versionGate(ui::Ui& ui, ui::WindowModel& mainWindow, const Text& updateHost);
void versionGate(ui::Ui& ui, ui::WindowModel& mainWindow, const Text& updateHost, const VersionFetch& fetch);

}  // namespace tv::web
