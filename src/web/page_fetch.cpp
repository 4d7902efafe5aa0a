// PageFetch: the request (agent, session, connection, flags, completed headers, body),
// reading the body in pieces of 1024 bytes, the header step and the UTF-8 conversion.
#include "web/page_fetch.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text_ops.h"
#include "marker_value.h"
#include "web/charset.h"
#include "web/cookies.h"
#include "web/url.h"

namespace tv::web {

namespace {

// Closes a handle of the layer once, when the fetch is done with it.
class HandleGuard {
public:
    HandleGuard(HttpClient& client, HttpHandle handle) : client_(client), handle_(handle) {}
    ~HandleGuard() { close(); }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    [[nodiscard]] HttpHandle get() const { return handle_; }
    [[nodiscard]] explicit operator bool() const { return handle_ != kNoHandle; }
    void close() {
        if (handle_ != kNoHandle) client_.close(std::exchange(handle_, kNoHandle));
    }

private:
    HttpClient& client_;
    HttpHandle handle_;
};

// The agent named by a "User-Agent:" line of the caller's headers (any letter case),
// up to the next CR LF; the default agent when there is none.
Text agentOf(const Text& headers) {
    return detail::valueAfterMarker(headers, Text("User-Agent:"), Text("\r\n")).value_or(DefaultUserAgent());
}

void appendLine(Text& headers, const Text& line) { headers += headers.empty() ? line : Text("\r\n") + line; }

// The default lines, each added only when the header text lacks it (exact search).
void completeHeaders(Text& headers, const Text& url, const Text& cookies) {
    if (find(headers, Text("Referer:")) == -1) appendLine(headers, Text("Referer: ") + url);
    if (find(headers, Text("Accept:")) == -1) headers += Text("\r\nAccept: */*");
    if (find(headers, Text("Accept-Language:")) == -1) headers += Text("\r\nAccept-Language: zh-cn");
    if (find(headers, Text("Content-Type:")) == -1)
        headers += Text("\r\nContent-Type: application/x-www-form-urlencoded");
    if (!cookies.empty()) headers += Text("\r\nCookie: ") + cookies;
}

}  // namespace

const Text& DefaultUserAgent() {
    static const Text agent(
        "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; TX7NV; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; "
        ".NET CLR 3.5.21022)");
    return agent;
}

Text PageFetch(const Text& url, const PageFetchArgs& args) { return PageFetch(url, args, defaultHttpClient()); }

Text PageFetch(const Text& url, const PageFetchArgs& args, HttpClient& client) {
    // Omitted outputs are written into locals, so that every step reads alike.
    Text localHeaders, localCookiesOut, localRedirect, localRaw;
    Bytes localPostBytes;
    Text& headers = args.extraHeaders ? *args.extraHeaders : localHeaders;
    Text& returnedCookies = args.returnedCookies ? *args.returnedCookies : localCookiesOut;
    Text& redirectTarget = args.redirectTarget ? *args.redirectTarget : localRedirect;
    Text& rawHeaders = args.rawHeaders ? *args.rawHeaders : localRaw;
    Bytes& postBytes = args.postBytes ? *args.postBytes : localPostBytes;

    const Text verb(args.method == 1 ? "POST" : "GET");
    const Text agent = agentOf(headers);

    HandleGuard session(client, args.proxy ? client.openSession(agent, AccessType::Proxy, Text("http=") + *args.proxy)
                                           : client.openSession(agent, AccessType::Direct, Text()));
    if (!session) return Text();
    HandleGuard connection(client, client.connect(session.get(), UrlHost(url), UrlPort(url)));
    if (!connection) return Text();

    std::uint32_t flags = kFlagReload | kFlagNeedFile;
    if (args.cookies) flags |= kFlagNoCookies;
    if (args.noRedirect) flags |= kFlagNoAutoRedirect;
    flags |= lowerCase(left(url, 5)) == Text("https") ? kFlagSecure : kFlagIgnoreRedirectToHttps;

    HandleGuard request(client, client.openRequest(connection.get(), verb, UrlPath(url), Text("HTTP/1.1"), flags));
    if (!request) return Text();

    completeHeaders(headers, url, args.cookies ? *args.cookies : Text());
    Bytes body;
    if (args.method != 0) {
        if (postBytes.empty()) postBytes = bytesOfText(args.postText);
        body = postBytes;
    }
    (void)client.send(request.get(), headers, body);

    Bytes received;
    for (;;) {
        std::array<std::uint8_t, 1024> piece{};
        const std::size_t count = client.read(request.get(), piece.data(), piece.size());
        if (count == 0) break;
        received.insert(received.end(), piece.begin(),
                        piece.begin() + static_cast<std::ptrdiff_t>(std::min(count, piece.size())));
    }

    std::string buffer(kRawHeaderBufferSize, ' ');
    rawHeaders = Text(buffer);
    (void)client.queryRawHeaders(request.get(), buffer.data(), buffer.size());
    rawHeaders = Text(buffer);  // up to the zero byte the query ends the block with
    const Text headerText = rawHeaders;
    request.close();
    connection.close();
    session.close();

    takeResponseHeaders(rawHeaders, args.cookies, returnedCookies, redirectTarget);

    if (bodyIsUtf8(received, headerText)) {
        Text from, to;
        received = ConvertCharset(received, from, to);
    }
    return textOfBytes(received);
}

}  // namespace tv::web
