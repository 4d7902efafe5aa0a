// The bare system calls the benchmark's floor is made of, on the platform's own file
// calls (POSIX or Win32), and the few file chores of the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text.h"

namespace tv::bench {

[[noreturn]] void die(const char* what);

// Writes the file whole and waits until it is on disk, so that no write-back of the
// copy runs into the measured calls.
void writeSettledFile(const std::string& path, const Bytes& bytes);

// A new directory inside `parent`, for the benchmark's files.
std::string makeTemporaryDirectory(const std::string& parent);

// One open file of the floor's own, with the locks the store's seam takes (length 0:
// to the end and beyond). Every failure ends the benchmark.
class RawFile {
public:
    explicit RawFile(const std::string& path);
    ~RawFile();
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    void lock(std::int64_t start, std::int64_t length);
    void unlock(std::int64_t start, std::int64_t length);
    void read(void* buffer, std::size_t size, std::int64_t at);
    void write(const void* data, std::size_t size, std::int64_t at);
    void truncate(std::int64_t length);
    // On the disk itself: fdatasync, FlushFileBuffers.
    void sync();

private:
    std::intptr_t handle_;
};

}  // namespace tv::bench
