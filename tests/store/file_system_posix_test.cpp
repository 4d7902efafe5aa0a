// The gathered write of the file system seam: its loop over short writes and the limit
// on pieces per call, the real pwritev form, and the fault-injecting form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "db_file_builder.h"
#include "faulty_file_system.h"
#include "gather_write.h"
#include "store/file_system.h"
#include "temp_dir.h"

namespace tv::store::test {
namespace {

using Pieces = std::vector<std::span<const std::uint8_t>>;

// A write's outcome as one number: the bytes written, or minus the error code.
std::int64_t outcome(const IoResult<std::size_t>& written) {
    // Error codes are positive, so negating one keeps a failure apart from a byte count; a
    // successful write of nothing stays 0.
    return written ? static_cast<std::int64_t>(*written) : -written.error();
}

// Pieces of the given sizes over distinct bytes, and their bytes end to end.
struct PieceSet {
    // Owns the bytes that pieces points into, so the set must outlive any write using its spans.
    // The spans of a copied set would still point into the first set's storage.
    std::vector<Bytes> storage;
    Pieces pieces;
    Bytes joined;

    explicit PieceSet(const std::vector<std::size_t>& sizes) {
        storage.reserve(sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            Bytes piece(sizes[i]);
            // Each piece starts 7 higher than the one before, so in small sets a byte from the
            // wrong piece shows up: sizes {2, 0, 3} give 1, 2, then 15, 16, 17.
            for (std::size_t j = 0; j < piece.size(); ++j) piece[j] = static_cast<std::uint8_t>(i * 7 + j + 1);
            joined.insert(joined.end(), piece.begin(), piece.end());
            storage.push_back(std::move(piece));
        }
        // The spans must come from the stored vectors, because the local piece was moved from and
        // is gone after its turn of the loop.
        for (const Bytes& b : storage) pieces.emplace_back(b);
    }
};

TEST(GatherWriteTest, ContinuesShortWritesAndSplitsOnlyAtTheLimit) {
    // A call's outcome: at most this many bytes written, or an errno to fail with.
    struct Outcome {
        std::size_t cap = SIZE_MAX;
        int error = 0;
    };
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
        int maxPieces;
        std::vector<Outcome> script;  // later calls write everything asked
        std::vector<int> counts;      // pieces handed to each call
        std::int64_t result;          // 0: the pieces' total
    };
    // In "short writes and the limit", five 2-byte pieces go two at a time: the first call writes
    // 3 of 4 bytes, the second gets the byte left of piece two plus piece three and writes those
    // 3, the third gets the last two pieces. A call that writes 0 bytes must end in EIO, since
    // repeating it might never finish.
    const Case cases[] = {
        {"fits one call", {3, 5, 2}, 3, {}, {3}, 0},
        {"more pieces than a call takes", {2, 2, 2, 2, 2, 2, 2}, 3, {}, {3, 3, 1}, 0},
        {"short write inside a piece", {4, 4, 4}, 3, {{6}}, {3, 2}, 0},
        {"short write at a piece boundary", {4, 4, 4}, 3, {{4}}, {3, 2}, 0},
        {"short writes and the limit", {2, 2, 2, 2, 2}, 2, {{3}, {3}}, {2, 2, 2}, 0},
        {"interrupted", {4, 4, 4}, 3, {{0, EINTR}}, {3, 3}, 0},
        {"failing after a short write", {4, 4, 4}, 3, {{2}, {0, ENOSPC}}, {3, 3}, -ENOSPC},
        {"no progress", {4, 4}, 3, {{0}}, {2}, -EIO},
        {"empty pieces skipped at the front", {0, 0, 3}, 3, {}, {1}, 0},
        {"nothing to write", {0, 0}, 3, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceSet set(c.sizes);
        std::vector<iovec> iov;
        // The base pointer of an iovec is not const even for writing; the fake call below only
        // reads through it.
        for (const auto& p : set.pieces) iov.push_back({const_cast<std::uint8_t*>(p.data()), p.size()});
        constexpr std::int64_t kOffset = 5;
        // Filler in front of the write offset: the final comparison fails if a write lands on it.
        Bytes file(kOffset, 0xEE);
        std::vector<int> counts;
        const std::int64_t got = outcome(writeAllGathered(
            iov, kOffset,
            [&](const iovec* first, int count, off_t at) -> ssize_t {
                // Read before the push, so it is the zero-based number of this call and picks its
                // script entry.
                const std::size_t call = counts.size();
                counts.push_back(count);
                const Outcome outcome = call < c.script.size() ? c.script[call] : Outcome{};
                if (outcome.error != 0) {
                    errno = outcome.error;
                    return -1;
                }
                std::size_t left = outcome.cap;
                std::size_t written = 0;
                // The cap runs on across pieces: a cap of 6 over 4-byte pieces takes the first
                // whole and half of the second.
                for (int i = 0; i < count && left > 0; ++i) {
                    const std::size_t n = std::min(left, first[i].iov_len);
                    const auto* from = static_cast<const std::uint8_t*>(first[i].iov_base);
                    // The fake writes where it is told, so an offset not advanced after a short
                    // write would overwrite earlier bytes and spoil the comparison.
                    const auto to = static_cast<std::size_t>(at) + written;
                    if (file.size() < to + n) file.resize(to + n);
                    std::copy(from, from + n, file.begin() + static_cast<std::ptrdiff_t>(to));
                    written += n;
                    left -= n;
                }
                return static_cast<ssize_t>(written);
            },
            c.maxPieces));
        EXPECT_EQ(counts, c.counts);
        for (int n : counts) EXPECT_LE(n, c.maxPieces);
        if (c.result != 0) {
            // For a failing row only the error is compared, even if an earlier call wrote some
            // bytes.
            EXPECT_EQ(got, c.result);
            continue;
        }
        EXPECT_EQ(got, static_cast<std::int64_t>(set.joined.size()));
        Bytes want(kOffset, 0xEE);
        want.insert(want.end(), set.joined.begin(), set.joined.end());
        EXPECT_EQ(file, want);
    }
}

// More pieces than one pwritev takes, empty ones among them, written over and past the
// end of a file.
TEST(GatherWriteTest, RealFileTakesAnyNumberOfPieces) {
    tv::test::TempDir dir;
    const std::string p = dir.file("g.bin");
    tv::test::writeFileBytes(p, Bytes(10, 'x'));
    std::vector<std::size_t> sizes;
    // Sizes cycle through 0, 1, 2, 3, so even without the empty pieces more than twice the limit
    // remain and one call cannot take them all.
    for (int i = 0; i < 3 * kMaxGatherPieces + 5; ++i) sizes.push_back(static_cast<std::size_t>(i % 4));
    PieceSet set(sizes);
    auto f = realFileSystem().openExisting(p);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(outcome((*f)->writeGather(set.pieces, 4)), static_cast<std::int64_t>(set.joined.size()));
    // An empty list succeeds with 0 bytes; the comparison at the end also shows that it left the
    // file alone.
    EXPECT_EQ(outcome((*f)->writeGather(Pieces{}, 4)), 0);
    f->reset();
    Bytes want(4, 'x');
    want.insert(want.end(), set.joined.begin(), set.joined.end());
    EXPECT_EQ(tv::test::readFileBytes(p), want);
}

TEST(GatherWriteTest, FaultyFileSystemCountsAGatheredWriteAsOneWrite) {
    tv::test::TempDir dir;
    const std::string p = dir.file("g.bin");
    const Bytes before(8, 'x');
    tv::test::writeFileBytes(p, before);
    PieceSet set({2, 0, 3});
    FaultyFileSystem fs;
    auto f = fs.openExisting(p);
    ASSERT_TRUE(f) << f.error();
    // Switched on after the open, so that the log holds just the two writes below.
    fs.recordCalls(true);

    fs.failCall(1);
    EXPECT_EQ(outcome((*f)->writeGather(set.pieces, 1)), -EIO);
    EXPECT_EQ(fs.failedCall(), FaultyFileSystem::Call::Write);
    EXPECT_EQ(tv::test::readFileBytes(p), before);

    const long callsBefore = fs.calls();
    // The fault was spent on the first try, so the same write now goes through: 2 + 0 + 3 bytes.
    EXPECT_EQ(outcome((*f)->writeGather(set.pieces, 1)), 5);
    EXPECT_EQ(fs.calls(), callsBefore + 1);
    ASSERT_EQ(fs.callLog().size(), 2u);
    // The failed write is logged like the completed one, and the empty piece counts among the 3
    // pieces.
    for (const auto& call : fs.callLog()) {
        EXPECT_EQ(call.call, FaultyFileSystem::Call::Write);
        EXPECT_EQ(call.offset, 1);
        EXPECT_EQ(call.size, 5);
        EXPECT_EQ(call.pieces, 3);
    }
    f->reset();
    EXPECT_EQ(tv::test::readFileBytes(p), (Bytes{'x', 1, 2, 15, 16, 17, 'x', 'x'}));
}

}  // namespace
}  // namespace tv::store::test
