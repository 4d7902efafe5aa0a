// The end-to-end cases of a test executable's scripts/ directory, run through the built
// tallvane-script (added by tallvane_script_cases in CMake).
#include <gtest/gtest.h>

#include "script_cases.h"

namespace tv::test {
namespace {

class ScriptCase : public ::testing::TestWithParam<std::string> {};

TEST_P(ScriptCase, OutputAndFilesMatch) { runScriptCase(TALLVANE_SCRIPT_EXE, TALLVANE_SCRIPT_CASES, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptCase, ::testing::ValuesIn(scriptCaseNames(TALLVANE_SCRIPT_CASES)),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tv::test
