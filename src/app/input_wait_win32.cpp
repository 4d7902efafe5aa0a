// Waiting for input on Windows: a pipe is looked into every few milliseconds (pipes
// cannot be waited on), a console is waited on, a file always has its input ready.
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <thread>

#include "input_wait.h"

namespace tv::app {

namespace {
// The C runtime gives the handle behind a descriptor as an integer.
HANDLE osHandle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }  // NOLINT(performance-no-int-to-ptr)
}  // namespace

bool canWait(int fd) {
    const HANDLE handle = osHandle(fd);
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_DISK;
}

long readInput(int fd, char* buffer, std::size_t size) {
    return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 20)));
}

bool waitForInput(int fd, std::chrono::milliseconds timeout) {
    const HANDLE handle = osHandle(fd);
    if (handle == INVALID_HANDLE_VALUE) return true;
    switch (GetFileType(handle)) {
        case FILE_TYPE_CHAR: return WaitForSingleObject(handle, static_cast<DWORD>(timeout.count())) != WAIT_TIMEOUT;
        case FILE_TYPE_PIPE: {
            const auto end = std::chrono::steady_clock::now() + timeout;
            for (;;) {
                DWORD available = 0;
                // A pipe whose writer has gone fails here: its end is there to read.
                if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) return true;
                if (std::chrono::steady_clock::now() >= end) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        default: return true;
    }
}

}  // namespace tv::app
