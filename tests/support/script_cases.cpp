// The runner of the end-to-end script cases and the description of database files.
#include "script_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "loopback_http_server.h"
#include "program_session.h"
#include "script_driver_run.h"
#include "store/record_store.h"
#include "store/templates.h"
#include "temp_dir.h"

namespace tv::test {

namespace fs = std::filesystem;

namespace {

// Runs a script case from start to end and turns the files it leaves into comparable text.
// runScriptCase fills a temporary directory through setUp, runs the driver on it against a
// loopback server, then either compares the output and the directory's description with the
// expected files or rewrites those. The description tries the known file layouts first, reading
// numbers with i32 and padded texts with textField, and falls back to plain hex for anything else.
std::string hex(const Bytes& bytes, std::size_t from = 0, std::size_t to = std::string::npos) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = from; i < std::min(to, bytes.size()); ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Puts the number together from its lowest byte up, whatever the host's byte order: 01 02 00 00
// gives 513. The caller makes sure that four bytes follow `at`.
std::int32_t i32(const Bytes& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

// A text field: the text before its first zero byte (in hex when it is no GBK), and the
// bytes after it when any of them is not zero.
std::string textField(const Bytes& bytes, std::size_t at, std::size_t width) {
    // A field filled to its whole width has no zero byte; end then stops at at + width and no tail
    // is left.
    std::size_t end = at;
    while (end < at + width && bytes[end] != 0) ++end;
    const Text text(std::string_view(reinterpret_cast<const char*>(bytes.data()) + at, end - at));
    const auto utf8 = utf8FromGbk(text);
    std::string out = utf8 ? "\"" + *utf8 + "\"" : "hex:" + hex(bytes, at, end);
    const bool tail =
        std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(end, at + width)),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + width), [](auto b) { return b != 0; });
    // The tail starts at the zero byte that ended the text: a five-byte field 41 42 00 00 07 reads
    // as "AB" tail:000007.
    if (tail) out += " tail:" + hex(bytes, end, at + width);
    return out;
}

// A file made from `image` and grown by records: its bytes up to the first record are
// the image's but for the record count and the next id.
bool grownFrom(const Bytes& file, const Bytes& image, std::size_t firstRecord, std::size_t recordLength) {
    // The size test comes first because the reads below need the whole header. With 620 and 63, a
    // file of 746 bytes passes as two records, while 700 leaves a remainder of 17 and is refused.
    if (file.size() < firstRecord || (file.size() - firstRecord) % recordLength != 0) return false;
    for (std::size_t i = 0; i < firstRecord; ++i) {
        // Bytes 16 to 19 hold the record count and 20 to 23 the next id; these alone may differ
        // from the image.
        if ((i < 16 || i >= 24) && file[i] != image[i]) return false;
    }
    // The stored count has to agree with the number of records the size allows.
    return i32(file, 16) == static_cast<std::int32_t>((file.size() - firstRecord) / recordLength);
}

std::string describe(const std::string& name, const Bytes& file) {
    std::ostringstream out;
    // Exact templates are tested before grown files, so an untouched one is named as such instead
    // of being listed record by record.
    if (file == store::matchTemplate()) {
        out << name << ": match template\n";
    } else if (file == store::catalogueTemplate()) {
        out << name << ": catalogue template\n";
    } else if (grownFrom(file, store::matchTemplate(), 620, 63)) {
        out << name << ": match file, " << i32(file, 16) << " records, next id " << i32(file, 20) << "\n";
        // A match record takes 63 bytes: the id at 0, the qq at 4, five mark bytes from 8 and a
        // 50-byte remark from 13. The second record therefore starts at 683.
        for (std::size_t at = 620; at < file.size(); at += 63) {
            out << "  id " << i32(file, at) << ", qq " << i32(file, at + 4) << ", marks";
            for (std::size_t k = 0; k < 5; ++k) out << ' ' << static_cast<int>(file[at + 8 + k]);
            out << ", remark " << textField(file, at + 13, 50) << "\n";
        }
    } else if (grownFrom(file, store::catalogueTemplate(), 188, 24)) {
        out << name << ": catalogue, " << i32(file, 16) << " records, next id " << i32(file, 20) << "\n";
        // A catalogue record takes 24 bytes, a 4-byte id and a 20-byte name, so the second one
        // starts at 212.
        for (std::size_t at = 188; at < file.size(); at += 24) {
            out << "  id " << i32(file, at) << ", name " << textField(file, at + 4, 20) << "\n";
        }
    } else {
        out << name << ": " << file.size() << " bytes " << hex(file) << "\n";
    }
    return out.str();
}

// One line of NAME.setup: FILE KIND (the file name holds no space), KIND being "catalogue-template",
// "match-template", "catalogue:" and the names the template's record is followed by
// (separated by "|"), or "text:" and the file's contents.
void setUp(const fs::path& directory, const std::string& line) {
    // Only the first space divides the line, so the kind may hold more of them: "a.txt text:one
    // two" writes "one two" to a.txt.
    const auto space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const std::string file = line.substr(0, space);
    const std::string kind = line.substr(space + 1);
    std::ofstream out(directory / utf8Path(file), std::ios::binary);
    if (kind == "catalogue-template" || kind == "match-template" || kind.starts_with("catalogue:")) {
        // Both catalogue kinds start from the catalogue template; the "catalogue:" form then adds
        // its records to it.
        const Bytes& image = kind == "match-template" ? store::matchTemplate() : store::catalogueTemplate();
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        // The image has to be on disk before the store opens the same file by its path, so the
        // stream is closed here and not at the end of the scope.
        out.close();
        if (!kind.starts_with("catalogue:")) return;
        store::RecordStore catalogue;
        ASSERT_TRUE(catalogue.openDatabaseAt(utf8Of(directory / utf8Path(file)), Text())) << catalogue.lastFailure();
        // 10 is the length of "catalogue:", so "catalogue:a|b" adds the records a and b, in that
        // order.
        std::istringstream names(kind.substr(10));
        for (std::string name; std::getline(names, name, '|');) {
            // Setup files are UTF-8 while the store's text values are GBK, so a name without a GBK
            // form fails the case.
            const auto gbkName = gbkFromUtf8(name);
            ASSERT_TRUE(gbkName.has_value()) << name;
            ASSERT_TRUE(catalogue.addRecord({store::Value(*gbkName)})) << catalogue.lastFailure();
        }
    } else if (kind.rfind("text:", 0) == 0) {
        // The contents go out without a line end, since getline has already taken it off.
        out << kind.substr(5);
    } else {
        FAIL() << "unknown setup kind in: " << line;
    }
}

}  // namespace

std::string describeFiles(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(utf8Of(entry.path().filename()));
    // Directory iteration has no fixed order; sorting keeps the description the same from run to
    // run.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) {
        const fs::path path = utf8Path(directory) / utf8Path(name);
        // A folder (the backups) by its number of entries: their names carry the day.
        if (fs::is_directory(path)) {
            const auto entries = std::distance(fs::directory_iterator(path), fs::directory_iterator());
            out += name + "/: folder, " + std::to_string(entries) + " entries\n";
        } else {
            out += describe(name, readFile(utf8Of(path)));
        }
    }
    return out;
}

void runScriptCase(const std::string& driver, const std::string& casesDirectory, const std::string& name) {
    const fs::path cases = casesDirectory;
    const fs::path script = cases / (name + ".script");
    TempDir dir;
    if (fs::exists(cases / (name + ".setup"))) {
        std::istringstream lines(readTextFile(cases / (name + ".setup")));
        for (std::string line; std::getline(lines, line);) {
            // Empty lines and lines starting with # in the setup file are passed over.
            if (!line.empty() && line[0] != '#') setUp(dir.path(), line);
        }
    }
    LoopbackHttpServer server;
    // The answer is set before the driver starts, so it is ready when the driver asks for the
    // published version.
    server.reply(LoopbackHttpServer::ok("v1.000"));
    const DriverRun run = runScriptDriver(driver, dir.path(), server.hostPort(), utf8Of(script));
    ASSERT_TRUE(run.started) << run.command;
    ASSERT_TRUE(run.exited) << run.command;
    // The driver has ended by now, so the files are described in their final state, and before the
    // temporary directory goes away with `dir`.
    const std::string files = describeFiles(utf8Of(dir.path()));

    if (regeneratingExpectedFiles()) {
        std::ofstream(cases / (name + ".jsonl"), std::ios::binary) << run.output;
        // The description is rewritten only where a .files file exists already; creating an empty
        // one is enough to have a case's files recorded.
        if (fs::exists(cases / (name + ".files"))) std::ofstream(cases / (name + ".files"), std::ios::binary) << files;
        // The skip also returns from the function, so the files just written are not compared with
        // the run they came from.
        GTEST_SKIP() << "wrote the expected output of " << name;
    }
    const std::string expected = readTextFile(cases / (name + ".jsonl"));
    EXPECT_EQ(run.output, expected) << run.command;
    // The status is judged by the actual output, so this checks that the driver's output and exit
    // status agree, even when the output differs from the expected one.
    EXPECT_EQ(run.status, expectedDriverStatus(run.output));
    if (fs::exists(cases / (name + ".files"))) {
        EXPECT_EQ(files, readTextFile(cases / (name + ".files")));
    }
}

}  // namespace tv::test
