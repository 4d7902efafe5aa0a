// The backups' file operations over Win32 calls.
#include <windows.h>

#include <cerrno>

#include "base/wide_text.h"
#include "safety/calendar.h"
#include "safety/folder_files.h"

namespace tv::safety {

namespace {

// Writes a new file through to the disk and reads the local date with Win32 calls. System error
// codes are turned into errno values, so callers can test for EEXIST or EBUSY as on other systems;
// a code without a case of its own becomes EIO.
store::IoError errorOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return store::IoError{EEXIST};
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return store::IoError{ENOENT};
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return store::IoError{EBUSY};
        case ERROR_ACCESS_DENIED: return store::IoError{EACCES};
        case ERROR_DISK_FULL: return store::IoError{ENOSPC};
        default: return store::IoError{EIO};
    }
}

std::wstring wide(const std::string& path) { return wideFromUtf8(path).value_or(std::wstring()); }

}  // namespace

store::IoStatus writeFileNew(const std::string& path, const Bytes& contents) {
    const std::wstring name = wide(path);
    // A path that could not be converted arrives here as an empty string.
    if (name.empty()) return store::IoError{EINVAL};
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return errorOf(GetLastError());
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < contents.size()) {
        DWORD written = 0;
        // WriteFile counts in a DWORD, which a size_t may exceed, so at most 1 MiB goes out per
        // call: 3,000,000 bytes take two full chunks and one of 902,848.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, 1U << 20));
        ok = WriteFile(file, contents.data() + done, chunk, &written, nullptr) != FALSE && written > 0;
        done += written;
    }
    if (ok) ok = FlushFileBuffers(file) != FALSE;
    // Fetched before CloseHandle and DeleteFileW, which may replace the last error.
    const DWORD code = GetLastError();
    // Must come before the delete: the file was opened without sharing, so it cannot be deleted
    // while this handle is open.
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(name.c_str());
        return errorOf(code);
    }
    return {};
}

Date localToday() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return Date{local.wYear, local.wMonth, local.wDay};
}

}  // namespace tv::safety
