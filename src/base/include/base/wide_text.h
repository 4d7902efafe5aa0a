// UTF-16 forms of the program's texts, for the Windows calls that take wide strings.
// Built only into the Windows build.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace tv {

// UTF-8 to UTF-16; nullopt when the input is not valid UTF-8.
std::optional<std::wstring> wideFromUtf8(std::string_view utf8);
// UTF-16 to UTF-8; nullopt on an unpaired surrogate.
std::optional<std::string> utf8FromWide(std::wstring_view wide);
// GBK (code page 936) to UTF-16; nullopt on a byte sequence that is not GBK.
std::optional<std::wstring> wideFromGbk(const Text& text);
// UTF-16 to GBK; nullopt when a character has no GBK form.
std::optional<Text> gbkFromWide(std::wstring_view wide);

}  // namespace tv
