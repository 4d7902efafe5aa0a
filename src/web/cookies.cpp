// Location and Set-Cookie from the raw header block, and the cookie merge.
#include "web/cookies.h"

#include "base/text_ops.h"
#include "marker_value.h"
#include "web/url.h"

namespace tv::web {

namespace {

// 8 is the length of "=deleted", so only a whole value matches: "a=deleted" does, "a=undeleted"
// does not.
bool endsDeleted(const Text& item) { return right(item, 8) == Text("=deleted"); }

// The cookie pair of a Set-Cookie line: the trimmed text after "Set-Cookie:" (any
// letter case) up to the next ";", or empty when the line has no such marker.
Text cookiePair(const Text& line) {
    return detail::valueAfterMarker(line, Text("Set-Cookie:"), Text(";")).value_or(Text());
}

// The subtraction is signed: an empty text with n = 2 hands left() a count of -2, not a huge
// unsigned one.
Text withoutLast(const Text& text, std::size_t n) {
    return left(text, static_cast<int>(text.size()) - static_cast<int>(n));
}

}  // namespace

void takeResponseHeaders(const Text& rawHeaders, Text* cookies, Text& returnedCookies, Text& redirectTarget) {
    const std::vector<Text> lines = split(rawHeaders, Text("\r\n"));
    returnedCookies = Text();
    for (const Text& line : lines) {
        // A later match overwrites an earlier one. The target is not cleared on entry, so a value
        // the caller passed in also keeps the fallback below from applying.
        if (find(line, Text("Location:")) != -1) redirectTarget = ValueAfterColon(line);
        if (find(line, Text("Set-Cookie")) != -1) returnedCookies += cookiePair(line) + Text("; ");
    }
    returnedCookies = withoutLast(returnedCookies, 2);
    // The merge also strips the spaces from returnedCookies, so the caller gets "a=1;b=2" when
    // cookies is given and "a=1; b=2" when it is null.
    if (cookies != nullptr) (void)MergeCookies(*cookies, returnedCookies);
    if (redirectTarget.empty()) redirectTarget = rawHeaders;
}

Text MergeCookies(Text& cookies, Text& returnedCookies) {
    cookies = removeAllSpaces(cookies);
    returnedCookies = removeAllSpaces(returnedCookies);
    const std::vector<Text> oldItems = split(cookies, Text(";"));
    std::vector<Text> items = split(returnedCookies, Text(";"));
    // Kept old items join the list being searched, so of two old items with one name the first
    // wins.
    for (const Text& old : oldItems) {
        if (!HasCookieName(items, CookieName(old))) items.push_back(old);
    }
    Text merged;
    // Deleted items go only after the merge, because they must first hold back the old item of
    // their name: old "a=1; b=2" with returned "a=deleted; c=3" gives "c=3; b=2".
    for (const Text& item : items) {
        if (!endsDeleted(item)) merged += item + Text("; ");
    }
    cookies = RemoveDuplicateItems(withoutLast(merged, 2), Text("; "));
    return cookies;
}

Text CookieName(const Text& item) {
    const int p = find(item, Text("="));
    // find() counts from 1: in "a=b=c" p is 2, and left(item, 1) gives "a".
    return p == -1 ? trim(item) : trim(left(item, p - 1));
}

bool HasCookieName(const std::vector<Text>& items, const Text& name) {
    for (const Text& item : items) {
        if (CookieName(item) == name) return true;
    }
    return false;
}

Text RemoveDuplicateItems(const Text& text, const Text& separator) {
    std::vector<Text> seen;
    Text out;
    for (const Text& piece : split(text, separator)) {
        if (FindItem(seen, piece) == -1) {
            seen.push_back(piece);
            out += piece + separator;
        }
    }
    return withoutLast(out, separator.size());
}

int FindItem(const std::vector<Text>& items, const Text& text) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == text) return static_cast<int>(i) + 1;
    }
    return -1;
}

}  // namespace tv::web
