// tallvane-match.exe: the match tool as a Windows console program. Its arguments
// arrive as UTF-16 and are handed on as UTF-8; standard input and output are binary,
// so that the CSV and the messages are the same bytes as on other systems.
#include "app/match_tool.h"
#include "console_main_win32.h"

int main() { return tv::app::runConsoleMain("tallvane-match", tv::app::kMatchToolUsage, tv::app::matchToolMain); }
