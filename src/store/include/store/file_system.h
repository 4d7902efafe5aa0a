// The one seam every file system call of the store goes through. Every call that can
// fail returns an IoResult: its value, or an errno-style code (a platform's own errors
// are mapped onto these codes, a lock held elsewhere onto EAGAIN or EACCES).
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace tv::store {

// The failure side of an IoResult: an errno-style code, never 0.
struct IoError {
    int code;
};

// A call's value, or the code it failed with. Both convert implicitly, so that a call
// returns its value or `IoError{code}` as it is.
template <class T>
class [[nodiscard]] IoResult {
public:
    IoResult(T value) : value_(std::move(value)) {}
    IoResult(IoError error) : error_(error.code != 0 ? error.code : EIO) {}

    [[nodiscard]] bool ok() const { return error_ == 0; }
    explicit operator bool() const { return ok(); }
    // The errno-style code; 0 on success.
    [[nodiscard]] int error() const { return error_; }
    // The value; only when ok().
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

private:
    std::optional<T> value_;
    int error_ = 0;
};

// The result of a call that gives nothing back but success.
template <>
class [[nodiscard]] IoResult<void> {
public:
    IoResult() = default;
    IoResult(IoError error) : error_(error.code != 0 ? error.code : EIO) {}

    [[nodiscard]] bool ok() const { return error_ == 0; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] int error() const { return error_; }

private:
    int error_ = 0;
};

using IoStatus = IoResult<void>;

// Whether a failure means that another open file holds the region.
inline bool isBusy(int error) { return error == EAGAIN || error == EACCES; }
template <class T>
bool isBusy(const IoResult<T>& result) {
    return !result.ok() && isBusy(result.error());
}

// What a cheap look at an open file tells: its length and when it was last written
// (and, where the platform keeps one, when its metadata last changed), in the
// platform's own units; 0 where it keeps no such time.
struct FileState {
    std::int64_t length = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

// An open file. Destroying the object closes the file, which releases its locks.
class File {
public:
    virtual ~File() = default;
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Reads up to `size` bytes at `offset`; gives the bytes read, fewer only at the end
    // of the file.
    virtual IoResult<std::size_t> readAt(void* buffer, std::size_t size, std::int64_t offset) = 0;
    // Writes all `size` bytes at `offset` (a short write is continued); gives `size`.
    virtual IoResult<std::size_t> writeAt(const void* data, std::size_t size, std::int64_t offset) = 0;
    // Writes the pieces one after another from `offset`, all of them (a short write is
    // continued), in one gathered system call unless there are more pieces than one
    // call may take; gives their total size.
    virtual IoResult<std::size_t> writeGather(std::span<const std::span<const std::uint8_t>> pieces,
                                              std::int64_t offset) = 0;
    // Takes an exclusive lock of `length` bytes from `start` (length 0: to the end of
    // the file and beyond) without waiting. The lock belongs to this open file, not to
    // the process. A lock held elsewhere fails with EAGAIN or EACCES (isBusy).
    virtual IoStatus lock(std::int64_t start, std::int64_t length) = 0;
    // Releases a region locked before (length 0 as for lock).
    virtual IoStatus unlock(std::int64_t start, std::int64_t length) = 0;
    virtual IoStatus truncate(std::int64_t length) = 0;
    // The file's length in bytes.
    virtual IoResult<std::int64_t> size() = 0;
    // The length and the times, in one call.
    virtual IoResult<FileState> state() = 0;
    // Returns once every byte written so far (and the length) is on the disk itself, not
    // only with the system: fdatasync, FlushFileBuffers.
    virtual IoStatus sync() = 0;
};

// Paths given to a FileSystem are native (UTF-8) names.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Opens an existing regular file for reading and writing, shared with other
    // processes; never creates one.
    virtual IoResult<std::unique_ptr<File>> openExisting(const std::string& path) = 0;
    // Creates a new file for writing; fails (EEXIST) when anything exists at the path.
    virtual IoResult<std::unique_ptr<File>> createNew(const std::string& path) = 0;
    virtual IoStatus remove(const std::string& path) = 0;
    // Makes the folder holding `path` keep its entries as they are now (a file created
    // or removed there) across a power loss; where the file system does that itself,
    // succeeds at once.
    virtual IoStatus syncFolderOf(const std::string& path) = 0;
    // Gives the file at `from` the name `to` in the same folder, in one step; fails
    // (EEXIST) when anything exists at `to`, which is never replaced.
    virtual IoStatus moveNew(const std::string& from, const std::string& to) = 0;
    // Whether anything (a file, a directory, a dangling link) exists at the path.
    virtual bool exists(const std::string& path) = 0;
    // The current directory, absolute.
    virtual IoResult<std::string> currentDirectory() = 0;
    // The clock and the pause of the lock retry loops.
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// The real file system of the platform.
FileSystem& realFileSystem();

}  // namespace tv::store
