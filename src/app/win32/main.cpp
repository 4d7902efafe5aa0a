// tallvane.exe: the desktop program on Windows. Native windows show the control
// model; the program's logic, start-up and message loop are those of tallvane_app.
#include "app/program.h"
#include "ui/win32/platform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
    tv::ui::win32::Win32Platform platform(instance);
    return tv::app::runProgram(platform);
}
