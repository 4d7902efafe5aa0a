// tallvane-match: a match folder's players on the command line (list, export, import,
// check). Output is UTF-8.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tv::store {
class FileSystem;
}

namespace tv::app {

inline constexpr int kMatchToolOk = 0;
inline constexpr int kMatchToolFindings = 1;  // findings, refused input, or an operation that failed
inline constexpr int kMatchToolUsage = 2;

// Runs one command line (the arguments after the program name). `defaultDirectory`
// is the folder used without --dir. Every failure (also one writing `out`) is told on
// `err` and gives kMatchToolFindings; nothing throws.
int runMatchTool(const std::vector<std::string>& args, const std::string& defaultDirectory, std::istream& in,
                 std::ostream& out, std::ostream& err);
// The same with the files reached through `fileSystem` (tests inject faults and a clock).
int runMatchTool(const std::vector<std::string>& args, const std::string& defaultDirectory, std::istream& in,
                 std::ostream& out, std::ostream& err, store::FileSystem& fileSystem);

int matchToolMain(int argc, char** argv);

}  // namespace tv::app
