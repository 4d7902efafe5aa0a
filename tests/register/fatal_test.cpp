// A foreign database put in place of a match file: the first read of a field of another
// kind than the player table gives ends the program with status -1 after the message.
#include <gtest/gtest.h>

#include <fstream>

#include "base/fatal.h"
#include "os_calls.h"
#include "program_session.h"
#include "store/database_file.h"
#include "store/templates.h"
#include "ui/layout_names.h"

namespace tv::reg {
namespace {

using test::Session;

// The match template with field `field`'s type code (and width) changed.
Bytes foreignMatch(int field, store::FieldType type, std::int32_t width = 0) {
    Bytes bytes = store::matchTemplate();
    const std::size_t descriptor = 116 + 72 * static_cast<std::size_t>(field - 1);
    const auto code = static_cast<std::int32_t>(type);
    for (int i = 0; i < 4; ++i) {
        bytes[descriptor + 20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(code >> (8 * i));
        bytes[descriptor + 28 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (8 * i));
    }
    // The remark is the last field: the record ends with it, as a record may not be
    // longer than its fields.
    if (field == 7) store::storeI32(bytes.data() + 24, static_cast<std::int32_t>(13 + store::fieldWidth(type, width)));
    return bytes;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(test::utf8Path(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The fatal text goes to standard error as UTF-8 when no reporter is installed.
// The lines between the code and the message are matched as they are, which every
// regular-expression flavour of the death tests reads alike.
const char* const kTypeMismatch = "错误代码：5\r\n\r\n错误信息：数据或数组类型不匹配";
const char* const kNotNumeric = "错误代码：2\r\n\r\n错误信息：未得到所需要的数值型数据";

// The default ("fast") death test style forks, so the child works in the parent's
// directory, which the parent removes afterwards. On Windows the child runs the test
// afresh, with a directory of its own.
class Fatal : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string match() { return dir.file("2007年8月.edb"); }
};

TEST_F(Fatal, CatalogueInPlaceOfAMatchFile) {
    writeFile(match(), store::catalogueTemplate());
    EXPECT_EXIT(
        {
            Session s(dir.path().string());
            s.menuItem(0, 0);
        },
        ::testing::ExitedWithCode(tv::test::kFatalExitStatus), kTypeMismatch);
}

TEST_F(Fatal, MarkOfAnotherKindInTheList) {
    Bytes bytes = foreignMatch(4, store::FieldType::Byte);
    writeFile(match(), bytes);
    EXPECT_EXIT(
        {
            Session s(dir.path().string());
            s.menuItem(0, 0);  // an empty table opens fine
            s.set(ui::names::kQqBox, "1");
            s.click(ui::names::kAddButton);  // the rebuild reads field 4
        },
        ::testing::ExitedWithCode(tv::test::kFatalExitStatus), kTypeMismatch);
}

TEST_F(Fatal, RoundSelectedReadsAMarkOfAnotherKind) {
    // A one-byte kind: a wider one would overlap the next mark, and no such file opens.
    writeFile(match(), foreignMatch(3, store::FieldType::Byte));
    EXPECT_EXIT(
        {
            Session s(dir.path().string());
            s.menuItem(0, 0);
            s.pick(ui::names::kRoundSelector, 1);
        },
        ::testing::ExitedWithCode(tv::test::kFatalExitStatus), kTypeMismatch);
}

TEST_F(Fatal, RemarkOfAnotherKindInTheReport) {
    writeFile(match(), foreignMatch(7, store::FieldType::Integer));
    EXPECT_EXIT(
        {
            Session s(dir.path().string());
            s.menuItem(0, 0);
            ASSERT_TRUE(s.selectOpenMatch());
            ASSERT_TRUE(s.store.addRecord({store::Value(std::int32_t{1}), store::Value(true)}));
            s.run([&s](ui::Ui& ui) { ui.click(s.mainControl(ui::names::kRoundViewButtons[0])); });
        },
        ::testing::ExitedWithCode(tv::test::kFatalExitStatus), kTypeMismatch);
}

TEST_F(Fatal, QqFieldThatIsNoNumberInTheSearch) {
    writeFile(match(), foreignMatch(1, store::FieldType::Text, 4));
    EXPECT_EXIT(
        {
            Session s(dir.path().string());
            s.menuItem(0, 0);
            ASSERT_TRUE(s.selectOpenMatch());
            ASSERT_TRUE(s.store.addRecord({store::Value(Text("abc"))}));
            s.type(ui::names::kQqBox, "1");
        },
        ::testing::ExitedWithCode(tv::test::kFatalExitStatus), kNotNumeric);
}

}  // namespace
}  // namespace tv::reg
