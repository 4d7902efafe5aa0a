// The real file system over Win32 calls. Windows byte-range locks are mandatory and
// each region must be unlocked exactly as it was locked, so a file keeps the regions
// it holds and takes or gives back pieces of them, making its locks behave as the
// store expects of any platform: locking what it already holds is a no-op, and
// unlocking part of a held region keeps the rest.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>
#include <vector>

#include "base/wide_text.h"
#include "store/file_system.h"

namespace tv::store {

namespace {

// The end of a lock "to the end of the file and beyond".
constexpr std::int64_t kLockEnd = INT64_MAX;

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE: return ENOENT;
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_SHARING_VIOLATION: return EBUSY;
        case ERROR_LOCK_VIOLATION: return EAGAIN;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_NOT_LOCKED: return ENOLCK;
        case ERROR_WRITE_PROTECT: return EROFS;
        default: return EIO;
    }
}

IoError lastError() { return IoError{errnoOf(GetLastError())}; }

OVERLAPPED at(std::int64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return overlapped;
}

DWORD low(std::int64_t value) { return static_cast<DWORD>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu); }
DWORD high(std::int64_t value) { return static_cast<DWORD>(static_cast<std::uint64_t>(value) >> 32); }

// A file handle owned for the life of the object.
class Win32File final : public File {
public:
    explicit Win32File(HANDLE handle) : handle_(handle) {}
    ~Win32File() override {
        for (const auto& region : held_) unlockRegion(region);
        CloseHandle(handle_);
    }

    IoResult<std::size_t> readAt(void* buffer, std::size_t size, std::int64_t offset) override {
        auto* out = static_cast<char*>(buffer);
        std::size_t done = 0;
        while (done < size) {
            OVERLAPPED overlapped = at(offset + static_cast<std::int64_t>(done));
            const auto want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
            DWORD got = 0;
            if (!ReadFile(handle_, out + done, want, &got, &overlapped)) {
                if (GetLastError() == ERROR_HANDLE_EOF) break;
                return lastError();
            }
            if (got == 0) break;  // end of file
            done += got;
        }
        return done;
    }

    IoResult<std::size_t> writeAt(const void* data, std::size_t size, std::int64_t offset) override {
        const auto* in = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < size) {
            OVERLAPPED overlapped = at(offset + static_cast<std::int64_t>(done));
            const auto want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
            DWORD put = 0;
            if (!WriteFile(handle_, in + done, want, &put, &overlapped)) return lastError();
            if (put == 0) return IoError{EIO};
            done += put;
        }
        return done;
    }

    // Windows has no gathered write for ordinary files (WriteFileGather needs
    // unbuffered, page-aligned I/O), so the pieces go one write each, in order.
    IoResult<std::size_t> writeGather(std::span<const std::span<const std::uint8_t>> pieces,
                                      std::int64_t offset) override {
        std::size_t done = 0;
        for (const auto& piece : pieces) {
            if (piece.empty()) continue;
            const auto n = writeAt(piece.data(), piece.size(), offset + static_cast<std::int64_t>(done));
            if (!n) return n;
            done += *n;
        }
        return done;
    }

    IoStatus lock(std::int64_t start, std::int64_t length) override {
        const std::int64_t end = length == 0 ? kLockEnd : start + length;
        if (start < 0 || end <= start) return IoError{EINVAL};
        // Only the parts this file does not hold yet; all of them, or none.
        std::vector<Region> taken;
        for (const Region& gap : gapsIn({start, end})) {
            if (!lockRegion(gap)) {
                const IoError error = lastError();
                for (const Region& region : taken) unlockRegion(region);
                return error;
            }
            taken.push_back(gap);
        }
        held_.insert(held_.end(), taken.begin(), taken.end());
        std::sort(held_.begin(), held_.end());
        return {};
    }

    IoStatus unlock(std::int64_t start, std::int64_t length) override {
        const std::int64_t end = length == 0 ? kLockEnd : start + length;
        if (start < 0 || end <= start) return IoError{EINVAL};
        int result = 0;
        std::vector<Region> kept;
        for (const Region& region : held_) {
            if (region.end <= start || region.start >= end) {
                kept.push_back(region);
                continue;
            }
            if (!unlockRegion(region) && result == 0) result = lastError().code;
            // A region reaching out of the unlocked range keeps its outer parts. They
            // are free for a moment in between: Windows cannot shrink a lock in place.
            for (const Region part : {Region{region.start, start}, Region{end, region.end}}) {
                if (part.end <= part.start) continue;
                if (lockRegion(part)) {
                    kept.push_back(part);
                } else if (result == 0) {
                    result = lastError().code;
                }
            }
        }
        std::sort(kept.begin(), kept.end());
        held_ = std::move(kept);
        if (result != 0) return IoError{result};
        return {};
    }

    IoStatus truncate(std::int64_t length) override {
        FILE_END_OF_FILE_INFO info{};
        info.EndOfFile.QuadPart = length;
        if (!SetFileInformationByHandle(handle_, FileEndOfFileInfo, &info, sizeof info)) return lastError();
        return {};
    }

    IoResult<std::int64_t> size() override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(handle_, &size)) return lastError();
        return static_cast<std::int64_t>(size.QuadPart);
    }

    IoResult<FileState> state() override {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(handle_, &info)) return lastError();
        const auto join = [](DWORD high, DWORD low) {
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(high) << 32 | low);
        };
        return FileState{join(info.nFileSizeHigh, info.nFileSizeLow),
                         join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime), 0};
    }

    IoStatus sync() override {
        if (!FlushFileBuffers(handle_)) return lastError();
        return {};
    }

private:
    struct Region {
        std::int64_t start;
        std::int64_t end;
        friend auto operator<=>(const Region&, const Region&) = default;
    };

    // The parts of `range` that no held region covers.
    [[nodiscard]] std::vector<Region> gapsIn(Region range) const {
        std::vector<Region> gaps;
        std::int64_t from = range.start;
        for (const Region& region : held_) {
            if (region.end <= from || region.start >= range.end) continue;
            if (region.start > from) gaps.push_back({from, region.start});
            from = std::max(from, region.end);
        }
        if (from < range.end) gaps.push_back({from, range.end});
        return gaps;
    }

    bool lockRegion(Region region) {
        OVERLAPPED overlapped = at(region.start);
        const std::int64_t length = region.end - region.start;
        return LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, low(length), high(length),
                          &overlapped) != FALSE;
    }

    bool unlockRegion(Region region) {
        OVERLAPPED overlapped = at(region.start);
        const std::int64_t length = region.end - region.start;
        return UnlockFileEx(handle_, 0, low(length), high(length), &overlapped) != FALSE;
    }

    HANDLE handle_;
    std::vector<Region> held_;  // the locked regions, disjoint, sorted, each as locked
};

// The UTF-16 form of a native (UTF-8) path.
IoResult<std::wstring> widePath(const std::string& path) {
    auto wide = wideFromUtf8(path);
    if (!wide) return IoError{EINVAL};
    if (wide->empty()) return IoError{ENOENT};
    return std::move(*wide);
}

HANDLE openHandle(const std::wstring& name, DWORD disposition) {
    return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class Win32FileSystem final : public FileSystem {
public:
    IoResult<std::unique_ptr<File>> openExisting(const std::string& path) override {
        const auto name = widePath(path);
        if (!name) return IoError{name.error()};
        const HANDLE handle = openHandle(*name, OPEN_EXISTING);
        if (handle == INVALID_HANDLE_VALUE) {
            const IoError error = lastError();
            // A folder cannot be opened as a file; say so as the other systems do.
            const DWORD attributes = GetFileAttributesW(name->c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return IoError{EISDIR};
            return error;
        }
        auto file = std::make_unique<Win32File>(handle);
        if (GetFileType(handle) != FILE_TYPE_DISK) return IoError{EINVAL};
        return std::unique_ptr<File>(std::move(file));
    }

    IoResult<std::unique_ptr<File>> createNew(const std::string& path) override {
        const auto name = widePath(path);
        if (!name) return IoError{name.error()};
        const HANDLE handle = openHandle(*name, CREATE_NEW);
        if (handle == INVALID_HANDLE_VALUE) return lastError();
        return std::unique_ptr<File>(std::make_unique<Win32File>(handle));
    }

    IoStatus remove(const std::string& path) override {
        const auto name = widePath(path);
        if (!name) return IoError{name.error()};
        if (!DeleteFileW(name->c_str())) return lastError();
        return {};
    }

    // NTFS and FAT keep their folders' entries themselves; there is no call for it.
    IoStatus syncFolderOf(const std::string&) override { return {}; }

    IoStatus moveNew(const std::string& from, const std::string& to) override {
        const auto source = widePath(from);
        if (!source) return IoError{source.error()};
        const auto target = widePath(to);
        if (!target) return IoError{target.error()};
        // Without MOVEFILE_REPLACE_EXISTING an existing target fails the move.
        if (!MoveFileExW(source->c_str(), target->c_str(), 0)) return lastError();
        return {};
    }

    bool exists(const std::string& path) override {
        const auto name = widePath(path);
        return name && GetFileAttributesW(name->c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    IoResult<std::string> currentDirectory() override {
        const DWORD needed = GetCurrentDirectoryW(0, nullptr);
        if (needed == 0) return lastError();
        std::wstring buffer(needed, L'\0');
        const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
        if (length == 0) return lastError();
        if (length >= needed) return IoError{ERANGE};  // it changed in between
        buffer.resize(length);
        auto utf8 = utf8FromWide(buffer);
        if (!utf8) return IoError{EILSEQ};
        return std::move(*utf8);
    }

    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

FileSystem& realFileSystem() {
    static Win32FileSystem fs;
    return fs;
}

}  // namespace tv::store
