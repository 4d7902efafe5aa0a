// How the platform joins a folder and a file name.
#pragma once

#include "base/text.h"

namespace tv {

// The separator put between a folder and a name: "/", or "\" on Windows.
const Text& pathSeparator();

}  // namespace tv
