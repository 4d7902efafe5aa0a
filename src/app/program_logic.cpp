// The one place where the program's logic is wired into a Program: the handlers the
// layouts' event tables name, and the two stages of the main window's created handler.
#include "app/program.h"
#include "web/version_gate.h"

namespace tv::app {

void installProgramLogic(Program& program) {
    // Parts not wired in yet leave their events unbound (they then do nothing) and
    // their stage unset (an unset version gate shows the main window).
    program.stages().versionGate = [&program](ui::Ui& ui, ui::WindowModel& mainWindow) {
        web::versionGate(ui, mainWindow, program.updateHost());
    };
}

}  // namespace tv::app
