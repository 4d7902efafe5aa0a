// The headless platform.
#include "ui/headless_platform.h"

namespace tv::ui {

// Stands in for a window system by recording what the model tells it and answering from preset
// fields instead of a user. Calls from the model become text lines passed to note, and several
// also keep their raw arguments in lists. Input comes from a queue of actions that the waits
// consume one at a time, so a whole run is scripted in advance.
std::string changeName(Change what) {
    switch (what) {
        case Change::Text: return "Text";
        case Change::Checked: return "Checked";
        case Change::Disabled: return "Disabled";
        case Change::Visible: return "Visible";
        case Change::Rows: return "Rows";
        case Change::Cell: return "Cell";
        case Change::CurrentRow: return "CurrentRow";
        case Change::Folders: return "Folders";
        case Change::OpenFolder: return "OpenFolder";
        case Change::SelectedItem: return "SelectedItem";
        case Change::CurrentItem: return "CurrentItem";
    }
    return "?";
}

// Matches from the start of the line, in log order; an empty prefix returns the whole log.
std::vector<std::string> HeadlessPlatform::lines(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : log) {
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

void HeadlessPlatform::windowShown(WindowModel& window) { note("shown " + window.id()); }

void HeadlessPlatform::windowClosed(WindowModel& window) { note("closed " + window.id()); }

void HeadlessPlatform::controlChanged(ControlModel& control, Change what, int row, int column) {
    // Counted before the keepLog test, so clears are tallied even when change lines are not kept.
    if (what == Change::Rows && control.rows().empty()) ++rowClears;
    if (!keepLog) return;
    std::string line = "changed " + utf8FromGbkLossy(control.name()) + " " + changeName(what);
    // Only cell changes carry a position: row 2, column 0 ends the line with "Cell 2 0".
    if (what == Change::Cell) line += " " + std::to_string(row) + " " + std::to_string(column);
    note(line);
}

void HeadlessPlatform::focusChanged(WindowModel& window, ControlModel* control) {
    note("focus " + window.id() + " " + (control ? utf8FromGbkLossy(control->name()) : std::string("-")));
}

void HeadlessPlatform::showMessage(const Text& text, MessageIcon icon, const Text& title) {
    messages.push_back({text, icon, title});
    note("message " + std::to_string(static_cast<int>(icon)) + " " + utf8FromGbkLossy(title) + " " +
         utf8FromGbkLossy(text));
    // Runs after recording, so the hook already finds this message in the list, and before
    // returning, while the model still regards the box as open.
    if (duringMessage) duringMessage();
}

bool HeadlessPlatform::setClipboardText(const Text& text) {
    note("clipboard " + utf8FromGbkLossy(text));
    clipboardWrites.push_back(text);
    // A refused write is still recorded above, but the old clipboard content stays.
    if (clipboardSucceeds) clipboard = text;
    return clipboardSucceeds;
}

void HeadlessPlatform::openUrl(const Text& url) {
    urls.push_back(url);
    note("url " + utf8FromGbkLossy(url));
}

void HeadlessPlatform::waitForInput() {
    ++waits;
    if (actions.empty()) throw NoMoreInput();
    // Taken off the queue before it runs: an action that opens a modal window waits here again,
    // and that nested wait must get the next action, not this one.
    auto action = std::move(actions.front());
    actions.pop_front();
    action();
}

void HeadlessPlatform::setIdleTicks(std::chrono::milliseconds interval) {
    note("ticks " + std::to_string(interval.count()));
}

bool HeadlessPlatform::askQuestion(const Text& text, const Text& title) {
    questions.push_back({text, title});
    note("question " + utf8FromGbkLossy(title) + " " + utf8FromGbkLossy(text));
    return answer;
}

std::optional<std::string> HeadlessPlatform::chooseSaveFile(const Text&, const std::string& suggestedName) {
    saveRequests.push_back(suggestedName);
    note("save " + suggestedName);
    return savePath;
}

}  // namespace tv::ui
