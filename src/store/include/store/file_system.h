// The one seam every file system call of the store goes through: the real POSIX
// implementation, and a forwarding one for tests that fails chosen calls.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tv::store {

// An open file. Every call returns a non-negative value on success and minus errno
// on failure. Destroying the object closes the file, which releases its locks.
class File {
public:
    virtual ~File() = default;
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Reads up to `size` bytes at `offset`; returns the bytes read, fewer only at the
    // end of the file.
    [[nodiscard]] virtual std::int64_t readAt(void* buffer, std::size_t size, std::int64_t offset) = 0;
    // Writes all `size` bytes at `offset` (a short write is continued); returns `size`.
    [[nodiscard]] virtual std::int64_t writeAt(const void* data, std::size_t size, std::int64_t offset) = 0;
    // Writes the pieces one after another from `offset`, all of them (a short write is
    // continued), in one gathered system call unless there are more pieces than one
    // call may take; returns their total size.
    [[nodiscard]] virtual std::int64_t writeGather(std::span<const std::span<const std::uint8_t>> pieces,
                                                   std::int64_t offset) = 0;
    // Takes an exclusive lock of `length` bytes from `start` (length 0: to the end of
    // the file and beyond) without waiting. The lock belongs to this open file, not to
    // the process. A lock held elsewhere gives -EAGAIN or -EACCES.
    [[nodiscard]] virtual int lock(std::int64_t start, std::int64_t length) = 0;
    [[nodiscard]] virtual int unlock(std::int64_t start, std::int64_t length) = 0;
    [[nodiscard]] virtual int truncate(std::int64_t length) = 0;
    // The file's length in bytes.
    [[nodiscard]] virtual std::int64_t size() = 0;
};

// Whether a lock call's result means that another open file holds the region.
inline bool isBusy(int result) { return result == -EAGAIN || result == -EACCES; }

// Paths given to a FileSystem are native (UTF-8) names.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Opens an existing regular file for reading and writing; never creates one.
    // On failure returns null and sets `error` to the errno.
    virtual std::unique_ptr<File> openExisting(const std::string& path, int& error) = 0;
    // Creates a new file for writing; fails when anything exists at the path.
    virtual std::unique_ptr<File> createNew(const std::string& path, int& error) = 0;
    [[nodiscard]] virtual int remove(const std::string& path) = 0;
    // Whether anything (a file, a directory, a dangling link) exists at the path.
    virtual bool exists(const std::string& path) = 0;
    // The current directory, or nullopt when it cannot be had.
    virtual std::optional<std::string> currentDirectory() = 0;
    // The clock and the pause of the lock retry loop.
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// The real file system (POSIX calls, open-file-description locks).
FileSystem& realFileSystem();

// A file system for tests: forwards every call to another one, counts the calls that
// can fail (open, create, remove, exists, current directory and every File call) and
// fails the one chosen. In `Crash` mode that call and every later one fail, as if the
// process had stopped there; in `FailOnce` mode only that call fails.
class FaultyFileSystem : public FileSystem {
public:
    enum class Mode { FailOnce, Crash };
    enum class Call { None, Open, Create, Remove, Exists, CurrentDirectory, Read, Write, Lock, Unlock, Truncate, Size };
    // One counted call: file calls give their offset (lock: start) and size (lock: length).
    // A gathered write counts as one Write of the pieces' total size.
    struct CallRecord {
        Call call;
        std::int64_t offset;
        std::int64_t size;
        std::int64_t pieces;  // writes: the pieces written (1 for writeAt); else 0
    };

    explicit FaultyFileSystem(FileSystem& inner = realFileSystem()) : inner_(inner) {}

    // Fails the `n`th counted call from now (1 = the next one) with `error`.
    void failCall(long n, Mode mode = Mode::FailOnce, int error = EIO);
    // The next `times` lock calls report the region as busy without trying it.
    void reportBusy(int times) { busyLocks_ = times; }
    // Forgets any armed fault and sets the call count to 0.
    void reset();

    [[nodiscard]] long calls() const { return calls_; }
    // Whether the armed fault has been hit, and the kind of call that was failed.
    [[nodiscard]] bool faultHit() const { return failedCall_ != Call::None; }
    [[nodiscard]] Call failedCall() const { return failedCall_; }
    // Keeps a log of the counted calls while on.
    void recordCalls(bool on) {
        recording_ = on;
        log_.clear();
    }
    [[nodiscard]] const std::vector<CallRecord>& callLog() const { return log_; }
    // Runs before every counted call (tests look at the locks held at that moment).
    std::function<void(Call)> beforeCall;

    std::unique_ptr<File> openExisting(const std::string& path, int& error) override;
    std::unique_ptr<File> createNew(const std::string& path, int& error) override;
    int remove(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::optional<std::string> currentDirectory() override;
    std::chrono::steady_clock::time_point now() override { return inner_.now(); }
    void sleepFor(std::chrono::milliseconds duration) override { inner_.sleepFor(duration); }

    // Counts a call of kind `call`; returns minus the errno it must fail with, or 0.
    int enter(Call call, std::int64_t offset = 0, std::int64_t size = 0, std::int64_t pieces = 0);
    // Counts a lock call: minus errno for an injected fault or busy region, or 0.
    int enterLock(std::int64_t start, std::int64_t length);

private:
    FileSystem& inner_;
    long calls_ = 0;
    long failAt_ = 0;
    Mode mode_ = Mode::FailOnce;
    int error_ = EIO;
    bool crashed_ = false;
    int busyLocks_ = 0;
    Call failedCall_ = Call::None;
    bool recording_ = false;
    std::vector<CallRecord> log_;
};

}  // namespace tv::store
