// The loopback sockets on POSIX.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "loopback.h"

namespace tv::desktop {

namespace {

// An owned descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

int pollRetrying(pollfd* fds, nfds_t count, int timeoutMs) {
    int ready = 0;
    do {
        ready = ::poll(fds, count, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready;
}

class PosixStream final : public Stream {
public:
    explicit PosixStream(int fd) : fd_(fd) {}

    std::ptrdiff_t read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) override {
        pollfd p{fd_.get(), POLLIN, 0};
        const int ready = pollRetrying(&p, 1, static_cast<int>(timeout.count()));
        if (ready < 0) return -1;
        if (ready == 0) return 0;
        ssize_t got = 0;
        do {
            got = ::recv(fd_.get(), buffer, size, 0);
        } while (got < 0 && errno == EINTR);
        return got;
    }

    bool writeAll(std::string_view data) override {
        while (!data.empty()) {
            // MSG_NOSIGNAL: a peer that went away is an answer, not a reason to die.
            const ssize_t sent = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

private:
    Fd fd_;
};

class PosixListener final : public Listener {
public:
    PosixListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}

    [[nodiscard]] std::uint16_t port() const override { return port_; }

    Wake wait(bool watchInput) override {
        pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        for (;;) {
            if (pollRetrying(fds, watchInput ? 2 : 1, -1) < 0) return Wake::Failed;
            if (watchInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
                // Anything on the input counts only once it has ended.
                char discard[256];
                const ssize_t got = ::read(STDIN_FILENO, discard, sizeof discard);
                if (got <= 0 && !(got < 0 && errno == EINTR)) return Wake::InputClosed;
            }
            if ((fds[0].revents & POLLIN) != 0) return Wake::Connection;
            if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return Wake::Failed;
        }
    }

    std::unique_ptr<Stream> accept() override {
        int fd = -1;
        do {
            fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixStream>(fd);
    }

private:
    Fd fd_;
    std::uint16_t port_;
};

}  // namespace

std::unique_ptr<Listener> listenOnLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    Fd owned(fd);
    // Lets a restarted server take its port while old connections linger; a port
    // another listener holds stays taken.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
    if (::listen(fd, 16) != 0) return nullptr;
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return nullptr;
    return std::make_unique<PosixListener>(owned.release(), ntohs(address.sin_port));
}

}  // namespace tv::desktop
