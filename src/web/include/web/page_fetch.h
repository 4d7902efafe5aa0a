// PageFetch: one synchronous HTTP exchange that returns the response body as text,
// with optional request settings and outputs.
#pragma once

#include <optional>

#include "base/text.h"
#include "web/http_client.h"

namespace tv::web {

// The agent sent when the caller's headers name none.
const Text& DefaultUserAgent();

// The optional arguments of PageFetch. A null pointer is an omitted argument; a given
// one is read and, for in/out and out arguments, written in place (from the opening of
// the request on; an earlier failure leaves every argument as it was).
struct PageFetchArgs {
    int method = 0;                   // 1: POST; other values: GET; not 0: a body is sent
    Text postText;                    // body source when postBytes is empty
    Text* cookies = nullptr;          // in/out; given switches the client's cookies off
    Text* returnedCookies = nullptr;  // out
    Text* extraHeaders = nullptr;     // in/out: caller lines, completed with the defaults
    Text* redirectTarget = nullptr;   // out: Location, or the raw headers when still empty
    bool noRedirect = false;
    Bytes* postBytes = nullptr;  // in/out: the body
    std::optional<Text> proxy;   // given: HTTP goes through this host:port
    Text* rawHeaders = nullptr;  // out: the raw header block in a 5000-space buffer
};

// Fetches `url` and returns the body up to its first zero byte, converted from UTF-8
// to GBK when it looks like UTF-8; empty text when the exchange cannot be set up or
// fails. Reports nothing else.
Text PageFetch(const Text& url, const PageFetchArgs& args = {});
Text PageFetch(const Text& url, const PageFetchArgs& args, HttpClient& client);

// Size of the buffer the raw header block is read into.
inline constexpr std::size_t kRawHeaderBufferSize = 5000;

}  // namespace tv::web
