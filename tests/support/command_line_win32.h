// Windows command lines for the children tests start.
#pragma once

#include <string>

namespace tv::test {

// One argument as the C runtime's command-line parser reads it back: in quotes, with
// quotes and the backslashes before them escaped.
std::wstring quoted(const std::wstring& text);

}  // namespace tv::test
