// The HTTP layer over WinINet, loaded at run time: each function is looked up by
// name in "wininet.dll" on its first call and kept.
#include "web/wininet_client.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

namespace tv::web {

namespace {

// The library, loaded once for the process and never unloaded (the bound functions
// stay valid to the end).
HMODULE wininet() {
    static HMODULE module = LoadLibraryW(L"wininet.dll");
    return module;
}

// A WinINet function bound by name at its first use; null when it cannot be had.
template <class Function>
Function* bound(const char* name) {
    if (wininet() == nullptr) return nullptr;
    // The function pointer types of the Win32 headers are not object pointers, so
    // the address GetProcAddress gives goes through the generic FARPROC cast.
    return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(wininet(), name)));
}

#define TALLVANE_BIND(name)                                           \
    [] {                                                              \
        static auto* const function = bound<decltype(::name)>(#name); \
        return function;                                              \
    }()

HINTERNET toInternet(HttpHandle handle) { return reinterpret_cast<HINTERNET>(static_cast<std::uintptr_t>(handle)); }
HttpHandle toHandle(HINTERNET handle) { return static_cast<HttpHandle>(reinterpret_cast<std::uintptr_t>(handle)); }

}  // namespace

HttpHandle WinInetHttpClient::openSession(const Text& agent, AccessType access, const Text& proxyList) {
    auto* open = TALLVANE_BIND(InternetOpenA);
    if (open == nullptr) return kNoHandle;
    const bool proxy = access == AccessType::Proxy;
    return toHandle(open(agent.bytes().c_str(), static_cast<DWORD>(access), proxy ? proxyList.bytes().c_str() : nullptr,
                         proxy ? "" : nullptr, 0));
}

HttpHandle WinInetHttpClient::connect(HttpHandle session, const Text& host, int port) {
    auto* connect = TALLVANE_BIND(InternetConnectA);
    if (connect == nullptr) return kNoHandle;
    return toHandle(connect(toInternet(session), host.bytes().c_str(), static_cast<INTERNET_PORT>(port), nullptr,
                            nullptr, INTERNET_SERVICE_HTTP, 0, 0));
}

HttpHandle WinInetHttpClient::openRequest(HttpHandle connection, const Text& verb, const Text& objectName,
                                          const Text& version, std::uint32_t flags) {
    auto* open = TALLVANE_BIND(HttpOpenRequestA);
    if (open == nullptr) return kNoHandle;
    return toHandle(open(toInternet(connection), verb.bytes().c_str(), objectName.bytes().c_str(),
                         version.bytes().c_str(), nullptr, nullptr, flags, 0));
}

bool WinInetHttpClient::send(HttpHandle request, const Text& headers, const Bytes& body) {
    auto* send = TALLVANE_BIND(HttpSendRequestA);
    if (send == nullptr || headers.size() > ULONG_MAX || body.size() > ULONG_MAX) return false;
    // WinINet takes the body through a non-const pointer but only reads it.
    void* data = body.empty() ? nullptr : const_cast<std::uint8_t*>(body.data());
    return send(toInternet(request), headers.empty() ? nullptr : headers.bytes().c_str(),
                static_cast<DWORD>(headers.size()), data, static_cast<DWORD>(body.size())) != FALSE;
}

std::size_t WinInetHttpClient::read(HttpHandle request, std::uint8_t* buffer, std::size_t limit) {
    auto* read = TALLVANE_BIND(InternetReadFile);
    if (read == nullptr) return 0;
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(limit, ULONG_MAX));
    if (read(toInternet(request), buffer, want, &got) == FALSE) return 0;
    return got;
}

bool WinInetHttpClient::queryRawHeaders(HttpHandle request, char* buffer, std::size_t length) {
    auto* query = TALLVANE_BIND(HttpQueryInfoA);
    if (query == nullptr || length == 0 || length > ULONG_MAX) return false;
    // Into a buffer of its own, so that a query that fails leaves the caller's alone.
    std::vector<char> block(length, '\0');
    DWORD size = static_cast<DWORD>(length);
    if (query(toInternet(request), HTTP_QUERY_RAW_HEADERS_CRLF, block.data(), &size, nullptr) == FALSE) return false;
    if (size >= length) return false;
    std::copy(block.begin(), block.begin() + size + 1, buffer);
    return true;
}

void WinInetHttpClient::close(HttpHandle handle) {
    auto* close = TALLVANE_BIND(InternetCloseHandle);
    if (close != nullptr && handle != kNoHandle) close(toInternet(handle));
}

HttpClient& defaultHttpClient() {
    static WinInetHttpClient client;
    return client;
}

namespace {

// WinINet reads as the caller asks, so the limits are kept between the calls: reading
// stops at the body cap, and once the deadline has passed nothing more is read.
class LimitedWinInetClient final : public HttpClient {
public:
    LimitedWinInetClient(std::size_t maxBodyBytes, long deadlineMs) : maxBody_(maxBodyBytes), deadlineMs_(deadlineMs) {}

    HttpHandle openSession(const Text& agent, AccessType access, const Text& proxyList) override {
        return inner_.openSession(agent, access, proxyList);
    }
    HttpHandle connect(HttpHandle session, const Text& host, int port) override {
        return inner_.connect(session, host, port);
    }
    HttpHandle openRequest(HttpHandle connection, const Text& verb, const Text& objectName, const Text& version,
                           std::uint32_t flags) override {
        return inner_.openRequest(connection, verb, objectName, version, flags);
    }
    bool send(HttpHandle request, const Text& headers, const Bytes& body) override {
        started_ = std::chrono::steady_clock::now();
        read_ = 0;
        return inner_.send(request, headers, body);
    }
    std::size_t read(HttpHandle request, std::uint8_t* buffer, std::size_t limit) override {
        if (deadlineMs_ > 0 && std::chrono::steady_clock::now() - started_ >= std::chrono::milliseconds(deadlineMs_)) {
            return 0;
        }
        const std::size_t got = inner_.read(request, buffer, std::min(limit, maxBody_ - std::min(read_, maxBody_)));
        read_ += got;
        return got;
    }
    bool queryRawHeaders(HttpHandle request, char* buffer, std::size_t length) override {
        return inner_.queryRawHeaders(request, buffer, length);
    }
    void close(HttpHandle handle) override { inner_.close(handle); }

private:
    WinInetHttpClient inner_;
    std::size_t maxBody_;
    long deadlineMs_;
    std::size_t read_ = 0;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace

std::unique_ptr<HttpClient> makeLimitedHttpClient(std::size_t maxBodyBytes, long deadlineMs) {
    return std::make_unique<LimitedWinInetClient>(maxBodyBytes, deadlineMs);
}

}  // namespace tv::web
