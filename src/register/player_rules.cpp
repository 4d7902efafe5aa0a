// The QQ number and remark rules shared by the edit group and imports.
#include "register/player_rules.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "full_width.h"

namespace tv::reg {

// Turns typed QQ text into a number or a problem code, which qqProblemMessage maps to its message,
// and holds the remark length and round order rules. Full-width characters are narrowed before
// spaces and one sign are stripped, so "-" alone is NotWhole while "-5" is OutOfRange. The number
// is 0 with every problem.
QqCheck checkQqText(const Text& text) {
    if (text.empty()) return {0, QqProblem::Empty};
    // Another two-byte character becomes a byte that is no digit, sign or space, so
    // that it refuses the text.
    const std::string s = detail::narrowFullWidth(text.view(), '?');
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && detail::isAsciiSpace(s[begin])) ++begin;
    while (end > begin && detail::isAsciiSpace(s[end - 1])) --end;
    bool negative = false;
    if (begin < end && (s[begin] == '+' || s[begin] == '-')) {
        negative = s[begin] == '-';
        ++begin;
    }
    if (begin == end) return {0, QqProblem::NotWhole};
    std::uint64_t value = 0;
    bool tooLarge = false;
    for (std::size_t i = begin; i < end; ++i) {
        if (!detail::isAsciiDigit(s[i])) return {0, QqProblem::NotWhole};
        // Once over the limit the value stops growing, so a long run of digits cannot wrap round
        // into range. The loop still goes on, because a later letter makes the text NotWhole
        // instead of OutOfRange.
        if (!tooLarge) {
            value = value * 10 + static_cast<std::uint64_t>(s[i] - '0');
            tooLarge = value > kHighestQq;
        }
    }
    if (tooLarge || negative || value < kLowestQq) return {0, QqProblem::OutOfRange};
    return {static_cast<std::uint32_t>(value), QqProblem::None};
}

const Text& qqProblemMessage(QqProblem problem) {
    static const Text none;
    switch (problem) {
        case QqProblem::None: return none;
        case QqProblem::Empty: return "QQ号码不能为空！   "_gbk;
        case QqProblem::NotWhole: return "QQ号码只能由数字组成！   "_gbk;
        case QqProblem::OutOfRange: return "QQ号码超出范围，只能在1到4294967295之间！   "_gbk;
    }
    return none;
}

Text cutRemark(const Text& remark) { return Text(remark.view().substr(0, wholeCharacterBytes(remark, kRemarkBytes))); }

const Text& roundName(int round) {
    static const std::array<const Text*, 5> names{&"第一轮"_gbk, &"第二轮"_gbk, &"第三轮"_gbk, &"第四轮"_gbk,
                                                  &"第五轮"_gbk};
    // Round 0 or 6 makes at() throw, as round - 1 then falls outside the five names.
    return *names.at(static_cast<std::size_t>(round - 1));
}

// Gives the 1-based number of the first lost round if a win follows it, else 0: won, lost, won,
// lost, lost gives 2. The last round is not tested, since nothing can follow it.
int firstLossBeforeWin(const std::array<bool, 5>& marks) {
    for (std::size_t lost = 0; lost + 1 < marks.size(); ++lost) {
        if (marks[lost]) continue;
        const bool laterWin =
            std::find(marks.begin() + static_cast<std::ptrdiff_t>(lost) + 1, marks.end(), true) != marks.end();
        return laterWin ? static_cast<int>(lost) + 1 : 0;
    }
    return 0;
}

}  // namespace tv::reg
