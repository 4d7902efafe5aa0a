// The charset converter over iconv, through UTF-32 so that a bad source byte and a
// character the target lacks are each handled on their own.
#include <iconv.h>
#include <cerrno>

#include "base/iconv_handle.h"
#include "web/charset.h"

namespace tv::web {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kByteOrderMark = 0xFEFF;

// BadInput covers both a malformed source sequence and a character the target cannot hold;
// Incomplete means the input ends in the middle of a character.
enum class Step { Done, BadInput, Incomplete };

// Runs iconv over `in` until it is used up or stops at a byte it cannot take; the
// output grows as needed.
Step pump(iconv_t cd, const char*& in, std::size_t& inLeft, std::string& out) {
    char buffer[4096];
    while (inLeft > 0) {
        char* inPtr = const_cast<char*>(in);
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Saved at once, because the append below may allocate and change errno.
        const int error = errno;
        in = inPtr;
        out.append(buffer, sizeof buffer - outLeft);
        if (rc != static_cast<std::size_t>(-1)) continue;
        // A full buffer is no failure: its content is already in `out`, so the next round goes on
        // from the advanced `in`.
        if (error == E2BIG) continue;
        return error == EINVAL ? Step::Incomplete : Step::BadInput;
    }
    return Step::Done;
}

// Flushes a stateful encoder's closing sequence.
void finish(iconv_t cd, std::string& out) {
    char buffer[64];
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
        out.append(buffer, sizeof buffer - outLeft);
}

// Writes the low byte first whatever the host's byte order, to match the "UTF-32LE" handles:
// U+FFFD becomes FD FF 00 00.
std::string utf32Bytes(const std::u32string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 4);
    for (char32_t c : text) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((c >> shift) & 0xFF));
    }
    return bytes;
}

class IconvCharsetConverter final : public CharsetConverter {
public:
    std::optional<std::u32string> decode(const Bytes& bytes, const Text& charset) override {
        IconvHandle cd("UTF-32LE", charset.bytes().c_str());
        // An empty optional, unlike an empty text, tells the caller that there is no conversion
        // for this charset.
        if (!cd.valid()) return std::nullopt;
        std::string out;
        const char* in = reinterpret_cast<const char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        for (;;) {
            const Step step = pump(cd.get(), in, inLeft, out);
            if (step == Step::Done) break;
            out += utf32Bytes(std::u32string(1, kReplacement));
            // A cut-off tail gives one U+FFFD however many bytes it has: UTF-8 text ending in E4
            // BD gets one, not two.
            if (step == Step::Incomplete) break;
            // Only one byte is skipped, so decoding picks up again right after it: 41 FF 42 as
            // UTF-8 gives A, U+FFFD, B.
            ++in;  // the byte that does not decode
            --inLeft;
        }
        std::u32string text;
        text.reserve(out.size() / 4);
        for (std::size_t i = 0; i + 4 <= out.size(); i += 4) {
            char32_t c = 0;
            for (int k = 3; k >= 0; --k)
                c = (c << 8) | static_cast<unsigned char>(out[i + static_cast<std::size_t>(k)]);
            text.push_back(c);
        }
        // Only a leading mark goes; a later U+FEFF stays in the text.
        if (!text.empty() && text.front() == kByteOrderMark) text.erase(0, 1);
        return text;
    }

    std::optional<Bytes> encode(const std::u32string& text, const Text& charset) override {
        IconvHandle cd(charset.bytes().c_str(), "UTF-32LE");
        if (!cd.valid()) return std::nullopt;
        const std::string source = utf32Bytes(text);
        const std::string question = utf32Bytes(U"?");
        std::string out;
        const char* in = source.data();
        std::size_t inLeft = source.size();
        for (;;) {
            const Step step = pump(cd.get(), in, inLeft, out);
            if (step == Step::Done) break;
            const char* q = question.data();
            // The question mark goes through the same handle, so it comes out in the target's own
            // encoding and fits the encoder's current shift state.
            std::size_t qLeft = question.size();
            (void)pump(cd.get(), q, qLeft, out);
            if (step == Step::Incomplete || inLeft < 4) break;
            in += 4;  // the character the target cannot hold
            inLeft -= 4;
        }
        // Must come after the last character, since it returns a stateful encoding to its initial
        // state.
        finish(cd.get(), out);
        return Bytes(out.begin(), out.end());
    }
};

}  // namespace

CharsetConverter& iconvCharsetConverter() {
    // One instance can serve all callers: it has no fields, and each call opens its own handle.
    static IconvCharsetConverter converter;
    return converter;
}

CharsetConverter& platformCharsetConverter() { return iconvCharsetConverter(); }

}  // namespace tv::web
