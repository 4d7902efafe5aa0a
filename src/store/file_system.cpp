// The fault-injecting file system tests use; the real one is the platform's file.
#include "store/file_system.h"

namespace tv::store {

namespace {

// Forwards to the inner file, letting the fault-injecting file system decide first.
class FaultyFile final : public File {
public:
    // Keeps a reference to the file system, which must therefore outlive each file it opened.
    FaultyFile(FaultyFileSystem& fs, std::unique_ptr<File> inner) : fs_(fs), inner_(std::move(inner)) {}

    std::int64_t readAt(void* buffer, std::size_t size, std::int64_t offset) override {
        // A nonzero result is a negative error code, returned before the inner file is touched.
        if (const int e = fs_.enter(FaultyFileSystem::Call::Read, offset, static_cast<std::int64_t>(size))) return e;
        return inner_->readAt(buffer, size, offset);
    }
    std::int64_t writeAt(const void* data, std::size_t size, std::int64_t offset) override {
        if (const int e = fs_.enter(FaultyFileSystem::Call::Write, offset, static_cast<std::int64_t>(size), 1))
            return e;
        return inner_->writeAt(data, size, offset);
    }
    std::int64_t writeGather(std::span<const std::span<const std::uint8_t>> pieces, std::int64_t offset) override {
        std::int64_t total = 0;
        for (const auto& piece : pieces) total += static_cast<std::int64_t>(piece.size());
        // A gathered write counts as one call however many pieces it has: pieces of 10, 20 and 30
        // bytes are logged as size 60 with 3 pieces.
        if (const int e =
                fs_.enter(FaultyFileSystem::Call::Write, offset, total, static_cast<std::int64_t>(pieces.size()))) {
            return e;
        }
        return inner_->writeGather(pieces, offset);
    }
    int lock(std::int64_t start, std::int64_t length) override {
        if (const int e = fs_.enterLock(start, length)) return e;
        return inner_->lock(start, length);
    }
    int unlock(std::int64_t start, std::int64_t length) override {
        if (const int e = fs_.enter(FaultyFileSystem::Call::Unlock, start, length)) return e;
        return inner_->unlock(start, length);
    }
    int truncate(std::int64_t length) override {
        // The new length is logged in the offset slot.
        if (const int e = fs_.enter(FaultyFileSystem::Call::Truncate, length)) return e;
        return inner_->truncate(length);
    }
    std::int64_t size() override {
        if (const int e = fs_.enter(FaultyFileSystem::Call::Size)) return e;
        return inner_->size();
    }

private:
    FaultyFileSystem& fs_;
    std::unique_ptr<File> inner_;
};

}  // namespace

// Counts n from the calls already made: after 7 calls, n = 3 fails the 10th, and n = 1 fails the
// next one. The error must be a nonzero positive code, since enter returns it negated and 0 means
// proceed. Arming again also ends an earlier crash.
void FaultyFileSystem::failCall(long n, Mode mode, int error) {
    failAt_ = calls_ + n;
    mode_ = mode;
    error_ = error;
    crashed_ = false;
    failedCall_ = Call::None;
}

// Leaves the recording switch and the beforeCall hook as they were.
void FaultyFileSystem::reset() {
    calls_ = 0;
    failAt_ = 0;
    crashed_ = false;
    busyLocks_ = 0;
    failedCall_ = Call::None;
    log_.clear();
}

int FaultyFileSystem::enter(Call call, std::int64_t offset, std::int64_t size, std::int64_t pieces) {
    ++calls_;
    if (recording_) log_.push_back({call, offset, size, pieces});
    // The hook runs after counting and logging but before the failure checks, so it sees failing
    // calls too, and a failure it arms with n = 0 hits this very call.
    if (beforeCall) beforeCall(call);
    // After a crash every call fails until failCall or reset; failedCall_ keeps naming the first
    // one. In other modes just one call fails, because the counter then moves past failAt_.
    if (crashed_) return -error_;
    if (failAt_ != 0 && calls_ == failAt_) {
        failedCall_ = call;
        crashed_ = mode_ == Mode::Crash;
        return -error_;
    }
    return 0;
}

int FaultyFileSystem::enterLock(std::int64_t start, std::int64_t length) {
    if (const int e = enter(Call::Lock, start, length)) return e;
    // Reached only if enter let the call through, so an injected failure uses up no busy lock.
    // With busyLocks_ at 2, two attempts get EAGAIN and the third goes to the inner file.
    if (busyLocks_ > 0) {
        --busyLocks_;
        return -EAGAIN;
    }
    return 0;
}

std::unique_ptr<File> FaultyFileSystem::openExisting(const std::string& path, int& error) {
    if (const int e = enter(Call::Open)) {
        // The out parameter takes a positive code, so the sign is flipped back.
        error = -e;
        return nullptr;
    }
    auto file = inner_.openExisting(path, error);
    if (!file) return nullptr;
    // The wrapper shares this object's counter, so calls on the file and on the file system form
    // one sequence for failCall.
    return std::make_unique<FaultyFile>(*this, std::move(file));
}

std::unique_ptr<File> FaultyFileSystem::createNew(const std::string& path, int& error) {
    if (const int e = enter(Call::Create)) {
        error = -e;
        return nullptr;
    }
    auto file = inner_.createNew(path, error);
    if (!file) return nullptr;
    return std::make_unique<FaultyFile>(*this, std::move(file));
}

int FaultyFileSystem::remove(const std::string& path) {
    if (const int e = enter(Call::Remove)) return e;
    return inner_.remove(path);
}

bool FaultyFileSystem::exists(const std::string& path) {
    // An injected failure looks like a missing file, as a bool cannot carry the error.
    if (enter(Call::Exists) != 0) return false;
    return inner_.exists(path);
}

std::optional<std::string> FaultyFileSystem::currentDirectory() {
    if (enter(Call::CurrentDirectory) != 0) return std::nullopt;
    return inner_.currentDirectory();
}

}  // namespace tv::store
