// The byte-range locks one open database holds, counted so that nested use takes a
// region once and releasing an inner lock never opens a hole in an outer one.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "store/file_system.h"

namespace tv::store {

class LockTable {
public:
    explicit LockTable(File& file) : file_(file) {}
    LockTable(const LockTable&) = delete;
    LockTable& operator=(const LockTable&) = delete;

    // Takes the one-byte lock at `offset`, or counts it once more. Gives the failed lock
    // call's error (busy: isBusy()).
    IoStatus lockByte(std::int64_t offset);
    // Releases one count of the byte; the region is unlocked when the count reaches 0,
    // unless the whole-file lock still covers it. Gives the unlock call's result.
    IoStatus unlockByte(std::int64_t offset);
    // The whole-file lock (every byte, also past the end), counted likewise.
    IoStatus lockWhole();
    // Releasing the whole-file lock keeps every byte lock still counted.
    IoStatus unlockWhole();

    [[nodiscard]] bool holdsWhole() const { return whole_ > 0; }
    [[nodiscard]] bool holdsByte(std::int64_t offset) const;

private:
    File& file_;
    std::vector<std::pair<std::int64_t, int>> bytes_;  // offset and count, sorted by offset
    int whole_ = 0;
};

// Holds a lock of a LockTable until destroyed.
class HeldLock {
public:
    HeldLock() = default;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    HeldLock(HeldLock&& other) noexcept { *this = std::move(other); }
    HeldLock& operator=(HeldLock&& other) noexcept {
        if (this != &other) {
            (void)release();
            table_ = std::exchange(other.table_, nullptr);
            offset_ = other.offset_;
            whole_ = other.whole_;
        }
        return *this;
    }
    ~HeldLock() { (void)release(); }

    // Takes the byte (or, with `whole`, the whole file); gives the lock call's result
    // and holds the lock only when it succeeded.
    IoStatus acquire(LockTable& table, std::int64_t offset, bool whole = false);
    // Gives the unlock call's result (success when nothing was held).
    IoStatus release();

private:
    LockTable* table_ = nullptr;
    std::int64_t offset_ = 0;
    bool whole_ = false;
};

}  // namespace tv::store
