// What is taken from a response's raw header block (Location, Set-Cookie) and the
// merge of cookie texts from one request to the next.
#pragma once

#include <vector>

#include "base/text.h"

namespace tv::web {

// The header step after the header block has been read: every line holding
// "Location:" sets redirectTarget; every line holding "Set-Cookie" adds its pair to
// returnedCookies (cleared first); cookies, when given, receive the merge; an
// redirectTarget still empty at the end receives the raw headers.
void takeResponseHeaders(const Text& rawHeaders, Text* cookies, Text& returnedCookies, Text& redirectTarget);

// Merges the cookies a response set into the caller's cookie text: the response's
// items first, then the old ones whose names it did not set; "=deleted" items and
// exact duplicates go. Both texts lose their spaces; the result is the new cookies.
Text MergeCookies(Text& cookies, Text& returnedCookies);

// The trimmed text before an item's first "=", or the whole trimmed item.
Text CookieName(const Text& item);
bool HasCookieName(const std::vector<Text>& items, const Text& name);
// The pieces of `text` between separators, each kept at its first appearance only.
Text RemoveDuplicateItems(const Text& text, const Text& separator);
// 1-based index of the first item equal to `text`; -1 when none is.
int FindItem(const std::vector<Text>& items, const Text& text);

}  // namespace tv::web
