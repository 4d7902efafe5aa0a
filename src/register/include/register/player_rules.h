// The rules a player's QQ number and remark obey wherever a player enters a match:
// the edit group, and any import of players.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/text.h"

namespace tv::reg {

// Why a QQ text was refused.
enum class QqProblem {
    None,        // accepted
    Empty,       // the text is empty
    NotWhole,    // it holds something else than one whole decimal number
    OutOfRange,  // a whole number, but not within 1 to 4294967295
};

struct QqCheck {
    std::uint32_t qq = 0;  // the accepted number; 0 when refused
    QqProblem problem = QqProblem::None;

    [[nodiscard]] bool ok() const { return problem == QqProblem::None; }
};

inline constexpr std::uint32_t kLowestQq = 1;
inline constexpr std::uint32_t kHighestQq = 4294967295U;

// A QQ text holding exactly one whole number of 1 to 4294967295: decimal digits with
// an optional sign, white space around them allowed, full-width forms read as
// textToNumber reads them (so "１２３" is 123 and "0010001" is 10001). "QQ: 3141592",
// "abc", "12-3" and "1.5" are not whole numbers; "0", "-5" and "4294967296" are out of
// range.
[[nodiscard]] QqCheck checkQqText(const Text& text);

// The message that tells the user why a QQ text was refused; empty for None.
[[nodiscard]] const Text& qqProblemMessage(QqProblem problem);

// The QQ field (field 1) is a signed 32-bit integer holding the number's low 32 bits,
// the bytes earlier versions wrote for numbers up to 2147483647; a stored negative
// value is the number above that.
[[nodiscard]] constexpr std::int32_t fieldOfQq(std::uint32_t qq) { return static_cast<std::int32_t>(qq); }
[[nodiscard]] constexpr std::uint32_t qqOfField(std::int32_t stored) { return static_cast<std::uint32_t>(stored); }

// "第一轮" to "第五轮", the name of round 1 to 5.
[[nodiscard]] const Text& roundName(int round);

// The round rule over a player's five marks (round 1 first): a win of round k + 1
// needs the win of round k. Returns the first round lost before a later round won
// (1 to 4), or 0 when the marks keep the rule.
[[nodiscard]] int firstLossBeforeWin(const std::array<bool, 5>& marks);

// The remark field is 50 bytes wide: a remark keeps at most this many GBK bytes.
inline constexpr std::size_t kRemarkBytes = 50;

// The remark as stored: at most kRemarkBytes bytes, cut before the first character
// that would not fit whole. A byte of 0x80 or more starts a two-byte character; a lead
// byte with no trail byte at the end of the text is dropped.
[[nodiscard]] Text cutRemark(const Text& remark);

// The character-boundary rule cutRemark uses (base/text.h).
using tv::wholeCharacterBytes;

}  // namespace tv::reg
