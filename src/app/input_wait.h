// Waiting for the driver's next script line with a time limit, on the platform's
// descriptors.
#pragma once

#include <chrono>
#include <cstddef>

namespace tv::app {

// The descriptor of standard input.
inline constexpr int kStandardInput = 0;

// Whether reading `fd` can have to wait (a pipe or a terminal, not a file).
bool canWait(int fd);

// Reads what is there, up to `size` bytes, waiting for at least one; the bytes read,
// 0 at the end of the input, negative on an error.
long readInput(int fd, char* buffer, std::size_t size);

// Waits until the descriptor `fd` has input to read (or its end, or an error) or
// `timeout` has passed; true when there is something to read.
bool waitForInput(int fd, std::chrono::milliseconds timeout);

}  // namespace tv::app
