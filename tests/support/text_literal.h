// t("...") and b("..."): a Text and Bytes from a literal's bytes, for tests that spell
// GBK or ASCII bytes.
#pragma once

#include <string_view>

#include "base/text.h"

namespace tv::test {

inline Text t(std::string_view bytes) { return Text(bytes); }
inline Bytes b(std::string_view bytes) { return Bytes(bytes.begin(), bytes.end()); }

}  // namespace tv::test
