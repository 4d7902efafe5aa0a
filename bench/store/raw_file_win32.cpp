// The floor's calls on Windows: ReadFile and WriteFile at offsets, SetFileInformation-
// ByHandle for the length, and LockFileEx/UnlockFileEx, as the store's Win32 file does.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "base/wide_text.h"
#include "raw_file.h"

namespace tv::bench {

namespace {

HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Splits a 64-bit offset into the two 32-bit halves Win32 wants: 0x100000005 becomes Offset 5 and
// OffsetHigh 1. The other members stay zero, so no event is attached.
OVERLAPPED at(std::int64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return overlapped;
}

// The span of a lock: length 0 reaches to the largest offset.
std::uint64_t span(std::int64_t start, std::int64_t length) {
    // Win32 does not read a zero length as "to the end", so it is spelled out: start 100 with
    // length 0 gives INT64_MAX - 100 bytes.
    return static_cast<std::uint64_t>(length == 0 ? INT64_MAX - start : length);
}

// Returns INVALID_HANDLE_VALUE on failure, which each caller checks. The share flags let other
// handles read and write the file at the same time, so that only the byte-range locks keep them
// apart.
HANDLE open(const std::string& path, DWORD disposition) {
    const auto name = wideFromUtf8(path);
    if (!name) die("path");
    return CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Reports the thread's last error, so it must be called right after the failing call, before
// another system call replaces that value.
void die(const char* what) {
    std::fprintf(stderr, "%s: error %lu\n", what, GetLastError());
    std::exit(1);
}

void writeSettledFile(const std::string& path, const Bytes& bytes) {
    const HANDLE file = open(path, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) die("create");
    DWORD written = 0;
    // The count passed is 32 bits wide, but the result is compared with the full size, so a larger
    // buffer ends in die and not in a silently cut file.
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        die("write");
    }
    if (!FlushFileBuffers(file)) die("flush");
    CloseHandle(file);
}

std::string makeTemporaryDirectory(const std::string& parent) {
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = parent + "\\bench-store-" + std::to_string(seed() % 1000000);
        const auto name = wideFromUtf8(path);
        // CreateDirectoryW fails on a name that exists, so a directory already in use is not
        // returned; the loop then draws another number, up to 100 times.
        if (name && CreateDirectoryW(name->c_str(), nullptr)) return path;
    }
    die("CreateDirectoryW");
}

RawFile::RawFile(const std::string& path) : handle_(reinterpret_cast<std::intptr_t>(open(path, OPEN_EXISTING))) {
    if (handleOf(handle_) == INVALID_HANDLE_VALUE) die("open");
}

RawFile::~RawFile() { CloseHandle(handleOf(handle_)); }

void RawFile::lock(std::int64_t start, std::int64_t length) {
    OVERLAPPED overlapped = at(start);
    const std::uint64_t n = span(start, length);
    // With the fail-immediately flag a conflicting lock ends the benchmark and adds no waiting
    // time to a measurement.
    if (!LockFileEx(handleOf(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    static_cast<DWORD>(n & 0xFFFFFFFFu), static_cast<DWORD>(n >> 32), &overlapped)) {
        die("LockFileEx");
    }
}

void RawFile::unlock(std::int64_t start, std::int64_t length) {
    OVERLAPPED overlapped = at(start);
    const std::uint64_t n = span(start, length);
    // UnlockFileEx needs exactly the range that was locked. Both methods derive it through span,
    // so the same arguments give the same range.
    if (!UnlockFileEx(handleOf(handle_), 0, static_cast<DWORD>(n & 0xFFFFFFFFu), static_cast<DWORD>(n >> 32),
                      &overlapped)) {
        die("UnlockFileEx");
    }
}

void RawFile::read(void* buffer, std::size_t size, std::int64_t offset) {
    OVERLAPPED overlapped = at(offset);
    DWORD got = 0;
    if (!ReadFile(handleOf(handle_), buffer, static_cast<DWORD>(size), &got, &overlapped) || got != size)
        die("ReadFile");
}

void RawFile::write(const void* data, std::size_t size, std::int64_t offset) {
    OVERLAPPED overlapped = at(offset);
    DWORD put = 0;
    if (!WriteFile(handleOf(handle_), data, static_cast<DWORD>(size), &put, &overlapped) || put != size)
        die("WriteFile");
}

void RawFile::truncate(std::int64_t length) {
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = length;
    // Sets the length directly, without moving a file pointer first.
    if (!SetFileInformationByHandle(handleOf(handle_), FileEndOfFileInfo, &info, sizeof info)) die("truncate");
}

void RawFile::sync() {
    if (!FlushFileBuffers(handleOf(handle_))) die("FlushFileBuffers");
}

}  // namespace tv::bench
