// Paths on Windows.
#include "base/paths.h"

namespace tv {

const Text& pathSeparator() {
    static const Text separator("\\");
    return separator;
}

}  // namespace tv
