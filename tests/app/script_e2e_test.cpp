// End-to-end runs of the built tallvane-script: each scripts/NAME.script is run in a
// fresh program directory, with a loopback update server that answers "v1.000", and
// its standard output compared with scripts/NAME.jsonl; the expected exit status follows
// from the expected output. With TALLVANE_REGENERATE_SCRIPTS=1 in the environment the
// expected files are written from the actual output instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "loopback_http_server.h"
#include "script_driver_run.h"
#include "temp_dir.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

class ScriptCase : public ::testing::TestWithParam<std::string> {};

TEST_P(ScriptCase, OutputMatches) {
    const fs::path cases = TALLVANE_SCRIPT_CASES;
    const fs::path script = cases / (GetParam() + ".script");
    const fs::path expectedPath = cases / (GetParam() + ".jsonl");

    test::LoopbackHttpServer server;
    server.reply(test::LoopbackHttpServer::ok("v1.000"));
    test::TempDir dir;
    const test::DriverRun run =
        test::runScriptDriver(TALLVANE_SCRIPT_EXE, dir.path(), server.hostPort(), script.string());
    ASSERT_TRUE(run.started) << run.command;
    ASSERT_TRUE(run.exited) << run.command;

    if (test::regeneratingExpectedFiles()) {
        std::ofstream(expectedPath, std::ios::binary) << run.output;
        GTEST_SKIP() << "wrote " << expectedPath;
    }
    const std::string expected = test::readTextFile(expectedPath);
    EXPECT_EQ(run.output, expected) << run.command;
    EXPECT_EQ(run.status, test::expectedDriverStatus(expected));
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptCase, ::testing::ValuesIn(test::scriptCaseNames(TALLVANE_SCRIPT_CASES)),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tv::app
