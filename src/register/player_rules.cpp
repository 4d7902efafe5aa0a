// The QQ number and remark rules shared by the edit group and imports.
#include "register/player_rules.h"

#include <string>
#include <string_view>

namespace tv::reg {

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Full-width ASCII forms (A3 A1 to A3 FE) and the full-width space (A1 A1) as ASCII;
// any other two-byte character becomes one byte that is no digit, sign or space, so
// that it refuses the text without its trail byte being read as ASCII.
std::string narrowed(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x80) {
            out.push_back(s[i]);
            ++i;
            continue;
        }
        if (i + 1 == s.size()) {
            out.push_back('?');
            break;
        }
        const auto trail = static_cast<unsigned char>(s[i + 1]);
        if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
            out.push_back(static_cast<char>(trail - 0x80));
        } else if (lead == 0xA1 && trail == 0xA1) {
            out.push_back(' ');
        } else {
            out.push_back('?');
        }
        i += 2;
    }
    return out;
}

}  // namespace

QqCheck checkQqText(const Text& text) {
    if (text.empty()) return {0, QqProblem::Empty};
    const std::string s = narrowed(text.view());
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && isSpace(s[begin])) ++begin;
    while (end > begin && isSpace(s[end - 1])) --end;
    bool negative = false;
    if (begin < end && (s[begin] == '+' || s[begin] == '-')) {
        negative = s[begin] == '-';
        ++begin;
    }
    if (begin == end) return {0, QqProblem::NotWhole};
    std::uint64_t value = 0;
    bool tooLarge = false;
    for (std::size_t i = begin; i < end; ++i) {
        if (!isDigit(s[i])) return {0, QqProblem::NotWhole};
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

}  // namespace tv::reg
