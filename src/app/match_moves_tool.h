// The commands of tallvane-match that move whole matches: backups, restore, rename,
// remove.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "safety/calendar.h"

namespace tv::app {

// Whether `command` is one of them; and whether it takes `operands` operands.
bool isMoveCommand(const std::string& command);
bool moveOperandsFit(const std::string& command, std::size_t operands);

// Runs one of them on the program folder. Failures are told on `err`; gives the exit
// status.
int runMoveCommand(const std::string& directory, const std::string& command, const std::vector<std::string>& operands,
                   const safety::Today& today, std::ostream& out, std::ostream& err);

}  // namespace tv::app
