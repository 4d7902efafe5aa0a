// A fast 64-bit hash of bytes, fed piece by piece: the same bytes give the same value
// however they are cut into pieces. Not for adversaries: it tells changed bytes from
// unchanged ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tv::store {

class ContentHash {
public:
    void add(const std::uint8_t* bytes, std::size_t size) {
        std::size_t i = 0;
        // Whole words while the pending word is empty; byte by byte otherwise.
        while (i < size && pendingBytes_ != 0) push(bytes[i++]);
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + i, 8);
            mix(word);
        }
        while (i < size) push(bytes[i++]);
        total_ += size;
    }
    [[nodiscard]] std::uint64_t value() const {
        std::uint64_t h = state_ ^ (pending_ * 0x9E3779B97F4A7C15ULL) ^ total_;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDULL;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ULL;
        return h ^ (h >> 33);
    }

private:
    void push(std::uint8_t byte) {
        pending_ |= static_cast<std::uint64_t>(byte) << (8 * pendingBytes_);
        if (++pendingBytes_ == 8) {
            mix(pending_);
            pending_ = 0;
            pendingBytes_ = 0;
        }
    }
    void mix(std::uint64_t word) {
        state_ = (state_ ^ word) * 0x100000001B3ULL;
        state_ ^= state_ >> 29;
    }

    std::uint64_t state_ = 0xCBF29CE484222325ULL;
    std::uint64_t pending_ = 0;
    unsigned pendingBytes_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace tv::store
