// The loopback sockets over Winsock. The end of standard input is watched by a thread
// that reads it to its end and then sends a datagram to a socket of the listener's
// own, so that one select waits for both without waking up in between.
#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <utility>

#include "loopback.h"

namespace tv::desktop {

namespace {

bool startWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// An owned socket.
class Socket {
public:
    explicit Socket(SOCKET s = INVALID_SOCKET) : s_(s) {}
    ~Socket() {
        if (s_ != INVALID_SOCKET) ::closesocket(s_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    [[nodiscard]] SOCKET get() const { return s_; }
    [[nodiscard]] bool valid() const { return s_ != INVALID_SOCKET; }
    SOCKET release() { return std::exchange(s_, INVALID_SOCKET); }

private:
    SOCKET s_;
};

sockaddr_in loopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The port a bound socket has; 0 when it cannot be had.
std::uint16_t portOf(SOCKET s) {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

class Win32Stream final : public Stream {
public:
    explicit Win32Stream(SOCKET s) : socket_(s) {}

    std::ptrdiff_t read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) override {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_.get(), &readable);
        timeval limit{static_cast<long>(timeout.count() / 1000), static_cast<long>((timeout.count() % 1000) * 1000)};
        const int ready = ::select(0, &readable, nullptr, nullptr, &limit);
        if (ready == SOCKET_ERROR) return -1;
        if (ready == 0) return 0;
        const int got = ::recv(socket_.get(), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
        return got == SOCKET_ERROR ? -1 : got;
    }

    bool writeAll(std::string_view data) override {
        while (!data.empty()) {
            const int sent =
                ::send(socket_.get(), data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)), 0);
            if (sent <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

private:
    Socket socket_;
};

class Win32Listener final : public Listener {
public:
    Win32Listener(SOCKET listening, SOCKET wake) : socket_(listening), wake_(wake), port_(portOf(listening)) {}

    ~Win32Listener() override {
        // The reader of standard input may still be blocked in its read; it owns
        // nothing of ours but the wake port, so it is left to end with the process.
        if (inputWatch_.joinable()) inputWatch_.detach();
    }

    [[nodiscard]] std::uint16_t port() const override { return port_; }

    Wake wait(bool watchInput) override {
        if (watchInput && !inputWatch_.joinable()) startInputWatch();
        for (;;) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket_.get(), &readable);
            if (watchInput) FD_SET(wake_.get(), &readable);
            if (::select(0, &readable, nullptr, nullptr, nullptr) == SOCKET_ERROR) return Wake::Failed;
            if (watchInput && FD_ISSET(wake_.get(), &readable)) return Wake::InputClosed;
            if (FD_ISSET(socket_.get(), &readable)) return Wake::Connection;
        }
    }

    std::unique_ptr<Stream> accept() override {
        const SOCKET s = ::accept(socket_.get(), nullptr, nullptr);
        if (s == INVALID_SOCKET) return nullptr;
        return std::make_unique<Win32Stream>(s);
    }

private:
    // Reads standard input to its end (anything on it counts only once it has ended),
    // then wakes the wait.
    void startInputWatch() {
        const std::uint16_t wakePort = portOf(wake_.get());
        inputWatch_ = std::thread([wakePort] {
            const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
            char discard[256];
            DWORD got = 0;
            while (input != nullptr && input != INVALID_HANDLE_VALUE &&
                   ReadFile(input, discard, sizeof discard, &got, nullptr) && got > 0) {
            }
            const SOCKET sender = ::socket(AF_INET, SOCK_DGRAM, 0);
            const sockaddr_in address = loopbackAddress(wakePort);
            const char end = 'e';
            ::sendto(sender, &end, 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            ::closesocket(sender);
        });
    }

    Socket socket_;
    Socket wake_;
    std::uint16_t port_;
    std::thread inputWatch_;
};

}  // namespace

std::unique_ptr<Listener> listenOnLoopback(std::uint16_t port) {
    if (!startWinsock()) return nullptr;
    Socket listening(::socket(AF_INET, SOCK_STREAM, 0));
    Socket wake(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!listening.valid() || !wake.valid()) return nullptr;
    // A port another listener holds stays taken (Windows would otherwise let a second
    // socket share it).
    const BOOL on = TRUE;
    ::setsockopt(listening.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in address = loopbackAddress(port);
    if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
    if (::listen(listening.get(), 16) != 0) return nullptr;
    sockaddr_in wakeAddress = loopbackAddress(0);
    if (::bind(wake.get(), reinterpret_cast<const sockaddr*>(&wakeAddress), sizeof wakeAddress) != 0) return nullptr;
    return std::make_unique<Win32Listener>(listening.release(), wake.release());
}

}  // namespace tv::desktop
