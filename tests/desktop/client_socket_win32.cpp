// Client connections on Windows, over Winsock 2.
#include <winsock2.h>

#include <windows.h>

#include "client_socket.h"

namespace tv::test {

namespace {

// Winsock for the whole test run.
bool winsockStarted() {
    // The static's initializer calls WSAStartup once, at the first use, and later calls get the
    // kept result. Socket calls fail until it has succeeded, so the constructor asks here first.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

struct ClientSocket::Impl {
    SOCKET s = INVALID_SOCKET;
};

ClientSocket::ClientSocket(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
    // s is still INVALID_SOCKET here, so connected() is false and the destructor has nothing to
    // close.
    if (!winsockStarted()) return;
    impl_->s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (impl_->s != INVALID_SOCKET &&
        ::connect(impl_->s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(impl_->s);
        impl_->s = INVALID_SOCKET;
    }
}

ClientSocket::~ClientSocket() {
    if (impl_->s != INVALID_SOCKET) ::closesocket(impl_->s);
}

bool ClientSocket::connected() const { return impl_->s != INVALID_SOCKET; }

bool ClientSocket::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const int sent = ::send(impl_->s, bytes.data(), static_cast<int>(bytes.size()), 0);
        if (sent == SOCKET_ERROR || sent == 0) return false;
        // One call may take only part of the bytes, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::optional<std::string> ClientSocket::receiveUntilClosed(std::chrono::milliseconds timeout) {
    // Fixed once for the whole call: bytes that arrive shorten the next wait and never renew it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string received;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(impl_->s, &readable);
        timeval wait{};
        // select wants seconds and microseconds: 1250 ms left becomes 1 s and 250000 us.
        wait.tv_sec = static_cast<long>(left.count() / 1000);
        wait.tv_usec = static_cast<long>((left.count() % 1000) * 1000);
        const int ready = ::select(0, &readable, nullptr, nullptr, &wait);
        // Zero is a timeout and SOCKET_ERROR a failed wait; both give nullopt, while a closed
        // connection shows as readable and ends in recv below.
        if (ready <= 0) return std::nullopt;
        char buffer[1024];
        const int got = ::recv(impl_->s, buffer, sizeof buffer, 0);
        if (got <= 0) return received;  // closed (a reset counts as closed)
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace tv::test
