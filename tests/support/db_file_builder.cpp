// Database file bytes from field lists, written out byte by byte with no help from
// the store, so that tests compare the store against an independent writer.
#include "db_file_builder.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "temp_dir.h"

namespace tv::test {

namespace {
// Lowest byte first, whatever the host's byte order. It overwrites in place and never grows `out`,
// so the buffer must already reach `at` + 4.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v) {
    put32(out, at, static_cast<std::uint32_t>(v));
    put32(out, at + 4, static_cast<std::uint32_t>(v >> 32));
}
}  // namespace

// Only text uses `width`; a type code not listed here takes four bytes, which also lets tests
// declare unknown types.
std::int32_t DbFileBuilder::widthOf(std::int32_t typeCode, std::int32_t width) {
    switch (typeCode) {
        case type::kByte:
        case type::kLogical: return 1;
        case type::kShort: return 2;
        case type::kLong:
        case type::kDouble:
        case type::kDateTime: return 8;
        case type::kText: return width;
        default: return 4;
    }
}

DbFileBuilder& DbFileBuilder::field(std::string name, std::int32_t typeCode, std::int32_t width) {
    return fieldAt(std::move(name), typeCode, nextOffset_, width);
}

DbFileBuilder& DbFileBuilder::fieldAt(std::string name, std::int32_t typeCode, std::int32_t offset,
                                      std::int32_t width) {
    // The width is kept for text only, so the header shows 0 for the other types.
    fields_.push_back({std::move(name), typeCode, offset, typeCode == type::kText ? width : 0});
    // The sum is made in 64 bits and capped, so an offset near INT32_MAX cannot overflow, and a
    // negative text width adds nothing. A later field() continues from the end of this field, even
    // when its offset went backwards.
    nextOffset_ = static_cast<std::int32_t>(
        std::min<std::int64_t>(INT32_MAX, std::int64_t{offset} + std::max(0, widthOf(typeCode, width))));
    return *this;
}

DbFileBuilder& DbFileBuilder::record(std::int32_t id, std::vector<Cell> cells) {
    records_.emplace_back(id, std::move(cells));
    // `order_` keeps the sequence of the calls across the two record lists: 0 stands for the next
    // encoded record, 1 for the next raw one.
    order_.push_back(0);
    return *this;
}

DbFileBuilder& DbFileBuilder::rawRecord(std::vector<std::uint8_t> bytes) {
    rawRecords_.push_back(std::move(bytes));
    order_.push_back(1);
    return *this;
}

std::int32_t DbFileBuilder::layoutRecordLength() const {
    // Starts at 4 because the id fills the first four bytes. The furthest field end counts, not
    // the sum of widths, so gaps and overlaps work: an eight-byte field at offset 4 gives 12.
    std::int64_t length = 4;
    for (const Field& f : fields_) length = std::max(length, std::int64_t{f.offset} + widthOf(f.type, f.width));
    return static_cast<std::int32_t>(std::min<std::int64_t>(INT32_MAX, length));
}

std::vector<std::uint8_t> DbFileBuilder::encodeRecord(std::int32_t id, const std::vector<Cell>& cells) const {
    const std::int32_t length = recordLength_.value_or(layoutRecordLength());
    // The buffer covers the whole layout even when a shorter record length was set, so that fields
    // can be written before the cut at the end. With a layout of 12 and a set length of 8, 12
    // bytes are filled and 8 returned.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(length, layoutRecordLength())), 0);
    // Cells beyond the last field are ignored, and fields without a cell stay zero.
    for (std::size_t i = 0; i < cells.size() && i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        const auto at = static_cast<std::size_t>(f.offset);
        const Cell& cell = cells[i];
        if (std::holds_alternative<std::monostate>(cell)) continue;
        // Longer text is cut at the field's width and shorter text is followed by zeros. In a
        // field that is not text the width is 0, so nothing is written.
        if (const auto* text = std::get_if<std::string>(&cell)) {
            std::memcpy(out.data() + at, text->data(),
                        std::min<std::size_t>(text->size(), static_cast<std::size_t>(f.width)));
            continue;
        }
        if (const auto* flag = std::get_if<bool>(&cell)) {
            out[at] = *flag ? 1 : 0;
            continue;
        }
        const bool isDouble = std::holds_alternative<double>(cell);
        // A number is held in both forms and the field's type picks one, so a cell need not match
        // its field: 2.7 in a four-byte integer field is stored as 2.
        const std::int64_t integer =
            isDouble ? static_cast<std::int64_t>(std::get<double>(cell)) : std::get<std::int64_t>(cell);
        const double real = isDouble ? std::get<double>(cell) : static_cast<double>(std::get<std::int64_t>(cell));
        switch (f.type) {
            case type::kByte: out[at] = static_cast<std::uint8_t>(integer); break;
            case type::kShort:
                out[at] = static_cast<std::uint8_t>(integer);
                out[at + 1] = static_cast<std::uint8_t>(integer >> 8);
                break;
            case type::kLong: put64(out, at, static_cast<std::uint64_t>(integer)); break;
            case type::kSingle: put32(out, at, std::bit_cast<std::uint32_t>(static_cast<float>(real))); break;
            case type::kDouble:
            case type::kDateTime: put64(out, at, std::bit_cast<std::uint64_t>(real)); break;
            default: put32(out, at, static_cast<std::uint32_t>(integer)); break;
        }
    }
    // Written after the cells, so the id wins over a field placed in the first four bytes.
    put32(out, 0, static_cast<std::uint32_t>(id));
    out.resize(static_cast<std::size_t>(std::max(0, length)));
    return out;
}

Bytes DbFileBuilder::build() const {
    // Zero-filled, so header bytes not set below read as 0.
    Bytes out(static_cast<std::size_t>(firstRecordOffset()), 0);
    std::memcpy(out.data(), magic_.data(), std::min<std::size_t>(4, magic_.size()));
    put32(out, 4, version_);
    put64(out, 8, std::bit_cast<std::uint64_t>(creationTime_));
    // Without an override the count covers encoded and raw records alike, but not the trailing
    // bytes. The overrides let a header disagree with the contents that follow.
    put32(out, 16, static_cast<std::uint32_t>(recordCount_.value_or(static_cast<std::int32_t>(order_.size()))));
    put32(out, 20, static_cast<std::uint32_t>(nextRecordId_));
    put32(out, 24, static_cast<std::uint32_t>(recordLength_.value_or(layoutRecordLength())));
    put32(out, 112, static_cast<std::uint32_t>(fieldCount_.value_or(static_cast<std::int32_t>(fields_.size()))));
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        // Field descriptors are 72 bytes each from offset 116, so the second starts at 188. A name
        // of 20 bytes or more fills its place with no zero after it.
        const std::size_t at = 116 + 72 * i;
        const Field& f = fields_[i];
        std::memcpy(out.data() + at, f.name.data(), std::min<std::size_t>(20, f.name.size()));
        put32(out, at + 20, static_cast<std::uint32_t>(f.type));
        put32(out, at + 24, static_cast<std::uint32_t>(f.offset));
        put32(out, at + 28, static_cast<std::uint32_t>(f.width));
    }
    std::size_t nextRecord = 0;
    std::size_t nextRaw = 0;
    // Each list has its own cursor, and only the one just used moves on. Raw records go in as
    // given, whatever their length.
    for (int kind : order_) {
        const std::vector<std::uint8_t> bytes =
            kind == 0 ? encodeRecord(records_[nextRecord].first, records_[nextRecord].second) : rawRecords_[nextRaw];
        (kind == 0 ? nextRecord : nextRaw)++;
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    out.insert(out.end(), trailing_.begin(), trailing_.end());
    return out;
}

void DbFileBuilder::writeTo(const std::string& path) const { writeFileBytes(path, build()); }

Bytes readFileBytes(const std::string& path) {
    // Opened at the end so that tellg gives the size; reading then starts again from 0.
    std::ifstream in(utf8Path(path), std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + path);
    // In one read: a byte at a time costs seconds on large files in a debug build.
    Bytes bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

void writeFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(utf8Path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::int32_t i32At(const Bytes& bytes, std::size_t offset) {
    if (offset + 4 > bytes.size()) throw std::out_of_range("i32At past the end");
    // Gathered unsigned, so that shifting into the top bit is well defined; four bytes of 0xFF
    // come back as -1.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[offset + static_cast<std::size_t>(i)]) << (8 * i);
    return static_cast<std::int32_t>(v);
}

// The names are stored as GBK bytes, two for each Chinese character, so they fit the 20-byte name
// space. The fields follow one another without gaps: 4 bytes, five of 1 and 50 of text, 59 in all.
DbFileBuilder playerTableBuilder() {
    DbFileBuilder b;
    b.field("QQ号码"_gbk.bytes(), type::kInteger)
        .field("第一轮"_gbk.bytes(), type::kLogical)
        .field("第二轮"_gbk.bytes(), type::kLogical)
        .field("第三轮"_gbk.bytes(), type::kLogical)
        .field("第四轮"_gbk.bytes(), type::kLogical)
        .field("第五轮"_gbk.bytes(), type::kLogical)
        .field("备注"_gbk.bytes(), type::kText, 50);
    return b;
}

}  // namespace tv::test
