// The HTTP layer over WinINet, loaded at run time: each function is looked up by
// name in "wininet.dll" on its first call and kept.
#include "web/wininet_client.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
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

// A handle of the layer is the WinINet handle's value.
HINTERNET toInternet(HttpHandle handle) {
    return reinterpret_cast<HINTERNET>(static_cast<std::uintptr_t>(handle));  // NOLINT(performance-no-int-to-ptr)
}
HttpHandle toHandle(HINTERNET handle) { return static_cast<HttpHandle>(reinterpret_cast<std::uintptr_t>(handle)); }

}  // namespace

// What the client keeps of one request: the body read so far and the deadline watch.
struct WinInetHttpClient::Request {
    std::size_t bodyRead = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;  // the fetch is done with the request: the watch ends
    bool expired = false;   // the watch closed the handle at the deadline
    std::thread watch;

    // Closes `handle` when the deadline passes before the request is finished.
    void startWatch(HttpHandle handle, std::chrono::milliseconds deadline) {
        watch = std::thread([this, handle, deadline] {
            std::unique_lock lock(mutex);
            if (wake.wait_for(lock, deadline, [this] { return finished; })) return;
            expired = true;
            lock.unlock();
            if (auto* close = TALLVANE_BIND(InternetCloseHandle)) close(toInternet(handle));
        });
    }
    // Ends the watch; true when it had closed the handle already.
    bool finish() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        wake.notify_all();
        if (watch.joinable()) watch.join();
        return expired;
    }
    bool hasExpired() {
        std::lock_guard lock(mutex);
        return expired;
    }
};

WinInetHttpClient::WinInetHttpClient(FetchLimits limits) : limits_(limits) {}

WinInetHttpClient::~WinInetHttpClient() {
    for (auto& [handle, request] : requests_) {
        if (!request->finish()) {
            if (auto* close = TALLVANE_BIND(InternetCloseHandle)) close(toInternet(handle));
        }
    }
}

WinInetHttpClient::Request* WinInetHttpClient::requestOf(HttpHandle handle) {
    const auto found = requests_.find(handle);
    return found == requests_.end() ? nullptr : found->second.get();
}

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
    const HttpHandle request = toHandle(open(toInternet(connection), verb.bytes().c_str(), objectName.bytes().c_str(),
                                             version.bytes().c_str(), nullptr, nullptr, flags, 0));
    if (request != kNoHandle) requests_[request] = std::make_unique<Request>();
    return request;
}

bool WinInetHttpClient::send(HttpHandle request, const Text& headers, const Bytes& body) {
    auto* send = TALLVANE_BIND(HttpSendRequestA);
    Request* state = requestOf(request);
    if (send == nullptr || state == nullptr || headers.size() > ULONG_MAX || body.size() > ULONG_MAX) return false;
    if (limits_.deadlineMs > 0 && !state->watch.joinable())
        state->startWatch(request, std::chrono::milliseconds(limits_.deadlineMs));
    // WinINet takes the body through a non-const pointer but only reads it.
    void* data = body.empty() ? nullptr : const_cast<std::uint8_t*>(body.data());
    return send(toInternet(request), headers.empty() ? nullptr : headers.bytes().c_str(),
                static_cast<DWORD>(headers.size()), data, static_cast<DWORD>(body.size())) != FALSE;
}

std::size_t WinInetHttpClient::read(HttpHandle request, std::uint8_t* buffer, std::size_t limit) {
    auto* read = TALLVANE_BIND(InternetReadFile);
    Request* state = requestOf(request);
    if (read == nullptr || state == nullptr || state->hasExpired()) return 0;
    const std::size_t room = limits_.maxBodyBytes - std::min(limits_.maxBodyBytes, state->bodyRead);
    const auto want = static_cast<DWORD>(std::min<std::size_t>({limit, room, ULONG_MAX}));
    if (want == 0) return 0;  // the body is cut here, as if the connection had closed
    DWORD got = 0;
    if (read(toInternet(request), buffer, want, &got) == FALSE || state->hasExpired()) return 0;
    state->bodyRead += got;
    return got;
}

bool WinInetHttpClient::queryRawHeaders(HttpHandle request, char* buffer, std::size_t length) {
    auto* query = TALLVANE_BIND(HttpQueryInfoA);
    Request* state = requestOf(request);
    if (query == nullptr || state == nullptr || state->hasExpired() || length == 0 || length > ULONG_MAX) return false;
    // Into a buffer of its own, so that a query that fails leaves the caller's alone.
    std::vector<char> block(length, '\0');
    DWORD size = static_cast<DWORD>(length);
    if (query(toInternet(request), HTTP_QUERY_RAW_HEADERS_CRLF, block.data(), &size, nullptr) == FALSE) return false;
    if (size >= length) return false;
    // A block without a status line is no response (Wine gives a bare CR LF for a
    // request that never reached a server).
    if (std::string_view(block.data(), size).substr(0, 5) != "HTTP/") return false;
    std::copy(block.begin(), block.begin() + size + 1, buffer);
    return true;
}

void WinInetHttpClient::close(HttpHandle handle) {
    if (handle == kNoHandle) return;
    if (const auto found = requests_.find(handle); found != requests_.end()) {
        const bool closedAlready = found->second->finish();
        requests_.erase(found);
        if (closedAlready) return;
    }
    if (auto* close = TALLVANE_BIND(InternetCloseHandle)) close(toInternet(handle));
}

std::unique_ptr<HttpClient> makeLimitedHttpClient(std::size_t maxBodyBytes, long deadlineMs) {
    return std::make_unique<WinInetHttpClient>(FetchLimits{.maxBodyBytes = maxBodyBytes, .deadlineMs = deadlineMs});
}

HttpClient& defaultHttpClient() {
    static WinInetHttpClient client;
    return client;
}

}  // namespace tv::web
