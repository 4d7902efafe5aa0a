// Decoding, checking and building the header and descriptors of a database file.
#include "store/database_file.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace tv::store {

// Turns the header and field descriptors of a database file into structures and back, and refuses
// files whose layout does not add up. Decoding only loads values; the judgement lies in
// checkHeader, which works on the raw bytes, and then checkDescriptors, which needs a header that
// passed. Both return the reason for a refusal, or nothing when all is well. For a new file,
// layOutFields places the fields, recordLengthOf gives the length to put in the header, and
// buildDatabaseImage joins everything into one image.
std::int64_t fieldWidth(FieldType type, std::int32_t textWidth) {
    switch (type) {
        case FieldType::Byte:
        case FieldType::Logical: return 1;
        case FieldType::Short: return 2;
        case FieldType::Integer:
        case FieldType::Single:
        case FieldType::Routine:
        case FieldType::Binary:
        case FieldType::LongText: return 4;
        case FieldType::Long:
        case FieldType::Double:
        case FieldType::DateTime: return 8;
        case FieldType::Text: return textWidth;
    }
    return 0;
}

FileHeader FileHeader::decode(std::span<const std::uint8_t, layout::kFileHeaderSize> bytes) {
    using namespace layout;
    FileHeader h;
    std::copy_n(bytes.data() + kMagicOffset, 4, h.magic.begin());
    h.version = loadU32(bytes.data() + kVersionOffset);
    // The eight bytes are the bit pattern of a double, so they are reinterpreted and not converted
    // as a number; encode does the reverse.
    h.creationTime = std::bit_cast<double>(loadU64(bytes.data() + kCreationTimeOffset));
    h.recordCount = loadI32(bytes.data() + kRecordCountOffset);
    h.nextRecordId = loadI32(bytes.data() + kNextRecordIdOffset);
    h.recordLength = loadI32(bytes.data() + kRecordLengthOffset);
    return h;
}

void FileHeader::encode(std::span<std::uint8_t, layout::kFileHeaderSize> bytes) const {
    using namespace layout;
    // Bytes that belong to no field are written as zero, whatever the buffer held before.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    std::copy(magic.begin(), magic.end(), bytes.data() + kMagicOffset);
    storeU32(bytes.data() + kVersionOffset, version);
    storeU64(bytes.data() + kCreationTimeOffset, std::bit_cast<std::uint64_t>(creationTime));
    storeI32(bytes.data() + kRecordCountOffset, recordCount);
    storeI32(bytes.data() + kNextRecordIdOffset, nextRecordId);
    storeI32(bytes.data() + kRecordLengthOffset, recordLength);
}

FieldDescriptor FieldDescriptor::decode(std::span<const std::uint8_t, layout::kDescriptorSize> bytes,
                                        std::int32_t& rawType) {
    using namespace layout;
    FieldDescriptor d;
    const auto* name = reinterpret_cast<const char*>(bytes.data() + kNameOffset);
    d.name = Text(std::string_view(name, static_cast<std::size_t>(kNameSize)));  // cut at the zero byte
    // The code is also handed out raw, because the cast below accepts any number. The caller tests
    // `rawType` before relying on `type`.
    rawType = loadI32(bytes.data() + kTypeOffset);
    d.type = static_cast<FieldType>(rawType);
    d.valueOffset = loadI32(bytes.data() + kValueOffsetOffset);
    d.width = loadI32(bytes.data() + kWidthOffset);
    return d;
}

void FieldDescriptor::encode(std::span<std::uint8_t, layout::kDescriptorSize> bytes) const {
    using namespace layout;
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    // A longer name is cut to kNameMaxBytes. The zero fill above then leaves the zero byte after
    // it that checkDescriptors insists on.
    const std::size_t nameBytes = std::min<std::size_t>(name.size(), static_cast<std::size_t>(kNameMaxBytes));
    std::memcpy(bytes.data() + kNameOffset, name.bytes().data(), nameBytes);
    storeI32(bytes.data() + kTypeOffset, static_cast<std::int32_t>(type));
    storeI32(bytes.data() + kValueOffsetOffset, valueOffset);
    storeI32(bytes.data() + kWidthOffset, width);
}

std::optional<std::string> checkHeader(std::span<const std::uint8_t> bytes) {
    using namespace layout;
    // The size comes first, because everything below reads from the header's bytes.
    if (bytes.size() < static_cast<std::size_t>(kFileHeaderSize)) return "shorter than a file header";
    // Tested before the plain magic, so that such a file gets its own reason and not "bad magic".
    if (std::equal(kEncipheredMagic.begin(), kEncipheredMagic.end(), bytes.begin())) {
        return "enciphered database (needs a password)";
    }
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return "bad magic";
    const FileHeader h = FileHeader::decode(bytes.first<kFileHeaderSize>());
    if (h.recordLength < 1) return "record length below 1";
    if (h.recordCount < 0) return "negative record count";
    if (h.nextRecordId < 1) return "next record id below 1";
    // No record could be added: an id is never given twice, and there is none left.
    if (h.nextRecordId == INT32_MAX) return "next record id at its limit";
    if (h.recordLength > kMaxRecordLength) {
        return "record length " + std::to_string(h.recordLength) + " above " + std::to_string(kMaxRecordLength);
    }
    // Only newer versions are refused; an equal or lower number passes.
    if (h.version > kFormatVersion) return "format version too new";
    return std::nullopt;
}

std::optional<std::string> checkDescriptors(const FileHeader& header, std::span<const std::uint8_t> descriptorBytes,
                                            std::vector<FieldDescriptor>& fields) {
    using namespace layout;
    // The bytes must be a whole number of descriptors, and at least one.
    if (descriptorBytes.size() % kDescriptorSize != 0 || descriptorBytes.empty()) return "no field descriptors";
    if (header.recordLength < kRecordHeaderSize) return "record length cannot hold the record header";
    const std::size_t count = descriptorBytes.size() / kDescriptorSize;
    std::vector<FieldDescriptor> out;
    // Fields gather in `out` and reach `fields` only at the very end, so after a refusal the
    // caller's list is as it was.
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto bytes = descriptorBytes.subspan(i * kDescriptorSize).first<kDescriptorSize>();
        // The zero byte may stand at the latest right after kNameMaxBytes bytes of name, hence the
        // + 1.
        if (std::find(bytes.begin(), bytes.begin() + kNameMaxBytes + 1, std::uint8_t{0}) ==
            bytes.begin() + kNameMaxBytes + 1) {
            return "field " + std::to_string(i + 1) + ": name without a zero byte";
        }
        std::int32_t rawType = 0;
        FieldDescriptor d = FieldDescriptor::decode(bytes, rawType);
        if (d.valueOffset < 0) return "field " + std::to_string(i + 1) + ": negative value offset";
        // From here on `d.type` is one of the twelve types that fieldWidth knows; the checks below
        // depend on that.
        if (rawType < 1 || rawType > 12) return "field " + std::to_string(i + 1) + ": bad type code";
        if (d.type == FieldType::Text && d.width < 1) return "field " + std::to_string(i + 1) + ": text width below 1";
        if (d.type == FieldType::Text && d.width > kMaxTextWidth) {
            return "field " + std::to_string(i + 1) + ": text width above " + std::to_string(kMaxTextWidth);
        }
        // Names are shown and compared as GBK texts.
        if (!utf8FromGbk(d.name)) return "field " + std::to_string(i + 1) + ": name is not GBK text";
        // Added in 64 bits: an offset of 2147483647 plus a width of 8 would overflow 32 bits and
        // could slip under the record length.
        if (static_cast<std::int64_t>(d.valueOffset) + d.valueWidth() > header.recordLength) {
            return "field " + std::to_string(i + 1) + ": lies beyond the record length";
        }
        out.push_back(std::move(d));
    }
    // No field shares a byte with the record header or with another field: a reader
    // would show record ids as values, or one field's bytes as another's.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;  // [start, end), with the header first
    // With the header at index 0, the span at index i is field i as the messages count it.
    spans.emplace_back(0, kRecordHeaderSize);
    for (const FieldDescriptor& d : out) spans.emplace_back(d.valueOffset, d.valueOffset + d.valueWidth());
    std::vector<std::size_t> order(spans.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indices are sorted, not the spans, so that a clash can still be reported by the field's own
    // number.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return spans[a] < spans[b]; });
    for (std::size_t k = 1; k < order.size(); ++k) {
        const auto& before = spans[order[k - 1]];
        const auto& after = spans[order[k]];
        // Comparing neighbours is enough: if a span reaches into any later one, it also reaches
        // into the next, which starts no later. Ends are exclusive, so [8, 12) and [12, 16) may
        // touch, while [8, 12) and [10, 14) clash because 10 < 12.
        if (after.first < before.second) {
            const auto name = [](std::size_t i) {
                return i == 0 ? std::string("the record header") : "field " + std::to_string(i);
            };
            // The higher number is named first, as in "field 3 overlaps field 1"; the header,
            // being 0, comes last.
            const std::size_t a = std::min(order[k - 1], order[k]);
            const std::size_t b = std::max(order[k - 1], order[k]);
            return name(b) + " overlaps " + name(a);
        }
    }
    // A record holds its header and its fields and nothing else: its length is that of
    // the fields one after another, or where the last of them ends when they leave gaps.
    // A longer one would only make every added record that much larger (up to 2 GiB).
    std::int64_t packed = kRecordHeaderSize;
    // `packed` sums the widths and `extent` is where the furthest field ends. With a header of H
    // bytes and one 4-byte field at H + 4, packed is H + 4 and extent H + 8, so H + 8 is the
    // longest record allowed. Fields were already required to end within the record, so the length
    // cannot be shorter than extent either.
    std::int64_t extent = kRecordHeaderSize;
    for (const FieldDescriptor& d : out) {
        packed += d.valueWidth();
        extent = std::max<std::int64_t>(extent, d.valueOffset + d.valueWidth());
    }
    if (header.recordLength > std::max(packed, extent)) return "record length larger than its fields";
    fields = std::move(out);
    return std::nullopt;
}

std::vector<FieldDescriptor> layOutFields(const std::vector<FieldDef>& defs) {
    std::vector<FieldDescriptor> fields;
    // Fields follow one another without gaps, starting right after the header of H bytes. An
    // Integer, a Text of width 10 and a Byte get the offsets H, H + 4 and H + 14.
    std::int32_t offset = static_cast<std::int32_t>(layout::kRecordHeaderSize);
    for (const FieldDef& field : defs) {
        FieldDescriptor d;
        d.name = field.name;
        d.type = field.type;
        d.valueOffset = offset;
        // Only texts keep a width; for the other types the type alone decides it. It is set before
        // valueWidth is asked for the next offset.
        d.width = field.type == FieldType::Text ? field.width : 0;
        offset += static_cast<std::int32_t>(d.valueWidth());
        fields.push_back(std::move(d));
    }
    return fields;
}

std::int32_t recordLengthOf(const std::vector<FieldDescriptor>& fields) {
    std::int64_t length = layout::kRecordHeaderSize;
    // The furthest end counts, not the last field in the list, so the order of the fields does not
    // matter. Without fields the length is that of the record header.
    for (const FieldDescriptor& d : fields) length = std::max(length, d.valueOffset + d.valueWidth());
    return static_cast<std::int32_t>(length);
}

Bytes buildDatabaseImage(const FileHeader& header, const std::vector<FieldDescriptor>& fields,
                         const std::vector<Bytes>& records) {
    using namespace layout;
    // The image starts out just large enough for everything ahead of the records, which are
    // appended after the last descriptor.
    Bytes image(
        static_cast<std::size_t>(kDescriptorsOffset + kDescriptorSize * static_cast<std::int64_t>(fields.size())));
    header.encode(std::span(image).first<kFileHeaderSize>());
    storeI32(image.data() + kFieldCountOffset, static_cast<std::int32_t>(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i].encode(std::span(image)
                             .subspan(static_cast<std::size_t>(kDescriptorsOffset) + i * kDescriptorSize)
                             .first<kDescriptorSize>());
    }
    // Records are copied as they come, without a check. The header is written as given too, so its
    // recordCount and recordLength must already agree with them.
    for (const Bytes& record : records) image.insert(image.end(), record.begin(), record.end());
    return image;
}

}  // namespace tv::store
