// The few system calls tests make behind the program's back, in a form each platform
// gives: another open of a file probing its locks, and the environment.
#pragma once

#include <cstdint>
#include <string>

namespace tv::test {

// Whether another open of the file finds the region locked (its own lock, if it got
// one, is dropped again). Throws when the file cannot be opened.
bool lockedElsewhere(const std::string& path, std::int64_t start, std::int64_t length = 1);

// The exit status a waiting parent sees for a process that ended with the program's
// own status -1: 255 where only the low byte is kept, -1 on Windows.
extern const int kFatalExitStatus;

// Whether a file another open holds can be renamed or moved: yes on POSIX systems; no
// on Windows, whose opens do not share deletion.
extern const bool kOpenFilesMove;

// A pipe as two descriptors (read end, write end); false when none can be made.
bool makePipe(int ends[2]);
// Writes all of `bytes` to a descriptor; the bytes written.
long writeDescriptor(int fd, const std::string& bytes);
void closeDescriptor(int fd);

// Sets an environment variable of this process; a null value removes it.
void setEnvironment(const std::string& name, const char* value);

}  // namespace tv::test
