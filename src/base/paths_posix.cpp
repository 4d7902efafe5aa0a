// Paths on POSIX systems.
#include "base/paths.h"

namespace tv {

const Text& pathSeparator() {
    static const Text separator("/");
    return separator;
}

}  // namespace tv
