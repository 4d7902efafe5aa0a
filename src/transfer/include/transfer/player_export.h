// The players of a match as CSV (columns QQ号码, 第一轮 to 第五轮 as 1/0, 备注; CR LF;
// quoting as RFC 4180 has it) and as JSON.
#pragma once

#include <string>
#include <vector>

#include "base/text.h"
#include "transfer/player_lines.h"

namespace tv::transfer {

// The CSV in GBK, for the clipboard: header row, one row per player.
Text csvText(const std::vector<Player>& players);
// The CSV as a file: UTF-8 behind a byte-order mark, so that spreadsheet programs on
// Chinese systems read it as UTF-8.
std::string csvFile(const std::vector<Player>& players);
// A JSON array of objects {"qq": number, "rounds": [5 booleans], "remark": text}.
std::string jsonText(const std::vector<Player>& players);

// A remark as UTF-8. A stored remark may end inside a character (older files cut it at
// 50 bytes); that half character is left out. Any other byte that is not GBK becomes
// U+FFFD.
std::string remarkUtf8(const Text& remark);

}  // namespace tv::transfer
