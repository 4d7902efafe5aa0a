// A platform for the benchmarks: shows nothing, plays queued user actions and ends the
// message loop (by throwing Idle) when none is left.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "ui/control_model.h"

namespace tv::bench {

struct Idle {};

class HeadlessPlatform : public ui::Platform {
public:
    void windowShown(ui::WindowModel&) override {}
    void windowClosed(ui::WindowModel&) override {}
    void controlChanged(ui::ControlModel& control, ui::Change what, int, int) override {
        if (what == ui::Change::Rows && control.rows().empty()) ++listClears;
    }
    void focusChanged(ui::WindowModel&, ui::ControlModel*) override {}
    void showMessage(const Text&, ui::MessageIcon, const Text&) override { ++messages; }
    bool setClipboardText(const Text&) override { return true; }
    void openUrl(const Text&) override {}
    void waitForInput() override {
        if (actions.empty()) throw Idle{};
        auto next = std::move(actions.front());
        actions.pop_front();
        next();
    }
    std::optional<std::string> clipboardText() override { return clipboard; }
    bool askQuestion(const Text&, const Text&) override {
        ++questions;
        return true;
    }

    std::deque<std::function<void()>> actions;
    std::string clipboard;
    int messages = 0;
    int questions = 0;
    int listClears = 0;  // list rebuilds seen (each starts by emptying the list)
};

}  // namespace tv::bench
