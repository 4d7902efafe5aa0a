// The shared start of the Windows console programs (tallvane-script.exe,
// tallvane-match.exe).
#pragma once

#include <functional>

namespace tv::app {

// Makes standard input, output and error binary, so that the programs write the same
// bytes as on other systems to a file or pipe; std::cout and std::cerr show their
// UTF-8 in a console window as the characters it stands for. Then calls `run` with the UTF-16 command line as UTF-8
// arguments (argv ends in a null pointer). A command line that cannot be read or is
// not valid Unicode is told on standard error under `program` and gives `failure`.
int runConsoleMain(const char* program, int failure, const std::function<int(int argc, char** argv)>& run);

}  // namespace tv::app
