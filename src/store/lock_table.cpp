// Counted byte-range locks of one open database.
#include "lock_table.h"

#include <algorithm>

namespace tv::store {

namespace {
auto findByte(std::vector<std::pair<std::int64_t, int>>& bytes, std::int64_t offset) {
    return std::lower_bound(bytes.begin(), bytes.end(), offset,
                            [](const auto& entry, std::int64_t value) { return entry.first < value; });
}
}  // namespace

bool LockTable::holdsByte(std::int64_t offset) const {
    return std::any_of(bytes_.begin(), bytes_.end(), [&](const auto& entry) { return entry.first == offset; });
}

int LockTable::lockByte(std::int64_t offset) {
    auto it = findByte(bytes_, offset);
    if (it != bytes_.end() && it->first == offset) {
        ++it->second;
        return 0;
    }
    if (whole_ == 0) {
        if (const int rc = file_.lock(offset, 1); rc != 0) return rc;
    }
    bytes_.insert(it, {offset, 1});
    return 0;
}

int LockTable::unlockByte(std::int64_t offset) {
    auto it = findByte(bytes_, offset);
    if (it == bytes_.end() || it->first != offset) return 0;
    if (--it->second > 0) return 0;
    bytes_.erase(it);
    return whole_ == 0 ? file_.unlock(offset, 1) : 0;
}

int LockTable::lockWhole() {
    if (whole_ == 0) {
        if (const int rc = file_.lock(0, 0); rc != 0) return rc;
    }
    ++whole_;
    return 0;
}

int LockTable::unlockWhole() {
    if (whole_ == 0 || --whole_ > 0) return 0;
    // Unlock only the gaps between the bytes still held.
    int result = 0;
    std::int64_t from = 0;
    for (const auto& [offset, count] : bytes_) {
        if (offset > from) {
            if (const int rc = file_.unlock(from, offset - from); rc != 0 && result == 0) result = rc;
        }
        from = offset + 1;
    }
    if (const int rc = file_.unlock(from, 0); rc != 0 && result == 0) result = rc;
    return result;
}

int HeldLock::acquire(LockTable& table, std::int64_t offset, bool whole) {
    release();
    const int rc = whole ? table.lockWhole() : table.lockByte(offset);
    if (rc == 0) {
        table_ = &table;
        offset_ = offset;
        whole_ = whole;
    }
    return rc;
}

int HeldLock::release() {
    if (table_ == nullptr) return 0;
    LockTable* table = std::exchange(table_, nullptr);
    return whole_ ? table->unlockWhole() : table->unlockByte(offset_);
}

}  // namespace tv::store
