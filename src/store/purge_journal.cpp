// The journal file of a compaction: a plan, then one step per batch, each with a
// checksum, so that a step cut off by a stop is told from a whole one.
#include "purge_journal.h"

#include <array>

#include "content_hash.h"
#include "store/database_file.h"

namespace tv::store {

namespace {

// Writes and reads a journal made of one 48-byte plan followed by steps, each a 48-byte head and
// its saved bytes. A JournalWriter comes from create or resume, takes one append per further step
// and ends with remove; a step is synced before the call reports success. readJournal walks the
// same layout from the front and stops at the first step that fails a check, keeping the one
// before it. The encoders and readJournal use the same field offsets, so a change to one needs the
// same change in the other.
constexpr std::array<std::uint8_t, 4> kPlanMagic{'T', 'V', 'P', 'J'};
constexpr std::array<std::uint8_t, 4> kStepMagic{'T', 'V', 'P', 'S'};
constexpr std::uint32_t kJournalFormat = 1;
// Plan: magic, format, count, record length, first record, drop, reserved, checksum.
constexpr std::size_t kPlanSize = 48;
// Step: magic, sequence, batch start, kept before, saved offset, saved length, checksum.
constexpr std::size_t kStepHeadSize = 48;
// In both heads the 8-byte checksum comes last and covers the 40 bytes before it.
constexpr std::size_t kChecksumAt = 40;

void storeI64(std::uint8_t* p, std::int64_t v) { storeU64(p, static_cast<std::uint64_t>(v)); }
std::int64_t loadI64(const std::uint8_t* p) { return static_cast<std::int64_t>(loadU64(p)); }

// The head part is 40 bytes for plans and steps alike, so head and body need no separator between
// them in the hash.
std::uint64_t checksum(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body = {}) {
    ContentHash h;
    h.add(head.data(), head.size());
    h.add(body.data(), body.size());
    return h.value();
}

Bytes encodePlan(const CompactionPlan& plan) {
    Bytes out(kPlanSize, 0);
    std::copy(kPlanMagic.begin(), kPlanMagic.end(), out.data());
    storeU32(out.data() + 4, kJournalFormat);
    storeI64(out.data() + 8, plan.recordCount);
    storeI64(out.data() + 16, plan.recordLength);
    storeI64(out.data() + 24, plan.firstRecord);
    storeU32(out.data() + 32, static_cast<std::uint32_t>(plan.drop));
    // Bytes 36 to 39 stay zero but are covered by the checksum too.
    storeU64(out.data() + kChecksumAt, checksum(std::span(out).first(kChecksumAt)));
    return out;
}

Bytes encodeStep(const CompactionStep& step) {
    Bytes out(kStepHeadSize, 0);
    std::copy(kStepMagic.begin(), kStepMagic.end(), out.data());
    storeU32(out.data() + 4, step.sequence);
    storeI64(out.data() + 8, step.batchStart);
    storeI64(out.data() + 16, step.keptBefore);
    storeI64(out.data() + 24, step.savedOffset);
    storeU64(out.data() + 32, step.saved.size());
    // Has to follow the other head fields, since it covers them, the saved length included,
    // together with the saved bytes.
    storeU64(out.data() + kChecksumAt, checksum(std::span(out).first(kChecksumAt), step.saved));
    out.insert(out.end(), step.saved.begin(), step.saved.end());
    return out;
}

IoStatus writeDurably(File& file, const Bytes& bytes, std::int64_t at) {
    if (auto put = file.writeAt(bytes.data(), bytes.size(), at); !put) return IoError{put.error()};
    return file.sync();
}

}  // namespace

std::string journalPathOf(const std::string& databasePath) { return databasePath + "-journal"; }

IoResult<JournalWriter> JournalWriter::create(FileSystem& fs, const std::string& path, const CompactionPlan& plan,
                                              const CompactionStep& first) {
    auto file = fs.createNew(path);
    if (!file && file.error() == EEXIST) {
        // Left by a compaction that finished (its database says so, or this one would
        // not be starting): nothing reads it any more.
        if (auto removed = fs.remove(path); !removed) return IoError{removed.error()};
        file = fs.createNew(path);
    }
    if (!file) return IoError{file.error()};
    // Plan and first step go out in one write: readJournal gives nullopt for a plan without a
    // whole step after it.
    Bytes bytes = encodePlan(plan);
    const Bytes step = encodeStep(first);
    bytes.insert(bytes.end(), step.begin(), step.end());
    if (auto written = writeDurably(**file, bytes, 0); !written) return IoError{written.error()};
    // Syncing the file does not by itself make its name in the folder durable; without this, a
    // power loss could leave no entry leading to the data.
    if (auto entry = fs.syncFolderOf(path); !entry) return IoError{entry.error()};
    return JournalWriter(fs, path, std::move(*file), static_cast<std::int64_t>(bytes.size()), first.sequence);
}

// Pass the end and last.sequence of the FoundJournal that readJournal gave: the next append writes
// at `end` and numbers its step lastSequence + 1.
IoResult<JournalWriter> JournalWriter::resume(FileSystem& fs, const std::string& path, std::int64_t end,
                                              std::uint32_t lastSequence) {
    auto file = fs.openExisting(path);
    if (!file) return IoError{file.error()};
    return JournalWriter(fs, path, std::move(*file), end, lastSequence);
}

IoStatus JournalWriter::append(CompactionStep step) {
    // The caller's sequence is overwritten, so that steps number on by one as readJournal
    // requires.
    step.sequence = ++sequence_;
    const Bytes bytes = encodeStep(step);
    // Writing at end_ rather than at the file's end puts the step over the remains of one cut off
    // earlier, which would otherwise stop readJournal before it.
    if (auto written = writeDurably(*file_, bytes, end_); !written) return written;
    end_ += static_cast<std::int64_t>(bytes.size());
    return {};
}

IoStatus JournalWriter::remove() {
    // Closed first, because Windows can refuse to remove a file that is still open. No append may
    // follow, as file_ is now null.
    file_.reset();
    // Not made durable: a journal that comes back after a power loss is stale, and the
    // database's version word says so.
    return fs_->remove(path_);
}

std::optional<FoundJournal> readJournal(FileSystem& fs, const std::string& path) {
    auto opened = fs.openExisting(path);
    if (!opened) return std::nullopt;
    File& file = **opened;
    const auto size = file.size();
    if (!size) return std::nullopt;

    std::array<std::uint8_t, kPlanSize> plan{};
    if (const auto got = file.readAt(plan.data(), plan.size(), 0); !got || *got != plan.size()) return std::nullopt;
    if (!std::equal(kPlanMagic.begin(), kPlanMagic.end(), plan.begin()) || loadU32(plan.data() + 4) != kJournalFormat ||
        loadU64(plan.data() + kChecksumAt) != checksum(std::span(plan).first(kChecksumAt))) {
        return std::nullopt;
    }
    FoundJournal found;
    found.plan.recordCount = loadI64(plan.data() + 8);
    found.plan.recordLength = loadI64(plan.data() + 16);
    found.plan.firstRecord = loadI64(plan.data() + 24);
    const std::uint32_t drop = loadU32(plan.data() + 32);
    // Checked before the cast, so that the plan's drop is one of the two named values.
    if (drop != static_cast<std::uint32_t>(Drop::Marked) && drop != static_cast<std::uint32_t>(Drop::Repeated)) {
        return std::nullopt;
    }
    found.plan.drop = static_cast<Drop>(drop);

    bool any = false;
    std::int64_t at = kPlanSize;
    for (;;) {
        std::array<std::uint8_t, kStepHeadSize> head{};
        const auto got = file.readAt(head.data(), head.size(), at);
        if (!got || *got != head.size() || !std::equal(kStepMagic.begin(), kStepMagic.end(), head.begin())) break;
        // Taken from the head before its checksum is verified, so it must be held against the
        // file's size before it sets the size of a buffer.
        const std::uint64_t savedSize = loadU64(head.data() + 32);
        // A length that the file cannot hold is a step cut off, or no step at all.
        if (savedSize > static_cast<std::uint64_t>(*size - at - static_cast<std::int64_t>(kStepHeadSize))) break;
        CompactionStep step;
        step.sequence = loadU32(head.data() + 4);
        step.batchStart = loadI64(head.data() + 8);
        step.keptBefore = loadI64(head.data() + 16);
        step.savedOffset = loadI64(head.data() + 24);
        step.saved.resize(static_cast<std::size_t>(savedSize));
        if (const auto body = file.readAt(step.saved.data(), step.saved.size(), at + std::int64_t{kStepHeadSize});
            !body || *body != step.saved.size()) {
            break;
        }
        if (loadU64(head.data() + kChecksumAt) != checksum(std::span(head).first(kChecksumAt), step.saved)) break;
        // The first step may carry any number; each later one must be one higher. Steps numbered
        // 4, 5 and 7 end the reading after 5.
        if (any && step.sequence != found.last.sequence + 1) break;
        // Has to come before the move, which takes the saved bytes out of `step`. A first step
        // with 100 saved bytes starts at 48 and ends at 48 + 48 + 100 = 196.
        at += static_cast<std::int64_t>(kStepHeadSize + step.saved.size());
        // Reached only after every check, so on a break `last` and `end` still describe the last
        // whole step.
        found.last = std::move(step);
        found.end = at;
        any = true;
    }
    if (!any) return std::nullopt;
    return found;
}

}  // namespace tv::store
