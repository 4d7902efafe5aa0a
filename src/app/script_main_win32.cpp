// tallvane-script.exe: the scripted driver as a Windows console program. Its
// arguments arrive as UTF-16 and are handed on as UTF-8; standard input and output
// are binary, so that the JSON Lines are the same bytes as on other systems.
#include "app/script_driver.h"
#include "console_main_win32.h"

int main() {
    return tv::app::runConsoleMain("tallvane-script", 2,
                                   [](int argc, char** argv) { return tv::app::scriptMain(argc, argv); });
}
