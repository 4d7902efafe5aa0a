// The URL rules and the two small text helpers the page fetch is built on.
#pragma once

#include "base/text.h"

namespace tv::web {

// What lies between the first `left` at or after `start` and the next `right`; empty
// text when either is missing. The token "#引号" in a marker stands for a double quote.
Text TextBetween(const Text& text, const Text& left, const Text& right, int start = 0, bool caseSensitive = false);

// The trimmed text after the first colon; empty text when there is none.
Text ValueAfterColon(const Text& text);

// The host of a URL, lower-cased; a URL without a scheme counts as HTTP. With
// `lastTwoLabels` only the last two labels are kept, with `keepPort` the ":port" too.
Text UrlHost(const Text& url, bool lastTwoLabels = false, bool keepPort = false);

// The TCP port: the one written in the URL (0 when it is not a number), else 443 for
// https and 80 otherwise.
int UrlPort(const Text& url);

// The object name to request: from the first "/" after the host on, in the URL's own
// letter case, or "/" when there is none.
Text UrlPath(const Text& url);

}  // namespace tv::web
