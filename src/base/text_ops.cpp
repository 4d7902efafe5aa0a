// The program's text operations on GBK bytes: searches that never start a match on
// the second byte of a two-byte character, cuts, trims, splits and conversions.
#include "base/text_ops.h"

#include <algorithm>
#include <limits>
#include <string>

namespace tv {

namespace {

bool isLead(unsigned char byte) { return byte >= 0x80; }

unsigned char foldAscii(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Whether `sub` occurs in `s` at byte `at` (a character boundary). With ignoreCase only
// single-byte letters are folded: the trail byte of a two-byte character is compared
// as it is even when it looks like an ASCII letter.
bool matchesAt(std::string_view s, std::size_t at, std::string_view sub, bool ignoreCase) {
    if (sub.size() > s.size() - at) return false;
    std::size_t i = 0;
    while (i < sub.size()) {
        const auto a = static_cast<unsigned char>(s[at + i]);
        const auto b = static_cast<unsigned char>(sub[i]);
        if (isLead(b)) {
            if (a != b) return false;
            if (i + 1 < sub.size()) {
                if (s[at + i + 1] != sub[i + 1]) return false;
                i += 2;
            } else {
                i += 1;
            }
            continue;
        }
        if (ignoreCase ? foldAscii(a) != foldAscii(b) : a != b) return false;
        i += 1;
    }
    return true;
}

// The scan both finds share: character boundaries are counted from the start of the
// text, and only positions at or after `start` are candidates.
int scan(const Text& text, const Text& sub, int start, bool ignoreCase, bool wantLast) {
    const std::string_view s = text.view();
    const std::size_t from = start <= 1 ? 0 : static_cast<std::size_t>(start) - 1;
    if (from >= s.size()) return -1;
    if (sub.empty()) return 1;
    int found = -1;
    for (std::size_t i = 0; i < s.size(); i += characterLength(s, i)) {
        if (i < from) continue;
        if (matchesAt(s, i, sub.view(), ignoreCase)) {
            found = static_cast<int>(i) + 1;
            if (!wantLast) break;
        }
    }
    return found;
}

bool isAsciiSpace(std::string_view s, std::size_t i) { return s[i] == ' '; }

bool isWideSpace(std::string_view s, std::size_t i) {
    return i + 1 < s.size() && static_cast<unsigned char>(s[i]) == 0xA1 && static_cast<unsigned char>(s[i + 1]) == 0xA1;
}

}  // namespace

// A lead byte at the very end counts as one byte so that no scan steps past the text.
std::size_t characterLength(std::string_view bytes, std::size_t index) {
    return (isLead(static_cast<unsigned char>(bytes[index])) && index + 1 < bytes.size()) ? 2 : 1;
}

std::size_t findLead0x80(std::string_view bytes, std::size_t from) {
    std::size_t at = from;
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) != 0x80) at += characterLength(bytes, at);
    return std::min(at, bytes.size());
}

int find(const Text& text, const Text& sub, int start, bool ignoreCase) {
    return scan(text, sub, start, ignoreCase, false);
}

int findLast(const Text& text, const Text& sub, int start, bool ignoreCase) {
    return scan(text, sub, start, ignoreCase, true);
}

Text left(const Text& text, int n) {
    if (n <= 0) return Text();
    return Text(text.view().substr(0, static_cast<std::size_t>(n)));
}

Text right(const Text& text, int n) {
    if (n <= 0) return Text();
    const auto count = static_cast<std::size_t>(n);
    if (count >= text.size()) return text;
    return Text(text.view().substr(text.size() - count));
}

Text mid(const Text& text, int pos, int n) {
    if (n <= 0 || pos < 1 || static_cast<std::size_t>(pos) > text.size()) return Text();
    return Text(text.view().substr(static_cast<std::size_t>(pos) - 1, static_cast<std::size_t>(n)));
}

Text trim(const Text& text) {
    const std::string_view s = text.view();
    std::size_t begin = s.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = characterLength(s, i);
        const bool space = isAsciiSpace(s, i) || (len == 2 && isWideSpace(s, i));
        if (!space) {
            if (begin == s.size()) begin = i;
            end = i + len;
        }
        i += len;
    }
    if (begin == s.size()) return Text();
    return Text(s.substr(begin, end - begin));
}

Text removeAllSpaces(const Text& text) {
    const std::string_view s = text.view();
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = characterLength(s, i);
        if (!isAsciiSpace(s, i) && !(len == 2 && isWideSpace(s, i))) out.append(s.substr(i, len));
        i += len;
    }
    return Text(out);
}

Text lowerCase(const Text& text) {
    std::string out(text.view());
    for (std::size_t i = 0; i < out.size();) {
        const std::size_t len = characterLength(out, i);
        if (len == 1) out[i] = static_cast<char>(foldAscii(static_cast<unsigned char>(out[i])));
        i += len;
    }
    return Text(out);
}

std::vector<Text> split(const Text& text, const Text& separator) {
    std::vector<Text> pieces;
    if (text.empty()) return pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    const std::string_view s = text.view();
    std::size_t pieceStart = 0;  // 0-based
    for (;;) {
        const int hit = find(text, separator, static_cast<int>(pieceStart) + 1);
        if (hit < 0) break;
        const auto at = static_cast<std::size_t>(hit - 1);
        pieces.emplace_back(s.substr(pieceStart, at - pieceStart));
        pieceStart = at + separator.size();
    }
    if (pieceStart < s.size()) pieces.emplace_back(s.substr(pieceStart));
    return pieces;
}

Text replaceAll(const Text& text, const Text& oldText, const Text& newText) {
    if (oldText.empty()) return text;
    const std::string_view s = text.view();
    std::string out;
    std::size_t copied = 0;  // 0-based
    for (;;) {
        const int hit = find(text, oldText, static_cast<int>(copied) + 1);
        if (hit < 0) break;
        const auto at = static_cast<std::size_t>(hit - 1);
        out.append(s.substr(copied, at - copied));
        out.append(newText.view());
        copied = at + oldText.size();
    }
    out.append(s.substr(copied));
    return Text(out);
}

std::int64_t toInteger(const Text& text) {
    const std::string_view s = text.view();
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    // Accumulated as a negative number so that the most negative value fits; a number
    // too long for 64 bits saturates.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const int digit = s[i] - '0';
        if (value < (lowest + digit) / 10) {
            value = lowest;
            while (i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') ++i;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    return value == lowest ? std::numeric_limits<std::int64_t>::max() : -value;
}

}  // namespace tv
