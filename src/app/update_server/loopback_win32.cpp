// The loopback sockets on Windows, over Winsock 2. Every socket of a listener (the
// listener's own and each accepted one) signals one event of the listener on its
// network events, and the end of the standard input another, set by a thread that
// reads it, since an anonymous pipe cannot be waited on.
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

// An owned manual-reset event (CreateEventW and WSACreateEvent give the same kind).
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
    WinsockStream(std::unique_ptr<Socket> socket, std::shared_ptr<Event> signal)
        : signal_(std::move(signal)), socket_(std::move(socket)) {}

    std::ptrdiff_t readSome(char* buffer, std::size_t size) override {
        const int got = ::recv(socket_->get(), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
        if (got == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? kNothingYet : -1;
        return got;
    }

    std::ptrdiff_t writeSome(std::string_view data) override {
        const int sent =
            ::send(socket_->get(), data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)), 0);
        if (sent == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
        return sent;
    }

private:
    std::shared_ptr<Event> signal_;  // goes after the socket that selects it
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
        : signal_(std::make_shared<Event>()),
          inputEnded_(std::make_shared<Event>()),
          socket_(std::move(socket)),
          port_(port) {}

    // Selecting the event also makes the socket non-blocking.
    [[nodiscard]] bool armed() {
        return signal_->get() != nullptr && inputEnded_->get() != nullptr &&
               WSAEventSelect(socket_->get(), signal_->get(), FD_ACCEPT) == 0;
    }

    [[nodiscard]] std::uint16_t port() const override { return port_; }

    std::unique_ptr<Stream> accept() override {
        const SOCKET client = ::accept(socket_->get(), nullptr, nullptr);
        if (client == INVALID_SOCKET) return nullptr;  // nobody waiting, or went away
        auto owned = std::make_unique<Socket>(socket_->winsock(), client);
        // An accepted socket inherits the listener's selection; it signals on its own
        // events instead, and stays non-blocking.
        if (WSAEventSelect(client, signal_->get(), FD_READ | FD_WRITE | FD_CLOSE) != 0) return nullptr;
        return std::make_unique<WinsockStream>(std::move(owned), signal_);
    }

    Wake wait(bool watchInput, std::optional<std::chrono::milliseconds> timeout) override {
        if (watchInput && !watching_) {
            watching_ = true;
            watchInputEnd(inputEnded_);
        }
        const HANDLE events[2] = {signal_->get(), inputEnded_->get()};
        const DWORD limit = timeout ? static_cast<DWORD>(std::max<long long>(timeout->count(), 0)) : INFINITE;
        const DWORD woken = WaitForMultipleObjects(watchInput ? 2 : 1, events, FALSE, limit);
        if (woken == WAIT_TIMEOUT) return Wake::TimedOut;
        if (woken == WAIT_OBJECT_0 + 1) return Wake::InputClosed;
        if (woken != WAIT_OBJECT_0) return Wake::Failed;
        // Cleared before the caller tries its sockets: whatever happens from here on
        // signals again (each try re-enables the event it found wanting).
        ResetEvent(signal_->get());
        return Wake::Activity;
    }

private:
    std::shared_ptr<Event> signal_;  // the events go after the socket that selects one
    std::shared_ptr<Event> inputEnded_;
    std::unique_ptr<Socket> socket_;
    std::uint16_t port_;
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
    // A long queue, so that a flood of connections still lets the program's own in.
    if (::listen(s, SOMAXCONN) != 0) return nullptr;
    int length = sizeof address;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return nullptr;
    auto listener = std::make_unique<WinsockListener>(std::move(owned), ntohs(address.sin_port));
    if (!listener->armed()) return nullptr;
    return listener;
}

}  // namespace tv::desktop
