// The backups' file operations over POSIX calls.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "safety/calendar.h"
#include "safety/folder_files.h"

namespace tv::safety {

namespace {

// Writes a new file through to the disk and reads the local date. The contents are synced first,
// then the folder that holds the new name. Failures travel as errno values, with EIO standing in
// when errno is 0.
store::IoError lastError() { return store::IoError{errno != 0 ? errno : EIO}; }

// Makes a new name or a removed one last: the folder's own entry goes to the disk.
void syncFolderOf(const std::string& path) {
    const std::size_t cut = path.find_last_of('/');
    // "backups/a.edb" gives "backups", "/a.edb" gives "/", and a bare "a.edb" gives ".".
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

store::IoStatus writeFileNew(const std::string& path, const Bytes& contents) {
    // O_EXCL refuses a name that exists, so the unlink further down is reached only for a file
    // created here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return lastError();
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        // A signal that interrupts the call before a byte is written is no failure; the same part
        // is tried again.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    if (ok) ok = ::fsync(fd) == 0;
    // Read before close and unlink, which may overwrite errno.
    const store::IoError error = lastError();
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        (void)::unlink(path.c_str());
        return error;
    }
    syncFolderOf(path);
    return {};
}

Date localToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return Date{};
    // tm_year counts from 1900 and tm_mon from 0.
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace tv::safety
