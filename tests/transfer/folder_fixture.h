// Program folders for the transfer tests: a catalogue listing matches and match files
// holding players, written through the record store as the program writes them.
#pragma once

#include <string>
#include <vector>

#include "base/text.h"
#include "temp_dir.h"
#include "transfer/player_lines.h"

namespace tv::test {

Text gbkText(const std::string& utf8);

// A player from readable parts: marks as "10000" (round 1 won, the others not).
transfer::Player player(std::uint32_t qq, const std::string& marks, const std::string& remarkUtf8);

class Folder {
public:
    // A fresh folder, or a folder of that name inside a fresh one.
    explicit Folder(const std::string& subfolder = {});
    [[nodiscard]] std::string dir() const { return dir_; }
    [[nodiscard]] std::string file(const std::string& name) const { return dir_ + "/" + name; }
    // Writes the catalogue (the template, then one record per further name).
    void catalogue(const std::vector<std::string>& names);
    // Writes a match file from the template holding the players.
    void match(const std::string& name, const std::vector<transfer::Player>& players);

private:
    TempDir temp_;
    std::string dir_;
};

// Runs tallvane-match in-process on the arguments.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};
ToolRun runTool(const std::vector<std::string>& args, const std::string& input = {});

Bytes fileBytes(const std::string& path);
void writeBytes(const std::string& path, const Bytes& bytes);

}  // namespace tv::test
