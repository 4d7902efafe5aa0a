// The way back of an interrupted compaction. While records move forward, a file beside
// the database ("NAME.edb-journal") holds, before each batch's write, where the batch
// starts, how many records lie in place before it, and the bytes of the records that the
// batch's write covers and that nobody has a copy of yet. The database's version word
// says a compaction is under way, so that a reader that does not know the journal
// refuses the file instead of seeing records twice; the next opener puts the saved
// bytes back and runs the compaction on from that batch.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/text.h"
#include "store/file_system.h"

namespace tv::store {

// The version word of a database whose compaction is under way: above every version a
// reader accepts.
inline constexpr std::uint32_t kCompactingVersion = 0x504A0001;

// Which records a compaction drops.
enum class Drop : std::uint32_t {
    Marked = 1,    // those marked deleted (purgeDeleted)
    Repeated = 2,  // every later record with a live id an earlier one holds
};

// What the compaction of one file is: fixed when it starts.
struct CompactionPlan {
    std::int64_t recordCount = 0;  // N before the compaction
    std::int64_t recordLength = 0;
    std::int64_t firstRecord = 0;  // offset of record 1
    Drop drop = Drop::Marked;
    friend bool operator==(const CompactionPlan&, const CompactionPlan&) = default;
};

// One step: the batch from record `batchStart` (0-based) is about to be written, with
// `keptBefore` records in place in front of it; `saved` are the bytes at `savedOffset`
// as they were before the write.
struct CompactionStep {
    std::uint32_t sequence = 0;
    std::int64_t batchStart = 0;
    std::int64_t keptBefore = 0;
    std::int64_t savedOffset = 0;
    Bytes saved;
};

// The journal's path for a database file's path.
std::string journalPathOf(const std::string& databasePath);

// The journal of one compaction, written step by step; every append is on the disk
// before it returns.
class JournalWriter {
public:
    // Creates the journal (a stale one of an earlier, finished compaction is replaced),
    // writes the plan and the first step, and makes both and the folder entry durable.
    static IoResult<JournalWriter> create(FileSystem& fs, const std::string& path, const CompactionPlan& plan,
                                          const CompactionStep& first);
    // Goes on with an existing journal whose last step was `last`, ending at `end`.
    static IoResult<JournalWriter> resume(FileSystem& fs, const std::string& path, std::int64_t end,
                                          std::uint32_t lastSequence);

    IoStatus append(CompactionStep step);
    // Removes the journal once the compaction has reached the disk (the removal itself
    // need not: a stale journal is never read).
    IoStatus remove();

private:
    JournalWriter(FileSystem& fs, std::string path, std::unique_ptr<File> file, std::int64_t end,
                  std::uint32_t sequence)
        : fs_(&fs), path_(std::move(path)), file_(std::move(file)), end_(end), sequence_(sequence) {}

    FileSystem* fs_;
    std::string path_;
    std::unique_ptr<File> file_;
    std::int64_t end_;
    std::uint32_t sequence_;
};

// A journal as the next opener finds it: the plan and its last whole step.
struct FoundJournal {
    CompactionPlan plan;
    CompactionStep last;
    std::int64_t end = 0;  // where the last whole step ends
};
// Reads the journal at `path`; nullopt when it is missing, not a journal, or holds no
// whole step. A step cut off at the end (the process stopped while it was written) is
// not counted.
std::optional<FoundJournal> readJournal(FileSystem& fs, const std::string& path);

}  // namespace tv::store
