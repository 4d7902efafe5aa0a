// The loopback HTTP server: one thread, one connection at a time, over the socket
// calls of loopback_socket.h.
#include "loopback_http_server.h"

#include "loopback_socket.h"

namespace tv::test {

namespace {

// Content-Length of a request header block (any letter case); 0 when none.
std::size_t contentLength(const std::string& head) {
    std::string lower;
    for (char c : head) lower.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
    // The leading CR LF ties the match to the start of a line, so "X-Content-Length:" is not taken
    // for it.
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    // 17 is the length of the text searched for, CR LF and colon included.
    std::size_t i = at + 17;
    while (i < lower.size() && lower[i] == ' ') ++i;
    std::size_t value = 0;
    for (; i < lower.size() && lower[i] >= '0' && lower[i] <= '9'; ++i)
        value = value * 10 + static_cast<std::size_t>(lower[i] - '0');
    return value;
}

}  // namespace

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
    // Returns a copy made under the lock, since the server thread may append meanwhile.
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
    // The last reply stays queued: with A and B queued, requests get A, B, B. A reply C added then
    // is sent after one more B.
    if (replies_.size() > 1) replies_.pop_front();
    return next;
}

bool LoopbackHttpServer::sendReply(int fd, const Reply& reply) {
    if (reply.trickleMs > 0) {
        for (char c : reply.raw) {
            if (!pause(reply.trickleMs) || !loopback::sendAll(fd, std::string(1, c))) return false;
        }
    } else if (!loopback::sendAll(fd, reply.raw)) {
        return false;
    }
    if (reply.endless.empty()) return true;
    // pause(0) just looks for the stop signal; without it a client that keeps reading would hold
    // up the destructor's join.
    while (pause(0) && loopback::sendAll(fd, reply.endless)) {
    }
    return false;
}

void LoopbackHttpServer::serve() {
    while (waitReadable(listenFd_)) {
        const int fd = loopback::acceptConnection(listenFd_);
        if (fd < 0) continue;
        ++connections_;
        serveConnection(fd);
        loopback::closeSocket(fd);
    }
}

bool LoopbackHttpServer::readRequest(int fd, std::string& request) {
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = 0;
    char buffer[65536];
    for (;;) {
        // Checked before waiting, because a client that has sent its whole request may send
        // nothing more until it is answered.
        if (headEnd != std::string::npos && request.size() >= wanted) return true;
        if (!waitReadable(fd)) return false;
        const long n = loopback::receive(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        request.append(buffer, static_cast<std::size_t>(n));
        // Not HTTP (a TLS handshake, say): kept as it came, and the connection dropped.
        const char first = request.front();
        if (!(first >= 'A' && first <= 'Z')) return false;
        if (headEnd == std::string::npos) {
            headEnd = request.find("\r\n\r\n");
            // headEnd + 2 keeps the CR LF of the last header line, headEnd + 4 skips the blank
            // line: with headEnd 60 and Content-Length 5, 69 bytes are wanted.
            if (headEnd != std::string::npos) wanted = headEnd + 4 + contentLength(request.substr(0, headEnd + 2));
        }
    }
}

void LoopbackHttpServer::serveConnection(int fd) {
    for (;;) {
        std::string request;
        const bool complete = readRequest(fd, request);
        if (!request.empty()) {
            // Incomplete requests are recorded too, and before the reply goes out, so a client
            // that has its answer finds its request in the list.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // An incomplete request takes no reply from the queue.
        if (!complete) return;
        const Reply reply = nextReply();
        if (reply.silent) {
            // Hold the connection until the client gives up or the server stops.
            char sink[4096];
            // Later bytes are read and dropped; other clients wait meanwhile, as one thread serves
            // one connection at a time.
            while (waitReadable(fd) && loopback::receive(fd, sink, sizeof sink) > 0) {
            }
            return;
        }
        if (!sendReply(fd, reply)) return;
        if (reply.close) {
            // Ends just the sending side, so the client can read the reply up to its end; serve()
            // closes the socket afterwards.
            loopback::shutdownSending(fd);
            return;
        }
    }
}

}  // namespace tv::test
