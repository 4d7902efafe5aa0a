// The round commands of tallvane-match: marking winners from a list, the table draw,
// a match's progress, a player's history and the club's table.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tv::app {

// The usage lines of the round commands, and what they do.
extern const char* const kRoundCommandsUsage;
extern const char* const kRoundCommandsNotes;

// Runs the command line when its command is a round command and gives its exit
// status; nullopt for any other command, which the caller runs.
std::optional<int> runRoundCommand(const std::vector<std::string>& args, const std::string& defaultDirectory,
                                   std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace tv::app
