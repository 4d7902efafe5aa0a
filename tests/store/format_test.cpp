// The file format: the two template images byte for byte, the acceptance checks of
// opening over malformed files, and the length repair on open.
#include <cmath>
#include <cstring>

#include "store/database_file.h"
#include "store/templates.h"
#include "store_fixture.h"

namespace tv::store::test {
namespace {

namespace type = tv::test::type;

// Writes little-endian values into an image laid out by hand from the format tables.
struct Image {
    // Starts as all zeros, so every byte a test does not set is compared as zero, gaps and unused
    // header parts included.
    explicit Image(std::size_t size) : bytes(size, 0) {}
    // Lowest byte first: 65536 becomes 0, 0, 1, 0. The value is unsigned so that the shifts are
    // plain bit moves.
    void i32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // Takes ints so that bytes above 0x7F can be listed without narrowing errors; each is cut to
    // one byte here.
    void raw(std::size_t at, std::initializer_list<int> values) {
        for (int v : values) bytes[at++] = static_cast<std::uint8_t>(v);
    }
    // Fields count from 1 and each descriptor takes 72 bytes from byte 116 on, so field 7 starts
    // at 116 + 72 * 6 = 548. The name comes first, then type code, offset and width at 20, 24 and
    // 28; the rest stays zero.
    void descriptor(int field, std::initializer_list<int> name, int typeCode, int offset, int width) {
        const std::size_t at = 116 + 72 * static_cast<std::size_t>(field - 1);
        raw(at, name);
        i32(at + 20, static_cast<std::uint32_t>(typeCode));
        i32(at + 24, static_cast<std::uint32_t>(offset));
        i32(at + 28, static_cast<std::uint32_t>(width));
    }
    Bytes bytes;
};

TEST(TemplateTest, MatchTemplateIsTheTableByteForByte) {
    // 116 header bytes plus 7 descriptors of 72 make 620: this template holds no record, and the
    // first one added will start at byte 620.
    Image e(620);
    e.raw(0, {'W', 'E', 'D', 'B'});
    e.i32(4, 65536);
    e.raw(8, {0x7C, 0xE8, 0xA9, 0x00, 0xCC, 0x30, 0xE3, 0x40});
    e.i32(16, 0);
    e.i32(20, 3);
    // Bytes 16, 20 and 24 hold the record count, the next record id and the record length; byte
    // 112 holds the field count. The length of 63 is the 4-byte id plus 4 + 5 * 1 + 50 bytes of
    // fields.
    e.i32(24, 63);
    e.i32(112, 7);
    // The offsets leave no gap: 4 bytes at 4, five single bytes at 8 to 12, then 50 bytes of text
    // from 13 up to the record's end at 63.
    e.descriptor(1, {0x51, 0x51, 0xBA, 0xC5, 0xC2, 0xEB}, 3, 4, 0);
    e.descriptor(2, {0xB5, 0xDA, 0xD2, 0xBB, 0xC2, 0xD6}, 7, 8, 0);
    e.descriptor(3, {0xB5, 0xDA, 0xB6, 0xFE, 0xC2, 0xD6}, 7, 9, 0);
    e.descriptor(4, {0xB5, 0xDA, 0xC8, 0xFD, 0xC2, 0xD6}, 7, 10, 0);
    e.descriptor(5, {0xB5, 0xDA, 0xCB, 0xC4, 0xC2, 0xD6}, 7, 11, 0);
    e.descriptor(6, {0xB5, 0xDA, 0xCE, 0xE5, 0xC2, 0xD6}, 7, 12, 0);
    e.descriptor(7, {0xB1, 0xB8, 0xD7, 0xA2}, 10, 13, 50);
    EXPECT_EQ(matchTemplate(), e.bytes);
    double creation = 0;
    // Copied out with memcpy because the eight bytes lie in a byte buffer, which must not be read
    // through a double pointer. The check expects the host to store doubles low byte first, as the
    // file does.
    std::memcpy(&creation, matchTemplate().data() + 8, 8);
    EXPECT_NEAR(creation, 39302.375081, 1e-6);
}

TEST(TemplateTest, CatalogueTemplateIsTheTableByteForByte) {
    // 116 + 72 + 24 bytes: one descriptor and one record, which therefore starts at byte 188 with
    // its id, 13, and has its text at 192.
    Image e(212);
    e.raw(0, {'W', 'E', 'D', 'B'});
    e.i32(4, 65536);
    e.raw(8, {0x3F, 0xD3, 0x11, 0xFB, 0xB8, 0x30, 0xE3, 0x40});
    e.i32(16, 1);
    e.i32(20, 14);
    e.i32(24, 24);
    e.i32(112, 1);
    e.descriptor(1, {0xC0, 0xFA, 0xCA, 0xB7, 0xB1, 0xC8, 0xC8, 0xFC}, 10, 4, 20);
    e.i32(188, 13);
    e.raw(192, {0x32, 0x30, 0x30, 0x37, 0xC4, 0xEA, 0x38, 0xD4, 0xC2});
    EXPECT_EQ(catalogueTemplate(), e.bytes);
}

class TemplateFileTest : public StoreTest {};

TEST_F(TemplateFileTest, TemplatesReadBackAsTheirTables) {
    tv::test::writeFileBytes(file("m.edb"), matchTemplate());
    tv::test::writeFileBytes(file("c.edb"), catalogueTemplate());
    ASSERT_TRUE(store.openDatabase(path("m.edb"), Text("m")));
    EXPECT_EQ(store.recordCount(), 0);
    EXPECT_EQ(store.readField(7).type, FieldType::Text);  // seven fields
    // A field number past the last one ends the process instead of returning a failure. The death
    // test runs that in a child process, so this store stays usable.
    EXPECT_DEATH(store.readField(8), "");

    // Opening a second database makes it the current one, so the calls below no longer concern the
    // first.
    ASSERT_TRUE(store.openDatabase(path("c.edb"), Text("c")));
    EXPECT_EQ(store.recordCount(), 1);
    // The stored text is 9 bytes in a field of 20; reading stops at the first zero byte.
    EXPECT_EQ(textField(store, 1), gbk("2007年8月"));
    const FileView c = FileView::of(file("c.edb"));
    EXPECT_EQ(c.recordLength, 24);
    EXPECT_EQ(c.firstRecord, 188);
    EXPECT_EQ(c.id(0), 13);
}

TEST_F(TemplateFileTest, AddingToTemplatesUsesTheirNextIds) {
    tv::test::writeFileBytes(file("m.edb"), matchTemplate());
    tv::test::writeFileBytes(file("c.edb"), catalogueTemplate());
    ASSERT_TRUE(store.openDatabase(path("m.edb"), Text("m")));
    // Two values for seven fields are enough: the record is still written at its full 63 bytes. It
    // gets id 3 from the template's header, which then moves on to 4.
    ASSERT_TRUE(store.addRecord({Value{std::int32_t{12345}}, Value{true}}));
    FileView m = FileView::of(file("m.edb"));
    EXPECT_EQ(m.length, 620 + 63);
    EXPECT_EQ(m.recordCount, 1);
    EXPECT_EQ(m.nextRecordId, 4);
    EXPECT_EQ(m.id(0), 3);
    EXPECT_EQ(tv::test::i32At(m.records[0], 4), 12345);
    EXPECT_EQ(m.records[0][8], 1);

    ASSERT_TRUE(store.openDatabase(path("c.edb"), Text("c")));
    // Ten characters of two bytes each fill the 20-byte field completely, so no room is left for a
    // closing zero and the reader must stop at the field's width.
    const Text twenty = gbk("二〇〇八年的大比赛啊");  // exactly 20 bytes
    ASSERT_EQ(twenty.size(), 20u);
    ASSERT_TRUE(store.addRecord({Value{twenty}}));
    const FileView c = FileView::of(file("c.edb"));
    EXPECT_EQ(c.length, 212 + 24);
    EXPECT_EQ(c.id(1), 14);
    EXPECT_EQ(textField(store, 1), twenty);  // no zero byte, read whole

    // Deleting and purging shortens the file by one record; the next id stays.
    ASSERT_TRUE(store.selectDatabase(Text("m")));
    // Selecting "m" returns to its own current record, the one just added, so that is what gets
    // deleted. The purge then takes the file from 683 back to 620 bytes.
    ASSERT_TRUE(store.deleteRecord());
    ASSERT_TRUE(store.purgeDeleted());
    m = FileView::of(file("m.edb"));
    EXPECT_EQ(m.length, 620);
    // Id 3 is not handed out again although its record is gone.
    EXPECT_EQ(m.nextRecordId, 4);
}

// One malformed (or unusual) file per row and whether it opens.
struct OpenCase {
    const char* name;
    // A function rather than the bytes themselves, so a file is built only when its test runs, not
    // while the table is set up.
    std::function<Bytes()> bytes;
    bool opens;
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

// The base most rows start from: two records of 63 bytes behind seven descriptors. The tweak acts
// on the builder before the bytes are made.
Bytes valid(const std::function<void(DbFileBuilder&)>& tweak = {}) {
    DbFileBuilder b = players(2);
    if (tweak) tweak(b);
    return b.build();
}

// Overwrites a number in the finished image, past any layout the builder works out, and works on
// its own copy. The cast to unsigned turns -63 into the bytes C1 FF FF FF.
Bytes patched(Bytes bytes, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
    return bytes;
}

// Meant for sizes below the present one; a larger size would append zeros instead.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

class OpenCheckTest : public StoreTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenCheckTest, OpensOnlyDatabases) {
    const OpenCase& c = GetParam();
    const Bytes before = c.bytes();
    tv::test::writeFileBytes(file("x.edb"), before);
    const bool opened = store.openDatabase(path("x.edb"), Text("x"));
    EXPECT_EQ(opened, c.opens) << store.lastFailure();
    if (!opened) {
        EXPECT_EQ(tv::test::readFileBytes(file("x.edb")), before);  // a refused file is not touched
        EXPECT_EQ(store.recordCount(), 0);                          // and nothing became current
        return;
    }
    // An accepted file reads cleanly in every field of every record.
    const int fields = tv::test::i32At(before, 112);
    // The field count can come from the original bytes, but the record count must come from the
    // store, because opening may have corrected it: the row with a count of INT32_MAX holds only
    // two records.
    const int n = store.recordCount();
    store.goFirst();
    for (int r = 0; r < n; ++r) {
        // The value is dropped: what matters is that converting a field of any type, text
        // included, gets through.
        for (int f = 1; f <= fields; ++f) (void)store.readField(f).asNumber();
        // Skipping succeeds from the last record too and then stands behind it, so n records allow
        // n skips and the next one fails. With no records the first skip already fails.
        EXPECT_TRUE(store.skip());
    }
    EXPECT_FALSE(store.skip());
}

// Pairs of rows mark the limits. A cut one byte short of the descriptors' end at 620 is refused,
// at 620 it opens with no records. A text of 65532 bytes plus the 4-byte id makes 65536 and opens,
// one byte more does not. A name of 16 bytes still leaves room for its zero, 17 do not. The next
// id may be INT32_MAX - 1 but not INT32_MAX. A record count that is too high is corrected, while a
// negative one is refused.
const OpenCase kOpenCases[] = {
    {"Valid", [] { return valid(); }, true},
    {"Empty", [] { return Bytes{}; }, false},
    {"OneByte", [] { return Bytes{'W'}; }, false},
    {"HeaderCut", [] { return cut(valid(), 111); }, false},
    {"HeaderWithoutFieldCount", [] { return cut(valid(), 112); }, false},
    {"FieldCountCut", [] { return cut(valid(), 114); }, false},
    {"DescriptorCut", [] { return cut(valid(), 116 + 72 * 7 - 1); }, false},
    {"NoRecordsAtAll", [] { return cut(valid(), 116 + 72 * 7); }, true},
    {"BadMagic", [] { return valid([](DbFileBuilder& b) { b.magic("XEDB"); }); }, false},
    {"Enciphered", [] { return valid([](DbFileBuilder& b) { b.magic("WCDB"); }); }, false},
    {"VersionTooNew", [] { return valid([](DbFileBuilder& b) { b.version(65537); }); }, false},
    {"VersionZero", [] { return valid([](DbFileBuilder& b) { b.version(0); }); }, true},
    {"VersionHuge", [] { return valid([](DbFileBuilder& b) { b.version(0xFFFFFFFFu); }); }, false},
    {"RecordLengthZero", [] { return patched(valid(), 24, 0); }, false},
    {"RecordLengthNegative", [] { return patched(valid(), 24, -63); }, false},
    {"RecordLengthBelowHeader", [] { return patched(DbFileBuilder().fieldAt("b", type::kByte, 0).build(), 24, 3); },
     false},
    // Every added record would take 2 GiB.
    {"RecordLengthHuge", [] { return patched(valid(), 24, INT32_MAX); }, false},
    {"RecordLengthOneAboveItsFields", [] { return patched(valid(), 24, 64); }, false},
    {"CountNegative", [] { return patched(valid(), 16, -1); }, false},
    {"CountHuge", [] { return patched(valid(), 16, INT32_MAX); }, true},
    {"NextIdZero", [] { return patched(valid(), 20, 0); }, false},
    {"NextIdNegative", [] { return patched(valid(), 20, INT32_MIN); }, false},
    {"FieldCountZero", [] { return patched(valid(), 112, 0); }, false},
    {"FieldCountNegative", [] { return patched(valid(), 112, -7); }, false},
    {"FieldCountHuge", [] { return patched(valid(), 112, INT32_MAX); }, false},
    {"FieldCountBeyondDescriptors", [] { return patched(cut(valid(), 116 + 72 * 7), 112, 8); }, false},
    {"NameOf16Bytes", [] { return DbFileBuilder().field(std::string(16, 'n'), type::kInteger).build(); }, true},
    {"NameWithoutZero", [] { return DbFileBuilder().field(std::string(17, 'n'), type::kInteger).build(); }, false},
    {"TypeZero", [] { return DbFileBuilder().field("f", 0).build(); }, false},
    {"TypeThirteen", [] { return DbFileBuilder().field("f", 13).build(); }, false},
    {"TypeNegative", [] { return DbFileBuilder().field("f", -3).build(); }, false},
    {"NegativeOffset", [] { return DbFileBuilder().fieldAt("f", type::kInteger, -1).build(); }, false},
    {"TextWidthZero", [] { return DbFileBuilder().field("f", type::kText, 0).build(); }, false},
    {"TextWidthNegative", [] { return DbFileBuilder().field("f", type::kText, -5).recordLength(8).build(); }, false},
    {"FieldBeyondRecord", [] { return DbFileBuilder().field("f", type::kLong).recordLength(11).build(); }, false},
    {"FieldOffsetHuge",
     [] { return DbFileBuilder().fieldAt("f", type::kInteger, INT32_MAX - 1).recordLength(8).build(); }, false},
    {"TextWidthHuge", [] { return DbFileBuilder().field("f", type::kText, INT32_MAX).recordLength(64).build(); },
     false},
    // A field sharing bytes with the record id or another field would show one as the other.
    {"FieldOverHeader", [] { return DbFileBuilder().fieldAt("f", type::kInteger, 0).record(7).build(); }, false},
    {"FieldOverHeaderTail", [] { return DbFileBuilder().fieldAt("f", type::kInteger, 3).record(7).build(); }, false},
    {"OverlappingFields",
     [] {
         // Field a covers bytes 4 to 11 and b bytes 4 to 7, so a write to b would change a.
         return DbFileBuilder()
             .field("a", type::kLong)
             .fieldAt("b", type::kInteger, 4)
             .record(1, {std::int64_t{5}})
             .build();
     },
     false},
    {"TextOverlappingTheNextField",
     [] {
         // Field a covers bytes 4 to 11 and b 10 to 13. Both end within the 14-byte record, so
         // only comparing the fields with each other finds the two shared bytes.
         return DbFileBuilder().field("a", type::kText, 8).fieldAt("b", type::kInteger, 10).recordLength(14).build();
     },
     false},
    {"FieldsTouching",
     [] { return DbFileBuilder().fieldAt("b", type::kInteger, 8).fieldAt("a", type::kInteger, 4).build(); }, true},
    {"NameNotGbk", [] { return DbFileBuilder().field("\x80\x80", type::kInteger).build(); }, false},
    {"NameGbk", [] { return DbFileBuilder().field("\xB1\xB8\xD7\xA2", type::kInteger).build(); }, true},
    {"NextIdAtItsLimit", [] { return patched(valid(), 20, INT32_MAX); }, false},
    {"NextIdBelowLimit", [] { return patched(valid(), 20, INT32_MAX - 1); }, true},
    {"RecordAboveItsLimit", [] { return DbFileBuilder().field("f", type::kText, 65533).recordLength(65537).build(); },
     false},
    {"RecordAtItsLimit", [] { return DbFileBuilder().field("f", type::kText, 65532).record(1, {"x"}).build(); }, true},
    // Bytes behind the last field belong to no field: such a record is longer than any
    // record of its fields, laid out one after another or with gaps, can be.
    {"PaddedRecord",
     [] { return DbFileBuilder().field("a", type::kInteger).recordLength(100).record(1, {std::int64_t{5}}).build(); },
     false},
    {"GapsBetweenFields",
     [] {
         // Field a covers bytes 40 to 43 and b 90 to 99. The holes before and between them are
         // accepted because the record ends exactly with its last field, unlike in the padded row
         // above.
         return DbFileBuilder()
             .fieldAt("a", type::kInteger, 40)
             .fieldAt("b", type::kText, 90, 10)
             .recordLength(100)
             .record(1, {std::int64_t{5}, "x"})
             .build();
     },
     true},
    {"OverlappingFieldsPackedLength",
     [] {
         // The length of 16 is just what the fields would need side by side, 4 + 8 + 4, so a check
         // of the length alone would accept this file; the overlap itself must be noticed.
         return DbFileBuilder()
             .field("a", type::kLong)
             .fieldAt("b", type::kInteger, 4)
             .recordLength(16)
             .record(1, {std::int64_t{5}})
             .build();
     },
     false},
    {"RoutineField", [] { return DbFileBuilder().field("f", type::kRoutine).record(1, {std::int64_t{9}}).build(); },
     true},
    {"LongTextField", [] { return DbFileBuilder().field("f", type::kLongText).record(1).build(); }, true},
};

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Files, OpenCheckTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

class RepairTest : public StoreTest {};

TEST_F(RepairTest, LengthIsRepairedOnOpen) {
    struct Case {
        const char* name;
        std::int32_t storedCount;
        std::int64_t extraBytes;  // bytes behind the records written (negative: cut)
        std::int32_t wantCount;
    };
    // Records are 63 bytes. Cutting 30 from three leaves 159, which is two whole records and 33
    // bytes to drop; 40 bytes behind the third are less than a record and are dropped as well.
    // INT32_MAX records would need more bytes than 32 bits can count, so the expected length must
    // not be worked out in 32 bits.
    const Case cases[] = {
        {"exact", 3, 0, 3},
        {"half a record missing", 3, -30, 2},
        {"count above records", 9, 0, 3},
        {"partial record behind", 3, 40, 3},
        // Whole live records behind the count, with ids of their own, are kept.
        {"whole uncounted record behind", 2, 0, 3},
        {"count zero with records", 0, 0, 3},
        {"count huge", INT32_MAX, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The builder still writes three records; only the count in the header is replaced.
        Bytes bytes = players(3).recordCount(c.storedCount).build();
        if (c.extraBytes < 0) bytes.resize(bytes.size() - static_cast<std::size_t>(-c.extraBytes));
        // Does nothing when extraBytes is zero or negative. The filler is not zero, so the tail is
        // not mistaken for blank space.
        bytes.resize(bytes.size() + static_cast<std::size_t>(std::max<std::int64_t>(0, c.extraBytes)), 0xEE);
        // The distance from the start of the array is the row number, which gives each case its
        // own file; this needs c to be a reference into the array, not a copy.
        const std::string name = std::string("r") + std::to_string(&c - cases) + ".edb";
        tv::test::writeFileBytes(file(name), bytes);
        RecordStore s;
        ASSERT_TRUE(s.openDatabase(path(name), Text())) << s.lastFailure();
        EXPECT_EQ(s.recordCount(), c.wantCount);
        // Read while the store still has the file open, so the repair must already be written by
        // the time opening returns.
        const FileView v = FileView::of(file(name));
        EXPECT_EQ(v.recordCount, c.wantCount);
        EXPECT_EQ(v.length, 620 + 63 * static_cast<std::int64_t>(c.wantCount));
        if (c.wantCount > 0) {
            // Field 1 of record r holds 1000 + r, so reading the last kept record shows that the
            // repair kept the right ones: after the cut to two, record 2 must give 1002.
            EXPECT_TRUE(s.goTo(c.wantCount));
            EXPECT_EQ(std::get<std::int32_t>(s.readField(1).value), 1000 + c.wantCount);
        }
    }
}

TEST(LayoutTest, FieldWidthsFollowTheTypeCodes) {
    // Every type is asked with a stated width of 33, but only Text may return it; the others have
    // a width fixed by their type.
    const std::pair<FieldType, std::int64_t> widths[] = {
        {FieldType::Byte, 1},    {FieldType::Short, 2},  {FieldType::Integer, 4}, {FieldType::Long, 8},
        {FieldType::Single, 4},  {FieldType::Double, 8}, {FieldType::Logical, 1}, {FieldType::DateTime, 8},
        {FieldType::Routine, 4}, {FieldType::Text, 33},  {FieldType::Binary, 4},  {FieldType::LongText, 4},
    };
    for (const auto& [t, w] : widths) EXPECT_EQ(fieldWidth(t, 33), w) << static_cast<int>(t);
}

}  // namespace
}  // namespace tv::store::test
