// Fuzzes the URL rules and the marker search over arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text_ops.h"
#include "web/url.h"

namespace {
// Feeds one input text to the URL functions; a broken rule aborts, which the fuzzer reports as a
// crash, while calls with a dropped result are run only for failures of their own.
void check(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tv::Text url(std::string_view(reinterpret_cast<const char*>(data), size));
    const tv::Text host = tv::web::UrlHost(url);
    check(tv::find(host, tv::Text("/")) == -1);
    check(tv::find(host, tv::Text(":")) == -1);
    check(tv::lowerCase(host) == host);
    (void)tv::web::UrlHost(url, true, true);
    (void)tv::web::UrlPort(url);
    const tv::Text path = tv::web::UrlPath(url);
    // The empty test comes first, so at(0) is not reached on an empty path.
    check(!path.empty() && path.at(0) == '/');
    // The division rounds down: a size of 7 asks for 3, sizes 0 and 1 for 0.
    const tv::Text half = tv::left(url, static_cast<int>(url.size() / 2));
    (void)tv::web::TextBetween(url, half, tv::right(url, 3), static_cast<int>(size % 7), size % 2 == 0);
    (void)tv::web::ValueAfterColon(url);
    return 0;
}
