// The values that add a player record: QQ number, round 1 won, remark.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "store/record_store.h"

namespace tv::test {

inline store::Values wonRoundOne(std::uint32_t qq, const Text& remark = Text()) {
    return {store::Value(static_cast<std::int32_t>(qq)),
            store::Value(true),
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt,
            store::Value(remark)};
}

}  // namespace tv::test
