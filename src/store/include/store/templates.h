// The two database images new files are made from.
#pragma once

#include "base/text.h"

namespace tv::store {

// The empty player table of a new match: 620 bytes.
const Bytes& matchTemplate();
// The catalogue of matches with its one match "2007年8月": 212 bytes.
const Bytes& catalogueTemplate();

}  // namespace tv::store
