// The local update server the run command starts: it publishes "v1.000" at the version
// path to the page fetch, listens on loopback only, and stops when told.
#include <gtest/gtest.h>

#include "text_printer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <thread>

#include "web/curl_client.h"
#include "web/page_fetch.h"

extern char** environ;

namespace tv::web {
namespace {

// The script as a child with pipes to its standard input and output.
class UpdateServer {
public:
    UpdateServer() {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* argv[] = {"python3", TALLVANE_UPDATE_SERVER_SCRIPT, "--stop-on-eof", nullptr};
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') host_.push_back(c);
        ::close(out[0]);
    }
    ~UpdateServer() {
        closeInput();
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    [[nodiscard]] const std::string& host() const { return host_; }
    void closeInput() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    // Waits up to `seconds` for the child to end; its exit status, or -1.
    int waitExit(int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    bool exited_ = false;
    std::string host_;
};

TEST(UpdateServerTest, PublishesTheVersionOnLoopbackAndStopsWhenTold) {
    UpdateServer server;
    ASSERT_EQ(server.host().rfind("127.0.0.1:", 0), 0u) << server.host();
    CurlHttpClient client;
    EXPECT_EQ(PageFetch(Text("http://" + server.host() + "/gengxin/kesvo/tallvane.txt"), {}, client), Text("v1.000"));
    Text raw;
    PageFetchArgs args;
    args.rawHeaders = &raw;
    EXPECT_EQ(PageFetch(Text("http://" + server.host() + "/other"), args, client), Text("not found"));
    EXPECT_EQ(raw.bytes().rfind("HTTP/1.0 404", 0) == 0 || raw.bytes().rfind("HTTP/1.1 404", 0) == 0, true);
    server.closeInput();
    EXPECT_EQ(server.waitExit(10), 0);
}

}  // namespace
}  // namespace tv::web
