// Writing a match's players as CSV and JSON.
#include "transfer/player_export.h"

#include <nlohmann/json.hpp>

namespace tv::transfer {

namespace {

// The remark without a half character at its end.
Text wholeCharacters(const Text& remark) {
    const std::string& s = remark.bytes();
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t length = static_cast<unsigned char>(s[i]) >= 0x80 ? 2 : 1;
        if (i + length > s.size()) return Text(std::string_view(s).substr(0, i));
        i += length;
    }
    return remark;
}

// A CSV field, quoted when it holds a comma, a quote or a line end.
void appendField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The rows behind the header; `remark` gives each remark in the text's encoding.
template <class RemarkOf>
std::string csvRows(const std::vector<Player>& players, RemarkOf remark) {
    std::string out;
    out.reserve(players.size() * 32);
    for (const Player& player : players) {
        out += std::to_string(player.qq);
        for (const bool won : player.rounds) out += won ? ",1" : ",0";
        out += ',';
        appendField(out, remark(player.remark));
        out += "\r\n";
    }
    return out;
}

}  // namespace

std::string remarkUtf8(const Text& remark) { return utf8FromGbkLossy(wholeCharacters(remark)); }

Text csvText(const std::vector<Player>& players) {
    const Text header = *gbkFromUtf8(csvHeaderRow());
    return Text(header.bytes() + "\r\n" +
                csvRows(players, [](const Text& remark) { return wholeCharacters(remark).bytes(); }));
}

std::string csvFile(const std::vector<Player>& players) {
    return "\xEF\xBB\xBF" + csvHeaderRow() + "\r\n" + csvRows(players, remarkUtf8);
}

std::string jsonText(const std::vector<Player>& players) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Player& player : players) {
        array.push_back({{"qq", player.qq}, {"rounds", player.rounds}, {"remark", remarkUtf8(player.remark)}});
    }
    return array.dump(2) + "\n";
}

}  // namespace tv::transfer
