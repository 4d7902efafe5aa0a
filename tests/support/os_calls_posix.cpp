// Lock probes and the environment over POSIX calls.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "os_calls.h"

namespace tv::test {

// Supplies the tests' system calls on POSIX as thin wrappers; the lock probe opens the file afresh
// and tries an exclusive lock without waiting.
const int kFatalExitStatus = 255;
const bool kOpenFilesMove = true;

bool lockedElsewhere(const std::string& path, std::int64_t start, std::int64_t length) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("probe cannot open " + path);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    // A length of 0 reaches to the end of the file, however far it grows.
    fl.l_len = length;
    // An open file description lock belongs to this open, not to the process, so locks the test
    // process holds through another open conflict too.
    const bool busy = ::fcntl(fd, F_OFD_SETLK, &fl) != 0 && (errno == EAGAIN || errno == EACCES);
    ::close(fd);  // drops the probe's own lock, if it got one
    return busy;
}

bool makePipe(int ends[2]) { return ::pipe(ends) == 0; }

long writeDescriptor(int fd, const std::string& bytes) {
    return static_cast<long>(::write(fd, bytes.data(), bytes.size()));
}

void closeDescriptor(int fd) { ::close(fd); }

void setEnvironment(const std::string& name, const char* value) {
    if (value == nullptr) {
        ::unsetenv(name.c_str());
    } else {
        ::setenv(name.c_str(), value, 1);
    }
}

}  // namespace tv::test
