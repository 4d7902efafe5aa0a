// Child processes on POSIX: posix_spawn with two pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "child_process.h"

// Runs a child with pipes as its standard input and output. startChild makes the pipes, spawns the
// program, closes the child's ends here and hands the pid and the other two ends to a PosixChild,
// which owns them from then on. Reading gathers bytes in pending_ until a whole line is there;
// destruction closes both ends, signals the child and reaps it.
extern char** environ;

namespace tv::desktop {

namespace {

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    // The -1 makes a second close do nothing, as when the destructor follows closeInput(); the old
    // number may by then belong to another file.
    fd = -1;
}

class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}

    ~PosixChild() override {
        // The closed input alone ends a child that watches it; the signal ends any other.
        closeFd(input_);
        closeFd(output_);
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    PosixChild(const PosixChild&) = delete;
    PosixChild& operator=(const PosixChild&) = delete;

    void closeInput() override { closeFd(input_); }

    std::optional<std::string> readLine(std::chrono::steady_clock::time_point deadline) override {
        for (;;) {
            // One read may bring several lines, so those already buffered are returned first, even
            // past the deadline.
            if (auto line = takeLine(pending_)) return line;
            if (output_ < 0) return std::nullopt;
            // Rounded up, so that 0.4 ms left waits 1 ms instead of counting as expired.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{output_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::nullopt;
            char buffer[256];
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // After end of file or an error the next round finds no output and returns
                // nullopt; an unfinished last line is dropped.
                closeFd(output_);
                continue;
            }
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    pid_t pid_;
    int input_;
    int output_;
    std::string pending_;
};

}  // namespace

std::unique_ptr<ChildProcess> startChild(const std::string& program, const std::vector<std::string>& arguments) {
    // Our ends are close-on-exec, so that no other child (the browser) keeps the
    // child's input open after we are gone.
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    if (::pipe2(toChild, O_CLOEXEC) != 0) return nullptr;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        closeFd(toChild[0]);
        closeFd(toChild[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates lack close-on-exec, so they stay open in the started program while the
    // originals close.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers refer into words, which must stay unchanged until the spawn returns.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    closeFd(toChild[0]);
    // Were this write end kept open here, reading would not see end of file when the child exits.
    closeFd(fromChild[1]);
    if (failed != 0) {
        closeFd(toChild[1]);
        closeFd(fromChild[0]);
        return nullptr;
    }
    return std::make_unique<PosixChild>(pid, toChild[1], fromChild[0]);
}

std::string executablePath(const std::string& directory, std::string_view name) {
    return directory + "/" + std::string(name);
}

}  // namespace tv::desktop
