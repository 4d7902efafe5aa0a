// Client connections on POSIX.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "client_socket.h"

namespace tv::test {

// The socket lives in fd, where -1 stands for no connection: the constructor leaves -1 after a
// failed socket or connect, connected() reads it, and the destructor closes fd only when one is
// open. Sending loops until all bytes are handed over, and receiving polls against one fixed
// deadline before each read, so bytes that keep trickling in cannot stretch the caller's timeout.
struct ClientSocket::Impl {
    int fd = -1;
};

ClientSocket::ClientSocket(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
    impl_->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (impl_->fd >= 0 && ::connect(impl_->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(impl_->fd);
        impl_->fd = -1;
    }
}

ClientSocket::~ClientSocket() {
    if (impl_->fd >= 0) ::close(impl_->fd);
}

bool ClientSocket::connected() const { return impl_->fd >= 0; }

bool ClientSocket::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the whole test process.
        const ssize_t sent = ::send(impl_->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::optional<std::string> ClientSocket::receiveUntilClosed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string received;
    for (;;) {
        // Rounded up, so that 0.3 ms left polls for 1 ms instead of counting as a timeout early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{impl_->fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[1024];
        const ssize_t got = ::recv(impl_->fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return received;  // closed (a reset counts as closed)
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace tv::test
