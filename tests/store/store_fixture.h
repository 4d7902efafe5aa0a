// Shared set-up of the store tests: a temporary directory, player and catalogue files
// built independently of the store, and a reader of the raw file for checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "db_file_builder.h"
#include "store/record_store.h"
#include "temp_dir.h"

namespace tv::store::test {

using tv::test::DbFileBuilder;

inline Text gbk(const std::string& utf8) {
    auto text = gbkFromUtf8(utf8);
    if (!text) throw std::runtime_error("no GBK form: " + utf8);
    return *text;
}

// The player table's seven fields, as a file the store did not write.
inline DbFileBuilder playerTable() { return tv::test::playerTableBuilder(); }

// Players with ids 1..n, QQ number 1000 + id, round 1 won by the even ones.
inline DbFileBuilder players(int n) {
    DbFileBuilder b = playerTable();
    for (int id = 1; id <= n; ++id) {
        b.record(id, {std::int64_t{1000 + id}, id % 2 == 0, false, false, false, false, "p" + std::to_string(id)});
    }
    b.nextRecordId(n + 1);
    return b;
}

// The raw contents of a database file, parsed without the store.
struct FileView {
    std::int32_t recordCount = 0;
    std::int32_t nextRecordId = 0;
    std::int32_t recordLength = 0;
    std::int64_t firstRecord = 0;
    std::int64_t length = 0;
    std::vector<Bytes> records;  // every whole record present, counted or not

    static FileView of(const std::string& path) { return ofBytes(tv::test::readFileBytes(path)); }
    static FileView ofBytes(const Bytes& bytes) {
        FileView v;
        v.length = static_cast<std::int64_t>(bytes.size());
        v.recordCount = tv::test::i32At(bytes, 16);
        v.nextRecordId = tv::test::i32At(bytes, 20);
        v.recordLength = tv::test::i32At(bytes, 24);
        v.firstRecord = 116 + 72 * static_cast<std::int64_t>(tv::test::i32At(bytes, 112));
        for (std::int64_t at = v.firstRecord; at + v.recordLength <= v.length; at += v.recordLength) {
            v.records.emplace_back(bytes.begin() + at, bytes.begin() + at + v.recordLength);
        }
        return v;
    }
    [[nodiscard]] std::int32_t id(std::size_t index) const { return tv::test::i32At(records.at(index), 0); }
    [[nodiscard]] std::vector<std::int32_t> countedIds() const {
        std::vector<std::int32_t> ids;
        for (std::size_t i = 0; i < static_cast<std::size_t>(recordCount) && i < records.size(); ++i)
            ids.push_back(id(i));
        return ids;
    }
};

class StoreTest : public ::testing::Test {
protected:
    [[nodiscard]] std::string file(const std::string& name) const { return dir.file(name); }
    [[nodiscard]] Text path(const std::string& name) const { return Text(file(name)); }
    // Writes the builder's file and opens it in `store` under the alias "t".
    Text openBuilt(RecordStore& s, const DbFileBuilder& b, const std::string& name = "t.edb") {
        b.writeTo(file(name));
        EXPECT_TRUE(s.openDatabase(path(name), Text("t"))) << s.lastFailure();
        return path(name);
    }
    static std::int32_t intField(RecordStore& s, int field) { return std::get<std::int32_t>(s.readField(field).value); }
    static bool logicalField(RecordStore& s, int field) { return std::get<bool>(s.readField(field).value); }
    static Text textField(RecordStore& s, int field) { return std::get<Text>(s.readField(field).value); }

    tv::test::TempDir dir;
    RecordStore store;
};

}  // namespace tv::store::test
