// The HTTP layer over libcurl, the client of the builds that are not for Windows.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "web/http_client.h"

namespace tv::web {

// Limits that keep a dead or hostile server from holding the program or its memory.
struct CurlLimits {
    // A connection that cannot be made within this time fails.
    long connectTimeoutMs = 60'000;
    // A transfer that moves no byte for this many seconds fails: a server that accepts
    // and never answers ends the fetch.
    long stallSeconds = 60;
    // Body bytes kept; a longer body is cut here as if the connection had closed.
    std::size_t maxBodyBytes = 32u << 20;
    // Header bytes of one response; a response with more fails as if none had come.
    std::size_t maxHeaderBytes = 256u << 10;
    long maxRedirects = 10;
    // When not zero: a transfer still going this long after its send began (however
    // slowly bytes keep coming) is broken off, and the request has no response.
    long deadlineMs = 0;
};

// For tests: asked with each libcurl option (its CURLoption value) before it is set;
// true makes the option fail as if libcurl had refused it.
using OptionRefusal = std::function<bool(int option)>;

// The layer over libcurl. Every option of a transfer is checked: when one fails, the
// request is not sent and counts as having no response. Cookies that the servers set are kept in memory in one store
// per client object and sent back on later requests, except on requests opened with
// kFlagNoCookies. Single-threaded: one client is used by one thread at a time.
class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(CurlLimits limits = {}, OptionRefusal refuse = {});
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    HttpHandle openSession(const Text& agent, AccessType access, const Text& proxyList) override;
    HttpHandle connect(HttpHandle session, const Text& host, int port) override;
    HttpHandle openRequest(HttpHandle connection, const Text& verb, const Text& objectName, const Text& version,
                           std::uint32_t flags) override;
    bool send(HttpHandle request, const Text& headers, const Bytes& body) override;
    std::size_t read(HttpHandle request, std::uint8_t* buffer, std::size_t limit) override;
    bool queryRawHeaders(HttpHandle request, char* buffer, std::size_t length) override;
    void close(HttpHandle handle) override;

    // Handles open now (for checks that everything was closed).
    [[nodiscard]] std::size_t openHandles() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tv::web
