// The one Platform with no window system, for the tests and the benchmarks: it records
// what the model asks of the window system, as data and as readable UTF-8 lines, answers
// questions, the save dialog and the clipboard as it is told, and plays queued user
// actions whenever the model waits for input.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/control_model.h"

namespace tv::ui {

// Thrown by waitForInput when no queued action is left: a run that expected the model
// to stop waiting fails with it instead of hanging, and a session ends its message loop
// with it.
struct NoMoreInput : std::runtime_error {
    NoMoreInput() : std::runtime_error("the model waited for input, but no action is left") {}
};

class HeadlessPlatform : public Platform {
public:
    struct Message {
        Text text;
        MessageIcon icon;
        Text title;
    };
    struct Question {
        Text text;
        Text title;
    };

    // Lines such as "shown MainWindow", "closed NewMatchWindow", "changed QQ号 Text",
    // "focus MainWindow QQ号", "message 16 错误 text", "clipboard text", "url text",
    // "question 导入选手 text", "save name", "ticks 1000" (idle ticks asked for, 0: stopped).
    std::vector<std::string> log;
    // Off, nothing goes to `log` (the benchmarks measure the program, not the log).
    bool keepLog = true;
    std::vector<Message> messages;
    std::vector<Text> urls;
    // What the clipboard holds, and every text the program tried to put there.
    Text clipboard;
    std::vector<Text> clipboardWrites;
    bool clipboardSucceeds = true;
    // What another program put on the clipboard, for the program to read (UTF-8).
    std::optional<std::string> pasted;
    // The questions asked, and the answer each gets.
    std::vector<Question> questions;
    bool answer = true;
    // The names the save dialog suggested, and the path it gives (none: cancelled).
    std::vector<std::string> saveRequests;
    std::optional<std::string> savePath;
    // List rebuilds seen: each starts by emptying a list view.
    int rowClears = 0;
    // Run one per waitForInput, in order.
    std::deque<std::function<void()>> actions;
    int waits = 0;
    // Runs while a message box is up, before it is dismissed.
    std::function<void()> duringMessage;

    void then(std::function<void()> action) { actions.push_back(std::move(action)); }
    // The log lines that start with the prefix.
    [[nodiscard]] std::vector<std::string> lines(const std::string& prefix) const;

    void windowShown(WindowModel& window) override;
    void windowClosed(WindowModel& window) override;
    void controlChanged(ControlModel& control, Change what, int row, int column) override;
    void focusChanged(WindowModel& window, ControlModel* control) override;
    void showMessage(const Text& text, MessageIcon icon, const Text& title) override;
    bool setClipboardText(const Text& text) override;
    void openUrl(const Text& url) override;
    void waitForInput() override;
    void setIdleTicks(std::chrono::milliseconds interval) override;

private:
    void note(std::string line) {
        if (keepLog) log.push_back(std::move(line));
    }

public:
    std::optional<std::string> clipboardText() override { return pasted; }
    bool askQuestion(const Text& text, const Text& title) override;
    std::optional<std::string> chooseSaveFile(const Text& title, const std::string& suggestedName) override;
};

// The name of a change as the log writes it ("Text", "Rows", ...).
std::string changeName(Change what);

}  // namespace tv::ui
