// The recording test platform.
#include "recording_platform.h"

namespace tv::test {

using ui::Change;

// Stands in for the window system by writing down what the program asks of it. Window, control,
// message, clipboard, address and tick calls each add one text line to the log in call order, and
// messages, clipboard writes and addresses are also kept as values. Input runs the other way: each
// wait for input takes the oldest queued action and runs it inside the call.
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
    // The switch has no default, so a compiler can warn about an enumerator without a name; this
    // return serves values outside the listed ones.
    return "?";
}

std::vector<std::string> RecordingPlatform::lines(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : log) {
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

void RecordingPlatform::windowShown(ui::WindowModel& window) { log.push_back("shown " + window.id()); }

void RecordingPlatform::windowClosed(ui::WindowModel& window) { log.push_back("closed " + window.id()); }

void RecordingPlatform::controlChanged(ui::ControlModel& control, Change what, int row, int column) {
    std::string line = "changed " + utf8FromGbkLossy(control.name()) + " " + changeName(what);
    // Row and column are logged for a cell change only, as in "changed NAME Cell 2 1".
    if (what == Change::Cell) line += " " + std::to_string(row) + " " + std::to_string(column);
    log.push_back(line);
}

void RecordingPlatform::focusChanged(ui::WindowModel& window, ui::ControlModel* control) {
    log.push_back("focus " + window.id() + " " + (control ? utf8FromGbkLossy(control->name()) : std::string("-")));
}

void RecordingPlatform::showMessage(const Text& text, ui::MessageIcon icon, const Text& title) {
    messages.push_back({text, icon, title});
    log.push_back("message " + std::to_string(static_cast<int>(icon)) + " " + utf8FromGbkLossy(title) + " " +
                  utf8FromGbkLossy(text));
    // The hook runs after the recording, so it already finds this message in the list and the log.
    if (duringMessage) duringMessage();
}

bool RecordingPlatform::setClipboardText(const Text& text) {
    log.push_back("clipboard " + utf8FromGbkLossy(text));
    clipboardWrites.push_back(text);
    // A refused write is still logged and listed, but the clipboard keeps its former text.
    if (clipboardSucceeds) clipboard = text;
    return clipboardSucceeds;
}

void RecordingPlatform::openUrl(const Text& url) {
    urls.push_back(url);
    log.push_back("url " + utf8FromGbkLossy(url));
}

void RecordingPlatform::waitForInput() {
    // The count includes the wait that finds no action and throws.
    ++waits;
    if (actions.empty()) throw NoMoreInput();
    auto action = std::move(actions.front());
    // The action leaves the queue before it runs, so one that queues more actions or waits again
    // does not meet itself.
    actions.pop_front();
    action();
}

void RecordingPlatform::setIdleTicks(std::chrono::milliseconds interval) {
    log.push_back("ticks " + std::to_string(interval.count()));
}

}  // namespace tv::test
