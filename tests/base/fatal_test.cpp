// The fatal error: its exact text, the installed reporter and the -1 exit.
#include <gtest/gtest.h>

#include <cstdio>

#include "base/fatal.h"
#include "os_calls.h"

using namespace tv;

// Pins the exact text of a fatal error, whose code line appears only when a code is passed, then
// lets a child process die to see the reporter get that text before the exit.
TEST(FatalError, TextWithAndWithoutCode) {
    EXPECT_EQ(fatalErrorText("数据或数组类型不匹配"_gbk, 5),
              "运行时出错!\r\n\r\n错误代码：5\r\n\r\n错误信息：数据或数组类型不匹配\r\n"_gbk);
    EXPECT_EQ(fatalErrorText("指定字段不存在"_gbk), "运行时出错!\r\n\r\n错误信息：指定字段不存在\r\n"_gbk);
}

TEST(FatalErrorDeathTest, ReporterSeesTextThenProcessEndsWithMinusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The closing $ fails the match if anything follows the report on stderr.
    EXPECT_EXIT(
        {
            setFatalReporter(
                [](const Text& text) { std::fprintf(stderr, "reported:%s", utf8FromGbkLossy(text).c_str()); });
            fatalError("指定字段不存在"_gbk);
            std::fprintf(stderr, "after");  // never reached
        },
        testing::ExitedWithCode(tv::test::kFatalExitStatus),
        "reported:运行时出错!\r\n\r\n错误信息：指定字段不存在\r\n$");
}
