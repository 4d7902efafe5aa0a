// The HTTP layer the page fetch talks to, shaped like the Windows client it stands in
// for (session, connection, request, send, read, raw header query, close), and the
// platform's client behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/text.h"

namespace tv::web {

// Request flags. The values are those of the Windows client so that a flag set reads
// the same on every platform; the layer gives each the effect noted.
inline constexpr std::uint32_t kFlagReload = 0x80000000;             // never from a cache
inline constexpr std::uint32_t kFlagNeedFile = 0x10;                 // no effect
inline constexpr std::uint32_t kFlagNoCookies = 0x80000;             // no stored cookies sent or kept
inline constexpr std::uint32_t kFlagNoAutoRedirect = 0x200000;       // a redirect is returned, not followed
inline constexpr std::uint32_t kFlagSecure = 0x800000;               // TLS
inline constexpr std::uint32_t kFlagIgnoreRedirectToHttps = 0x4000;  // HTTP to HTTPS redirects followed

enum class AccessType : int { Direct = 1, Proxy = 3 };

// A handle of the layer; 0 is no handle.
using HttpHandle = std::uint64_t;
inline constexpr HttpHandle kNoHandle = 0;

class HttpClient {
public:
    virtual ~HttpClient() = default;

    // 0 when it cannot be opened. With AccessType::Proxy the proxy list holds entries
    // "scheme=host:port" (or a bare "host:port" for every scheme), separated by spaces.
    virtual HttpHandle openSession(const Text& agent, AccessType access, const Text& proxyList) = 0;
    virtual HttpHandle connect(HttpHandle session, const Text& host, int port) = 0;
    virtual HttpHandle openRequest(HttpHandle connection, const Text& verb, const Text& objectName, const Text& version,
                                   std::uint32_t flags) = 0;
    // Sends the request: header lines joined by CR LF, and the body (none when empty).
    // False when no response arrived.
    virtual bool send(HttpHandle request, const Text& headers, const Bytes& body) = 0;
    // Copies at most `limit` bytes of the body that follow the ones read so far; 0 at
    // the end of the body or when nothing can be read.
    virtual std::size_t read(HttpHandle request, std::uint8_t* buffer, std::size_t limit) = 0;
    // The final response's header block (status line first, CR LF after every line, an
    // empty line at the end) followed by a zero byte. False, with the buffer untouched,
    // when there is no response or the block and its zero byte do not fit in `length`.
    virtual bool queryRawHeaders(HttpHandle request, char* buffer, std::size_t length) = 0;
    // Closes a handle of this layer; each handle is closed once.
    virtual void close(HttpHandle handle) = 0;
};

// What a request may cost the program.
struct FetchLimits {
    // Body bytes kept; a longer body is cut here as if the connection had closed.
    std::size_t maxBodyBytes = 32u << 20;
    // When not zero: a request still going this long after its send began (however
    // slowly bytes keep coming) is given up, and it has no response.
    long deadlineMs = 0;
    // A connection that cannot be made within this time fails.
    long connectTimeoutMs = 60'000;
    // A request that cannot be sent, or an answer that moves no byte, for this long
    // fails: a server that accepts and never answers ends the fetch.
    long stallTimeoutMs = 60'000;
};

// The program's client: one for the process, so its cookie store is shared by every
// request the program makes. It has the default limits.
HttpClient& defaultHttpClient();

// A client of its own, with the platform's layer, within `limits`.
std::unique_ptr<HttpClient> makeLimitedHttpClient(const FetchLimits& limits);

}  // namespace tv::web
