// End-to-end cases run through the built tallvane-script: NAME.script in a fresh program
// directory (with the files of NAME.setup put there first) and a loopback update server
// that answers "v1.000"; its output is compared with NAME.jsonl and, when NAME.files
// exists, the directory's files with the description there. With
// TALLVANE_REGENERATE_SCRIPTS=1 the expected files are written from the run instead.
#pragma once

#include <string>

#include "script_driver_run.h"  // scriptCaseNames

namespace tv::test {

// Runs one case with gtest assertions.
void runScriptCase(const std::string& driver, const std::string& casesDirectory, const std::string& name);

// Every file of a directory as readable lines that still account for every byte:
// templates named as such, match and catalogue files as header values and records,
// anything else in hex.
std::string describeFiles(const std::string& directory);

}  // namespace tv::test
