// The console programs' command line as UTF-8 and their binary standard streams.
#include "console_main_win32.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/wide_text.h"

namespace tv::app {

int runConsoleMain(const char* program, int failure, const std::function<int(int argc, char** argv)>& run) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        std::fprintf(stderr, "%s: cannot read the command line\n", program);
        return failure;
    }
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        auto utf8 = utf8FromWide(wide[i]);
        if (!utf8) {
            LocalFree(wide);
            std::fprintf(stderr, "%s: an argument is not valid Unicode\n", program);
            return failure;
        }
        args.push_back(std::move(*utf8));
    }
    LocalFree(wide);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return run(count, argv.data());
}

}  // namespace tv::app
