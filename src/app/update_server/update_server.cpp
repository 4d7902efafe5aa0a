// The bundled update server: one GET answered per connection, then closed.
#include "update_server.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace tv::desktop {

namespace {

constexpr std::size_t kHeadLimit = 8192;
// A client that sends nothing for this long loses its turn.
constexpr std::chrono::milliseconds kStallLimit{5000};

std::string response(int status, std::string_view reason, std::string_view type, std::string_view body, bool withBody) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    out += "Content-Type: " + std::string(type) + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (withBody) out += body;
    return out;
}

}  // namespace

std::string answerRequest(std::string_view head) {
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace ||
        !line.substr(lastSpace + 1).starts_with("HTTP/")) {
        return response(400, "Bad Request", "text/plain", "bad request", true);
    }
    const std::string_view method = line.substr(0, firstSpace);
    std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    if (method != "GET" && method != "HEAD") {
        return response(405, "Method Not Allowed", "text/plain", "method not allowed", true);
    }
    const bool withBody = method == "GET";
    target = target.substr(0, target.find('?'));
    if (target == kVersionPath) return response(200, "OK", "text/plain", kPublishedVersion, withBody);
    if (target == "/") {
        return response(200, "OK", "text/html; charset=utf-8",
                        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tallvane</title></head>"
                        "<body><p>The update server bundled with Tallvane.</p></body></html>",
                        withBody);
    }
    return response(404, "Not Found", "text/plain", "not found", withBody);
}

void serveConnection(Stream& stream) {
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > kHeadLimit) {
            stream.writeAll(response(431, "Request Header Fields Too Large", "text/plain", "too large", true));
            return;
        }
        const std::ptrdiff_t got = stream.read(buffer, sizeof buffer, kStallLimit);
        if (got <= 0) return;  // gone, broken or stalled: nobody to answer
        head.append(buffer, static_cast<std::size_t>(got));
    }
    stream.writeAll(answerRequest(head));
}

int serve(Listener& listener, bool stopOnInputEnd) {
    for (;;) {
        switch (listener.wait(stopOnInputEnd)) {
            case Listener::Wake::InputClosed: return 0;
            case Listener::Wake::Failed: return 1;
            case Listener::Wake::Connection:
                if (const auto stream = listener.accept()) serveConnection(*stream);
                break;
        }
    }
}

int updateServerMain(const std::vector<std::string>& arguments) {
    std::uint16_t port = 0;
    bool stopOnEof = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--stop-on-eof") {
            stopOnEof = true;
        } else if (arg == "--port" && i + 1 < arguments.size()) {
            const std::string& value = arguments[++i];
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc() || end != value.data() + value.size()) {
                std::fprintf(stderr, "tallvane-update-server: not a port: %s\n", value.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: tallvane-update-server [--port N] [--stop-on-eof]\n");
            return 2;
        }
    }
    const auto listener = listenOnLoopback(port);
    if (listener == nullptr) {
        std::fprintf(stderr, "tallvane-update-server: cannot listen on 127.0.0.1:%u\n", static_cast<unsigned>(port));
        return 1;
    }
    std::printf("127.0.0.1:%u\n", static_cast<unsigned>(listener->port()));
    std::fflush(stdout);
    return serve(*listener, stopOnEof);
}

}  // namespace tv::desktop
