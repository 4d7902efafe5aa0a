// Lock probes and the environment over Win32 calls.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdlib>
#include <stdexcept>

#include "base/wide_text.h"
#include "os_calls.h"

namespace tv::test {

// Supplies the tests' system calls on Windows: the lock probe through Win32 file handles, the pipe
// and descriptor helpers through the C runtime.
const int kFatalExitStatus = -1;
const bool kOpenFilesMove = false;

bool lockedElsewhere(const std::string& path, std::int64_t start, std::int64_t length) {
    const auto name = wideFromUtf8(path);
    // A path with no wide form takes the same throw as a failed open.
    const HANDLE file = name ? CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)
                             : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("probe cannot open " + path);
    // LockFileEx has no length meaning "to the end", so 0 becomes the rest of the signed 64-bit
    // range.
    const auto span = static_cast<std::uint64_t>(length == 0 ? INT64_MAX - start : length);
    OVERLAPPED at{};
    // The offset goes in as two halves: a start of 0x100000002 gives Offset 2 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(start) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(start) >> 32);
    const auto low = static_cast<DWORD>(span & 0xFFFFFFFFu);
    const auto high = static_cast<DWORD>(span >> 32);
    const bool got = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, low, high, &at) != FALSE;
    // The error is read before the handle is closed, since a later call may replace it.
    const bool busy = !got && GetLastError() == ERROR_LOCK_VIOLATION;
    if (got) UnlockFileEx(file, 0, low, high, &at);
    CloseHandle(file);
    return busy;
}

// Binary mode keeps the runtime from turning newlines into CR LF pairs.
bool makePipe(int ends[2]) { return _pipe(ends, 4096, _O_BINARY) == 0; }

long writeDescriptor(int fd, const std::string& bytes) {
    return _write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
}

void closeDescriptor(int fd) { _close(fd); }

void setEnvironment(const std::string& name, const char* value) {
    // An empty value removes the variable on Windows, which reads the same here.
    _putenv_s(name.c_str(), value == nullptr ? "" : value);
}

}  // namespace tv::test
