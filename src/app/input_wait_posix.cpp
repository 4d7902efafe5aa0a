// Reading and waiting for input with read and poll.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "input_wait.h"

namespace tv::app {

// Reads and polls raw descriptors, repeating either call when a signal interrupts it; a regular
// file, or a descriptor fstat fails on, counts as one that cannot wait.
bool canWait(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode);
}

long readInput(int fd, char* buffer, std::size_t size) {
    ssize_t n = 0;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

bool waitForInput(int fd, std::chrono::milliseconds timeout) {
    pollfd wanted{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&wanted, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // A negative result counts as ready too; only 0, the timeout, gives false.
    return ready != 0;
}

}  // namespace tv::app
