// The child as a fork of the test process, with a pipe to say it is ready and one on
// which it waits to end.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "child_process.h"

namespace tv::test {

void ChildChannel::ready(bool ok) {
    const char c = ok ? 'y' : 'n';
    (void)!::write(static_cast<int>(ready_), &c, 1);
}

// No byte is sent as the release: poll returns with a hang-up once every copy of the pipe's write
// end is closed, and a negative `ms` waits without limit.
void ChildChannel::awaitRelease(int ms) {
    pollfd p{static_cast<int>(release_), POLLIN, 0};
    (void)::poll(&p, 1, ms);
}

ChildProcess::ChildProcess(const std::string& name, const std::vector<std::string>& args) {
    // Looked up before the pipes and the fork, so an unknown name throws in the parent with
    // nothing to undo.
    const ChildBody& body = detail::childBody(name);
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        throw std::runtime_error("pipe");
    }
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        ChildChannel channel(ready[1], release[0]);
        // _Exit skips the atexit handlers and static destructors the child copied from the test
        // process, so they run only in the parent.
        std::_Exit(body(args, channel));
    }
    ::close(ready[1]);
    ::close(release[0]);
    process_ = pid;
    ready_ = ready[0];
    release_ = release[1];
}

bool ChildProcess::waitReady() {
    char c = 0;
    // A child that ends without signalling closes the last write end, so read gives 0 and this
    // returns false instead of blocking.
    return ::read(static_cast<int>(ready_), &c, 1) == 1 && c == 'y';
}

int ChildProcess::finish() {
    if (finished_) return status_;
    finished_ = true;
    ::close(static_cast<int>(release_));
    ::close(static_cast<int>(ready_));
    int status = 0;
    ::waitpid(static_cast<pid_t>(process_), &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return status_;
}

}  // namespace tv::test
