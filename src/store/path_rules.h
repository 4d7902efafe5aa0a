// The path and alias rules of opening a database. Paths are GBK. The separators are
// the platform's: "/", on Windows also the backslash. Neither "/" nor "." can be the
// second byte of a GBK character, so both are found byte by byte; a backslash can, so
// the Windows rules step over double-byte characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/text.h"

namespace tv::store {

// Appends ".EDB" when the last component has no extension, "EDB" when it ends in ".".
Text withDefaultExtension(const Text& path);
// Where the last component of a path begins (0 when it has no separator).
std::size_t lastComponentStart(const std::string& path);
// Whether the path names a file without the help of a current directory.
bool isAbsolutePath(const Text& path);
// The path made absolute against `currentDirectory` (an absolute GBK path) and
// normalised: no empty or "." components, ".." taking away the one before it.
Text absolutePath(const Text& path, const Text& currentDirectory);
// The last component without its extension.
Text baseNameOf(const Text& path);
// Letters, digits and underscores, ASCII or full-width, Chinese characters, kana and
// 0xA960; not starting with a digit (ASCII or full-width) or a period.
bool isValidAlias(const Text& alias);

}  // namespace tv::store
