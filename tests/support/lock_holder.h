// A second process holding part of a file locked through the store's own file layer,
// for tests of what one copy of the program does while another holds a lock.
#pragma once

#include <cstdint>
#include <string>

#include "child_process.h"

namespace tv::test {

// Starts a child that locks `length` bytes of `path` from `start` (length 0: to the
// end of the file and beyond) and holds them until it is finished, or for at most
// `holdMs` when that is not negative. Its waitReady() is true once the lock is held.
ChildProcess lockInChild(const std::string& path, std::int64_t start, std::int64_t length, int holdMs = -1);

}  // namespace tv::test
