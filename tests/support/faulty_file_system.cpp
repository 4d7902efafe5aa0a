// The fault-injecting file system of the tests.
#include "faulty_file_system.h"

namespace tv::store {

namespace {

// Forwards to the inner file, letting the fault-injecting file system decide first.
class FaultyFile final : public File {
public:
    // The file system that opened the file is held by reference and must outlive it; the path
    // serves to label the log entries.
    FaultyFile(FaultyFileSystem& fs, std::unique_ptr<File> inner, std::string path)
        : fs_(fs), inner_(std::move(inner)), path_(std::move(path)) {}

    IoResult<std::size_t> readAt(void* buffer, std::size_t size, std::int64_t offset) override {
        // enter() runs before the inner file is touched, so a failed read leaves the buffer as it
        // was.
        if (auto e = fs_.enter(FaultyFileSystem::Call::Read, offset, static_cast<std::int64_t>(size), 0, path_); !e) {
            return IoError{e.error()};
        }
        return inner_->readAt(buffer, size, offset);
    }
    IoResult<std::size_t> writeAt(const void* data, std::size_t size, std::int64_t offset) override {
        if (auto e = fs_.enter(FaultyFileSystem::Call::Write, offset, static_cast<std::int64_t>(size), 1, path_); !e) {
            return IoError{e.error()};
        }
        return inner_->writeAt(data, size, offset);
    }
    IoResult<std::size_t> writeGather(std::span<const std::span<const std::uint8_t>> pieces,
                                      std::int64_t offset) override {
        std::int64_t total = 0;
        for (const auto& piece : pieces) total += static_cast<std::int64_t>(piece.size());
        // The whole gather is one counted call, so a fault hits it as a unit: pieces of 4, 8 and
        // 100 bytes are logged as one Write with size 112 and pieces 3.
        if (auto e = fs_.enter(FaultyFileSystem::Call::Write, offset, total, static_cast<std::int64_t>(pieces.size()),
                               path_);
            !e) {
            return IoError{e.error()};
        }
        return inner_->writeGather(pieces, offset);
    }
    IoStatus lock(std::int64_t start, std::int64_t length) override {
        // Lock calls go through enterLock(), which can also answer busy; in either case the inner
        // file is not asked and takes no lock.
        if (auto e = fs_.enterLock(start, length, path_); !e) return e;
        return inner_->lock(start, length);
    }
    IoStatus unlock(std::int64_t start, std::int64_t length) override {
        if (auto e = fs_.enter(FaultyFileSystem::Call::Unlock, start, length, 0, path_); !e) return e;
        return inner_->unlock(start, length);
    }
    IoStatus truncate(std::int64_t length) override {
        if (auto e = fs_.enter(FaultyFileSystem::Call::Truncate, length, 0, 0, path_); !e) return e;
        return inner_->truncate(length);
    }
    IoResult<std::int64_t> size() override {
        if (auto e = fs_.enter(FaultyFileSystem::Call::Size, 0, 0, 0, path_); !e) return IoError{e.error()};
        return inner_->size();
    }
    IoResult<FileState> state() override {
        if (auto e = fs_.enter(FaultyFileSystem::Call::State, 0, 0, 0, path_); !e) return IoError{e.error()};
        return inner_->state();
    }
    IoStatus sync() override {
        if (auto e = fs_.enter(FaultyFileSystem::Call::Sync, 0, 0, 0, path_); !e) return e;
        return inner_->sync();
    }

private:
    FaultyFileSystem& fs_;
    std::unique_ptr<File> inner_;
    std::string path_;
};

}  // namespace

void FaultyFileSystem::failCall(long n, Mode mode, int error) {
    // The target is an absolute count: after 5 calls, n = 1 gives 6, and enter() counts before it
    // compares, so the next call fails. With n = 0 the fault is not hit.
    failAt_ = calls_ + n;
    mode_ = mode;
    error_ = error;
    crashed_ = false;
    failedCall_ = Call::None;
}

void FaultyFileSystem::reset() {
    // The recording switch and the beforeCall hook stay as they are; failCall() sets mode_ and
    // error_ again before their next use.
    calls_ = 0;
    failAt_ = 0;
    crashed_ = false;
    busyLocks_ = 0;
    failedCall_ = Call::None;
    log_.clear();
}

IoStatus FaultyFileSystem::enter(Call call, std::int64_t offset, std::int64_t size, std::int64_t pieces,
                                 const std::string& path) {
    ++calls_;
    // Logged before the fault is decided, so failed calls and those after a crash appear as well.
    if (recording_) log_.push_back({call, offset, size, pieces, path});
    // The hook must not make counted calls on this file system: they would run the hook again and
    // move calls_ on before the comparison below.
    if (beforeCall) beforeCall(call);
    if (crashed_) return IoError{error_};
    // 0 means no fault is armed. In FailOnce mode failAt_ can stay set, because calls_ is past it
    // by the next call.
    if (failAt_ != 0 && calls_ == failAt_) {
        failedCall_ = call;
        crashed_ = mode_ == Mode::Crash;
        return IoError{error_};
    }
    return {};
}

IoStatus FaultyFileSystem::enterLock(std::int64_t start, std::int64_t length, const std::string& path) {
    // An injected fault comes first and uses up no busy answer. After reportBusy(2) the first two
    // lock calls that get past it return EAGAIN and the third reaches the inner file.
    if (auto e = enter(Call::Lock, start, length, 0, path); !e) return e;
    if (busyLocks_ > 0) {
        --busyLocks_;
        return IoError{EAGAIN};
    }
    return {};
}

IoResult<std::unique_ptr<File>> FaultyFileSystem::openExisting(const std::string& path) {
    if (auto e = enter(Call::Open, 0, 0, 0, path); !e) return IoError{e.error()};
    auto file = inner_.openExisting(path);
    if (!file) return file;
    // The wrapper makes the file's later calls share this counter, fault and log.
    return std::unique_ptr<File>(std::make_unique<FaultyFile>(*this, std::move(*file), path));
}

IoResult<std::unique_ptr<File>> FaultyFileSystem::createNew(const std::string& path) {
    if (auto e = enter(Call::Create, 0, 0, 0, path); !e) return IoError{e.error()};
    auto file = inner_.createNew(path);
    if (!file) return file;
    return std::unique_ptr<File>(std::make_unique<FaultyFile>(*this, std::move(*file), path));
}

IoStatus FaultyFileSystem::remove(const std::string& path) {
    if (auto e = enter(Call::Remove, 0, 0, 0, path); !e) return e;
    return inner_.remove(path);
}

IoStatus FaultyFileSystem::syncFolderOf(const std::string& path) {
    if (auto e = enter(Call::SyncFolder, 0, 0, 0, path); !e) return e;
    return inner_.syncFolderOf(path);
}

IoStatus FaultyFileSystem::moveNew(const std::string& from, const std::string& to) {
    if (auto e = enter(Call::Move); !e) return e;
    return inner_.moveNew(from, to);
}

bool FaultyFileSystem::exists(const std::string& path) {
    // A bool cannot carry the error, so an injected fault looks like a missing file; faultHit()
    // shows that one was injected.
    if (!enter(Call::Exists)) return false;
    return inner_.exists(path);
}

IoResult<std::string> FaultyFileSystem::currentDirectory() {
    if (auto e = enter(Call::CurrentDirectory); !e) return IoError{e.error()};
    return inner_.currentDirectory();
}

}  // namespace tv::store
