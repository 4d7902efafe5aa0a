// The HTTP layer over WinINet, the Windows build's client. The library is loaded
// from "wininet.dll" and each of its functions bound by name when first called; the
// program does not import it.
#pragma once

#include <map>
#include <memory>

#include "web/http_client.h"

namespace tv::web {

// Hands every call to the WinINet function of the same step; a handle of this layer
// is the WinINet handle. The flag values of http_client.h are WinINet's own and are
// passed as they are. When the library or a function cannot be had, the call fails
// as WinINet's would (no handle, nothing sent, nothing read).
//
// The limits: each session, connection and request gets WinINet's own connect, send
// and receive time-outs (connectTimeoutMs, stallTimeoutMs). A request's exchange (the send, the reads of at
// most maxBodyBytes of body, the header query) runs on a worker thread of its own;
// send() waits for it, with a deadline at most deadlineMs. A worker still busy then is
// abandoned: the request has no response, and the worker closes the request's handles
// (and their connection and session) itself once WinINet lets it go, since a WinINet
// call blocked on a handle does not end everywhere when the handle is closed.
class WinInetHttpClient final : public HttpClient {
public:
    explicit WinInetHttpClient(FetchLimits limits = {});
    ~WinInetHttpClient() override;
    WinInetHttpClient(const WinInetHttpClient&) = delete;
    WinInetHttpClient& operator=(const WinInetHttpClient&) = delete;

    HttpHandle openSession(const Text& agent, AccessType access, const Text& proxyList) override;
    HttpHandle connect(HttpHandle session, const Text& host, int port) override;
    HttpHandle openRequest(HttpHandle connection, const Text& verb, const Text& objectName, const Text& version,
                           std::uint32_t flags) override;
    bool send(HttpHandle request, const Text& headers, const Bytes& body) override;
    std::size_t read(HttpHandle request, std::uint8_t* buffer, std::size_t limit) override;
    bool queryRawHeaders(HttpHandle request, char* buffer, std::size_t length) override;
    void close(HttpHandle handle) override;

    struct Exchange;

private:
    struct Request;
    Request* requestOf(HttpHandle handle);
    void applyTimeouts(void* handle) const;

    FetchLimits limits_;
    std::map<HttpHandle, HttpHandle> parents_;  // connection -> session, request -> connection
    std::map<HttpHandle, std::unique_ptr<Request>> requests_;
    // The handles of abandoned exchanges whose workers still run, closed by them.
    std::map<HttpHandle, std::shared_ptr<Exchange>> abandoned_;
};

}  // namespace tv::web
