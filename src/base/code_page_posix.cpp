// The GBK and UTF-8 conversions over iconv.
#include <iconv.h>
#include <cerrno>

#include "base/iconv_handle.h"
#include "code_page.h"

namespace tv::detail {

namespace {
// Converts a whole text between GBK and UTF-8 through one iconv descriptor per call, growing the
// output as needed. Empty input gives an empty text, provided the descriptor opens.
const char* iconvName(Encoding encoding) { return encoding == Encoding::Gbk ? "GBK" : "UTF-8"; }
}  // namespace

std::optional<std::string> convertEncoding(Encoding to, Encoding from, std::string_view input, std::size_t* badOffset) {
    IconvHandle cd(iconvName(to), iconvName(from));
    if (!cd.valid()) {
        if (badOffset) *badOffset = 0;
        return std::nullopt;
    }
    std::string out;
    out.resize(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t produced = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + produced;
        std::size_t outLeft = out.size() - produced;
        std::size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        // Counted before the result is examined, since iconv may have written part of the output
        // before it stopped; the next round continues behind it.
        produced = out.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // iconv stops at the start of the bad sequence: 10 bytes with 4 left gives offset 6.
        if (badOffset) *badOffset = input.size() - inLeft;
        return std::nullopt;  // EILSEQ or EINVAL (truncated sequence)
    }
    out.resize(produced);
    return out;
}

}  // namespace tv::detail
