// The sockets the bundled update server needs: a listener on the loopback interface
// and the streams it accepts. One implementation per platform (*_posix.cpp, *_win32.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tv::desktop {

// One accepted connection; closed when destroyed.
class Stream {
public:
    Stream() = default;
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Reads what has arrived, waiting at most `timeout` for anything. Returns the
    // byte count, 0 when the peer closed or nothing came in time, -1 on an error.
    virtual std::ptrdiff_t read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) = 0;
    // Writes all of `data`; false when the peer went away.
    virtual bool writeAll(std::string_view data) = 0;
};

class Listener {
public:
    Listener() = default;
    virtual ~Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    [[nodiscard]] virtual std::uint16_t port() const = 0;

    enum class Wake { Connection, InputClosed, Failed };
    // Waits for the next connection; with `watchInput` also for the end of the
    // process's standard input (its starter went away).
    virtual Wake wait(bool watchInput) = 0;
    // The waiting connection; null when it went away meanwhile.
    virtual std::unique_ptr<Stream> accept() = 0;
};

// Listens on 127.0.0.1 at `port`, or at a free port the system picks for 0. Null when
// the port is taken or there are no sockets.
std::unique_ptr<Listener> listenOnLoopback(std::uint16_t port);

}  // namespace tv::desktop
