// The loopback sockets on Windows, over Winsock 2. The listener waits on two events:
// its socket's FD_ACCEPT and the end of the standard input, which a thread of its own
// reads, since an anonymous pipe cannot be waited on.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

#include "loopback.h"

namespace tv::desktop {

namespace {

// Winsock from the first socket to the last: every socket holds a share of it.
class Winsock {
public:
    Winsock() {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock() {
        if (started_) WSACleanup();
    }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
    [[nodiscard]] bool started() const { return started_; }

private:
    bool started_ = false;
};

// An owned socket, closed before its share of Winsock goes.
class Socket {
public:
    Socket(std::shared_ptr<Winsock> winsock, SOCKET s) : winsock_(std::move(winsock)), s_(s) {}
    ~Socket() {
        if (s_ != INVALID_SOCKET) ::closesocket(s_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    [[nodiscard]] SOCKET get() const { return s_; }
    [[nodiscard]] const std::shared_ptr<Winsock>& winsock() const { return winsock_; }

private:
    std::shared_ptr<Winsock> winsock_;
    SOCKET s_;
};

// An owned event handle (CreateEventW / WSACreateEvent give the same kind).
class Event {
public:
    Event() : h_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() {
        if (h_ != nullptr) CloseHandle(h_);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    [[nodiscard]] HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

class WinsockStream final : public Stream {
public:
    explicit WinsockStream(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}

    std::ptrdiff_t read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) override {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_->get(), &readable);
        timeval wait{};
        wait.tv_sec = static_cast<long>(timeout.count() / 1000);
        wait.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
        const int ready = ::select(0, &readable, nullptr, nullptr, &wait);
        if (ready == SOCKET_ERROR) return -1;
        if (ready == 0) return 0;
        const int got = ::recv(socket_->get(), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
        return got == SOCKET_ERROR ? -1 : got;
    }

    bool writeAll(std::string_view data) override {
        while (!data.empty()) {
            const int sent =
                ::send(socket_->get(), data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)), 0);
            if (sent == SOCKET_ERROR || sent == 0) return false;
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

private:
    std::unique_ptr<Socket> socket_;
};

// Reads the standard input to its end, then sets the event. The thread is left to
// run: a blocking read cannot be called off, and the process's end ends it.
void watchInputEnd(const std::shared_ptr<Event>& ended) {
    std::thread([ended] {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        if (input != nullptr && input != INVALID_HANDLE_VALUE) {
            char discard[256];
            DWORD got = 0;
            while (ReadFile(input, discard, sizeof discard, &got, nullptr) != FALSE && got > 0) {
            }
        }
        SetEvent(ended->get());
    }).detach();
}

class WinsockListener final : public Listener {
public:
    WinsockListener(std::unique_ptr<Socket> socket, std::uint16_t port)
        : socket_(std::move(socket)), port_(port), inputEnded_(std::make_shared<Event>()) {}

    [[nodiscard]] bool armed() {
        return accepting_.get() != nullptr && inputEnded_->get() != nullptr &&
               WSAEventSelect(socket_->get(), accepting_.get(), FD_ACCEPT) == 0;
    }

    [[nodiscard]] std::uint16_t port() const override { return port_; }

    Wake wait(bool watchInput) override {
        if (watchInput && !watching_) {
            watching_ = true;
            watchInputEnd(inputEnded_);
        }
        const HANDLE events[2] = {accepting_.get(), inputEnded_->get()};
        for (;;) {
            const DWORD woken = WaitForMultipleObjects(watchInput ? 2 : 1, events, FALSE, INFINITE);
            if (woken == WAIT_OBJECT_0 + 1) return Wake::InputClosed;
            if (woken != WAIT_OBJECT_0) return Wake::Failed;
            WSANETWORKEVENTS happened{};
            if (WSAEnumNetworkEvents(socket_->get(), accepting_.get(), &happened) != 0) return Wake::Failed;
            if ((happened.lNetworkEvents & FD_ACCEPT) == 0) continue;
            if (happened.iErrorCode[FD_ACCEPT_BIT] != 0) return Wake::Failed;
            return Wake::Connection;
        }
    }

    std::unique_ptr<Stream> accept() override {
        const SOCKET client = ::accept(socket_->get(), nullptr, nullptr);
        if (client == INVALID_SOCKET) return nullptr;  // went away, or nobody after all
        auto owned = std::make_unique<Socket>(socket_->winsock(), client);
        // An accepted socket inherits the listener's event selection and with it the
        // non-blocking mode; the stream waits with select and wants blocking calls.
        u_long blocking = 0;
        if (WSAEventSelect(client, nullptr, 0) != 0 || ::ioctlsocket(client, FIONBIO, &blocking) != 0) return nullptr;
        return std::make_unique<WinsockStream>(std::move(owned));
    }

private:
    std::unique_ptr<Socket> socket_;
    std::uint16_t port_;
    Event accepting_;
    std::shared_ptr<Event> inputEnded_;
    bool watching_ = false;
};

}  // namespace

std::unique_ptr<Listener> listenOnLoopback(std::uint16_t port) {
    auto winsock = std::make_shared<Winsock>();
    if (!winsock->started()) return nullptr;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return nullptr;
    auto owned = std::make_unique<Socket>(winsock, s);
    // Nobody else may bind the port while we hold it, not even with SO_REUSEADDR.
    const BOOL exclusive = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
    if (::listen(s, 16) != 0) return nullptr;
    int length = sizeof address;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return nullptr;
    auto listener = std::make_unique<WinsockListener>(std::move(owned), ntohs(address.sin_port));
    if (!listener->armed()) return nullptr;
    return listener;
}

}  // namespace tv::desktop
