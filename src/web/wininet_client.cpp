// The HTTP layer over WinINet, loaded at run time: each function is looked up by
// name in "wininet.dll" on its first call and kept. Each exchange runs on a worker
// that the caller can leave behind at its deadline.
#include "web/wininet_client.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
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

// One request's exchange with the server, run by a worker thread: the send, the body
// and the header block. Shared by the client and the worker, so that either may go
// first.
struct WinInetHttpClient::Exchange {
    HINTERNET request = nullptr;
    std::string headers;
    Bytes body;
    std::size_t maxBody = 0;

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    // Handles the client closed after abandoning the exchange; the worker closes them
    // once WinINet is done with them.
    std::vector<HINTERNET> toClose;

    // What came back, read only once done (and never after abandoning).
    bool sent = false;
    std::string received;
    std::optional<std::string> headerBlock;  // without its zero byte

    void run() {
        if (auto* send = TALLVANE_BIND(HttpSendRequestA)) {
            // WinINet takes the body through a non-const pointer but only reads it.
            void* data = body.empty() ? nullptr : body.data();
            sent = send(request, headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(headers.size()), data,
                        static_cast<DWORD>(body.size())) != FALSE;
        }
        readBody();
        queryHeaders();
        std::vector<HINTERNET> closing;
        {
            std::lock_guard lock(mutex);
            done = true;
            closing.swap(toClose);
        }
        finished.notify_all();
        if (auto* close = TALLVANE_BIND(InternetCloseHandle)) {
            for (HINTERNET handle : closing) close(handle);
        }
    }

    // Pieces of at most 1024 bytes until a read delivers nothing; the body is cut at
    // maxBody, as if the connection had closed.
    void readBody() {
        auto* read = TALLVANE_BIND(InternetReadFile);
        if (read == nullptr) return;
        while (received.size() < maxBody) {
            std::array<char, 1024> piece{};
            const auto want = static_cast<DWORD>(std::min<std::size_t>(piece.size(), maxBody - received.size()));
            DWORD got = 0;
            if (read(request, piece.data(), want, &got) == FALSE || got == 0) return;
            received.append(piece.data(), std::min<std::size_t>(got, want));
        }
    }

    void queryHeaders() {
        auto* query = TALLVANE_BIND(HttpQueryInfoA);
        if (query == nullptr) return;
        std::vector<char> block(8192, '\0');
        for (int attempt = 0; attempt < 2; ++attempt) {
            DWORD size = static_cast<DWORD>(block.size());
            if (query(request, HTTP_QUERY_RAW_HEADERS_CRLF, block.data(), &size, nullptr) != FALSE) {
                const std::string_view text(block.data(), std::min<std::size_t>(size, block.size()));
                // A block without a status line is no response (Wine gives a bare CR LF
                // for a request that never reached a server).
                if (text.substr(0, 5) == "HTTP/") headerBlock = std::string(text);
                return;
            }
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= block.size()) return;
            block.assign(static_cast<std::size_t>(size) + 1, '\0');
        }
    }
};

// What the client keeps of one request.
struct WinInetHttpClient::Request {
    std::shared_ptr<Exchange> exchange;
    std::size_t bodyRead = 0;

    // The exchange once it is done and was waited for; null before the send, after an
    // abandoned one, or when none could be run.
    [[nodiscard]] const Exchange* result() const {
        if (exchange == nullptr) return nullptr;
        std::lock_guard lock(exchange->mutex);
        return exchange->done && !exchange->abandoned ? exchange.get() : nullptr;
    }
};

WinInetHttpClient::WinInetHttpClient(FetchLimits limits) : limits_(limits) {}

// Every level gets the time-outs: Windows hands a session's on to its connections and
// requests, but not every WinINet does (Wine keeps the send and receive ones on the
// request alone). An option a level does not take is left alone.
void WinInetHttpClient::applyTimeouts(void* handle) const {
    auto* setOption = TALLVANE_BIND(InternetSetOptionA);
    if (handle == nullptr || setOption == nullptr) return;
    const auto clamp = [](long ms) { return static_cast<DWORD>(std::clamp<long>(ms, 1, LONG_MAX)); };
    const std::pair<DWORD, DWORD> timeouts[] = {
        {INTERNET_OPTION_CONNECT_TIMEOUT, clamp(limits_.connectTimeoutMs)},
        {INTERNET_OPTION_SEND_TIMEOUT, clamp(limits_.stallTimeoutMs)},
        {INTERNET_OPTION_RECEIVE_TIMEOUT, clamp(limits_.stallTimeoutMs)},
    };
    for (auto [option, value] : timeouts) (void)setOption(handle, option, &value, sizeof value);
}

WinInetHttpClient::~WinInetHttpClient() {
    std::vector<HttpHandle> open;
    for (const auto& entry : requests_) open.push_back(entry.first);
    for (const auto& entry : abandoned_) open.push_back(entry.first);
    for (const HttpHandle handle : open) {
        if (requests_.contains(handle) || abandoned_.contains(handle)) close(handle);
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
    HINTERNET session = open(agent.bytes().c_str(), static_cast<DWORD>(access),
                             proxy ? proxyList.bytes().c_str() : nullptr, proxy ? "" : nullptr, 0);
    applyTimeouts(session);
    return toHandle(session);
}

HttpHandle WinInetHttpClient::connect(HttpHandle session, const Text& host, int port) {
    auto* connect = TALLVANE_BIND(InternetConnectA);
    if (connect == nullptr) return kNoHandle;
    const HttpHandle connection =
        toHandle(connect(toInternet(session), host.bytes().c_str(), static_cast<INTERNET_PORT>(port), nullptr, nullptr,
                         INTERNET_SERVICE_HTTP, 0, 0));
    if (connection != kNoHandle) {
        parents_[connection] = session;
        applyTimeouts(toInternet(connection));
    }
    return connection;
}

HttpHandle WinInetHttpClient::openRequest(HttpHandle connection, const Text& verb, const Text& objectName,
                                          const Text& version, std::uint32_t flags) {
    auto* open = TALLVANE_BIND(HttpOpenRequestA);
    if (open == nullptr) return kNoHandle;
    const HttpHandle request = toHandle(open(toInternet(connection), verb.bytes().c_str(), objectName.bytes().c_str(),
                                             version.bytes().c_str(), nullptr, nullptr, flags, 0));
    if (request != kNoHandle) {
        requests_[request] = std::make_unique<Request>();
        parents_[request] = connection;
        applyTimeouts(toInternet(request));
    }
    return request;
}

bool WinInetHttpClient::send(HttpHandle request, const Text& headers, const Bytes& body) {
    Request* state = requestOf(request);
    if (TALLVANE_BIND(HttpSendRequestA) == nullptr || state == nullptr || state->exchange != nullptr ||
        headers.size() > ULONG_MAX || body.size() > ULONG_MAX) {
        return false;
    }
    auto exchange = std::make_shared<Exchange>();
    exchange->request = toInternet(request);
    exchange->headers = headers.bytes();
    exchange->body = body;
    exchange->maxBody = limits_.maxBodyBytes;
    try {
        std::thread([exchange] { exchange->run(); }).detach();
    } catch (const std::system_error&) {
        return false;  // no worker: nothing was sent
    }
    state->exchange = exchange;

    std::unique_lock lock(exchange->mutex);
    const auto over = [&exchange] { return exchange->done; };
    if (limits_.deadlineMs > 0) {
        exchange->finished.wait_for(lock, std::chrono::milliseconds(limits_.deadlineMs), over);
    } else {
        exchange->finished.wait(lock, over);
    }
    if (exchange->done) return exchange->sent;
    exchange->abandoned = true;
    lock.unlock();
    // The request and the handles above it stay with the worker until it is done.
    for (HttpHandle handle = request; handle != kNoHandle;) {
        abandoned_[handle] = exchange;
        const auto parent = parents_.find(handle);
        handle = parent == parents_.end() ? kNoHandle : parent->second;
    }
    return false;
}

std::size_t WinInetHttpClient::read(HttpHandle request, std::uint8_t* buffer, std::size_t limit) {
    Request* state = requestOf(request);
    const Exchange* done = state != nullptr ? state->result() : nullptr;
    if (done == nullptr) return 0;
    const std::size_t count = std::min(limit, done->received.size() - std::min(state->bodyRead, done->received.size()));
    std::copy_n(done->received.data() + state->bodyRead, count, buffer);
    state->bodyRead += count;
    return count;
}

bool WinInetHttpClient::queryRawHeaders(HttpHandle request, char* buffer, std::size_t length) {
    Request* state = requestOf(request);
    const Exchange* done = state != nullptr ? state->result() : nullptr;
    if (done == nullptr || !done->headerBlock) return false;
    const std::string& block = *done->headerBlock;
    // As WinINet's query: the block and its zero byte fit, or the buffer stays as it was.
    if (block.size() + 1 > length) return false;
    std::copy(block.begin(), block.end(), buffer);
    buffer[block.size()] = '\0';
    return true;
}

void WinInetHttpClient::close(HttpHandle handle) {
    if (handle == kNoHandle) return;
    requests_.erase(handle);
    parents_.erase(handle);
    if (const auto found = abandoned_.find(handle); found != abandoned_.end()) {
        const std::shared_ptr<Exchange> exchange = found->second;
        abandoned_.erase(found);
        std::lock_guard lock(exchange->mutex);
        if (!exchange->done) {
            exchange->toClose.push_back(toInternet(handle));
            return;
        }
    }
    if (auto* close = TALLVANE_BIND(InternetCloseHandle)) close(toInternet(handle));
}

std::unique_ptr<HttpClient> makeLimitedHttpClient(const FetchLimits& limits) {
    return std::make_unique<WinInetHttpClient>(limits);
}

HttpClient& defaultHttpClient() {
    static WinInetHttpClient client;
    return client;
}

}  // namespace tv::web
