// Builds the bytes of a database file from a readable field list and records, for
// tests that need files the store did not write (malformed ones included).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/text.h"

namespace tv::test {

// Type codes of the file format.
namespace type {
inline constexpr std::int32_t kByte = 1, kShort = 2, kInteger = 3, kLong = 4, kSingle = 5, kDouble = 6, kLogical = 7,
                              kDateTime = 8, kRoutine = 9, kText = 10, kBinary = 11, kLongText = 12;
}

// One cell of a record: nothing (zero bytes), an integer or floating value encoded by
// the field's type, a logical, or GBK text bytes (cut to the width, zero padded).
using Cell = std::variant<std::monostate, std::int64_t, double, bool, std::string>;

class DbFileBuilder {
public:
    // A field laid out behind the previous one (the first at offset 4). `name` is GBK.
    DbFileBuilder& field(std::string name, std::int32_t typeCode, std::int32_t width = 0);
    // A field with an explicit offset; the layout continues behind it.
    DbFileBuilder& fieldAt(std::string name, std::int32_t typeCode, std::int32_t offset, std::int32_t width = 0);
    // A record: its RecordHeader (id, negative when deleted) and one cell per field.
    DbFileBuilder& record(std::int32_t id, std::vector<Cell> cells = {});
    // A record given as raw bytes (any length).
    DbFileBuilder& rawRecord(std::vector<std::uint8_t> bytes);

    // Header values; unset ones are derived (count = records given, length = layout).
    DbFileBuilder& magic(std::string fourBytes) {
        magic_ = std::move(fourBytes);
        return *this;
    }
    DbFileBuilder& version(std::uint32_t v) {
        version_ = v;
        return *this;
    }
    DbFileBuilder& creationTime(double days) {
        creationTime_ = days;
        return *this;
    }
    DbFileBuilder& recordCount(std::int32_t n) {
        recordCount_ = n;
        return *this;
    }
    DbFileBuilder& nextRecordId(std::int32_t id) {
        nextRecordId_ = id;
        return *this;
    }
    DbFileBuilder& recordLength(std::int32_t n) {
        recordLength_ = n;
        return *this;
    }
    DbFileBuilder& fieldCount(std::int32_t n) {
        fieldCount_ = n;
        return *this;
    }
    // Extra bytes behind the records.
    DbFileBuilder& trailing(std::vector<std::uint8_t> bytes) {
        trailing_ = std::move(bytes);
        return *this;
    }

    [[nodiscard]] std::int32_t layoutRecordLength() const;
    [[nodiscard]] std::int64_t firstRecordOffset() const {
        return 116 + 72 * static_cast<std::int64_t>(fields_.size());
    }
    [[nodiscard]] Bytes build() const;
    // Writes the bytes to a new or emptied file (throws on failure).
    void writeTo(const std::string& path) const;

private:
    struct Field {
        std::string name;
        std::int32_t type;
        std::int32_t offset;
        std::int32_t width;
    };
    static std::int32_t widthOf(std::int32_t typeCode, std::int32_t width);
    [[nodiscard]] std::vector<std::uint8_t> encodeRecord(std::int32_t id, const std::vector<Cell>& cells) const;

    std::vector<Field> fields_;
    std::int32_t nextOffset_ = 4;
    std::vector<std::pair<std::int32_t, std::vector<Cell>>> records_;
    std::vector<std::vector<std::uint8_t>> rawRecords_;
    std::vector<int> order_;  // 0: records_ entry, 1: rawRecords_ entry, in adding order
    std::string magic_ = "WEDB";
    std::uint32_t version_ = 65536;
    double creationTime_ = 39302.375;
    std::optional<std::int32_t> recordCount_;
    std::int32_t nextRecordId_ = 1;
    std::optional<std::int32_t> recordLength_;
    std::optional<std::int32_t> fieldCount_;
    std::vector<std::uint8_t> trailing_;
};

// A builder holding the player table's seven fields (QQ number, the five round
// marks, the remark) and no record yet.
DbFileBuilder playerTableBuilder();

// Reads a whole file (throws on failure).
Bytes readFileBytes(const std::string& path);
// Writes bytes to a new or emptied file (throws on failure).
void writeFileBytes(const std::string& path, const Bytes& bytes);
// Little-endian integers at an offset of a byte vector.
std::int32_t i32At(const Bytes& bytes, std::size_t offset);

}  // namespace tv::test
