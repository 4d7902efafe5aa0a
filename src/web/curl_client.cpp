// The HTTP layer over libcurl: handles for session, connection and request, one easy
// transfer per request, and one in-memory cookie store shared by the client's requests.
#include "web/curl_client.h"

#include <curl/curl.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tv::web {

namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using SharePtr = std::unique_ptr<CURLSH, ShareDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// Whether libcurl's global set-up succeeded (run once); without it no transfer is made.
bool curlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// A host is put into the transfer's URL: anything beyond a plain name or address
// (user info, another scheme, a path) would change where the request goes.
bool isPlainHost(const std::string& host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), isHostCharacter);
}

bool isTokenCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// The object name as it goes on the request line: bytes that cannot stand there (spaces,
// control bytes, bytes of 0x80 and above) are percent-encoded, so that no CR LF in a URL
// can start a header of its own.
std::string requestTarget(const std::string& objectName) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    if (objectName.empty() || objectName.front() != '/') out.push_back('/');
    for (unsigned char c : objectName) {
        if (c <= 0x20 || c >= 0x7F) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// The proxy for one scheme from a list of "scheme=host:port" and bare "host:port"
// entries; empty when the scheme goes direct.
std::string proxyFor(const std::string& list, const std::string& scheme) {
    std::string generic;
    std::size_t pos = 0;
    while (pos < list.size()) {
        const std::size_t end = std::min(list.find_first_of(" ;", pos), list.size());
        const std::string entry = list.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            if (generic.empty()) generic = entry;
        } else if (entry.substr(0, eq) == scheme) {
            return entry.substr(eq + 1);
        }
    }
    return generic;
}

// The caller's header text as curl's list: one entry per line (any CR or LF ends a
// line), empty lines dropped, and "Name:" with no value written so that curl sends it
// rather than taking it as the removal of a header of its own. Null when a line could
// not be added: a request without one of its lines is not sent.
SlistPtr headerList(const std::string& headers) {
    SlistPtr list;
    bool complete = true;
    auto add = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr) {
            complete = false;
        } else {
            (void)list.release();  // the grown list holds the old entries
            list.reset(grown);
        }
    };
    std::size_t pos = 0;
    while (pos <= headers.size()) {
        const std::size_t end = std::min(headers.find_first_of("\r\n", pos), headers.size());
        std::string line = headers.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && line.find_first_not_of(" \t", colon + 1) == std::string::npos) {
            line = line.substr(0, colon) + ";";
        }
        add(line);
    }
    add("Expect:");  // no 100-continue round trip before a body
    if (!complete) list.reset();
    return list;
}

struct Session {
    std::string agent;
    AccessType access = AccessType::Direct;
    std::string proxyList;
};

struct Connection {
    Session session;
    std::string host;
    int port = 0;
};

struct Request {
    Connection connection;
    std::string verb;
    std::string target;
    std::uint32_t flags = 0;

    // What the transfer delivered.
    bool sent = false;
    bool answered = false;
    std::vector<std::string> headerLines;  // of the latest response, without line ends
    std::size_t headerBytes = 0;
    bool headerComplete = false;
    bool headerOverflow = false;
    std::string body;
    std::size_t readOffset = 0;
    std::size_t maxBody = 0;
    std::size_t maxHeader = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool deadlinePassed = false;
};

bool follows(const Request& request) { return (request.flags & kFlagNoAutoRedirect) == 0; }

int statusOf(const std::vector<std::string>& lines) {
    if (lines.empty()) return 0;
    const std::string& status = lines.front();
    const std::size_t space = status.find(' ');
    if (space == std::string::npos) return 0;
    int code = 0;
    for (std::size_t i = space + 1; i < status.size() && i < space + 4; ++i) {
        if (status[i] < '0' || status[i] > '9') return 0;
        code = code * 10 + (status[i] - '0');
    }
    return code;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* request = static_cast<Request*>(user);
    const std::size_t length = size * count;
    const std::size_t room = request->maxBody - std::min(request->maxBody, request->body.size());
    request->body.append(data, std::min(length, room));
    return length <= room ? length : 0;  // past the limit the transfer stops
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* request = static_cast<Request*>(user);
    if (!request->deadline || std::chrono::steady_clock::now() < *request->deadline) return 0;
    request->deadlinePassed = true;
    return 1;  // breaks the transfer off
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* request = static_cast<Request*>(user);
    const std::size_t length = size * count;
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Every response (a redirect, a 100 Continue, a proxy's answer) starts afresh.
    if (line.rfind("HTTP/", 0) == 0) {
        request->headerLines.clear();
        request->headerBytes = 0;
        request->headerComplete = false;
    }
    request->headerBytes += length;
    if (request->headerBytes > request->maxHeader) {
        request->headerOverflow = true;
        return 0;
    }
    if (line.empty()) {
        request->headerComplete = !request->headerLines.empty();
        return length;
    }
    request->headerLines.push_back(std::move(line));
    return length;
}

}  // namespace

struct CurlHttpClient::Impl {
    CurlLimits limits;
    OptionRefusal refuse;
    SharePtr share;
    std::map<HttpHandle, Session> sessions;
    std::map<HttpHandle, Connection> connections;
    std::map<HttpHandle, std::unique_ptr<Request>> requests;
    HttpHandle nextHandle = 1;

    HttpHandle newHandle() { return nextHandle++; }
    bool perform(Request& request, const std::string& headers, const Bytes& body);
    // Sets every option of the transfer; the first one refused, or none.
    std::optional<CURLoption> configure(CURL* easy, Request& request, const std::string& url,
                                        const curl_slist* headerLines, const Bytes& body) const;
    // Whether a performed transfer delivered a response the request can be read from.
    static bool answered(CURLcode result, const Request& request);
};

CurlHttpClient::CurlHttpClient(CurlLimits limits, OptionRefusal refuse) : impl_(std::make_unique<Impl>()) {
    impl_->limits = limits;
    impl_->refuse = std::move(refuse);
    if (!curlReady()) return;
    impl_->share.reset(curl_share_init());
    // A share that does not hold cookies would be no store: then requests keep none.
    if (impl_->share && curl_share_setopt(impl_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
        impl_->share.reset();
    }
}

CurlHttpClient::~CurlHttpClient() = default;

HttpHandle CurlHttpClient::openSession(const Text& agent, AccessType access, const Text& proxyList) {
    const HttpHandle handle = impl_->newHandle();
    impl_->sessions[handle] = Session{agent.bytes(), access, proxyList.bytes()};
    return handle;
}

HttpHandle CurlHttpClient::connect(HttpHandle session, const Text& host, int port) {
    const auto found = impl_->sessions.find(session);
    if (found == impl_->sessions.end()) return kNoHandle;
    const HttpHandle handle = impl_->newHandle();
    impl_->connections[handle] = Connection{found->second, host.bytes(), port};
    return handle;
}

HttpHandle CurlHttpClient::openRequest(HttpHandle connection, const Text& verb, const Text& objectName,
                                       const Text& version, std::uint32_t flags) {
    const auto found = impl_->connections.find(connection);
    if (found == impl_->connections.end()) return kNoHandle;
    const std::string& v = verb.bytes();
    if (v.empty() || !std::all_of(v.begin(), v.end(), isTokenCharacter)) return kNoHandle;
    if (!version.empty() && version.bytes() != "HTTP/1.1") return kNoHandle;  // the only version this layer speaks
    auto request = std::make_unique<Request>();
    request->connection = found->second;
    request->verb = v;
    request->target = requestTarget(objectName.bytes());
    request->flags = flags;
    request->maxBody = impl_->limits.maxBodyBytes;
    request->maxHeader = impl_->limits.maxHeaderBytes;
    const HttpHandle handle = impl_->newHandle();
    impl_->requests[handle] = std::move(request);
    return handle;
}

bool CurlHttpClient::send(HttpHandle handle, const Text& headers, const Bytes& body) {
    const auto found = impl_->requests.find(handle);
    if (found == impl_->requests.end()) return false;
    Request& request = *found->second;
    if (request.sent) return false;
    request.sent = true;
    request.answered = impl_->perform(request, headers.bytes(), body);
    if (!request.answered) {
        request.headerLines.clear();
        request.body.clear();
    }
    return request.answered;
}

// Sets libcurl options in order until one is refused; the refused option is kept and
// every later set does nothing, so that a transfer is never made half-configured.
class Options {
public:
    Options(CURL* easy, const OptionRefusal& refuse) : easy_(easy), refuse_(refuse) {}

    template <class Value>
    void set(CURLoption option, Value value) {
        if (failed_) return;
        const bool refused = refuse_ && refuse_(static_cast<int>(option));
        if (refused || curl_easy_setopt(easy_, option, value) != CURLE_OK) failed_ = option;
    }
    [[nodiscard]] std::optional<CURLoption> failed() const { return failed_; }

private:
    CURL* easy_;
    const OptionRefusal& refuse_;
    std::optional<CURLoption> failed_;
};

std::optional<CURLoption> CurlHttpClient::Impl::configure(CURL* easy, Request& request, const std::string& url,
                                                          const curl_slist* headerLines, const Bytes& body) const {
    const Session& session = request.connection.session;
    const bool secure = (request.flags & kFlagSecure) != 0;
    Options options(easy, refuse);
    options.set(CURLOPT_URL, url.c_str());
    options.set(CURLOPT_PROTOCOLS_STR, "http,https");
    options.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    options.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    options.set(CURLOPT_PATH_AS_IS, 1L);
    options.set(CURLOPT_NOSIGNAL, 1L);
    options.set(CURLOPT_USERAGENT, session.agent.c_str());
    options.set(CURLOPT_HTTPHEADER, headerLines);
    // The environment's proxy variables are not the program's settings: direct means direct.
    std::string proxy;
    if (session.access == AccessType::Proxy) proxy = proxyFor(session.proxyList, secure ? "https" : "http");
    if (!proxy.empty() && proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
    options.set(CURLOPT_PROXY, proxy.c_str());
    options.set(CURLOPT_FOLLOWLOCATION, follows(request) ? 1L : 0L);
    options.set(CURLOPT_MAXREDIRS, limits.maxRedirects);
    if ((request.flags & kFlagNoCookies) == 0 && share) {
        options.set(CURLOPT_SHARE, share.get());
        options.set(CURLOPT_COOKIEFILE, "");
    }
    options.set(CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    options.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    options.set(CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    options.set(CURLOPT_WRITEFUNCTION, onBody);
    options.set(CURLOPT_WRITEDATA, &request);
    options.set(CURLOPT_HEADERFUNCTION, onHeader);
    options.set(CURLOPT_HEADERDATA, &request);
    if (limits.deadlineMs > 0) {
        request.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.deadlineMs);
        options.set(CURLOPT_XFERINFOFUNCTION, onProgress);
        options.set(CURLOPT_XFERINFODATA, &request);
        options.set(CURLOPT_NOPROGRESS, 0L);
    }
    if (!body.empty()) {
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        options.set(CURLOPT_COPYPOSTFIELDS, reinterpret_cast<const char*>(body.data()));
        if (request.verb != "POST") options.set(CURLOPT_CUSTOMREQUEST, request.verb.c_str());
    } else if (request.verb == "POST") {
        options.set(CURLOPT_POSTFIELDSIZE, 0L);
        options.set(CURLOPT_POSTFIELDS, "");
    } else if (request.verb != "GET") {
        options.set(CURLOPT_CUSTOMREQUEST, request.verb.c_str());
    }
    return options.failed();
}

bool CurlHttpClient::Impl::answered(CURLcode result, const Request& request) {
    if (result == CURLE_OK) return !request.headerLines.empty();
    // A transfer that broke off after the final response's header block keeps what
    // arrived; one that broke off before (no answer, a redirect loop, a redirect whose
    // next hop failed, a header block past the limit) or at the deadline has no
    // response at all.
    if (request.headerOverflow || request.deadlinePassed || result == CURLE_TOO_MANY_REDIRECTS ||
        !request.headerComplete) {
        return false;
    }
    const int status = statusOf(request.headerLines);
    const bool redirectPending =
        follows(request) && status >= 300 && status < 400 &&
        std::any_of(request.headerLines.begin(), request.headerLines.end(),
                    [](const std::string& l) { return l.size() > 9 && curl_strnequal(l.c_str(), "location:", 9); });
    return !redirectPending;
}

bool CurlHttpClient::Impl::perform(Request& request, const std::string& headers, const Bytes& body) {
    const Connection& connection = request.connection;
    const bool secure = (request.flags & kFlagSecure) != 0;
    const int port = connection.port == 0 ? (secure ? 443 : 80) : connection.port;
    if (!curlReady() || !isPlainHost(connection.host) || port < 1 || port > 65535) return false;
    const std::string url =
        std::string(secure ? "https" : "http") + "://" + connection.host + ":" + std::to_string(port) + request.target;

    EasyPtr easy(curl_easy_init());
    if (!easy) return false;
    const SlistPtr headerLines = headerList(headers);
    if (!headerLines) return false;
    if (configure(easy.get(), request, url, headerLines.get(), body)) return false;
    return answered(curl_easy_perform(easy.get()), request);
}

std::size_t CurlHttpClient::read(HttpHandle handle, std::uint8_t* buffer, std::size_t limit) {
    const auto found = impl_->requests.find(handle);
    if (found == impl_->requests.end()) return 0;
    Request& request = *found->second;
    const std::size_t count = std::min(limit, request.body.size() - request.readOffset);
    std::copy_n(request.body.data() + request.readOffset, count, buffer);
    request.readOffset += count;
    return count;
}

bool CurlHttpClient::queryRawHeaders(HttpHandle handle, char* buffer, std::size_t length) {
    const auto found = impl_->requests.find(handle);
    if (found == impl_->requests.end()) return false;
    const Request& request = *found->second;
    if (!request.answered || request.headerLines.empty()) return false;
    std::string block;
    for (const std::string& line : request.headerLines) block += line + "\r\n";
    block += "\r\n";
    if (block.size() + 1 > length) return false;
    std::memcpy(buffer, block.data(), block.size());
    buffer[block.size()] = '\0';
    return true;
}

void CurlHttpClient::close(HttpHandle handle) {
    if (impl_->requests.erase(handle) != 0) return;
    if (impl_->connections.erase(handle) != 0) return;
    impl_->sessions.erase(handle);
}

std::size_t CurlHttpClient::openHandles() const {
    return impl_->sessions.size() + impl_->connections.size() + impl_->requests.size();
}

HttpClient& defaultHttpClient() {
    static CurlHttpClient client;
    return client;
}

std::unique_ptr<HttpClient> makeLimitedHttpClient(const FetchLimits& limits) {
    CurlLimits curl;
    curl.connectTimeoutMs = limits.connectTimeoutMs;
    curl.stallSeconds = std::max(1L, (limits.stallTimeoutMs + 999) / 1000);
    curl.maxBodyBytes = limits.maxBodyBytes;
    curl.deadlineMs = limits.deadlineMs;
    return std::make_unique<CurlHttpClient>(curl);
}

}  // namespace tv::web
