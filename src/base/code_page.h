// The conversion between the program's two encodings, GBK and UTF-8, that the text
// layer is built on; each platform gives it from its own code-page facility.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tv::detail {

enum class Encoding { Utf8, Gbk };

// Converts all of `input` from `from` to `to`. On the first byte that does not
// convert (not valid in `from`, or a character `to` cannot hold) returns nullopt and
// sets `badOffset`, when given, to the offset of that byte's character in `input`.
std::optional<std::string> convertEncoding(Encoding to, Encoding from, std::string_view input, std::size_t* badOffset);

}  // namespace tv::detail
