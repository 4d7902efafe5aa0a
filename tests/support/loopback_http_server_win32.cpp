// The loopback server's sockets over Winsock: blocking sockets watched with select
// together with a datagram socket on which the destructor tells the thread to stop.
// Socket handles live in the server's int fields: Windows gives them values that fit
// in 32 bits.
#include <winsock2.h>

#include <stdexcept>

#include "loopback_http_server.h"
#include "loopback_socket.h"

namespace tv::test {

namespace {

SOCKET sock(int fd) { return static_cast<SOCKET>(fd); }

// Winsock for as long as the process runs.
void startWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup");
}

sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

// A socket of `type` bound to a free loopback port, which goes to `port`.
int boundSocket(int type, int& port) {
    const SOCKET s = ::socket(AF_INET, type, 0);
    if (s == INVALID_SOCKET) throw std::runtime_error("socket");
    sockaddr_in address = loopbackAddress(0);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind");
    int length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return static_cast<int>(s);
}

}  // namespace

namespace loopback {

int acceptConnection(int listenFd) {
    const SOCKET client = ::accept(sock(listenFd), nullptr, nullptr);
    return client == INVALID_SOCKET ? -1 : static_cast<int>(client);
}

void closeSocket(int fd) { ::closesocket(sock(fd)); }

long receive(int fd, char* buffer, std::size_t size) {
    return ::recv(sock(fd), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = ::send(sock(fd), bytes.data() + done,
                             static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1 << 20)), 0);
        if (n <= 0) return false;  // the client went away
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void shutdownSending(int fd) { ::shutdown(sock(fd), SD_SEND); }

}  // namespace loopback

LoopbackHttpServer::LoopbackHttpServer() {
    startWinsock();
    listenFd_ = boundSocket(SOCK_STREAM, port_);
    if (::listen(sock(listenFd_), 16) != 0) throw std::runtime_error("listen");
    // stopPipe_[0] is the socket the stop datagram arrives on, stopPipe_[1] its port.
    stopPipe_[0] = boundSocket(SOCK_DGRAM, stopPipe_[1]);
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    const SOCKET sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = loopbackAddress(stopPipe_[1]);
    const char stop = 's';
    ::sendto(sender, &stop, 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    thread_.join();
    ::closesocket(sender);
    ::closesocket(sock(listenFd_));
    ::closesocket(sock(stopPipe_[0]));
}

// Waits until `fd` can be read; false when the server is told to stop.
bool LoopbackHttpServer::waitReadable(int fd) {
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(sock(fd), &readable);
        FD_SET(sock(stopPipe_[0]), &readable);
        if (::select(0, &readable, nullptr, nullptr, nullptr) == SOCKET_ERROR) return false;
        if (FD_ISSET(sock(stopPipe_[0]), &readable)) return false;
        if (FD_ISSET(sock(fd), &readable)) return true;
    }
}

bool LoopbackHttpServer::pause(int milliseconds) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(sock(stopPipe_[0]), &readable);
    timeval wait{milliseconds / 1000, (milliseconds % 1000) * 1000};
    return ::select(0, &readable, nullptr, nullptr, &wait) == 0;
}

}  // namespace tv::test
