// The loopback sockets on POSIX: non-blocking sockets, and one poll over the
// listener, the standard input and every open stream.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>
#include <vector>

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

// What the poll watches on each open stream: its bytes until the peer closed, and room
// to write while some of an answer waits.
struct Interest {
    bool read = true;
    bool write = false;
};
using Interests = std::map<int, Interest>;

class PosixStream final : public Stream {
public:
    PosixStream(int fd, std::shared_ptr<Interests> interests) : fd_(fd), interests_(std::move(interests)) {
        (*interests_)[fd_.get()] = Interest{};
    }
    ~PosixStream() override { interests_->erase(fd_.get()); }
    PosixStream(const PosixStream&) = delete;
    PosixStream& operator=(const PosixStream&) = delete;

    std::ptrdiff_t readSome(char* buffer, std::size_t size) override {
        ssize_t got = 0;
        do {
            got = ::recv(fd_.get(), buffer, size, 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingYet;
        if (got <= 0) (*interests_)[fd_.get()].read = false;  // nothing more will come
        return got;
    }

    std::ptrdiff_t writeSome(std::string_view data) override {
        ssize_t sent = 0;
        do {
            // MSG_NOSIGNAL: a peer that went away is an answer, not a reason to die.
            sent = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) sent = 0;
        if (sent < 0) return -1;
        (*interests_)[fd_.get()].write = static_cast<std::size_t>(sent) < data.size();
        return sent;
    }

private:
    Fd fd_;
    std::shared_ptr<Interests> interests_;
};

class PosixListener final : public Listener {
public:
    PosixListener(int fd, std::uint16_t port) : fd_(fd), port_(port), interests_(std::make_shared<Interests>()) {}

    [[nodiscard]] std::uint16_t port() const override { return port_; }

    std::unique_ptr<Stream> accept() override {
        int fd = -1;
        do {
            fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixStream>(fd, interests_);
    }

    Wake wait(bool watchInput, std::optional<std::chrono::milliseconds> timeout) override {
        std::vector<pollfd> fds{{fd_.get(), POLLIN, 0}};
        if (watchInput && !inputEnded_) fds.push_back({STDIN_FILENO, POLLIN, 0});
        const std::size_t firstStream = fds.size();
        for (const auto& [fd, interest] : *interests_) {
            const short events = static_cast<short>((interest.read ? POLLIN : 0) | (interest.write ? POLLOUT : 0));
            if (events != 0) fds.push_back({fd, events, 0});
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout ? static_cast<int>(timeout->count()) : -1);
        if (ready < 0) return errno == EINTR ? Wake::Activity : Wake::Failed;
        if (ready == 0) return Wake::TimedOut;
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return Wake::Failed;
        if (firstStream == 2 && fds[1].revents != 0) {
            // Anything on the input counts only once it has ended.
            char discard[256];
            const ssize_t got = ::read(STDIN_FILENO, discard, sizeof discard);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                inputEnded_ = true;
                return Wake::InputClosed;
            }
        }
        return Wake::Activity;
    }

private:
    Fd fd_;
    std::uint16_t port_;
    std::shared_ptr<Interests> interests_;
    bool inputEnded_ = false;
};

}  // namespace

std::unique_ptr<Listener> listenOnLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
    // A long queue, so that a flood of connections still lets the program's own in.
    if (::listen(fd, SOMAXCONN) != 0) return nullptr;
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return nullptr;
    return std::make_unique<PosixListener>(owned.release(), ntohs(address.sin_port));
}

}  // namespace tv::desktop
