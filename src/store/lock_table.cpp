// Counted byte-range locks of one open database.
#include "lock_table.h"

#include <algorithm>

namespace tv::store {

namespace {
// Keeps a sorted list of byte offsets with counts, plus one count for the whole file, and calls
// the file's lock or unlock only when no other held lock already covers the region. Bytes taken
// under the whole-file lock are listed too, because unlockWhole reads the list to decide what
// stays locked. HeldLock ties one such count to a scope.
auto findByte(std::vector<std::pair<std::int64_t, int>>& bytes, std::int64_t offset) {
    return std::lower_bound(bytes.begin(), bytes.end(), offset,
                            [](const auto& entry, std::int64_t value) { return entry.first < value; });
}
}  // namespace

bool LockTable::holdsByte(std::int64_t offset) const {
    return std::any_of(bytes_.begin(), bytes_.end(), [&](const auto& entry) { return entry.first == offset; });
}

IoStatus LockTable::lockByte(std::int64_t offset) {
    auto it = findByte(bytes_, offset);
    if (it != bytes_.end() && it->first == offset) {
        ++it->second;
        return {};
    }
    // Under the whole-file lock the byte is already covered, so it is only recorded; unlockWhole
    // then leaves it locked.
    if (whole_ == 0) {
        if (auto locked = file_.lock(offset, 1); !locked) return locked;
    }
    bytes_.insert(it, {offset, 1});
    return {};
}

IoStatus LockTable::unlockByte(std::int64_t offset) {
    auto it = findByte(bytes_, offset);
    if (it == bytes_.end() || it->first != offset) return {};
    if (--it->second > 0) return {};
    bytes_.erase(it);
    if (whole_ > 0) return {};
    return file_.unlock(offset, 1);
}

IoStatus LockTable::lockWhole() {
    if (whole_ == 0) {
        if (auto locked = file_.lock(0, 0); !locked) return locked;
    }
    ++whole_;
    return {};
}

IoStatus LockTable::unlockWhole() {
    if (whole_ == 0 || --whole_ > 0) return {};
    // Unlock only the gaps between the bytes still held; the first failure is reported.
    IoStatus result;
    const auto unlock = [&](std::int64_t start, std::int64_t length) {
        if (auto done = file_.unlock(start, length); !done && result) result = done;
    };
    // With bytes 5 and 9 held, this unlocks 0 to 4, 6 to 8, and 10 to the end (length 0). It
    // relies on the ascending offsets.
    std::int64_t from = 0;
    for (const auto& [offset, count] : bytes_) {
        if (offset > from) unlock(from, offset - from);
        from = offset + 1;
    }
    unlock(from, 0);
    return result;
}

IoStatus HeldLock::acquire(LockTable& table, std::int64_t offset, bool whole) {
    (void)release();
    auto locked = whole ? table.lockWhole() : table.lockByte(offset);
    if (locked) {
        table_ = &table;
        offset_ = offset;
        whole_ = whole;
    }
    return locked;
}

IoStatus HeldLock::release() {
    if (table_ == nullptr) return {};
    // table_ is cleared before unlocking, so a second release, such as the destructor's, cannot
    // take off another count.
    LockTable* table = std::exchange(table_, nullptr);
    return whole_ ? table->unlockWhole() : table->unlockByte(offset_);
}

}  // namespace tv::store
