// The open match: the one match whose player table every player operation acts on, with
// what the user has loaded from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/text.h"
#include "register/player_table.h"
#include "store/table.h"

namespace tv::reg {

struct OpenMatch {
    Text name;         // as the catalogue lists it
    std::string path;  // its file, as the system names it
    store::Table table;
    // The record the edit group was last loaded from by a row selection, as it was
    // then, and what the loading put into the QQ and remark boxes: "修改" and "删除" act
    // only while the selected row still holds that record, unchanged.
    struct Loaded {
        std::int32_t id;
        std::uint32_t qq;
        Player player;
        Text qqText;
        Text remark;
    };
    std::optional<Loaded> loaded;
};

}  // namespace tv::reg
