// The tests' platform: the program's one headless platform (ui/headless_platform.h).
#pragma once

#include "ui/headless_platform.h"

namespace tv::test {

using RecordingPlatform = ui::HeadlessPlatform;
using ui::changeName;
using ui::NoMoreInput;

}  // namespace tv::test
