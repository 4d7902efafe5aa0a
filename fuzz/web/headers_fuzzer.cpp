// Fuzzes the header step and the cookie merge over arbitrary text: the first byte
// splits the input into the caller's cookie text and the raw header block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text_ops.h"
#include "web/cookies.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Zero bytes would end the texts early; as CR they exercise the line splitting.
tv::Text textOf(const std::uint8_t* data, std::size_t size) {
    std::string s(reinterpret_cast<const char*>(data), size);
    for (char& c : s) {
        if (c == '\0') c = '\r';
    }
    return tv::Text(s);
}

void checkMerged(const tv::Text& cookies) {
    const auto items = tv::split(cookies, tv::Text("; "));
    for (std::size_t i = 0; i < items.size(); ++i) {
        check(tv::right(items[i], 8) != tv::Text("=deleted"));
        check(tv::web::FindItem(items, items[i]) == static_cast<int>(i) + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cut = size > 1 ? data[0] % size : 0;
    const tv::Text oldCookies = textOf(data + 1, cut > 0 ? cut - 1 : 0);
    const tv::Text raw = textOf(data + (cut > 0 ? cut : 1), size - (cut > 0 ? cut : 1));

    tv::Text returned("stale"), redirect;
    tv::Text cookies = oldCookies;
    tv::web::takeResponseHeaders(raw, &cookies, returned, redirect);
    check(raw.empty() == redirect.empty());
    check(tv::removeAllSpaces(returned) == returned);
    checkMerged(cookies);

    tv::Text a = oldCookies, b = raw;
    const tv::Text merged = tv::web::MergeCookies(a, b);
    check(merged == a);
    check(tv::removeAllSpaces(b) == b);
    checkMerged(merged);
    (void)tv::web::RemoveDuplicateItems(raw, oldCookies);
    return 0;
}
