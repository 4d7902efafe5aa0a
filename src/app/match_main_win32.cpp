// tallvane-match.exe: the match tool as a Windows console program. Its arguments
// arrive as UTF-16 and are handed on as UTF-8; standard input and output are binary,
// so that the CSV and the messages are the same bytes as on other systems.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/match_tool.h"
#include "base/wide_text.h"

int main() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        std::fputs("tallvane-match: cannot read the command line\n", stderr);
        return tv::app::kMatchToolUsage;
    }
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        auto utf8 = tv::utf8FromWide(wide[i]);
        if (!utf8) {
            LocalFree(wide);
            std::fputs("tallvane-match: an argument is not valid Unicode\n", stderr);
            return tv::app::kMatchToolUsage;
        }
        args.push_back(std::move(*utf8));
    }
    LocalFree(wide);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return tv::app::matchToolMain(count, argv.data());
}
