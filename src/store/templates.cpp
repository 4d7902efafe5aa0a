// The match and catalogue images, built from their field lists so that each value can
// be checked against the file format's tables.
#include "store/templates.h"

#include <bit>

#include "store/database_file.h"

namespace tv::store {

namespace {

// Builds two complete database images in memory: a match table without records and a catalogue
// with one. Each builder lays out its fields, derives the record length from them and passes
// header, fields and records to buildDatabaseImage. The two public functions build their image on
// the first call and then hand out the same one.
Bytes buildMatchTemplate() {
    const std::vector<FieldDescriptor> fields = layOutFields({
        {"QQ号码"_gbk, FieldType::Integer},  // offset 4
        {"第一轮"_gbk, FieldType::Logical},  // offset 8
        {"第二轮"_gbk, FieldType::Logical},
        {"第三轮"_gbk, FieldType::Logical},
        {"第四轮"_gbk, FieldType::Logical},
        {"第五轮"_gbk, FieldType::Logical},  // offset 12
        {"备注"_gbk, FieldType::Text, 50},   // offset 13
    });
    FileHeader header;
    header.creationTime = std::bit_cast<double>(std::uint64_t{0x40E330CC00A9E87C});  // 2007-08-08 09:00:07
    header.recordCount = 0;
    header.nextRecordId = 3;
    // 4 bytes of record id, 4 of number, 5 one-byte marks and 50 of text make 63.
    header.recordLength = recordLengthOf(fields);  // 63
    return buildDatabaseImage(header, fields, {});
}

Bytes buildCatalogueTemplate() {
    const std::vector<FieldDescriptor> fields = layOutFields({
        {"历史比赛"_gbk, FieldType::Text, 20},
    });
    FileHeader header;
    header.creationTime = std::bit_cast<double>(std::uint64_t{0x40E330B8FB11D33F});  // 2007-08-07 18:44:08
    header.recordCount = 1;
    // One above the id 13 stored in the record below.
    header.nextRecordId = 14;
    header.recordLength = recordLengthOf(fields);  // 24

    // Zero-filled, so the 9 GBK bytes of the name are followed by 11 zeros in its 20-byte field.
    Bytes record(static_cast<std::size_t>(header.recordLength), 0);
    storeI32(record.data(), 13);  // record id
    const Text name = "2007年8月"_gbk;
    std::copy(name.bytes().begin(), name.bytes().end(), record.begin() + fields[0].valueOffset);
    return buildDatabaseImage(header, fields, {record});
}

}  // namespace

const Bytes& matchTemplate() {
    static const Bytes image = buildMatchTemplate();
    return image;
}

const Bytes& catalogueTemplate() {
    static const Bytes image = buildCatalogueTemplate();
    return image;
}

}  // namespace tv::store
