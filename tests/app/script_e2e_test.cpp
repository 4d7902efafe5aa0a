// End-to-end runs of the built tallvane-script: each scripts/NAME.script is run in a
// fresh program directory, with a loopback update server that answers "v1.000", and
// its standard output compared with scripts/NAME.jsonl. The expected exit status is 2
// when the last expected line is an error, else 0. With TALLVANE_REGENERATE_SCRIPTS=1
// in the environment the expected files are written from the actual output instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "loopback_http_server.h"
#include "temp_dir.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> scriptCases() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(TALLVANE_SCRIPT_CASES)) {
        if (entry.path().extension() == ".script") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class ScriptCase : public ::testing::TestWithParam<std::string> {};

TEST_P(ScriptCase, OutputMatches) {
    const fs::path cases = TALLVANE_SCRIPT_CASES;
    const fs::path script = cases / (GetParam() + ".script");
    const fs::path expectedPath = cases / (GetParam() + ".jsonl");

    test::LoopbackHttpServer server;
    server.reply(test::LoopbackHttpServer::ok("v1.000"));
    test::TempDir dir;
    const std::string command = quoted(TALLVANE_SCRIPT_EXE) + " --dir " + quoted(dir.path().string()) +
                                " --update-host " + quoted(server.hostPort()) + " " + quoted(script.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int wait = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(wait)) << command;
    const int status = WEXITSTATUS(wait);

    const char* regenerate = std::getenv("TALLVANE_REGENERATE_SCRIPTS");
    if (regenerate != nullptr && std::string(regenerate) == "1") {
        std::ofstream(expectedPath, std::ios::binary) << output;
        GTEST_SKIP() << "wrote " << expectedPath;
    }
    const std::string expected = readFile(expectedPath);
    EXPECT_EQ(output, expected) << command;
    const auto lastLine = expected.rfind('\n', expected.size() >= 2 ? expected.size() - 2 : 0);
    const bool endsInError = expected.find("{\"event\":\"error\"", lastLine == std::string::npos ? 0 : lastLine) !=
                             std::string::npos;
    const bool endsFatally = expected.ends_with("{\"event\":\"exit\",\"status\":-1}\n");
    EXPECT_EQ(status, endsInError ? 2 : endsFatally ? 255 : 0);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptCase, ::testing::ValuesIn(scriptCases()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tv::app
