// The bundled update server: every connection answered at once, one GET each, then
// closed; none waits for another.
#include "update_server.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <random>

namespace tv::desktop {

namespace {

// Tested after a read that brought no end of the head, so up to 8192 + 1024 = 9216 bytes can be
// held before the 431 answer.
constexpr std::size_t kHeadLimit = 8192;

// Content-Length gives the body's size even when withBody is false, as an answer to HEAD should.
// extraLines goes in as it is, so each line in it must bring its own CRLF.
std::string response(int status, std::string_view reason, std::string_view type, std::string_view body, bool withBody,
                     const std::string& extraLines = {}) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    out += "Content-Type: " + std::string(type) + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += extraLines;
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (withBody) out += body;
    return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Blank text has to leave here, since substr would throw on a start of npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of the head's first header line of that name (any letter case); nullopt
// when it has none.
std::optional<std::string_view> headerValue(std::string_view head, std::string_view name) {
    // pos is the CRLF before the line to look at, so the request line is skipped. In "GET /
    // HTTP/1.1\r\nA: b\r\n\r\n" it starts at 14, the line "A: b" runs from 16 to 20, and the empty
    // line at 22 ends the search. The value returned is a view into head.
    std::size_t pos = head.find("\r\n");
    while (pos != std::string_view::npos && pos + 2 < head.size()) {
        const std::size_t start = pos + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalIgnoringCase(line.substr(0, colon), name)) {
            return trimmed(line.substr(colon + 1));
        }
        pos = end;
    }
    return std::nullopt;
}

std::string randomHex(std::random_device& random) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Four words of eight digits make 32 characters, each word written lowest digit first:
    // 0x1234abcd comes out as "dcba4321".
    for (int word = 0; word < 4; ++word) {
        std::uint32_t bits = random();
        for (int i = 0; i < 8; ++i, bits >>= 4) out.push_back(digits[bits & 0xF]);
    }
    return out;
}

// One accepted connection on its way: the head read so far, then the answer still to go.
struct Connection {
    std::unique_ptr<Stream> stream;
    // Set once on acceptance and not moved by later traffic, so a client that trickles bytes gains
    // no time.
    std::chrono::steady_clock::time_point deadline;
    std::string head;
    bool answered = false;  // the head is complete; `answer` holds what is still to go out
    std::string answer;
};

// Moves a connection on as far as it goes without waiting; false once it is done
// with: answered, gone or broken.
bool progress(Connection& connection, const std::optional<ServerTokens>& tokens) {
    std::array<char, 1024> buffer{};
    // Bounded, so that a client that sends without end cannot hold the others up.
    for (int reads = 0; reads < 16; ++reads) {
        // At most 16 reads of 1024 bytes, 16384 in all, are taken per call; what is left waits for
        // the next wake.
        const std::ptrdiff_t got = connection.stream->readSome(buffer.data(), buffer.size());
        if (got == Stream::kNothingYet) break;
        if (got < 0) return false;
        if (got == 0) {
            if (!connection.answered) return false;  // gone before a whole head: nobody to answer
            // The peer may have closed just its sending side, so an answer still on its way is
            // carried on.
            break;
        }
        // The bytes are taken off the socket and dropped, because closing a socket with unread
        // data can make TCP reset the connection and lose the answer.
        if (connection.answered) continue;  // what follows the head is not read
        connection.head.append(buffer.data(), static_cast<std::size_t>(got));
        // The whole head is searched again because the blank line may be split between two reads.
        const std::size_t end = connection.head.find("\r\n\r\n");
        if (end != std::string::npos) {
            connection.answer = answerRequest(std::string_view(connection.head).substr(0, end + 4), tokens);
            connection.answered = true;
        } else if (connection.head.size() > kHeadLimit) {
            connection.answer = response(431, "Request Header Fields Too Large", "text/plain", "too large", true);
            connection.answered = true;
        }
    }
    while (connection.answered && !connection.answer.empty()) {
        const std::ptrdiff_t sent = connection.stream->writeSome(connection.answer);
        if (sent < 0) return false;
        // Writing goes on until the stream takes nothing, not merely less than offered: Winsock
        // signals room to write again only after a send has failed for lack of it.
        if (sent == 0) return true;  // on when there is room
        connection.answer.erase(0, static_cast<std::size_t>(sent));
    }
    // By now the answer is either fully sent or not yet made; in the second case the connection
    // stays open for the rest of its head.
    return !connection.answered;
}

}  // namespace

ServerTokens makeServerTokens() {
    std::random_device random;
    ServerTokens tokens;
    tokens.ask = randomHex(random);
    tokens.proof = randomHex(random);
    return tokens;
}

std::string answerRequest(std::string_view head, const std::optional<ServerTokens>& tokens) {
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    // One space alone gives equal positions and is refused. In "GET / HTTP/1.1" the spaces are at
    // 3 and 5, which leaves the one-character target "/".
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
    // Drops the query; without a '?' find gives npos and the target stays whole.
    target = target.substr(0, target.find('?'));
    if (target == kVersionPath) {
        std::string extra;
        // A missing header is nullopt, which equals no string, so the proof goes just to a request
        // that carries the ask token. The version itself is answered either way.
        if (tokens && headerValue(head, kAskHeader) == tokens->ask) {
            extra = std::string(kProofHeader) + ": " + tokens->proof + "\r\n";
        }
        return response(200, "OK", "text/plain", kPublishedVersion, withBody, extra);
    }
    if (target == "/") {
        return response(200, "OK", "text/html; charset=utf-8",
                        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tallvane</title></head>"
                        "<body><p>The update server bundled with Tallvane.</p></body></html>",
                        withBody);
    }
    return response(404, "Not Found", "text/plain", "not found", withBody);
}

int serve(Listener& listener, const ServeOptions& options) {
    using Clock = std::chrono::steady_clock;
    // At least one, since with a cap of zero the eviction below would erase from an empty vector.
    const std::size_t cap = std::max<std::size_t>(options.maxConnections, 1);
    // New connections taken in per wake: no more than half the cap, so that one taken
    // in is read at least once before newer ones can push it out.
    const std::size_t intake = std::max<std::size_t>(cap / 2, 1);
    std::vector<Connection> open;  // in the order they were accepted
    for (;;) {
        std::optional<std::chrono::milliseconds> timeout;
        if (!open.empty()) {
            const auto next = std::min_element(open.begin(), open.end(), [](const auto& a, const auto& b) {
                                  return a.deadline < b.deadline;
                              })->deadline;
            // Rounded up, so that 0.4 ms left waits 1 ms rather than spinning on zero waits until
            // the deadline. A deadline already past is held at 0, because poll takes a negative
            // timeout as no limit.
            timeout = std::max(std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()),
                               std::chrono::milliseconds(0));
        }
        switch (listener.wait(options.stopOnInputEnd, timeout)) {
            case Listener::Wake::InputClosed: return 0;
            case Listener::Wake::Failed: return 1;
            case Listener::Wake::Activity:
            // A timeout takes the same path as activity: the pass at the end of the loop drops
            // what has expired.
            case Listener::Wake::TimedOut: break;
        }
        for (std::size_t taken = 0; taken < intake; ++taken) {
            std::unique_ptr<Stream> stream = listener.accept();
            if (stream == nullptr) break;
            // At the cap the oldest connection gives way, even with its answer unfinished.
            if (open.size() >= cap) open.erase(open.begin());
            open.push_back(Connection{.stream = std::move(stream),
                                      .deadline = Clock::now() + options.deadline,
                                      .head = {},
                                      .answered = false,
                                      .answer = {}});
        }
        const auto now = Clock::now();
        // The wait does not tell which stream woke it, so each open one is tried. The deadline is
        // tested first, and erasing a connection closes its stream.
        std::erase_if(open, [&](Connection& c) { return now >= c.deadline || !progress(c, options.tokens); });
    }
}

int updateServerMain(const std::vector<std::string>& arguments) {
    std::uint16_t port = 0;
    ServeOptions options;
    bool withTokens = false;
    const auto number = [](const std::string& value, auto& out) {
        // The type of out sets the range: 65536 does not fit the 16-bit port and fails. The test
        // on end refuses trailing characters, as in "80x".
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out);
        return error == std::errc() && end == value.data() + value.size();
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // An option that needs a value but comes last falls through to the usage message.
        const bool hasValue = i + 1 < arguments.size();
        if (arg == "--stop-on-eof") {
            options.stopOnInputEnd = true;
        } else if (arg == "--token") {
            withTokens = true;
        } else if (arg == "--port" && hasValue) {
            if (!number(arguments[++i], port)) {
                std::fprintf(stderr, "tallvane-update-server: not a port: %s\n", arguments[i].c_str());
                return 2;
            }
        } else if (arg == "--deadline-ms" && hasValue) {
            unsigned milliseconds = 0;
            // Zero is refused because each connection would then expire in the pass that accepted
            // it, before being read.
            if (!number(arguments[++i], milliseconds) || milliseconds == 0) {
                std::fprintf(stderr, "tallvane-update-server: not a time in milliseconds: %s\n", arguments[i].c_str());
                return 2;
            }
            options.deadline = std::chrono::milliseconds(milliseconds);
        } else {
            std::fprintf(stderr,
                         "usage: tallvane-update-server [--port N] [--stop-on-eof] [--token] [--deadline-ms N]\n");
            return 2;
        }
    }
    const auto listener = listenOnLoopback(port);
    if (listener == nullptr) {
        std::fprintf(stderr, "tallvane-update-server: cannot listen on 127.0.0.1:%u\n", static_cast<unsigned>(port));
        return 1;
    }
    std::string line = "127.0.0.1:" + std::to_string(listener->port());
    if (withTokens) {
        options.tokens = makeServerTokens();
        line += " " + options.tokens->ask + " " + options.tokens->proof;
    }
    std::printf("%s\n", line.c_str());
    // Output to a pipe is buffered and serve() runs on until the end, so without the flush a
    // starter would not see the line. The socket already listens, so the address can be used as
    // soon as it is read.
    std::fflush(stdout);
    return serve(*listener, options);
}

}  // namespace tv::desktop
