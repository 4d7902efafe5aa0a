// The sockets the bundled update server needs: a listener on the loopback interface
// and the connections it accepts, all used without blocking, and one wait for any of
// them or the end of the standard input. One implementation per platform
// (*_posix.cpp, *_win32.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace tv::desktop {

// One accepted connection; closed when destroyed. Nothing on it waits.
class Stream {
public:
    Stream() = default;
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // What readSome gives when nothing has arrived yet.
    static constexpr std::ptrdiff_t kNothingYet = -2;
    // Reads what has arrived: the byte count, 0 when the peer closed, kNothingYet, or
    // -1 on an error.
    virtual std::ptrdiff_t readSome(char* buffer, std::size_t size) = 0;
    // Writes what fits now: the byte count (0 when nothing fits yet), or -1 when the
    // peer went away.
    virtual std::ptrdiff_t writeSome(std::string_view data) = 0;
};

class Listener {
public:
    Listener() = default;
    virtual ~Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    [[nodiscard]] virtual std::uint16_t port() const = 0;

    // A waiting connection; null when none is waiting (or it went away meanwhile).
    virtual std::unique_ptr<Stream> accept() = 0;

    enum class Wake { Activity, InputClosed, TimedOut, Failed };
    // Waits until a connection may be waiting or something may have happened on an
    // accepted stream that is still open (bytes, room to write, a close), until the
    // standard input has ended (with `watchInput`: our starter went away), or until
    // `timeout` has passed (none: no limit). Activity may be reported when nothing
    // happened; the caller then simply tries again.
    virtual Wake wait(bool watchInput, std::optional<std::chrono::milliseconds> timeout) = 0;
};

// Listens on 127.0.0.1 at `port`, or at a free port the system picks for 0. Null when
// the port is taken or there are no sockets.
std::unique_ptr<Listener> listenOnLoopback(std::uint16_t port);

}  // namespace tv::desktop
