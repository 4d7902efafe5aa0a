// Character-set conversion of response bodies, behind a converter interface, and the
// test that decides whether a body is UTF-8.
#pragma once

#include <optional>
#include <string>

#include "base/text.h"

namespace tv::web {

// Decodes bytes into characters and encodes characters into bytes by character-set
// name. Bytes that are not valid in the source set decode to U+FFFD; characters the
// target set cannot hold encode as "?". An unknown set name gives nullopt.
class CharsetConverter {
public:
    virtual ~CharsetConverter() = default;
    virtual std::optional<std::u32string> decode(const Bytes& bytes, const Text& charset) = 0;
    virtual std::optional<Bytes> encode(const std::u32string& text, const Text& charset) = 0;
};

// The converter over iconv (not in the Windows build). A byte-order mark at the start
// of the input is dropped.
CharsetConverter& iconvCharsetConverter();
// The platform's converter: iconv, or on Windows the code-page calls. Both drop a
// byte-order mark at the start of the input.
CharsetConverter& platformCharsetConverter();

// One conversion: decode with `fromCharset`, encode with `toCharset`, then leave out
// the first `skipBytes` bytes when given. No bytes when either set is unknown.
Bytes StreamConvert(const Bytes& bytes, const Text& fromCharset, const Text& toCharset,
                    std::optional<int> skipBytes = std::nullopt,
                    CharsetConverter& converter = platformCharsetConverter());

// StreamConvert with defaults: an empty `fromCharset` becomes "UTF-8" and an empty
// `toCharset` "GBK", written back to the caller's variables.
Bytes ConvertCharset(const Bytes& bytes, Text& fromCharset, Text& toCharset,
                     std::optional<int> skipBytes = std::nullopt,
                     CharsetConverter& converter = platformCharsetConverter());

// Whether a body counts as UTF-8: "utf-8" (exact bytes) begins within its first 499
// bytes, or the header text holds "utf-8" in any letter case.
bool bodyIsUtf8(const Bytes& body, const Text& headerText);

}  // namespace tv::web
