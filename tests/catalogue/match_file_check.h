// Reading a match file back after faults or kills: whether it is a valid database, and
// its live records with their record ids, for checks that nothing was lost or doubled.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "store/database_file.h"
#include "store/record_store.h"
#include "temp_dir.h"

namespace tv::test {

struct StoredPlayer {
    std::int32_t id;
    std::int64_t qq;
    std::string remark;  // UTF-8
};

// Whether a fresh store opens the file at `path` as a database.
inline bool isDatabase(const std::string& path) {
    store::RecordStore store;
    const auto gbkPath = gbkFromUtf8(path);
    return gbkPath && store.openDatabase(*gbkPath, Text());
}

// The live records of the match file at `path` (UTF-8, GBK-representable), or none when
// a fresh store cannot open it as a database.
inline std::optional<std::vector<StoredPlayer>> readMatchFile(const std::string& path) {
    store::RecordStore store;
    const auto gbkPath = gbkFromUtf8(path);
    if (!gbkPath || !store.openDatabase(*gbkPath, Text())) return std::nullopt;
    std::ifstream in(test::utf8Path(path), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < static_cast<std::size_t>(store::layout::kDescriptorsOffset)) return std::nullopt;
    const std::int64_t fieldCount = store::loadI32(bytes.data() + store::layout::kFieldCountOffset);
    const std::int64_t length = store::loadI32(bytes.data() + store::layout::kRecordLengthOffset);
    const std::int64_t first = store::layout::kDescriptorsOffset + store::layout::kDescriptorSize * fieldCount;
    std::vector<StoredPlayer> players;
    const int count = store.recordCount();
    for (int i = 1; i <= count; ++i) {
        const std::int64_t at = first + (i - 1) * length;
        if (at + 4 > static_cast<std::int64_t>(bytes.size())) return std::nullopt;
        const std::int32_t id = store::loadI32(bytes.data() + at);
        if (id <= 0) continue;
        if (!store.goTo(i)) return std::nullopt;
        const store::FieldValue qq = store.readField(1);
        const store::FieldValue remark = store.readField(7);
        const Text* text = std::get_if<Text>(&remark.value);
        players.push_back({id, static_cast<std::int64_t>(qq.asNumber()), text ? utf8FromGbkLossy(*text) : ""});
    }
    return players;
}

// Record ids that stand more than once among the live records.
inline std::vector<std::int32_t> repeatedIds(const std::vector<StoredPlayer>& players) {
    std::map<std::int32_t, int> seen;
    std::vector<std::int32_t> repeated;
    for (const auto& p : players) {
        if (++seen[p.id] == 2) repeated.push_back(p.id);
    }
    return repeated;
}

}  // namespace tv::test
