// A Platform for tests: records what the model asks of the window system, as data and
// as readable UTF-8 lines, and plays queued user actions whenever the model waits for
// input.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/control_model.h"

namespace tv::test {

// Thrown by waitForInput when no queued action is left: a test that expected the
// model to stop waiting fails with it instead of hanging, and a session's drain ends
// its message loop with it.
struct NoMoreInput : std::runtime_error {
    NoMoreInput() : std::runtime_error("the model waited for input, but the test has no action left") {}
};

class RecordingPlatform : public ui::Platform {
public:
    struct Message {
        Text text;
        ui::MessageIcon icon;
        Text title;
    };

    // Lines such as "shown MainWindow", "closed NewMatchWindow", "changed QQ号 Text",
    // "focus MainWindow QQ号", "message 16 错误 text", "clipboard text", "url text",
    // "ticks 1000" (idle ticks asked for, 0: stopped).
    std::vector<std::string> log;
    std::vector<Message> messages;
    std::vector<Text> urls;
    // What the clipboard holds, and every text the program tried to put there.
    Text clipboard;
    std::vector<Text> clipboardWrites;
    bool clipboardSucceeds = true;
    // Run one per waitForInput, in order.
    std::deque<std::function<void()>> actions;
    int waits = 0;
    // Runs while a message box is up, before it is dismissed.
    std::function<void()> duringMessage;

    void then(std::function<void()> action) { actions.push_back(std::move(action)); }
    // The log lines that start with the prefix.
    [[nodiscard]] std::vector<std::string> lines(const std::string& prefix) const;

    void windowShown(ui::WindowModel& window) override;
    void windowClosed(ui::WindowModel& window) override;
    void controlChanged(ui::ControlModel& control, ui::Change what, int row, int column) override;
    void focusChanged(ui::WindowModel& window, ui::ControlModel* control) override;
    void showMessage(const Text& text, ui::MessageIcon icon, const Text& title) override;
    bool setClipboardText(const Text& text) override;
    void openUrl(const Text& url) override;
    void waitForInput() override;
    void setIdleTicks(std::chrono::milliseconds interval) override;
};

std::string changeName(ui::Change what);

}  // namespace tv::test
