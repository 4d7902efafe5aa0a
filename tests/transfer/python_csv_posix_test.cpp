// The exported CSV as Python's csv module reads it, as a spreadsheet user's script would.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "folder_fixture.h"

namespace tv::test {
namespace {

// Feeds an export of the real tool to Python's csv module and compares what it parsed with the
// expected rows. The test builds a match in a temporary folder, exports it, writes the output
// bytes unchanged to a file and hands that path to runPython. The command goes through a shell, so
// the path stands in single quotes, and the pipe is read until fread returns 0.
std::string runPython(const std::string& csvPath) {
    const std::string command = std::string(TALLVANE_PYTHON) + " " + TALLVANE_READ_CSV + " '" + csvPath + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return "(python3 could not start)";
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

TEST(PythonCsv, TheModuleReadsTheExport) {
    Folder folder;
    folder.catalogue({"2007年8月"});
    // The rows cover a comma with quotes, an empty remark, a line break inside a field and a
    // number above the signed 32-bit range; "11000" must come out as 1, 1, 0, 0, 0.
    folder.match("2007年8月", {player(10001, "11000", "冠军"), player(10002, "10000", "a,\"b\""),
                               player(3000000000U, "00001", ""), player(10004, "11111", "多行\r\n备注")});
    const ToolRun r = runTool({"--dir", folder.dir(), "export", "2007年8月"});
    ASSERT_EQ(r.status, 0);
    const std::string path = folder.file("out.csv");
    writeBytes(path, Bytes(r.out.begin(), r.out.end()));
    EXPECT_EQ(runPython(path),
              "[[\"QQ号码\", \"第一轮\", \"第二轮\", \"第三轮\", \"第四轮\", \"第五轮\", \"备注\"], "
              "[\"10001\", \"1\", \"1\", \"0\", \"0\", \"0\", \"冠军\"], "
              "[\"10002\", \"1\", \"0\", \"0\", \"0\", \"0\", \"a,\\\"b\\\"\"], "
              "[\"3000000000\", \"0\", \"0\", \"0\", \"0\", \"1\", \"\"], "
              "[\"10004\", \"1\", \"1\", \"1\", \"1\", \"1\", \"多行\\r\\n备注\"]]\n");
}

}  // namespace
}  // namespace tv::test
