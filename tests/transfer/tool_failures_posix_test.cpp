// tallvane-match and tallvane-script as processes when what is around them fails: an
// output that cannot be written, an input or a script that cannot be read. Neither
// aborts; each failure is told and ends with status 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "folder_fixture.h"
#include "loopback_http_server.h"

namespace tv::test {
namespace {

struct Ended {
    bool exited = false;
    int status = -1;
    std::string out;  // standard output, when it went to a file
    std::string err;
};

// Runs `argv` with standard input from `in` and standard output into `out` (both paths),
// standard error into a file of the folder.
Ended runWith(const Folder& folder, std::vector<std::string> argv, const std::string& in, const std::string& out) {
    const std::string errPath = folder.file("run.err");
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int input = open(in.c_str(), O_RDONLY);
        const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int error = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || output < 0 || error < 0) _exit(126);
        dup2(input, 0);
        dup2(output, 1);
        dup2(error, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    Ended ended;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        ended.exited = true;
        ended.status = WEXITSTATUS(status);
    }
    const Bytes err = fileBytes(errPath);
    ended.err.assign(err.begin(), err.end());
    if (out != "/dev/full") {
        const Bytes written = fileBytes(out);
        ended.out.assign(written.begin(), written.end());
    }
    return ended;
}

class ToolFailures : public ::testing::Test {
protected:
    ToolFailures() {
        folder.catalogue({"2007年8月"});
        folder.match("2007年8月", {player(10001, "10000", "冠军")});
        folder.match("多余", {});  // a finding for check to print
        server.reply(LoopbackHttpServer::ok("v1.000"));
    }
    Folder folder;
    LoopbackHttpServer server;
};

TEST_F(ToolFailures, AFullDiskBehindStandardOutputIsTold) {
    const std::string tool = TALLVANE_MATCH_EXE;
    const std::string input = folder.file("in.txt");
    std::ofstream(input) << "20002 新\n";
    const Bytes before = fileBytes(folder.file("2007年8月.edb"));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list"}, {"export", "2007年8月"}, {"import", "2007年8月", "--dry-run"}, {"check"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> argv = {tool, "--dir", folder.dir()};
        argv.insert(argv.end(), args.begin(), args.end());
        const Ended ended = runWith(folder, argv, input, "/dev/full");
        ASSERT_TRUE(ended.exited) << "ended by a signal";
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.err, "tallvane-match: the output could not be written\n");
    }
    EXPECT_EQ(fileBytes(folder.file("2007年8月.edb")), before);

    const std::string script = folder.file("state.script");
    std::ofstream(script) << "state\n";
    const Ended driver =
        runWith(folder, {TALLVANE_SCRIPT_EXE, "--dir", folder.dir(), "--update-host", server.hostPort(), script}, input,
                "/dev/full");
    ASSERT_TRUE(driver.exited) << "ended by a signal";
    EXPECT_EQ(driver.status, 1);
    EXPECT_EQ(driver.err, "tallvane-script: the output could not be written\n");
}

// An input that gives an I/O error, or is a folder, is a failure, not an empty input:
// nothing is imported, and the driver tells it as an error event.
TEST_F(ToolFailures, AnInputThatCannotBeReadIsTold) {
    const std::string out = folder.file("run.out");
    const Bytes before = fileBytes(folder.file("2007年8月.edb"));
    const std::string tool = TALLVANE_MATCH_EXE;
    struct Case {
        std::vector<std::string> args;
        std::string in;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"import", "2007年8月", folder.dir()}, "/dev/null", "tallvane-match: cannot read " + folder.dir()},
        {{"import", "2007年8月", "/proc/self/mem"}, "/dev/null", "tallvane-match: cannot read /proc/self/mem"},
        {{"import", "2007年8月"}, folder.dir(), "tallvane-match: cannot read the standard input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + " < " + c.in);
        std::vector<std::string> argv = {tool, "--dir", folder.dir()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Ended ended = runWith(folder, argv, c.in, out);
        ASSERT_TRUE(ended.exited) << "ended by a signal";
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.err.rfind(c.message, 0), 0u) << ended.err;
        EXPECT_EQ(ended.out, "");
    }
    EXPECT_EQ(fileBytes(folder.file("2007年8月.edb")), before);

    const std::string error = R"({"event":"error","line":1,"text":"the script cannot be read"})";
    for (const auto& [script, in] :
         std::vector<std::pair<std::string, std::string>>{{folder.dir(), "/dev/null"}, {"-", folder.dir()}}) {
        SCOPED_TRACE(script + " < " + in);
        const Ended driver = runWith(
            folder, {TALLVANE_SCRIPT_EXE, "--dir", folder.dir(), "--update-host", server.hostPort(), script}, in, out);
        ASSERT_TRUE(driver.exited) << "ended by a signal";
        EXPECT_EQ(driver.status, 1);
        EXPECT_NE(driver.out.find(error), std::string::npos) << driver.out;
        EXPECT_EQ(driver.out.find(R"("event":"state")"), std::string::npos) << "a read error is no end of the script";
    }
}

}  // namespace
}  // namespace tv::test
