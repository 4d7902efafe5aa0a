// The floor's calls on POSIX: pread, pwrite, ftruncate and open-file-description locks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "raw_file.h"

namespace tv::bench {

namespace {
int fd(std::intptr_t handle) { return static_cast<int>(handle); }

// Length 0 goes straight through, because POSIX itself reads l_len 0 as "to the end and beyond".
// F_OFD_SETLK does not wait: a conflicting lock held through another open of the file makes the
// call fail, and that ends the run.
void setLock(int file, short type, std::int64_t start, std::int64_t length) {
    // The empty braces also zero l_pid, which open-file-description locks require; otherwise fcntl
    // refuses the request.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    if (::fcntl(file, F_OFD_SETLK, &fl) != 0) die("lock");
}
}  // namespace

void die(const char* what) {
    std::perror(what);
    std::exit(1);
}

void writeSettledFile(const std::string& path, const Bytes& bytes) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || ::pwrite(file, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) die("write");
    // close() does not wait for write-back, so the flush has to come before it.
    if (::fsync(file) != 0) die("fsync");
    ::close(file);
}

std::string makeTemporaryDirectory(const std::string& parent) {
    std::string pattern = parent + "/bench-store-XXXXXX";
    // mkdtemp replaces the six X in place, so the string returned below is the real directory
    // name.
    if (::mkdtemp(pattern.data()) == nullptr) die("mkdtemp");
    return pattern;
}

// Without O_CREAT the file must already exist. A failed open gives -1, which stays negative in the
// wider handle_.
RawFile::RawFile(const std::string& path) : handle_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    if (handle_ < 0) die("open");
}

RawFile::~RawFile() { ::close(fd(handle_)); }

void RawFile::lock(std::int64_t start, std::int64_t length) { setLock(fd(handle_), F_WRLCK, start, length); }
void RawFile::unlock(std::int64_t start, std::int64_t length) { setLock(fd(handle_), F_UNLCK, start, length); }

void RawFile::read(void* buffer, std::size_t size, std::int64_t at) {
    // A read reaching past the end of the file returns fewer bytes and counts as a failure.
    if (::pread(fd(handle_), buffer, size, static_cast<off_t>(at)) != static_cast<ssize_t>(size)) die("pread");
}

void RawFile::write(const void* data, std::size_t size, std::int64_t at) {
    if (::pwrite(fd(handle_), data, size, static_cast<off_t>(at)) != static_cast<ssize_t>(size)) die("pwrite");
}

void RawFile::truncate(std::int64_t length) {
    if (::ftruncate(fd(handle_), static_cast<off_t>(length)) != 0) die("ftruncate");
}

void RawFile::sync() {
    if (::fdatasync(fd(handle_)) != 0) die("fdatasync");
}

}  // namespace tv::bench
