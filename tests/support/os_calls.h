// The few system calls tests make behind the program's back, in a form each platform
// gives: another open of a file probing its locks, and the environment.
#pragma once

#include <cstdint>
#include <string>

namespace tv::test {

// Whether another open of the file finds the region locked (its own lock, if it got
// one, is dropped again). Throws when the file cannot be opened.
bool lockedElsewhere(const std::string& path, std::int64_t start, std::int64_t length = 1);

// Sets an environment variable of this process; a null value removes it.
void setEnvironment(const std::string& name, const char* value);

}  // namespace tv::test
