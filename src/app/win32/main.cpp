// tallvane.exe: the desktop program on Windows. Native windows show the control
// model; the program's logic, start-up and message loop are those of tallvane_app.
// Unless a host is set, the update server bundled in the folder answers the version
// check: started as a child before the windows are built and stopped when the program
// ends (its closed input stops it also after a fatal error).
#include <string>

#include "app/program.h"
#include "start_up.h"
#include "ui/win32/platform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
    const std::string directory = tv::app::programDirectory();
    tv::desktop::StartUpHost updateHost(directory);
    tv::ui::win32::Win32Platform platform(instance, directory);
    tv::app::Program program(platform, directory, updateHost.host());
    tv::app::installProgramLogic(program);
    updateHost.install(program);
    return program.startProgram();
}
