// The byte layout of a database file, written down once: the 112-byte FileHeader, the
// field count, the 72-byte FieldDescriptors and the records with their RecordHeader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "store/record_store.h"

namespace tv::store {

namespace layout {
// FileHeader, at offset 0.
inline constexpr std::int64_t kMagicOffset = 0;
inline constexpr std::int64_t kVersionOffset = 4;
inline constexpr std::int64_t kCreationTimeOffset = 8;
inline constexpr std::int64_t kRecordCountOffset = 16;
inline constexpr std::int64_t kNextRecordIdOffset = 20;
inline constexpr std::int64_t kRecordLengthOffset = 24;
inline constexpr std::int64_t kHeaderReservedOffset = 28;
inline constexpr std::int64_t kHeaderReservedSize = 84;
inline constexpr std::int64_t kFileHeaderSize = 112;
// The field count and the descriptors behind the header.
inline constexpr std::int64_t kFieldCountOffset = 112;
inline constexpr std::int64_t kDescriptorsOffset = 116;
// FieldDescriptor, relative to its start.
inline constexpr std::int64_t kNameOffset = 0;
inline constexpr std::int64_t kNameSize = 20;
inline constexpr std::int64_t kNameMaxBytes = 16;  // the name's zero byte lies within the first 17
inline constexpr std::int64_t kTypeOffset = 20;
inline constexpr std::int64_t kValueOffsetOffset = 24;
inline constexpr std::int64_t kWidthOffset = 28;
inline constexpr std::int64_t kDescriptorReservedOffset = 32;
inline constexpr std::int64_t kDescriptorReservedSize = 40;
inline constexpr std::int64_t kDescriptorSize = 72;
// RecordHeader, at the start of every record.
inline constexpr std::int64_t kRecordHeaderSize = 4;

inline constexpr std::array<std::uint8_t, 4> kMagic{'W', 'E', 'D', 'B'};
inline constexpr std::array<std::uint8_t, 4> kEncipheredMagic{'W', 'C', 'D', 'B'};
inline constexpr std::uint32_t kFormatVersion = 65536;

// What a file may cost, far above what this system's two tables need (records of 63
// and 24 bytes, texts of 50 and 20): a record, a text field, the number of fields, and
// the whole file. Larger ones are refused when opened.
inline constexpr std::int32_t kMaxRecordLength = 65536;
inline constexpr std::int32_t kMaxTextWidth = kMaxRecordLength - static_cast<std::int32_t>(kRecordHeaderSize);
inline constexpr std::int32_t kMaxFieldCount = 256;
inline constexpr std::int64_t kMaxFileLength = std::int64_t{64} << 20;

static_assert(kHeaderReservedOffset + kHeaderReservedSize == kFileHeaderSize);
static_assert(kFieldCountOffset == kFileHeaderSize && kDescriptorsOffset == kFieldCountOffset + 4);
static_assert(kNextRecordIdOffset == kRecordCountOffset + 4);  // written together as 8 bytes
static_assert(kNameOffset + kNameSize == kTypeOffset);
static_assert(kDescriptorReservedOffset + kDescriptorReservedSize == kDescriptorSize);
}  // namespace layout

// Little-endian readers and writers over a byte span; callers check bounds first.
inline std::uint32_t loadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int32_t loadI32(const std::uint8_t* p) { return static_cast<std::int32_t>(loadU32(p)); }
inline std::uint64_t loadU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(loadU32(p)) | static_cast<std::uint64_t>(loadU32(p + 4)) << 32;
}
inline void storeU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void storeI32(std::uint8_t* p, std::int32_t v) { storeU32(p, static_cast<std::uint32_t>(v)); }
inline void storeU64(std::uint8_t* p, std::uint64_t v) {
    storeU32(p, static_cast<std::uint32_t>(v));
    storeU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// The width a field of the type takes in a record; `textWidth` is the descriptor's
// width, used for text only.
std::int64_t fieldWidth(FieldType type, std::int32_t textWidth);

struct FileHeader {
    std::array<std::uint8_t, 4> magic = layout::kMagic;
    std::uint32_t version = layout::kFormatVersion;
    double creationTime = 0;  // days since 1899-12-30
    std::int32_t recordCount = 0;
    std::int32_t nextRecordId = 1;
    std::int32_t recordLength = 0;

    static FileHeader decode(std::span<const std::uint8_t, layout::kFileHeaderSize> bytes);
    // Writes all 112 bytes, the reserved ones as zero.
    void encode(std::span<std::uint8_t, layout::kFileHeaderSize> bytes) const;
};

struct FieldDescriptor {
    Text name;
    FieldType type = FieldType::Integer;
    std::int32_t valueOffset = 0;
    std::int32_t width = 0;  // stored width: text only, 0 for the other types

    // Bytes the value takes in a record.
    [[nodiscard]] std::int64_t valueWidth() const { return fieldWidth(type, width); }

    // Decodes without checking; `rawType` receives the stored type code.
    static FieldDescriptor decode(std::span<const std::uint8_t, layout::kDescriptorSize> bytes, std::int32_t& rawType);
    void encode(std::span<std::uint8_t, layout::kDescriptorSize> bytes) const;
};

struct RecordHeader {
    std::int32_t id = 0;  // positive: live; negated: marked deleted
    [[nodiscard]] bool deleted() const { return id < 0; }
};

// A database file's header and schema, as checked when it is opened.
struct DatabaseFile {
    FileHeader header;
    std::vector<FieldDescriptor> fields;

    [[nodiscard]] std::int64_t fieldCount() const { return static_cast<std::int64_t>(fields.size()); }
    [[nodiscard]] std::int64_t recordLength() const { return header.recordLength; }
    [[nodiscard]] std::int64_t firstRecordOffset() const {
        return layout::kDescriptorsOffset + layout::kDescriptorSize * fieldCount();
    }
    // Offset of the record at 0-based position `index`.
    [[nodiscard]] std::int64_t recordOffset(std::int64_t index) const {
        return firstRecordOffset() + index * recordLength();
    }
};

// Checks a header read from a file (the first `available` bytes, at most 112 of them
// meaningful): magic, record length, record count, next record id and version. Returns
// the reason it is not a database, or nullopt. A next record id at its limit and a
// record longer than kMaxRecordLength are refused too.
std::optional<std::string> checkHeader(std::span<const std::uint8_t> bytes);
// Checks a field count and decodes the descriptors of a file whose header passed
// checkHeader. Besides the format's own checks, every field (and the RecordHeader)
// must lie within the record length: a reader of such a file would otherwise read or
// write the neighbouring record; and the record may be no longer than its fields need
// (laid out one after another, or up to the end of the last one). No field may share a
// byte with the RecordHeader or another field, a text be wider than kMaxTextWidth, or a
// name be other than GBK text. Returns the reason on failure.
std::optional<std::string> checkDescriptors(const FileHeader& header, std::span<const std::uint8_t> descriptorBytes,
                                            std::vector<FieldDescriptor>& fields);

// A field of a new image: offsets are laid out one after another from byte 4.
struct FieldDef {
    Text name;
    FieldType type;
    std::int32_t width = 0;  // text only
};
std::vector<FieldDescriptor> layOutFields(const std::vector<FieldDef>& defs);
// The record length of fields laid out by layOutFields.
std::int32_t recordLengthOf(const std::vector<FieldDescriptor>& fields);

// The complete image of a database file: header (its record count and length taken
// as given), field count, descriptors and the records, each already `recordLength`
// bytes long.
Bytes buildDatabaseImage(const FileHeader& header, const std::vector<FieldDescriptor>& fields,
                         const std::vector<Bytes>& records);

}  // namespace tv::store
