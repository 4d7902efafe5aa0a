// The real file system over POSIX calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <thread>
#include <vector>

#include "gather_write.h"
#include "store/file_system.h"

namespace tv::store {

namespace {

// The error of the system call that just failed; read before anything else can set errno.
IoError lastError() { return IoError{errno != 0 ? errno : EIO}; }

// A file descriptor owned for the life of the object.
class PosixFile final : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }

    IoResult<std::size_t> readAt(void* buffer, std::size_t size, std::int64_t offset) override {
        auto* out = static_cast<char*>(buffer);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n =
                ::pread(fd_, out + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return lastError();
            }
            if (n == 0) break;  // end of file
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    IoResult<std::size_t> writeAt(const void* data, std::size_t size, std::int64_t offset) override {
        const auto* in = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n =
                ::pwrite(fd_, in + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return lastError();
            }
            if (n == 0) return IoError{EIO};
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    IoResult<std::size_t> writeGather(std::span<const std::span<const std::uint8_t>> pieces,
                                      std::int64_t offset) override {
        iov_.clear();
        for (const auto& piece : pieces) {
            // iovec has no const form; pwritev only reads through it.
            if (!piece.empty()) iov_.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
        }
        return writeAllGathered(
            iov_, offset, [this](const iovec* first, int count, off_t at) { return ::pwritev(fd_, first, count, at); });
    }

    IoStatus lock(std::int64_t start, std::int64_t length) override { return setLock(F_WRLCK, start, length); }
    IoStatus unlock(std::int64_t start, std::int64_t length) override { return setLock(F_UNLCK, start, length); }

    IoStatus truncate(std::int64_t length) override {
        while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
            if (errno != EINTR) return lastError();
        }
        return {};
    }

    IoResult<std::int64_t> size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return lastError();
        return static_cast<std::int64_t>(st.st_size);
    }

    IoResult<FileState> state() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return lastError();
        return FileState{static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
    }

    IoStatus sync() override {
        while (::fdatasync(fd_) != 0) {
            if (errno != EINTR) return lastError();
        }
        return {};
    }

private:
    static std::int64_t nanoseconds(const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
    }

    // Open-file-description locks: owned by this open file, so other opens of the same
    // file in this process neither share nor drop them.
    IoStatus setLock(short type, std::int64_t start, std::int64_t length) {
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(start);
        fl.l_len = static_cast<off_t>(length);
        fl.l_pid = 0;
        while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
            if (errno != EINTR) return lastError();
        }
        return {};
    }

    int fd_;
    std::vector<iovec> iov_;  // the pieces of a gathered write, reused
};

class PosixFileSystem final : public FileSystem {
public:
    IoResult<std::unique_ptr<File>> openExisting(const std::string& path) override {
        // O_NONBLOCK and O_NOCTTY keep a special file from hanging or taking a terminal;
        // anything but a regular file is refused below.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return lastError();
        auto file = std::make_unique<PosixFile>(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0) return lastError();
        if (!S_ISREG(st.st_mode)) return IoError{S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
        return std::unique_ptr<File>(std::move(file));
    }

    IoResult<std::unique_ptr<File>> createNew(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) return lastError();
        return std::unique_ptr<File>(std::make_unique<PosixFile>(fd));
    }

    IoStatus remove(const std::string& path) override {
        if (::unlink(path.c_str()) != 0) return lastError();
        return {};
    }

    IoStatus syncFolderOf(const std::string& path) override {
        const std::size_t cut = path.find_last_of('/');
        const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return lastError();
        int result = 0;
        while (::fsync(fd) != 0) {
            if (errno == EINTR) continue;
            // Some file systems cannot sync a folder at all; they keep it as it is anyway.
            if (errno != EINVAL && errno != EROFS) result = errno;
            break;
        }
        ::close(fd);
        if (result != 0) return IoError{result};
        return {};
    }

    IoStatus moveNew(const std::string& from, const std::string& to) override {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
        // A file system that cannot rename without replacing: a second name, which
        // fails on an existing one, then the first name dropped.
        if (errno != EINVAL && errno != ENOSYS) return lastError();
        if (::link(from.c_str(), to.c_str()) != 0) return lastError();
        (void)::unlink(from.c_str());
        return {};
    }

    bool exists(const std::string& path) override {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }

    IoResult<std::string> currentDirectory() override {
        std::string buffer(PATH_MAX, '\0');
        if (::getcwd(buffer.data(), buffer.size()) == nullptr) return lastError();
        buffer.resize(std::char_traits<char>::length(buffer.c_str()));
        return buffer;
    }

    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

FileSystem& realFileSystem() {
    static PosixFileSystem fs;
    return fs;
}

}  // namespace tv::store
