// The charset converter over iconv, through UTF-32 so that a bad source byte and a
// character the target lacks are each handled on their own.
#include <iconv.h>
#include <algorithm>
#include <cerrno>

#include "base/iconv_handle.h"
#include "base/text_ops.h"
#include "web/charset.h"

namespace tv::web {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kByteOrderMark = 0xFEFF;
constexpr char32_t kEuro = 0x20AC;

// The program's own code page, under the names the converter is given for it.
bool isProgramCodePage(const Text& charset) {
    const Text name = lowerCase(charset);
    return name == Text("gbk") || name == Text("cp936");
}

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
        const int error = errno;
        in = inPtr;
        out.append(buffer, sizeof buffer - outLeft);
        if (rc != static_cast<std::size_t>(-1)) continue;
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
        if (!cd.valid()) return std::nullopt;
        const bool gbk = isProgramCodePage(charset);
        const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::string out;
        std::size_t at = 0;
        while (at < all.size()) {
            // Up to the next character that starts with 0x80, which iconv would take for
            // the euro sign.
            const std::size_t stop = gbk ? findLead0x80(all, at) : all.size();
            const char* in = all.data() + at;
            std::size_t inLeft = stop - at;
            const Step step = pump(cd.get(), in, inLeft, out);
            at = static_cast<std::size_t>(in - all.data());
            if (step == Step::Done && at == all.size()) break;
            out += utf32Bytes(std::u32string(1, kReplacement));
            // A sequence cut off by the end of the piece is one bad character; otherwise
            // the one that does not decode goes: in GBK its lead byte and the one after.
            at = step == Step::Incomplete ? stop : at + (gbk ? characterLength(all, at) : 1);
        }
        std::u32string text;
        text.reserve(out.size() / 4);
        for (std::size_t i = 0; i + 4 <= out.size(); i += 4) {
            char32_t c = 0;
            for (int k = 3; k >= 0; --k)
                c = (c << 8) | static_cast<unsigned char>(out[i + static_cast<std::size_t>(k)]);
            text.push_back(c);
        }
        if (!text.empty() && text.front() == kByteOrderMark) text.erase(0, 1);
        return text;
    }

    std::optional<Bytes> encode(const std::u32string& text, const Text& charset) override {
        IconvHandle cd(charset.bytes().c_str(), "UTF-32LE");
        if (!cd.valid()) return std::nullopt;
        std::u32string held = text;
        // The euro sign would become the single byte 0x80, which GBK text reads as a lead
        // byte: it counts as a character GBK cannot hold.
        if (isProgramCodePage(charset)) std::replace(held.begin(), held.end(), kEuro, kReplacement);
        const std::string source = utf32Bytes(held);
        const std::string question = utf32Bytes(U"?");
        std::string out;
        const char* in = source.data();
        std::size_t inLeft = source.size();
        for (;;) {
            const Step step = pump(cd.get(), in, inLeft, out);
            if (step == Step::Done) break;
            const char* q = question.data();
            std::size_t qLeft = question.size();
            (void)pump(cd.get(), q, qLeft, out);
            if (step == Step::Incomplete || inLeft < 4) break;
            in += 4;  // the character the target cannot hold
            inLeft -= 4;
        }
        finish(cd.get(), out);
        return Bytes(out.begin(), out.end());
    }
};

}  // namespace

CharsetConverter& iconvCharsetConverter() {
    static IconvCharsetConverter converter;
    return converter;
}

CharsetConverter& platformCharsetConverter() { return iconvCharsetConverter(); }

}  // namespace tv::web
