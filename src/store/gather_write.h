// The loop of a gathered write: as few pwritev-like calls as the limit on pieces per
// call allows, short writes continued where they stopped.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

#include "store/file_system.h"

namespace tv::store {

#ifdef IOV_MAX
inline constexpr int kMaxGatherPieces = IOV_MAX;
#else
inline constexpr int kMaxGatherPieces = 16;  // the least POSIX allows
#endif

// Writes all of `pieces` from `offset` through `gather(first, count, at)`, which acts as
// pwritev does (bytes written, or -1 with errno set), passing at most `maxPieces` pieces
// a call. The pieces are used up on the way. Gives the bytes written.
template <class Gather>
IoResult<std::size_t> writeAllGathered(std::span<iovec> pieces, std::int64_t offset, Gather&& gather,
                                       int maxPieces = kMaxGatherPieces) {
    std::size_t first = 0;
    std::size_t done = 0;
    // Drops the `n` bytes just written from the front, and any empty pieces with them.
    const auto consume = [&](std::size_t n) {
        while (first < pieces.size() && n >= pieces[first].iov_len) {
            n -= pieces[first].iov_len;
            ++first;
        }
        if (n > 0 && first < pieces.size()) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + n;
            pieces[first].iov_len -= n;
        }
    };
    consume(0);
    while (first < pieces.size()) {
        const auto count =
            static_cast<int>(std::min<std::size_t>(pieces.size() - first, static_cast<std::size_t>(maxPieces)));
        const ssize_t n =
            gather(pieces.data() + first, count, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoError{errno != 0 ? errno : EIO};
        }
        if (n == 0) return IoError{EIO};
        done += static_cast<std::size_t>(n);
        consume(static_cast<std::size_t>(n));
    }
    return done;
}

}  // namespace tv::store
