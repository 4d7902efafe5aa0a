// The loopback HTTP server: one thread, one connection at a time, blocking sockets
// watched with poll together with a pipe that tells the thread to stop.
#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <stdexcept>

namespace tv::test {

namespace {

// Content-Length of a request header block (any letter case); 0 when none.
std::size_t contentLength(const std::string& head) {
    std::string lower;
    for (char c : head) lower.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    std::size_t i = at + 17;
    while (i < lower.size() && lower[i] == ' ') ++i;
    std::size_t value = 0;
    for (; i < lower.size() && lower[i] >= '0' && lower[i] <= '9'; ++i)
        value = value * 10 + static_cast<std::size_t>(lower[i] - '0');
    return value;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    const char stop = 's';
    (void)!::write(stopPipe_[1], &stop, 1);
    thread_.join();
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string LoopbackHttpServer::hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LoopbackHttpServer::url(const std::string& path) const { return "http://" + hostPort() + path; }

void LoopbackHttpServer::reply(Reply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

std::string LoopbackHttpServer::ok(const std::string& body, const std::string& extraHeaderLines) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaderLines + "\r\n" +
           body;
}

std::vector<std::string> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string LoopbackHttpServer::lastRequest() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? std::string() : requests_.back();
}

LoopbackHttpServer::Reply LoopbackHttpServer::nextReply() {
    std::lock_guard lock(mutex_);
    if (replies_.empty()) return Reply{"HTTP/1.1 500 No Reply Scripted\r\nContent-Length: 0\r\n\r\n"};
    Reply next = replies_.front();
    if (replies_.size() > 1) replies_.pop_front();
    return next;
}

// Waits until `fd` can be read; false when the server is told to stop.
bool LoopbackHttpServer::waitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (fds[1].revents & POLLIN) != 0) return false;
        if (fds[0].revents != 0) return true;
    }
}

bool LoopbackHttpServer::waitWritable(int fd, int timeoutMs) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || (fds[1].revents & POLLIN) != 0) return false;
        return fds[0].revents != 0;
    }
}

bool LoopbackHttpServer::writeAll(int fd, const std::string& bytes, int trickleMs) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (trickleMs > 0) {
            // The pause: a wait on the stop pipe alone (the socket is writable at once).
            pollfd stop{stopPipe_[0], POLLIN, 0};
            if (::poll(&stop, 1, trickleMs) != 0) return false;
        }
        if (!waitWritable(fd)) return false;
        const std::size_t piece = trickleMs > 0 ? 1 : bytes.size() - done;
        const ssize_t n = ::send(fd, bytes.data() + done, piece, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // the client went away
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void LoopbackHttpServer::serve() {
    while (waitReadable(listenFd_)) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        serveConnection(fd);
        ::close(fd);
    }
}

bool LoopbackHttpServer::readRequest(int fd, std::string& request) {
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = 0;
    char buffer[65536];
    for (;;) {
        if (headEnd != std::string::npos && request.size() >= wanted) return true;
        if (!waitReadable(fd)) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        request.append(buffer, static_cast<std::size_t>(n));
        // Not HTTP (a TLS handshake, say): kept as it came, and the connection dropped.
        const char first = request.front();
        if (!(first >= 'A' && first <= 'Z')) return false;
        if (headEnd == std::string::npos) {
            headEnd = request.find("\r\n\r\n");
            if (headEnd != std::string::npos) wanted = headEnd + 4 + contentLength(request.substr(0, headEnd + 2));
        }
    }
}

void LoopbackHttpServer::serveConnection(int fd) {
    for (;;) {
        std::string request;
        const bool complete = readRequest(fd, request);
        if (!request.empty()) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        if (!complete) return;
        const Reply reply = nextReply();
        if (reply.silent) {
            // Hold the connection until the client gives up or the server stops.
            char sink[4096];
            while (waitReadable(fd) && ::recv(fd, sink, sizeof sink, 0) > 0) {
            }
            return;
        }
        if (!writeAll(fd, reply.raw, reply.trickleMs)) return;
        if (!reply.endless.empty()) {
            while (writeAll(fd, reply.endless)) {
            }
            return;
        }
        if (reply.close) {
            ::shutdown(fd, SHUT_WR);
            return;
        }
    }
}

}  // namespace tv::test
