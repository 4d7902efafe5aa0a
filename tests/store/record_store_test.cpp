// The record store's operations on single databases: cursor rules, reading, value
// conversions, changes, purging, finding, and the path, alias and selection rules.
#include <cmath>
#include <fstream>
#include <limits>
#include <set>

#include "faulty_file_system.h"
#include "os_calls.h"
#include "store/database_file.h"
#include "store/templates.h"
#include "store_fixture.h"

namespace tv::store::test {
namespace {

namespace type = tv::test::type;

// ---- navigation --------------------------------------------------------------------

enum class Op { GoFirst, Skip, GoTo };
struct Step {
    Op op;
    int argument;
    bool result;       // of skip and goTo
    int recordNumber;  // after the step
};

struct NavigationCase {
    const char* name;
    int records;
    std::vector<Step> steps;
};
void PrintTo(const NavigationCase& c, std::ostream* os) { *os << c.name; }

class NavigationTest : public StoreTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(NavigationTest, CursorFollowsTheRules) {
    openBuilt(store, players(GetParam().records));
    EXPECT_EQ(store.recordNumber(), 1);  // opening puts the cursor on record 1
    int i = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++i));
        switch (step.op) {
            case Op::GoFirst: store.goFirst(); break;
            case Op::Skip: EXPECT_EQ(store.skip(step.argument), step.result); break;
            case Op::GoTo: EXPECT_EQ(store.goTo(step.argument), step.result); break;
        }
        EXPECT_EQ(store.recordNumber(), step.recordNumber);
    }
}

const NavigationCase kNavigationCases[] = {
    {"SkipToTheEndAndNoFurther",
     3,
     {{Op::Skip, 1, true, 2}, {Op::Skip, 1, true, 3}, {Op::Skip, 1, true, 4}, {Op::Skip, 1, false, 4}}},
    {"SkipFarClampsToTheEnd", 10, {{Op::Skip, 100, true, 11}, {Op::Skip, -3, true, 8}}},
    {"SkipBackBeforeTheFirst",
     3,
     {{Op::Skip, -1, true, 0}, {Op::Skip, -1, false, 0}, {Op::Skip, 1, true, 1}, {Op::Skip, -99, true, 0}}},
    {"SkipZeroNeverFails", 3, {{Op::Skip, 0, true, 1}, {Op::Skip, 5, true, 4}, {Op::Skip, 0, true, 4}}},
    {"SkipHugeDoesNotOverflow",
     3,
     {{Op::Skip, std::numeric_limits<int>::max(), true, 4}, {Op::Skip, std::numeric_limits<int>::min(), true, 0}}},
    {"GoToClamps",
     10,
     {{Op::GoTo, 0, true, 1},
      {Op::GoTo, -5, true, 1},
      {Op::GoTo, 20, true, 10},
      {Op::GoTo, 3, true, 3},
      {Op::GoFirst, 0, true, 1}}},
    {"EmptyDatabase",
     0,
     {{Op::Skip, 1, false, 1},
      {Op::Skip, -1, false, 1},
      {Op::GoTo, 5, true, 1},
      {Op::GoFirst, 0, true, 1},
      {Op::Skip, 0, true, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Cursor, NavigationTest, ::testing::ValuesIn(kNavigationCases),
                         [](const auto& info) { return std::string(info.param.name); });

class RecordStoreTest : public StoreTest {};

TEST_F(RecordStoreTest, ReadLoopVisitsEveryRecordOnceAndEndsAtTheEnd) {
    openBuilt(store, players(5));
    store.goFirst();
    std::vector<std::int32_t> qq;
    const int n = store.recordCount();
    for (int i = 0; i < n; ++i) {
        qq.push_back(intField(store, 1));
        store.skip();
    }
    EXPECT_EQ(qq, (std::vector<std::int32_t>{1001, 1002, 1003, 1004, 1005}));
    EXPECT_EQ(store.recordNumber(), 6);
    // At the end position and before the first record the fields read as zero values.
    EXPECT_EQ(intField(store, 1), 0);
    EXPECT_FALSE(logicalField(store, 3));
    EXPECT_EQ(textField(store, 7), Text());
    store.goFirst();
    ASSERT_TRUE(store.skip(-1));
    EXPECT_EQ(intField(store, 1), 0);
    EXPECT_EQ(textField(store, 7), Text());
}

TEST_F(RecordStoreTest, EmptyDatabaseRefusesChanges) {
    openBuilt(store, players(0));
    EXPECT_EQ(intField(store, 1), 0);
    EXPECT_FALSE(logicalField(store, 2));
    EXPECT_EQ(textField(store, 7), Text());
    EXPECT_FALSE(store.find([] { return true; }));
    EXPECT_FALSE(store.modifyRecord({Value{std::int32_t{1}}}));
    EXPECT_FALSE(store.deleteRecord());
    EXPECT_TRUE(store.purgeDeleted());
    EXPECT_EQ(tv::test::readFileBytes(file("t.edb")), players(0).build());
}

TEST_F(RecordStoreTest, NoCurrentDatabase) {
    EXPECT_EQ(store.recordCount(), 0);
    EXPECT_EQ(store.recordNumber(), 0);
    store.goFirst();
    EXPECT_FALSE(store.skip());
    EXPECT_FALSE(store.skip(0));
    EXPECT_FALSE(store.goTo(1));
    EXPECT_FALSE(store.addRecord({}));
    EXPECT_FALSE(store.modifyRecord({}));
    EXPECT_FALSE(store.deleteRecord());
    EXPECT_FALSE(store.purgeDeleted());
    EXPECT_FALSE(store.find([] { return true; }));
    EXPECT_FALSE(store.selectDatabase(Text("t")));
    EXPECT_FALSE(store.lastFailure().empty());
}

TEST_F(RecordStoreTest, ReadFieldStopsTheProgramOnMisuse) {
    EXPECT_EXIT(store.readField(1), ::testing::ExitedWithCode(tv::test::kFatalExitStatus),
                "未指定当前数据库或者指定数据库未打开");
    openBuilt(store, players(1));
    EXPECT_EXIT(store.readField(0), ::testing::ExitedWithCode(tv::test::kFatalExitStatus), "指定字段不存在");
    EXPECT_EXIT(store.readField(8), ::testing::ExitedWithCode(tv::test::kFatalExitStatus), "指定字段不存在");
    EXPECT_EQ(intField(store, 1), 1001);
}

TEST_F(RecordStoreTest, EveryFieldTypeDecodes) {
    DbFileBuilder b;
    b.field("b", type::kByte)
        .field("s", type::kShort)
        .field("i", type::kInteger)
        .field("l", type::kLong)
        .field("f", type::kSingle)
        .field("d", type::kDouble)
        .field("g", type::kLogical)
        .field("t", type::kDateTime)
        .field("r", type::kRoutine)
        .field("x", type::kText, 4)
        .field("y", type::kBinary)
        .field("z", type::kLongText);
    b.record(1, {std::int64_t{200}, std::int64_t{-2}, std::int64_t{-3}, std::int64_t{-4000000000LL}, 1.5, -2.25, true,
                 39302.5, std::int64_t{9}, std::string("abcd"), std::int64_t{11}, std::int64_t{12}});
    openBuilt(store, b);
    EXPECT_EQ(std::get<std::uint8_t>(store.readField(1).value), 200);
    EXPECT_EQ(std::get<std::int16_t>(store.readField(2).value), -2);
    EXPECT_EQ(std::get<std::int32_t>(store.readField(3).value), -3);
    EXPECT_EQ(std::get<std::int64_t>(store.readField(4).value), -4000000000LL);
    EXPECT_EQ(std::get<float>(store.readField(5).value), 1.5f);
    EXPECT_EQ(std::get<double>(store.readField(6).value), -2.25);
    EXPECT_TRUE(std::get<bool>(store.readField(7).value));
    EXPECT_EQ(std::get<double>(store.readField(8).value), 39302.5);
    EXPECT_EQ(std::get<std::int32_t>(store.readField(9).value), 9);
    EXPECT_EQ(std::get<Text>(store.readField(10).value), Text("abcd"));  // full width, no terminator
    EXPECT_EQ(std::get<std::int32_t>(store.readField(11).value), 11);
    EXPECT_EQ(std::get<std::int32_t>(store.readField(12).value), 12);
    EXPECT_EQ(store.readField(4).asNumber(), -4000000000.0);
    EXPECT_EQ(store.readField(1).asNumber(), 200.0);
    EXPECT_TRUE(store.readField(6).isNumber());
    EXPECT_FALSE(store.readField(8).isNumber());
}

TEST_F(RecordStoreTest, LogicalReadsAnyNonZeroByteAsTrue) {
    DbFileBuilder b = playerTable();
    Bytes raw(63, 0);
    raw[0] = 1;
    raw[8] = 0x80;
    raw[9] = 0;
    b.rawRecord(raw);
    openBuilt(store, b);
    EXPECT_TRUE(logicalField(store, 2));
    EXPECT_FALSE(logicalField(store, 3));
}

// ---- value conversions -------------------------------------------------------------

struct ConversionCase {
    const char* name;
    std::int32_t fieldType;
    Value value;
    bool accepted;
    FieldValue stored;  // read back when accepted
};
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class ConversionTest : public StoreTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, ValueIsStoredAsItsFieldTakesIt) {
    const ConversionCase& c = GetParam();
    DbFileBuilder b;
    b.field("v", c.fieldType, c.fieldType == type::kText ? 20 : 0).field("w", type::kInteger);
    openBuilt(store, b);
    const Bytes before = tv::test::readFileBytes(file("t.edb"));
    EXPECT_EQ(store.addRecord({c.value, Value{std::int32_t{7}}}), c.accepted);
    if (!c.accepted) {
        // One mismatch fails the whole operation before anything is written.
        EXPECT_EQ(tv::test::readFileBytes(file("t.edb")), before);
        return;
    }
    const FieldValue got = store.readField(1);
    EXPECT_EQ(got.type, c.stored.type);
    if (std::holds_alternative<float>(c.stored.value) && std::isnan(std::get<float>(c.stored.value))) {
        EXPECT_TRUE(std::isnan(std::get<float>(got.value)));
    } else {
        EXPECT_EQ(got.value, c.stored.value);
    }
    EXPECT_EQ(intField(store, 2), 7);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const ConversionCase kConversionCases[] = {
    {"FloatThreeBillion", type::kInteger, Value{3000000000.0f}, true, {FieldType::Integer, std::int32_t{-1294967296}}},
    {"DoubleThreeBillion", type::kInteger, Value{3000000000.0}, true, {FieldType::Integer, std::int32_t{-1294967296}}},
    {"DoubleTruncatesUp", type::kInteger, Value{-2.9}, true, {FieldType::Integer, std::int32_t{-2}}},
    {"DoubleTruncatesDown", type::kInteger, Value{2.9}, true, {FieldType::Integer, std::int32_t{2}}},
    {"DoubleNaN", type::kInteger, Value{kNaN}, true, {FieldType::Integer, std::int32_t{0}}},
    {"DoubleAbove64Bits", type::kInteger, Value{1e19}, true, {FieldType::Integer, std::int32_t{0}}},
    {"DoubleAt2To63", type::kInteger, Value{9223372036854775808.0}, true, {FieldType::Integer, std::int32_t{0}}},
    {"DoubleBelow64Bits", type::kInteger, Value{-1e19}, true, {FieldType::Integer, std::int32_t{0}}},
    {"DoubleMinus2To63", type::kInteger, Value{-9223372036854775808.0}, true, {FieldType::Integer, std::int32_t{0}}},
    {"DoubleLow32Bits", type::kInteger, Value{4294967301.0}, true, {FieldType::Integer, std::int32_t{5}}},
    {"FloatInfinity",
     type::kInteger,
     Value{std::numeric_limits<float>::infinity()},
     true,
     {FieldType::Integer, std::int32_t{0}}},
    {"ByteIsUnsigned", type::kInteger, Value{std::uint8_t{255}}, true, {FieldType::Integer, std::int32_t{255}}},
    {"ShortIsSigned", type::kInteger, Value{std::int16_t{-1}}, true, {FieldType::Integer, std::int32_t{-1}}},
    {"LongLow32Bits",
     type::kInteger,
     Value{std::int64_t{(1LL << 32) + 5}},
     true,
     {FieldType::Integer, std::int32_t{5}}},
    {"LongNegative",
     type::kInteger,
     Value{std::int64_t{-3000000000LL}},
     true,
     {FieldType::Integer, std::int32_t{1294967296}}},
    {"LogicalIntoInteger", type::kInteger, Value{true}, false, {}},
    {"TextIntoInteger", type::kInteger, Value{Text("12")}, false, {}},
    {"LogicalTrue", type::kLogical, Value{true}, true, {FieldType::Logical, true}},
    {"IntegerIntoLogical", type::kLogical, Value{std::int32_t{1}}, false, {}},
    {"TextIntoLogical", type::kLogical, Value{Text("1")}, false, {}},
    {"TextWhole",
     type::kText,
     Value{Text("12345678901234567890")},
     true,
     {FieldType::Text, Text("12345678901234567890")}},
    {"TextCut",
     type::kText,
     Value{Text("1234567890123456789012345")},
     true,
     {FieldType::Text, Text("12345678901234567890")}},
    {"TextCutSplitsACharacter",
     type::kText,
     Value{Text("1234567890123456789\xC4\xEA")},
     true,
     {FieldType::Text, Text("1234567890123456789\xC4")}},
    {"IntegerIntoText", type::kText, Value{std::int32_t{5}}, false, {}},
    {"ByteFieldLowBits", type::kByte, Value{std::int32_t{300}}, true, {FieldType::Byte, std::uint8_t{44}}},
    {"ShortFieldLowBits", type::kShort, Value{70000.7}, true, {FieldType::Short, std::int16_t{4464}}},
    {"LongFieldDouble", type::kLong, Value{-1e18}, true, {FieldType::Long, std::int64_t{-1000000000000000000LL}}},
    {"SingleFieldOverflow",
     type::kSingle,
     Value{1e300},
     true,
     {FieldType::Single, std::numeric_limits<float>::infinity()}},
    {"SingleFieldNaN", type::kSingle, Value{kNaN}, true, {FieldType::Single, std::numeric_limits<float>::quiet_NaN()}},
    {"SingleFieldInteger", type::kSingle, Value{std::int32_t{3}}, true, {FieldType::Single, 3.0f}},
    {"DoubleFieldFloat", type::kDouble, Value{0.5f}, true, {FieldType::Double, 0.5}},
    {"DateTimeField", type::kDateTime, Value{39302.375}, true, {FieldType::DateTime, 39302.375}},
    {"LogicalIntoDouble", type::kDouble, Value{false}, false, {}},
    {"RoutineTakesNothing", type::kRoutine, Value{std::int32_t{1}}, false, {}},
    {"BinaryTakesNothing", type::kBinary, Value{std::int32_t{1}}, false, {}},
};

INSTANTIATE_TEST_SUITE_P(Values, ConversionTest, ::testing::ValuesIn(kConversionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- adding, changing, deleting, purging -------------------------------------------

TEST_F(RecordStoreTest, AddRecordAppendsWithTheNextIdAndOmittedValuesZero) {
    openBuilt(store, players(2).nextRecordId(14));
    ASSERT_TRUE(store.goTo(1));
    ASSERT_TRUE(store.addRecord({std::nullopt, Value{true}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, Value{Text("ignored: past the field count")}}));
    EXPECT_EQ(store.recordNumber(), 3);  // the cursor is on the new record
    EXPECT_EQ(intField(store, 1), 0);
    EXPECT_TRUE(logicalField(store, 2));
    EXPECT_EQ(textField(store, 7), Text());
    const FileView v = FileView::of(file("t.edb"));
    EXPECT_EQ(v.recordCount, 3);
    EXPECT_EQ(v.nextRecordId, 15);
    EXPECT_EQ(v.id(2), 14);
    Bytes want(63, 0);
    want[0] = 14;
    want[8] = 1;  // round 1; everything omitted is zero
    EXPECT_EQ(v.records[2], want);
}

TEST_F(RecordStoreTest, AddRecordTreatsBadStoredCountsAsTheRulesSay) {
    // A count that went negative after the open counts as 0; a next id below 1 as 1.
    openBuilt(store, players(0));
    const char header[8] = {'\xFF', '\xFF', '\xFF', '\xFF', 0, 0, 0, 0};  // count -1, next id 0
    std::fstream out(file("t.edb"), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(out.seekp(16).write(header, sizeof header).flush());
    out.close();
    EXPECT_EQ(store.recordCount(), 0);
    ASSERT_TRUE(store.addRecord({Value{std::int32_t{5}}}));
    const FileView v = FileView::of(file("t.edb"));
    EXPECT_EQ(v.recordCount, 1);
    EXPECT_EQ(v.nextRecordId, 2);
    EXPECT_EQ(v.id(0), 1);
}

// An id is given once: above the header's next id and above every id in the file,
// whatever header another program left; a file with no id left is not opened.
TEST_F(RecordStoreTest, AddRecordNeverReusesAnId) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> ids;  // the records' RecordHeaders
        std::int32_t nextId;
        std::int32_t wantId;  // of the record added; 0: the file is refused
    };
    const Case cases[] = {
        {"header right", {1, 2}, 3, 3},
        {"header ahead", {1, 2}, 14, 14},
        {"header behind a live id", {1, 7, 2}, 3, 8},
        {"header behind a marked id", {1, -9}, 2, 10},
        {"next id at its limit", {1}, std::numeric_limits<std::int32_t>::max(), 0},
        {"highest id at its limit", {std::numeric_limits<std::int32_t>::max()}, 5, 0},
        {"highest id one below its limit", {std::numeric_limits<std::int32_t>::max() - 1}, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbFileBuilder b = playerTable();
        for (std::int32_t id : c.ids) b.record(id, {std::int64_t{1000}});
        const std::string name = std::string("ids") + std::to_string(&c - cases) + ".edb";
        b.nextRecordId(c.nextId).writeTo(file(name));
        const Bytes before = tv::test::readFileBytes(file(name));
        RecordStore s;
        if (c.wantId == 0) {
            EXPECT_FALSE(s.openDatabase(path(name), Text()));
            EXPECT_EQ(tv::test::readFileBytes(file(name)), before);
            continue;
        }
        ASSERT_TRUE(s.openDatabase(path(name), Text())) << s.lastFailure();
        EXPECT_EQ(s.openChanges().nextIdRaised, c.wantId != c.nextId);
        ASSERT_TRUE(s.addRecord({Value{std::int32_t{5}}}));
        ASSERT_TRUE(s.addRecord({Value{std::int32_t{6}}}));
        const FileView v = FileView::of(file(name));
        EXPECT_EQ(v.id(c.ids.size()), c.wantId);
        EXPECT_EQ(v.id(c.ids.size() + 1), c.wantId + 1);
        EXPECT_EQ(v.nextRecordId, c.wantId + 2);
    }
}

// The last ids are not given: a next id of INT32_MAX in the header would make the file one
// that no later open accepts.
TEST_F(RecordStoreTest, AnAddThatWouldUseUpTheIdsIsRefusedAndTheFileStillOpens) {
    DbFileBuilder b = playerTable();
    b.record(1, {std::int64_t{1000}});
    b.nextRecordId(std::numeric_limits<std::int32_t>::max() - 2).writeTo(file("last.edb"));
    {
        RecordStore s;
        ASSERT_TRUE(s.openDatabase(path("last.edb"), Text())) << s.lastFailure();
        ASSERT_TRUE(s.addRecord({Value{std::int32_t{5}}}));
        EXPECT_FALSE(s.addRecord({Value{std::int32_t{6}}}));
        EXPECT_EQ(s.recordCount(), 2);
    }
    const FileView v = FileView::of(file("last.edb"));
    EXPECT_EQ(v.nextRecordId, std::numeric_limits<std::int32_t>::max() - 1);
    RecordStore again;
    EXPECT_TRUE(again.openDatabase(path("last.edb"), Text())) << again.lastFailure();
}

TEST_F(RecordStoreTest, ModifyKeepsIdMarkAndTextTailAndTheCursor) {
    openBuilt(store, players(3));
    ASSERT_TRUE(store.goTo(2));
    ASSERT_TRUE(store.modifyRecord({std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    Value{Text("a long remark")}}));
    ASSERT_TRUE(store.deleteRecord());
    ASSERT_TRUE(store.modifyRecord(
        {Value{3000000000.0}, Value{true}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, Value{Text("ab")}}));
    EXPECT_EQ(store.recordNumber(), 2);
    EXPECT_EQ(intField(store, 1), -1294967296);
    EXPECT_TRUE(logicalField(store, 2));
    EXPECT_EQ(textField(store, 7), Text("ab"));
    const FileView v = FileView::of(file("t.edb"));
    EXPECT_EQ(v.id(1), -2);  // still marked
    const Bytes& r = v.records[1];
    EXPECT_EQ(std::string(r.begin() + 13, r.begin() + 27), std::string("ab\0ong remark\0", 14));
    const Bytes original = players(3).build();
    EXPECT_EQ(v.records[0], Bytes(original.begin() + 620, original.begin() + 683));
    EXPECT_EQ(v.recordCount, 3);
}

TEST_F(RecordStoreTest, ModifyAndDeleteNeedARecordAtTheCursor) {
    openBuilt(store, players(2));
    const Bytes before = tv::test::readFileBytes(file("t.edb"));
    ASSERT_TRUE(store.skip(-1));
    EXPECT_FALSE(store.modifyRecord({Value{std::int32_t{1}}}));
    EXPECT_FALSE(store.deleteRecord());
    ASSERT_TRUE(store.skip(3));
    EXPECT_EQ(store.recordNumber(), 3);
    EXPECT_FALSE(store.modifyRecord({Value{std::int32_t{1}}}));
    EXPECT_FALSE(store.deleteRecord());
    ASSERT_TRUE(store.goTo(1));
    EXPECT_FALSE(store.modifyRecord({Value{true}}));  // a mismatch writes nothing
    EXPECT_EQ(tv::test::readFileBytes(file("t.edb")), before);
    EXPECT_EQ(store.recordNumber(), 1);
}

TEST_F(RecordStoreTest, DeleteMarksOnceAndPurgeDropsTheMarked) {
    openBuilt(store, players(5).nextRecordId(14));
    for (int r : {2, 4}) {
        ASSERT_TRUE(store.goTo(r));
        ASSERT_TRUE(store.deleteRecord());
        ASSERT_TRUE(store.deleteRecord());  // already marked: stays marked, still true
        EXPECT_EQ(store.recordNumber(), r);
    }
    EXPECT_EQ(store.recordCount(), 5);
    FileView v = FileView::of(file("t.edb"));
    EXPECT_EQ(v.countedIds(), (std::vector<std::int32_t>{1, -2, 3, -4, 5}));
    // Marked records are still records: readable and found.
    ASSERT_TRUE(store.goTo(2));
    EXPECT_EQ(intField(store, 1), 1002);

    ASSERT_TRUE(store.goTo(5));
    ASSERT_TRUE(store.purgeDeleted());
    EXPECT_EQ(store.recordNumber(), 1);
    EXPECT_EQ(store.recordCount(), 3);
    v = FileView::of(file("t.edb"));
    EXPECT_EQ(v.countedIds(), (std::vector<std::int32_t>{1, 3, 5}));
    EXPECT_EQ(v.length, 620 + 3 * 63);
    EXPECT_EQ(v.nextRecordId, 14);
    ASSERT_TRUE(store.goTo(2));
    EXPECT_EQ(intField(store, 1), 1003);
    EXPECT_EQ(textField(store, 7), Text("p3"));
    ASSERT_TRUE(store.addRecord({Value{std::int32_t{1}}}));
    EXPECT_EQ(FileView::of(file("t.edb")).id(3), 14);  // ids never reused
}

TEST_F(RecordStoreTest, PurgeWithNothingMarkedChangesNothing) {
    openBuilt(store, players(4));
    const Bytes before = tv::test::readFileBytes(file("t.edb"));
    ASSERT_TRUE(store.goTo(3));
    ASSERT_TRUE(store.purgeDeleted());
    EXPECT_EQ(store.recordNumber(), 1);
    EXPECT_EQ(tv::test::readFileBytes(file("t.edb")), before);
}

// Records of 40004 bytes make batches of 4 records: the marks below fall in the first
// batch, across batches and fill a whole batch.
TEST_F(RecordStoreTest, PurgeWorksAcrossBatchBoundaries) {
    struct Case {
        const char* name;
        int records;
        std::set<int> marked;  // record numbers
    };
    const Case cases[] = {
        {"first record", 9, {1}},
        {"last record", 9, {9}},
        {"first drop in the second batch", 10, {6, 7}},
        {"batch boundary", 12, {4, 5, 8, 9}},
        {"a whole batch", 12, {5, 6, 7, 8}},
        {"all", 5, {1, 2, 3, 4, 5}},
        {"every other", 11, {1, 3, 5, 7, 9, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbFileBuilder b;
        b.field("n", type::kInteger).field("t", type::kText, 39996);
        for (int r = 1; r <= c.records; ++r) {
            b.record(c.marked.count(r) ? -r : r,
                     {std::int64_t{r * 10}, std::string(static_cast<std::size_t>(r), 'a' + r)});
        }
        b.nextRecordId(100);
        const std::string name = std::string("b") + std::to_string(&c - cases) + ".edb";
        b.writeTo(file(name));
        FaultyFileSystem fs;
        RecordStore s(fs);
        ASSERT_TRUE(s.openDatabase(path(name), Text()));
        fs.recordCalls(true);
        ASSERT_TRUE(s.purgeDeleted()) << s.lastFailure();

        std::vector<std::int32_t> want;
        for (int r = 1; r <= c.records; ++r) {
            if (!c.marked.count(r)) want.push_back(r);
        }
        const FileView v = FileView::of(file(name));
        EXPECT_EQ(v.countedIds(), want);
        EXPECT_EQ(v.length, v.firstRecord + 40004 * static_cast<std::int64_t>(want.size()));
        EXPECT_EQ(v.nextRecordId, 100);
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(tv::test::i32At(v.records[i], 4), want[i] * 10);
            EXPECT_EQ(v.records[i][8 + static_cast<std::size_t>(want[i]) - 1], 'a' + want[i]);
        }
        // Reads of whole batches; writes only from the first dropped record on, each
        // kept record behind it written once.
        const int firstDrop = *c.marked.begin();
        std::int64_t written = 0;
        for (const auto& call : fs.callLog()) {
            if (call.path != file(name)) continue;
            if (call.call == FaultyFileSystem::Call::Read && call.offset >= v.firstRecord) {
                EXPECT_LE(call.size, 4 * 40004);
            }
            if (call.call == FaultyFileSystem::Call::Write && call.offset >= v.firstRecord) {
                EXPECT_GE(call.offset, v.firstRecord + 40004 * (firstDrop - 1));
                written += call.size;
            }
        }
        const auto keptBehind = std::count_if(want.begin(), want.end(), [&](std::int32_t r) { return r > firstDrop; });
        EXPECT_EQ(written, 40004 * static_cast<std::int64_t>(keptBehind));
    }
}

TEST_F(RecordStoreTest, PurgeReadsAndWritesBatchesOf163840Bytes) {
    constexpr int kRecords = 6000;  // 2600 player records to a batch: three batches
    DbFileBuilder b = players(kRecords);
    Bytes bytes = b.build();
    for (int r : {3, 2700, 5999}) {
        const std::size_t at = 620 + 63 * static_cast<std::size_t>(r - 1);
        const std::int32_t id = -r;
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(id) >> (8 * i));
    }
    tv::test::writeFileBytes(file("big.edb"), bytes);
    FaultyFileSystem fs;
    RecordStore s(fs);
    ASSERT_TRUE(s.openDatabase(path("big.edb"), Text()));
    fs.recordCalls(true);
    ASSERT_TRUE(s.purgeDeleted());
    std::vector<std::int64_t> reads;
    std::vector<std::int64_t> writes;
    for (const auto& call : fs.callLog()) {
        if (call.path != file("big.edb") || call.offset < 620) continue;
        if (call.call == FaultyFileSystem::Call::Read) reads.push_back(call.size / 63);
        if (call.call == FaultyFileSystem::Call::Write) writes.push_back(call.size / 63);
    }
    EXPECT_EQ(reads, (std::vector<std::int64_t>{2600, 2600, 800}));
    // Records 1 and 2 are in place; each batch writes its kept records once, closed up
    // behind those before: 4-2600, then 2601-5200 without 2700, then 5201-6000 without 5999.
    EXPECT_EQ(writes, (std::vector<std::int64_t>{2597, 2599, 799}));
    const FileView v = FileView::of(file("big.edb"));
    EXPECT_EQ(v.recordCount, kRecords - 3);
    EXPECT_EQ(v.id(2), 4);
    EXPECT_EQ(v.id(kRecords - 4), kRecords);
}

// A purge writes about what it keeps: the records behind the first drop once, and the
// journal only the records a batch's write covers before they are anywhere else (some
// four batches' worth in all at 10 %, whatever the size of the table).
TEST_F(RecordStoreTest, PurgeWritesAboutTheBytesItKeeps) {
    struct Case {
        const char* name;
        int marked;  // of every 10 records, the first `marked` are marked
    };
    const Case cases[] = {{"10 %", 1}, {"50 %", 5}, {"90 %", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kRecords = 100000;
        Bytes bytes = matchTemplate();
        bytes.resize(620 + 63 * std::size_t{kRecords}, 0);
        std::vector<Bytes> want;
        for (int r = 1; r <= kRecords; ++r) {
            std::uint8_t* record = bytes.data() + 620 + 63 * static_cast<std::size_t>(r - 1);
            storeI32(record, r % 10 < c.marked ? -r : r);
            storeI32(record + 4, 1000 + r);
            record[8] = static_cast<std::uint8_t>(r % 2);
            if (r % 10 >= c.marked) want.emplace_back(record, record + 63);
        }
        storeI32(bytes.data() + 16, kRecords);
        storeI32(bytes.data() + 20, kRecords + 1);
        const std::string name = std::string("w") + std::to_string(&c - cases) + ".edb";
        tv::test::writeFileBytes(file(name), bytes);
        FaultyFileSystem fs;
        RecordStore s(fs);
        ASSERT_TRUE(s.openDatabase(path(name), Text()));
        fs.recordCalls(true);
        ASSERT_TRUE(s.purgeDeleted());
        std::int64_t written = 0;
        for (const auto& call : fs.callLog()) {
            if (call.call == FaultyFileSystem::Call::Write) written += call.size;
        }
        const FileView v = FileView::of(file(name));
        EXPECT_TRUE(v.records == want);
        EXPECT_EQ(v.recordCount, static_cast<std::int32_t>(want.size()));
        const auto result = static_cast<double>(63 * want.size());
        EXPECT_LE(static_cast<double>(written), 1.2 * result) << written << " bytes for " << result;
        EXPECT_FALSE(fs.exists(file(name) + "-journal"));
    }
}

// What an interrupted purge of an earlier version leaves behind: the later copies of a
// live id are found and removed; the first copies, marked records and the order stay.
TEST_F(RecordStoreTest, RepeatedRecordsAreFoundAndRemoved) {
    DbFileBuilder b = players(0);
    const auto player = [&](int id, const std::string& remark) {
        b.record(id, {std::int64_t{1000 + (id < 0 ? -id : id)}, false, false, false, false, false, remark});
    };
    player(1, "a");
    player(4, "d");
    player(6, "f");
    player(4, "d");
    player(-5, "e");
    player(6, "f later");
    player(-4, "d marked");
    player(6, "f");
    player(7, "g");
    openBuilt(store, b.nextRecordId(8));
    ASSERT_TRUE(store.goTo(5));
    const auto repeated = store.findRepeatedRecords();
    ASSERT_TRUE(repeated) << store.lastFailure();
    ASSERT_EQ(repeated->size(), 3u);
    const RepeatedRecord want[] = {{4, 2, 4, true}, {6, 3, 6, false}, {8, 3, 6, true}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*repeated)[i].recordNumber, want[i].recordNumber);
        EXPECT_EQ((*repeated)[i].firstRecordNumber, want[i].firstRecordNumber);
        EXPECT_EQ((*repeated)[i].id, want[i].id);
        EXPECT_EQ((*repeated)[i].identical, want[i].identical);
    }
    EXPECT_EQ(store.recordNumber(), 5);  // finding moves nothing

    const FileView before = FileView::of(file("t.edb"));
    ASSERT_TRUE(store.removeRepeatedRecords()) << store.lastFailure();
    EXPECT_EQ(store.recordNumber(), 1);
    const FileView v = FileView::of(file("t.edb"));
    EXPECT_EQ(v.countedIds(), (std::vector<std::int32_t>{1, 4, 6, -5, -4, 7}));
    for (std::size_t kept : {0u, 1u, 2u, 4u, 6u, 8u}) {
        EXPECT_NE(std::find(v.records.begin(), v.records.end(), before.records[kept]), v.records.end()) << kept;
    }
    EXPECT_EQ(v.length, v.firstRecord + 6 * 63);
    EXPECT_EQ(v.nextRecordId, 8);
    ASSERT_TRUE(store.findRepeatedRecords());
    EXPECT_TRUE(store.findRepeatedRecords()->empty());

    // A file without repeats is left alone.
    const Bytes clean = tv::test::readFileBytes(file("t.edb"));
    ASSERT_TRUE(store.removeRepeatedRecords());
    EXPECT_EQ(tv::test::readFileBytes(file("t.edb")), clean);
}

// The id check of modifyRecord and deleteRecord: another record at the cursor (another
// program purged records in front of it) changes nothing and says so.
TEST_F(RecordStoreTest, ChangesWithAnExpectedIdActOnlyOnThatRecord) {
    const std::pair<const char*, std::function<bool(RecordStore&, std::int32_t)>> operations[] = {
        {"modifyRecord", [](RecordStore& s, std::int32_t id) { return s.modifyRecord({Value{std::int32_t{77}}}, id); }},
        {"deleteRecord", [](RecordStore& s, std::int32_t id) { return s.deleteRecord(id); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        const std::string f = std::string(name) + ".edb";
        DbFileBuilder b = players(3);
        b.writeTo(file(f));
        RecordStore s;
        ASSERT_TRUE(s.openDatabase(path(f), Text()));
        ASSERT_TRUE(s.goTo(2));
        const Bytes before = tv::test::readFileBytes(file(f));
        for (std::int32_t other : {1, 3, -2, 0}) {
            EXPECT_FALSE(operation(s, other)) << other;
            EXPECT_TRUE(s.lastFailureWasOtherRecord());
            EXPECT_FALSE(s.lastFailureWasBusy());
        }
        EXPECT_EQ(tv::test::readFileBytes(file(f)), before);
        EXPECT_EQ(s.recordNumber(), 2);
        ASSERT_TRUE(operation(s, 2)) << s.lastFailure();
        const FileView v = FileView::of(file(f));
        if (std::string(name) == "modifyRecord") {
            EXPECT_EQ(tv::test::i32At(v.records[1], 4), 77);
            EXPECT_EQ(v.countedIds(), (std::vector<std::int32_t>{1, 2, 3}));
        } else {
            EXPECT_EQ(v.countedIds(), (std::vector<std::int32_t>{1, -2, 3}));
            EXPECT_TRUE(s.deleteRecord(-2));  // a marked record carries its negated id
        }
        // Another kind of failure is not taken for another record.
        ASSERT_TRUE(s.goTo(1));
        EXPECT_FALSE(s.modifyRecord({Value{Text("x")}}, 1));
        EXPECT_FALSE(s.lastFailureWasOtherRecord());
    }
}

// ---- find --------------------------------------------------------------------------

TEST_F(RecordStoreTest, FindMissPutsTheCursorBack) {
    openBuilt(store, players(10));
    ASSERT_TRUE(store.goTo(3));
    int tested = 0;
    EXPECT_FALSE(store.find([&] {
        ++tested;
        return false;
    }));
    EXPECT_EQ(tested, 8);  // records 3 to 10
    EXPECT_EQ(store.recordNumber(), 3);
    ASSERT_TRUE(store.skip(20));
    EXPECT_FALSE(store.find([] { return true; }));
    EXPECT_EQ(store.recordNumber(), 11);
}

TEST_F(RecordStoreTest, FindTestsRecordsInOrderAndStopsOnAHit) {
    openBuilt(store, players(10));
    ASSERT_TRUE(store.goTo(1));
    std::vector<int> seen;
    ASSERT_TRUE(store.find([&] {
        seen.push_back(store.recordNumber());
        return intField(store, 1) == 1006;
    }));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(store.recordNumber(), 6);
    EXPECT_EQ(textField(store, 7), Text("p6"));
    // Starting before the first record tests from record 1.
    ASSERT_TRUE(store.skip(-10));
    EXPECT_TRUE(store.find([&] { return intField(store, 1) == 1001; }));
    EXPECT_EQ(store.recordNumber(), 1);
}

TEST_F(RecordStoreTest, ScanLoopVisitsEveryMatchOnce) {
    DbFileBuilder b = players(9);
    b.record(-10, {std::int64_t{1010}, true});  // marked records are tested too
    openBuilt(store, b);
    store.goTo(1);
    std::vector<std::int32_t> hits;
    const int n = store.recordCount();
    for (int i = 0; i < n; ++i) {
        if (store.find([&] { return logicalField(store, 2); })) hits.push_back(intField(store, 1));
        store.skip();
    }
    EXPECT_EQ(hits, (std::vector<std::int32_t>{1002, 1004, 1006, 1008, 1010}));
}

TEST_F(RecordStoreTest, FindConditionReadsTheRecordUnderTestNotTheFile) {
    openBuilt(store, players(3));
    store.goTo(1);
    std::vector<std::int32_t> read;
    EXPECT_FALSE(store.find([&] {
        // Changing the record on disk after it was read does not change what is tested.
        EXPECT_TRUE(store.modifyRecord({Value{std::int32_t{7}}}));
        read.push_back(intField(store, 1));
        return false;
    }));
    EXPECT_EQ(read, (std::vector<std::int32_t>{1001, 1002, 1003}));
    store.goTo(2);
    EXPECT_EQ(intField(store, 1), 7);
}

// A miss and a failed scan both return false; lastFindFailed tells them apart.
TEST_F(RecordStoreTest, FindTellsAMissFromAFailedScan) {
    FaultyFileSystem fs;
    RecordStore faulty(fs);
    openBuilt(faulty, players(3));
    EXPECT_FALSE(faulty.find([] { return false; }));
    EXPECT_FALSE(faulty.lastFindFailed());
    fs.reportBusy(1);
    EXPECT_FALSE(faulty.find([] { return true; }));
    EXPECT_TRUE(faulty.lastFindFailed());
    EXPECT_TRUE(faulty.lastFailureWasBusy());
    EXPECT_TRUE(faulty.find([] { return true; }));
    EXPECT_FALSE(faulty.lastFindFailed());
    fs.failCall(2);  // the first record's read, after the count lock
    EXPECT_FALSE(faulty.find([] { return true; }));
    EXPECT_TRUE(faulty.lastFindFailed());
}

TEST_F(RecordStoreTest, RecordIdOfTheRecordUnderTestOrAtTheCursor) {
    DbFileBuilder b = playerTable();
    b.record(5, {std::int64_t{1}}).record(-9, {std::int64_t{2}}).record(12, {std::int64_t{3}});
    openBuilt(store, b);
    std::vector<std::int32_t> tested;
    EXPECT_FALSE(store.find([&] {
        tested.push_back(store.recordId().value_or(0));
        return false;
    }));
    EXPECT_EQ(tested, (std::vector<std::int32_t>{5, -9, 12}));
    ASSERT_TRUE(store.goTo(3));
    EXPECT_EQ(store.recordId(), 12);
    ASSERT_TRUE(store.skip());
    EXPECT_EQ(store.recordId(), std::nullopt) << "the end position";
}

TEST_F(RecordStoreTest, ContentStampChangesWithEveryWriteOfAnyCopy) {
    const Text at = openBuilt(store, players(3));
    RecordStore other;
    ASSERT_TRUE(other.openDatabase(at, Text("o")));
    const auto first = store.contentStamp();
    ASSERT_TRUE(first);
    EXPECT_EQ(store.contentStamp(), first) << "nothing changed";
    ASSERT_TRUE(other.goTo(2));
    // A change of one mark keeps the length, the count and the next id.
    ASSERT_TRUE(other.modifyRecord({std::nullopt, Value{false}}));  // record 2 had won round 1
    const auto modified = store.contentStamp();
    ASSERT_TRUE(modified);
    EXPECT_NE(modified, first);
    EXPECT_EQ(modified->length, first->length);
    ASSERT_TRUE(other.addRecord({Value{std::int32_t{9}}}));
    EXPECT_NE(store.contentStamp(), modified);
}

// A file system whose files report fixed times, as a file rewritten within one tick of
// the file system's clock does; its own clock moves only by the pauses.
class FixedTimesFileSystem : public PausedClockFileSystem {
public:
    IoResult<std::unique_ptr<File>> openExisting(const std::string& path) override {
        auto opened = PausedClockFileSystem::openExisting(path);
        if (!opened) return opened;
        return std::unique_ptr<File>(std::make_unique<FixedTimesFile>(std::move(*opened)));
    }

private:
    class FixedTimesFile : public File {
    public:
        explicit FixedTimesFile(std::unique_ptr<File> inner) : inner_(std::move(inner)) {}
        IoResult<std::size_t> readAt(void* buffer, std::size_t size, std::int64_t offset) override {
            return inner_->readAt(buffer, size, offset);
        }
        IoResult<std::size_t> writeAt(const void* data, std::size_t size, std::int64_t offset) override {
            return inner_->writeAt(data, size, offset);
        }
        IoResult<std::size_t> writeGather(std::span<const std::span<const std::uint8_t>> pieces,
                                          std::int64_t offset) override {
            return inner_->writeGather(pieces, offset);
        }
        IoStatus lock(std::int64_t start, std::int64_t length) override { return inner_->lock(start, length); }
        IoStatus unlock(std::int64_t start, std::int64_t length) override { return inner_->unlock(start, length); }
        IoStatus truncate(std::int64_t length) override { return inner_->truncate(length); }
        IoResult<std::int64_t> size() override { return inner_->size(); }
        IoResult<FileState> state() override {
            auto real = inner_->state();
            if (!real) return real;
            return FileState{real->length, 1, 1};
        }
        IoStatus sync() override { return inner_->sync(); }

    private:
        std::unique_ptr<File> inner_;
    };
};

// Another copy rewrites the last record of a file far longer than one read of the
// records, keeping the length, the times and the header: the stamp still moves, once the
// records are compared again.
TEST_F(RecordStoreTest, ContentStampSeesAChangeNearTheEndOfALongFile) {
    constexpr int kRecords = 2500;
    players(kRecords).writeTo(file("long.edb"));
    ASSERT_GT(std::filesystem::file_size(tv::test::utf8Path(file("long.edb"))), 2u * 65536);
    FixedTimesFileSystem fs;
    RecordStore watching(fs);
    ASSERT_TRUE(watching.openDatabase(path("long.edb"), Text("w"))) << watching.lastFailure();
    const auto first = watching.contentStamp();
    ASSERT_TRUE(first);
    fs.sleepFor(std::chrono::seconds(11));
    EXPECT_EQ(watching.contentStamp(), first) << "nothing changed";

    RecordStore other;
    ASSERT_TRUE(other.openDatabase(path("long.edb"), Text("o")));
    ASSERT_TRUE(other.goTo(kRecords));
    ASSERT_TRUE(other.modifyRecord(
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, Value{Text("changed")}}));
    // Only the record bytes tell; the file looks as before.
    ASSERT_EQ(watching.contentStamp(), first);
    fs.sleepFor(std::chrono::seconds(11));
    const auto later = watching.contentStamp();
    ASSERT_TRUE(later);
    EXPECT_NE(later, first);
    EXPECT_EQ(later->length, first->length);
}

// ---- opening, aliases, selecting ---------------------------------------------------

TEST_F(RecordStoreTest, ExtensionIsAddedAndThePathMadeAbsolute) {
    players(1).writeTo(file("plain.EDB"));
    players(2).writeTo(file("dotted.EDB"));
    players(3).writeTo(file("other.dat"));
    EXPECT_TRUE(store.openDatabase(path("plain"), Text("a")));
    EXPECT_TRUE(store.openDatabase(path("dotted."), Text("b")));
    EXPECT_TRUE(store.openDatabase(path("other.dat"), Text("c")));
    EXPECT_EQ(store.recordCount(), 3);
    EXPECT_FALSE(store.openDatabase(path("missing"), Text("d")));
    EXPECT_FALSE(std::filesystem::exists(file("missing.EDB")));  // never created
    EXPECT_EQ(store.recordCount(), 3);                           // current unchanged

    // A relative path is taken from the current directory, "." and ".." resolved.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::create_directory(dir.path() / "sub");
    std::filesystem::current_path(dir.path() / "sub");
    players(4).writeTo(file("rel.EDB"));
    EXPECT_TRUE(store.openDatabase(Text("./../rel"), Text()));
    EXPECT_FALSE(store.openDatabase(Text("../sub/../REL.edb"), Text()));  // the same path again
    std::filesystem::current_path(cwd);
    EXPECT_EQ(store.recordCount(), 4);
    EXPECT_TRUE(store.selectDatabase(Text(file("rel.EDB"))));
}

TEST_F(RecordStoreTest, DuplicatePathFailsAndKeepsTheCurrentDatabase) {
    players(1).writeTo(file("one.edb"));
    players(2).writeTo(file("two.edb"));
    ASSERT_TRUE(store.openDatabase(path("one.edb"), Text("first")));
    ASSERT_TRUE(store.openDatabase(path("two.edb"), Text("second")));
    const std::string upper = dir.file("ONE.EDB");
    // A different file where the file system tells case apart (on Windows it is the
    // same one); the same path by the rule either way.
    if (!std::filesystem::exists(tv::test::utf8Path(upper))) players(9).writeTo(upper);
    EXPECT_FALSE(store.openDatabase(Text(upper), Text("third")));
    EXPECT_EQ(store.recordCount(), 2);
    EXPECT_TRUE(store.selectDatabase(Text("FIRST")));
    EXPECT_EQ(store.recordCount(), 1);
}

TEST_F(RecordStoreTest, ChineseFileNameIsUtf8OnDisk) {
    players(2).writeTo(file("2007年8月.edb"));
    ASSERT_TRUE(store.openDatabase(Text(dir.path().string() + "/") + gbk("2007年8月.edb"), gbk("项目0")));
    EXPECT_EQ(store.recordCount(), 2);
    EXPECT_TRUE(store.selectDatabase(gbk("2007年8月")));
    // A path with no UTF-8 form cannot be opened.
    const Text bad = Text(dir.path().string() + "/\x81.edb");
    EXPECT_FALSE(store.openDatabase(bad, Text()));
}

TEST_F(RecordStoreTest, SelectSearchesAliasesThenNamesThenPathsNewestFirst) {
    players(1).writeTo(file("b.edb"));
    players(2).writeTo(file("x.edb"));
    players(3).writeTo(file("y.edb"));
    players(4).writeTo(file("z.edb"));
    ASSERT_TRUE(store.openDatabase(path("b.edb"), Text("same")));  // 1 record
    ASSERT_TRUE(store.openDatabase(path("x.edb"), Text("b")));     // 2
    ASSERT_TRUE(store.openDatabase(path("y.edb"), Text("same")));  // 3
    ASSERT_TRUE(store.openDatabase(path("z.edb"), Text()));        // 4
    ASSERT_TRUE(store.goTo(3));

    const std::pair<const char*, int> cases[] = {
        {"same", 3},  // the alias opened last
        {"B", 2},     // the alias wins over the older file name "b"
        {"Y", 3},     // a file name without extension
        {"z", 4},
    };
    for (const auto& [name, records] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(store.selectDatabase(Text(name)));
        EXPECT_EQ(store.recordCount(), records);
    }
    EXPECT_TRUE(store.selectDatabase(Text(file("B.EDB"))));
    EXPECT_EQ(store.recordCount(), 1);
    EXPECT_FALSE(store.selectDatabase(Text("nothing")));
    EXPECT_FALSE(store.selectDatabase(Text()));
    EXPECT_EQ(store.recordCount(), 1);  // unchanged
    EXPECT_TRUE(store.selectDatabase(Text("z")));
    EXPECT_EQ(store.recordNumber(), 3);  // each database keeps its own cursor
}

TEST_F(RecordStoreTest, InvalidAliasFailsTheOpen) {
    players(1).writeTo(file("a.edb"));
    EXPECT_FALSE(store.openDatabase(path("a.edb"), Text("1abc")));
    EXPECT_FALSE(store.openDatabase(path("a.edb"), Text("a.b")));
    EXPECT_EQ(store.recordCount(), 0);
    EXPECT_TRUE(store.openDatabase(path("a.edb"), Text("abc_1")));
}

TEST_F(RecordStoreTest, CountIsReadFromTheFileEveryTime) {
    openBuilt(store, players(2));
    store.goTo(2);
    std::filesystem::create_hard_link(tv::test::utf8Path(file("t.edb")), tv::test::utf8Path(file("link.edb")));
    RecordStore other;
    ASSERT_TRUE(other.openDatabase(path("link.edb"), Text()));
    ASSERT_TRUE(other.addRecord({Value{std::int32_t{77}}}));
    EXPECT_EQ(store.recordCount(), 3);
    ASSERT_TRUE(store.skip());
    EXPECT_EQ(intField(store, 1), 77);
}

TEST_F(RecordStoreTest, OpeningWhatIsNoDatabaseFileFails) {
    std::filesystem::create_directory(dir.path() / "adir");
    EXPECT_FALSE(store.openDatabase(path("adir"), Text()));  // "adir" gets ".EDB" and is missing
    std::filesystem::create_directory(dir.path() / "d.edb");
    EXPECT_FALSE(store.openDatabase(path("d.edb"), Text()));  // a directory is no database
}

}  // namespace
}  // namespace tv::store::test
