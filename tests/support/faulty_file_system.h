// A file system for tests that forwards to another one and fails chosen calls, as if
// the disk failed or the process stopped there.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/file_system.h"

namespace tv::store {

// Forwards every call to another file system, counts the calls that can fail (open,
// create, remove, move, exists, current directory and every File call) and fails the one
// chosen. In `Crash` mode that call and every later one fail, as if the process had
// stopped there; in `FailOnce` mode only that call fails.
class FaultyFileSystem : public FileSystem {
public:
    enum class Mode { FailOnce, Crash };
    enum class Call {
        None,
        Open,
        Create,
        Remove,
        Exists,
        CurrentDirectory,
        Read,
        Write,
        Lock,
        Unlock,
        Truncate,
        Size,
        State,
        Sync,
        SyncFolder,
        Move
    };
    // One counted call: file calls give their offset (lock: start) and size (lock: length).
    // A gathered write counts as one Write of the pieces' total size.
    struct CallRecord {
        Call call;
        std::int64_t offset;
        std::int64_t size;
        std::int64_t pieces;  // writes: the pieces written (1 for writeAt); else 0
        std::string path;     // the path the file was opened by (file calls), or the call's path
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

    IoResult<std::unique_ptr<File>> openExisting(const std::string& path) override;
    IoResult<std::unique_ptr<File>> createNew(const std::string& path) override;
    IoStatus remove(const std::string& path) override;
    IoStatus syncFolderOf(const std::string& path) override;
    IoStatus moveNew(const std::string& from, const std::string& to) override;
    bool exists(const std::string& path) override;
    IoResult<std::string> currentDirectory() override;
    std::chrono::steady_clock::time_point now() override { return inner_.now(); }
    void sleepFor(std::chrono::milliseconds duration) override { inner_.sleepFor(duration); }

    // Counts a call of kind `call`; gives the error it must fail with, if any.
    IoStatus enter(Call call, std::int64_t offset = 0, std::int64_t size = 0, std::int64_t pieces = 0,
                   const std::string& path = std::string());
    // Counts a lock call: the error of an injected fault or a busy region, if any.
    IoStatus enterLock(std::int64_t start, std::int64_t length, const std::string& path = std::string());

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

// The same with a clock that only the pauses move, so that a 2-second wait for a lock
// another process holds takes no time.
class PausedClockFileSystem : public FaultyFileSystem {
public:
    using FaultyFileSystem::FaultyFileSystem;
    std::chrono::steady_clock::time_point now() override { return now_; }
    void sleepFor(std::chrono::milliseconds duration) override { now_ += duration; }

private:
    std::chrono::steady_clock::time_point now_{};
};

}  // namespace tv::store
