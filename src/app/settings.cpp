// The update-host setting; the program directory comes from the platform's file.
#include <cstdlib>

#include "app/program.h"

#ifndef TALLVANE_DEFAULT_UPDATE_HOST
#error "the build must define TALLVANE_DEFAULT_UPDATE_HOST"
#endif

namespace tv::app {

Text builtInUpdateHost() { return Text(TALLVANE_DEFAULT_UPDATE_HOST); }

Text updateHostSetting() {
    const char* value = std::getenv("TALLVANE_UPDATE_HOST");
    if (value == nullptr || *value == '\0') return builtInUpdateHost();
    // A host name is ASCII; anything else is kept as the bytes it came as.
    if (auto converted = gbkFromUtf8(value)) return *converted;
    return Text(value);
}

}  // namespace tv::app
