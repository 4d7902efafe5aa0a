// The end-to-end suites' shared rules; the child process of the driver is the platform's.
#include "script_driver_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace tv::test {

namespace fs = std::filesystem;

// Holds the rules the end-to-end suites share on each platform: which exit status an output calls
// for, which cases a directory has, and when expected files are rewritten.
int expectedDriverStatus(const std::string& output) {
    std::string_view text = output;
    // Without its final newline, "a\nb\n" has its last break before b, so the last line comes out
    // as "b" and not as empty.
    if (text.ends_with('\n')) text.remove_suffix(1);
    const auto cut = text.rfind('\n');
    const std::string_view lastLine = cut == std::string_view::npos ? text : text.substr(cut + 1);
    if (lastLine.find("{\"event\":\"error\"") != std::string_view::npos) return 2;
    // The whole closing line has to match, newline included; 255 is the low byte of -1.
    if (output.ends_with("{\"event\":\"exit\",\"status\":-1}\n")) return 255;
    return 0;
}

std::vector<std::string> scriptCaseNames(const fs::path& casesDirectory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(casesDirectory)) {
        if (entry.path().extension() == ".script") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool regeneratingExpectedFiles() {
    const char* regenerate = std::getenv("TALLVANE_REGENERATE_SCRIPTS");
    // Only the exact value 1 counts; "true" or "01" leaves the comparison on.
    return regenerate != nullptr && std::string_view(regenerate) == "1";
}

std::string readTextFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace tv::test
