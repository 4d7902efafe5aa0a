// A loopback HTTP server for tests: listens on 127.0.0.1 on a free port, records the
// raw bytes of every request it reads and answers each with the next scripted reply.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tv::test {

class LoopbackHttpServer {
public:
    struct Reply {
        // Bytes written back as they are, status line and all.
        std::string raw;
        // Read the request, then answer nothing and hold the connection open.
        bool silent = false;
        // Close the connection after the reply (otherwise the next request on it is read).
        // A reply that a client follows on this server (a redirect) must then say
        // "Connection: close", or the client may reuse the connection as it closes.
        bool close = true;
        // Not zero: the raw bytes go one at a time with this pause before each.
        int trickleMs = 0;
        // Not empty: after the raw bytes, this again and again until the client goes
        // away or the server stops (an endless body).
        std::string endless = {};
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "127.0.0.1:port"
    [[nodiscard]] std::string hostPort() const;
    // "http://127.0.0.1:port" + path
    [[nodiscard]] std::string url(const std::string& path) const;

    // Queues a reply; requests take them in order, and the last one is repeated once
    // the queue is down to it.
    void reply(Reply reply);
    void reply(const std::string& raw) { reply(Reply{raw}); }
    // "HTTP/1.1 200 OK", Content-Length, the extra header lines (each ended by CR LF),
    // then the body.
    static std::string ok(const std::string& body, const std::string& extraHeaderLines = "");

    // Raw bytes of the requests read so far (header block and body), in order.
    [[nodiscard]] std::vector<std::string> requests() const;
    [[nodiscard]] std::string lastRequest() const;
    [[nodiscard]] std::size_t connections() const { return connections_; }

private:
    void serve();
    void serveConnection(int fd);
    bool readRequest(int fd, std::string& request);
    Reply nextReply();
    bool waitReadable(int fd);
    // Waits `milliseconds` (0: not at all); false when the server is told to stop.
    bool pause(int milliseconds);
    // Sends the reply's bytes as it says (trickled, endless); false when the client
    // went away or the server is told to stop.
    bool sendReply(int fd, const Reply& reply);

    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<std::size_t> connections_{0};
    mutable std::mutex mutex_;
    std::deque<Reply> replies_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace tv::test
