// Reading players from a pasted list or an exported CSV.
#include "transfer/player_lines.h"

#include <optional>

#include "base/text_ops.h"
#include "register/player_rules.h"

namespace tv::transfer {

namespace {

// The three bytes a UTF-8 text may open with. parsePlayers takes them off first, since with them
// in front the header row would not compare equal and a CSV would be read as a plain list.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One line of the input, counted from 1. The text is a view into the caller's string, so a Line
// must not outlive it; parsePlayers also relies on this to work out where the header ends.
struct Line {
    int number;
    std::string_view text;  // without its line end
};

// Splits at CR LF, LF or a lone CR.
std::vector<Line> splitLines(std::string_view s) {
    std::vector<Line> lines;
    int number = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\r' && s[i] != '\n') continue;
        lines.push_back({number++, s.substr(start, i - start)});
        // CR LF is one line end, so its LF is stepped over; otherwise it would give an extra empty
        // line and shift the later numbers.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A last line without a line end still counts, while a closing line end adds no empty line:
    // "a\r\nb\n" gives two lines.
    if (start < s.size()) lines.push_back({number, s.substr(start)});
    return lines;
}

// An empty string is blank too, since nothing but blanks is found in it.
bool isBlank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// Length of the separator at byte `i` of a GBK text, 0 when there is none.
std::size_t separatorAt(const std::string& s, std::size_t i) {
    // The cast matters where char is signed, as bytes from 0x80 up would then compare as negative.
    // `i` must be at the start of a character, or a trail byte could be taken for a separator.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\t' || c == ',' || c == ' ') return 1;
    if (c >= 0x80 && i + 1 < s.size()) {
        const auto t = static_cast<unsigned char>(s[i + 1]);
        if ((c == 0xA3 && t == 0xAC) || (c == 0xA1 && t == 0xA1)) return 2;  // "，" and the full-width space
    }
    return 0;
}

// Tells the two commas from the blanks that separatorAt also accepts; a comma before the number
// means that the number is missing.
bool isComma(const std::string& s, std::size_t i) {
    return s[i] == ',' || (separatorAt(s, i) == 2 && static_cast<unsigned char>(s[i]) == 0xA3);
}

// A lead byte with nothing after it counts as one byte, so stepping by this length never passes
// the end of the text.
std::size_t characterLength(const std::string& s, std::size_t i) {
    return static_cast<unsigned char>(s[i]) >= 0x80 && i + 1 < s.size() ? 2 : 1;
}

// Nullopt means the number is good. A problem without a case of its own is reported as not being a
// number.
std::optional<Refusal> qqRefusal(reg::QqProblem problem) {
    switch (problem) {
        case reg::QqProblem::None: return std::nullopt;
        case reg::QqProblem::Empty: return Refusal::NoQq;
        case reg::QqProblem::OutOfRange: return Refusal::OutOfRange;
        default: return Refusal::NotANumber;
    }
}

// Sets the remark, cut as a match file holds it.
void setRemark(ParsedPlayer& parsed, const Text& remark) {
    parsed.player.remark = reg::cutRemark(remark);
    // A remark that comes back shorter than it went in was cut; the flag lets the user be told.
    parsed.remarkCut = parsed.player.remark.size() < remark.size();
}

// Turns one line into a player or a refusal, or into nothing when it holds only blanks.
void parseListLine(const Line& line, bool round1Won, ParsedInput& out) {
    // The whole line is converted first, because the separators and character lengths below are
    // those of GBK. A refusal keeps the line as it came, in UTF-8.
    const std::optional<Text> gbk = gbkFromUtf8(line.text);
    if (!gbk) {
        out.refused.push_back({line.number, std::string(line.text), Refusal::NotGbk});
        return;
    }
    const Text trimmed = trim(*gbk);
    const std::string& s = trimmed.bytes();
    // Tabs are not trimmed by trim(); a line of tabs and spaces is blank.
    std::size_t first = 0;
    while (first < s.size() && separatorAt(s, first) != 0 && !isComma(s, first)) first += separatorAt(s, first);
    // A line of full-width spaces gets past isBlank and ends here without a refusal.
    if (first == s.size()) return;
    std::size_t end = first;
    while (end < s.size() && separatorAt(s, end) == 0) end += characterLength(s, end);
    // The skip above stops at a comma, so a line such as ",abc" has an empty number and is
    // refused.
    if (end == first) {
        out.refused.push_back({line.number, std::string(line.text), Refusal::NoQq});
        return;
    }
    // In "12345, abc" `first` is 0 and `end` is 5; the comma and the space are then skipped, so
    // the remark starts at byte 7.
    const reg::QqCheck qq = reg::checkQqText(Text(std::string_view(s).substr(first, end - first)));
    if (auto why = qqRefusal(qq.problem)) {
        out.refused.push_back({line.number, std::string(line.text), *why});
        return;
    }
    // The remark: what follows the separators after the number, without trailing blanks.
    std::size_t from = end;
    while (from < s.size() && separatorAt(s, from) != 0) from += separatorAt(s, from);
    std::size_t to = s.size();
    while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\t')) --to;
    ParsedPlayer parsed;
    parsed.line = line.number;
    parsed.player.qq = qq.qq;
    parsed.player.rounds[0] = round1Won;
    setRemark(parsed, trim(Text(std::string_view(s).substr(from, to - from))));
    out.players.push_back(std::move(parsed));
}

// One CSV record from `pos` on (RFC 4180: fields in double quotes may hold commas,
// line ends and doubled quotes). Advances `pos` past the record's line end and counts
// the lines it spans. False when a quoted field never ends.
bool readCsvRecord(std::string_view s, std::size_t& pos, int& lines, std::vector<std::string>& fields) {
    // A record has at least one field, so an empty line yields a single empty one, which parseCsv
    // skips.
    fields.assign(1, std::string());
    bool quoted = false;
    // A quote opens a quoted field only as the field's first character; in a"b it is plain text.
    bool fieldStart = true;
    while (pos < s.size()) {
        const char c = s[pos];
        if (quoted) {
            if (c == '"') {
                // Two quotes inside a quoted field stand for one, so "a""b" in quotes reads as
                // a"b.
                if (pos + 1 < s.size() && s[pos + 1] == '"') {
                    fields.back().push_back('"');
                    pos += 2;
                    continue;
                }
                quoted = false;
                ++pos;
                continue;
            }
            // Counts a line end inside quotes once: CR LF is counted at its LF, a lone CR at
            // itself. The bytes stay in the field.
            if (c == '\n' || (c == '\r' && (pos + 1 >= s.size() || s[pos + 1] != '\n'))) ++lines;
            fields.back().push_back(c);
            ++pos;
            continue;
        }
        if (c == '"' && fieldStart) {
            quoted = true;
            fieldStart = false;
            ++pos;
            continue;
        }
        if (c == ',') {
            fields.emplace_back();
            fieldStart = true;
            ++pos;
            continue;
        }
        if (c == '\r' || c == '\n') {
            pos += c == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n' ? 2 : 1;
            ++lines;
            return true;
        }
        fields.back().push_back(c);
        fieldStart = false;
        ++pos;
    }
    // The last record may end with the input instead of a line end, and its line is counted all
    // the same.
    if (!quoted) ++lines;
    return !quoted;
}

void parseCsvRecord(int line, std::string_view raw, const std::vector<std::string>& fields, ParsedInput& out) {
    const auto refuse = [&](Refusal why) { out.refused.push_back({line, std::string(raw), why}); };
    // The number, one mark for each round and the remark: 1 + 5 + 1 = 7 columns. This check must
    // stay first, as the code below indexes the fields without looking at the size.
    if (fields.size() != 1 + reg::kRoundCount + 1) return refuse(Refusal::BadColumns);
    const std::optional<Text> qqText = gbkFromUtf8(fields[0]);
    const std::optional<Text> remark = gbkFromUtf8(fields[1 + reg::kRoundCount]);
    if (!qqText || !remark) return refuse(Refusal::NotGbk);
    const reg::QqCheck qq = reg::checkQqText(trim(*qqText));
    if (auto why = qqRefusal(qq.problem)) return refuse(*why);
    ParsedPlayer parsed;
    parsed.line = line;
    parsed.player.qq = qq.qq;
    for (int round = 0; round < reg::kRoundCount; ++round) {
        const std::string& mark = fields[1 + static_cast<std::size_t>(round)];
        // The marks are compared exactly, so " 1" is refused. Returning here drops the half-filled
        // player, because it is added only at the end.
        if (mark != "1" && mark != "0") return refuse(Refusal::BadMark);
        parsed.player.rounds[static_cast<std::size_t>(round)] = mark == "1";
    }
    setRemark(parsed, *remark);
    out.players.push_back(std::move(parsed));
}

void parseCsv(std::string_view s, std::size_t pos, int line, ParsedInput& out) {
    std::vector<std::string> fields;
    while (pos < s.size()) {
        const std::size_t start = pos;
        // readCsvRecord moves `line` on past the record, but a refusal has to name the line where
        // the record began.
        const int startLine = line;
        const bool complete = readCsvRecord(s, pos, line, fields);
        std::string_view raw = s.substr(start, pos - start);
        while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
        // An open quote has swallowed the text up to its end, so the rest becomes one refusal and
        // there is nothing left to read.
        if (!complete) {
            out.refused.push_back({startLine, std::string(raw), Refusal::BadQuotes});
            return;
        }
        if (fields.size() == 1 && isBlank(fields[0])) continue;
        parseCsvRecord(startLine, raw, fields, out);
    }
}

}  // namespace

// The exact row that marks a text as CSV. It is built once, and the reference stays good for the
// rest of the run.
const std::string& csvHeaderRow() {
    static const std::string header = "QQ号码,第一轮,第二轮,第三轮,第四轮,第五轮,备注";
    return header;
}

ParsedInput parsePlayers(std::string_view utf8, bool round1Won) {
    if (utf8.starts_with(kByteOrderMark)) utf8.remove_prefix(kByteOrderMark.size());
    ParsedInput out;
    const std::vector<Line> lines = splitLines(utf8);
    std::size_t firstLine = 0;
    while (firstLine < lines.size() && isBlank(lines[firstLine].text)) ++firstLine;
    // The comparison is byte for byte: a header with a trailing space is not recognised, and the
    // text is read as a list.
    if (firstLine < lines.size() && lines[firstLine].text == csvHeaderRow()) {
        out.csv = true;
        const Line& header = lines[firstLine];
        // The offset of the header's end, taken from the view's pointer into `utf8`. The records
        // are read again from the raw text because a quoted field may hold line ends, which
        // splitLines has cut at.
        const std::size_t rest = static_cast<std::size_t>(header.text.data() - utf8.data()) + header.text.size();
        // Past the header's own line end.
        std::size_t pos = rest;
        // The two optional steps cover CR LF, LF and a lone CR.
        if (pos < utf8.size() && utf8[pos] == '\r') ++pos;
        if (pos < utf8.size() && utf8[pos] == '\n') ++pos;
        parseCsv(utf8, pos, header.number + 1, out);
        return out;
    }
    // Set only for a list, since CSV rows carry their own marks.
    out.round1Won = round1Won;
    for (std::size_t i = firstLine; i < lines.size(); ++i) {
        if (!isBlank(lines[i].text)) parseListLine(lines[i], round1Won, out);
    }
    return out;
}

// The wording shown to the user. refusalName has the English counterpart, so a new reason needs a
// case in both.
const Text& refusalText(Refusal why) {
    switch (why) {
        case Refusal::NotGbk: return "含有无法保存的字符"_gbk;
        case Refusal::NoQq: return "没有QQ号码"_gbk;
        case Refusal::NotANumber: return "QQ号码不是整数"_gbk;
        case Refusal::OutOfRange: return "QQ号码超出范围"_gbk;
        case Refusal::BadMark: return "轮次只能是1或0"_gbk;
        case Refusal::BadColumns: return "列数不对"_gbk;
        case Refusal::BadQuotes: return "引号没有结束"_gbk;
    }
    return "无法导入"_gbk;
}

const char* refusalName(Refusal why) {
    switch (why) {
        case Refusal::NotGbk: return "a character that has no GBK form";
        case Refusal::NoQq: return "no QQ number";
        case Refusal::NotANumber: return "the QQ number is not a whole number";
        case Refusal::OutOfRange: return "the QQ number is outside 1 to 4294967295";
        case Refusal::BadMark: return "a round column that is neither 1 nor 0";
        case Refusal::BadColumns: return "not the 7 columns of the CSV";
        case Refusal::BadQuotes: return "a quoted field that never ends";
    }
    return "refused";
}

namespace {

bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length: 0xE4 shifted right by 4 is 0xE, so three
        // bytes. A byte that cannot lead a character gives 0.
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The second test catches a character cut off by the end of the text before its bytes are
        // read.
        if (length == 0 || i + length > s.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

std::string inputAsUtf8(std::string input) {
    // Plain ASCII and empty input pass as UTF-8 and come back unchanged, as does input with a zero
    // byte.
    if (isUtf8(input) || input.find('\0') != std::string::npos) return input;
    std::optional<std::string> converted = utf8FromGbk(Text(input));
    // When the conversion fails the caller gets the input back as it was.
    return converted ? std::move(*converted) : std::move(input);
}

}  // namespace tv::transfer
