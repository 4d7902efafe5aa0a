// URL rules: host, port and object name as the page fetch sends them.
#include "web/url.h"

#include <limits>

#include "base/text_ops.h"

namespace tv::web {

namespace {
const Text& quoteToken() { return "#引号"_gbk; }

// 1-based position in `url` at which UrlHost takes the host from: after a leading
// "https://", else after the first "http://", else the start.
int hostStart(const Text& url) {
    const Text v = lowerCase(url);
    if (left(v, 8) == Text("https://")) return 9;
    const int scheme = find(v, Text("http://"));
    return scheme == -1 ? 1 : scheme + 7;
}
}  // namespace

Text TextBetween(const Text& text, const Text& left, const Text& right, int start, bool caseSensitive) {
    const Text quote("\"");
    const Text leftMarker = replaceAll(left, quoteToken(), quote);
    const Text rightMarker = replaceAll(right, quoteToken(), quote);
    int d = find(text, leftMarker, start, !caseSensitive);
    if (d != -1) d += static_cast<int>(leftMarker.size());
    const int c = find(text, rightMarker, d, !caseSensitive);
    if (d == -1 || c == -1) return Text();
    return mid(text, d, c - d);
}

Text ValueAfterColon(const Text& text) {
    const int p = find(text, Text(":"));
    if (p == -1) return Text();
    return trim(right(text, static_cast<int>(text.size()) - p));
}

Text UrlHost(const Text& url, bool lastTwoLabels, bool keepPort) {
    Text v = lowerCase(url);
    if (right(v, 1) != Text("/")) v += Text("/");
    if (left(v, 8) == Text("https://")) {
        v = TextBetween(v, Text("https://"), Text("/"));
    } else {
        if (find(v, Text("http://")) == -1) v = Text("http://") + v;
        v = TextBetween(v, Text("http://"), Text("/"));
    }
    if (lastTwoLabels) {
        const auto labels = split(v, Text("."));
        if (labels.size() >= 2) v = labels[labels.size() - 2] + Text(".") + labels.back();
    }
    if (!keepPort) {
        const int colon = find(v, Text(":"));
        if (colon != -1) v = left(v, colon - 1);
    }
    return v;
}

int UrlPort(const Text& url) {
    const Text host = UrlHost(url, false, true);
    const int p = findLast(host, Text(":"));
    if (p != -1) {
        const std::int64_t port = toInteger(right(host, static_cast<int>(host.size()) - p));
        // A number beyond the range of int is no port at all; the connection then fails.
        if (port < std::numeric_limits<int>::min() || port > std::numeric_limits<int>::max()) return -1;
        return static_cast<int>(port);
    }
    return lowerCase(left(url, 5)) == Text("https") ? 443 : 80;
}

Text UrlPath(const Text& url) {
    // Searched from where the host begins, not for the host's text from the start of the
    // URL: a host such as "h", "s" or "tp" also occurs inside the scheme. A host holds no
    // "/", so the first one from there on is the one that ends it.
    const int b = find(url, Text("/"), hostStart(url));
    if (b == -1) return Text("/");
    return mid(url, b, static_cast<int>(url.size()) - b + 1);
}

}  // namespace tv::web
