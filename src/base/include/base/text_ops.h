// The text operations the whole program relies on. Positions are 1-based byte
// positions, -1 is "not found"; scans step over two-byte GBK characters whole.
#pragma once

#include <cstdint>
#include <vector>

#include "base/text.h"

namespace tv {

// First occurrence of `sub` beginning at or after `start` (1 or less: from the start).
// Ignoring case folds ASCII letters only. An empty `sub` gives 1 when the part searched
// is not empty, else -1.
int find(const Text& text, const Text& sub, int start = 1, bool ignoreCase = false);
// As find, giving the last occurrence.
int findLast(const Text& text, const Text& sub, int start = 1, bool ignoreCase = false);
Text left(const Text& text, int n);
Text right(const Text& text, int n);
Text mid(const Text& text, int pos, int n);
// Leading and trailing ASCII spaces and full-width spaces (A1 A1); not tab, CR, LF.
Text trim(const Text& text);
Text removeAllSpaces(const Text& text);
Text lowerCase(const Text& text);
// Pieces between separators; an empty piece between two separators counts, the piece
// after the last separator only when not empty; an empty text gives no pieces.
std::vector<Text> split(const Text& text, const Text& separator);
Text replaceAll(const Text& text, const Text& oldText, const Text& newText);
// The decimal number the text starts with; 0 when there is none.
std::int64_t toInteger(const Text& text);
inline bool equal(const Text& a, const Text& b) { return a == b; }
// Byte length of the character that starts at byte `index`: a byte of 0x80 or more
// starts a two-byte character, except as the text's last byte, which stands alone.
std::size_t characterLength(std::string_view bytes, std::size_t index);
// Byte index of the first character at or after `from` (a character boundary) that
// starts with the byte 0x80, else the size. No GBK character starts so, although the
// system's converters take a lone 0x80 for the euro sign: this program does not.
std::size_t findLead0x80(std::string_view bytes, std::size_t from = 0);
inline Text textOfBytes(const Bytes& bytes) { return Text::fromBytes(bytes); }
inline Bytes bytesOfText(const Text& text) { return text.toBytes(); }

}  // namespace tv
