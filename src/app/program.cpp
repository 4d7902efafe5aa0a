// Start-up and the main window's created handler.
#include "app/program.h"

#include "ui/layout.h"
#include "ui/layout_names.h"

namespace tv::app {

Program::Program(ui::Platform& platform, std::string directory, Text updateHost)
    : platform_(&platform),
      directory_(std::move(directory)),
      updateHost_(std::move(updateHost)),
      reporter_([&platform](const Text& text) { platform.showMessage(text, ui::MessageIcon::Error, "错误"_gbk); }),
      ui_(std::make_unique<ui::Ui>(platform)) {
    ui_->bindHandler(ui::handlers::kOnMainWindowCreated,
                     [this](const ui::EventArgs& args) { onMainWindowCreated(*args.window); });
}

Program::~Program() {
    while (!parts_.empty()) parts_.pop_back();
    if (previousReporter_) tv::setFatalReporter(std::move(*previousReporter_));
}

int Program::startProgram() {
    // The platform was initialised by whoever made it; what start-up still owes it is
    // the routine that shows fatal errors in its message boxes.
    FatalReporter previous = tv::setFatalReporter(reporter_);
    if (!previousReporter_) previousReporter_ = std::move(previous);
    ui_->buildMainWindow(ui::mainWindowLayout());
    ui_->runMessageLoop();
    return 0;
}

void Program::onMainWindowCreated(ui::WindowModel& mainWindow) {
    if (stages_.versionGate) {
        stages_.versionGate(*ui_, mainWindow);
    } else {
        mainWindow.setVisible(true);
    }
    // The gate only queues the window's closing, so the window is still here.
    if (stages_.openCatalogue) stages_.openCatalogue(*ui_, mainWindow);
}

}  // namespace tv::app
