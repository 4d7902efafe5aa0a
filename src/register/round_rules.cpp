// The round selector and the eligibility rule: no win in round k + 1 after a lost round k.
#include <array>

#include "register/player_register.h"
#include "ui/layout_names.h"

namespace tv::reg {

namespace {

// The round index of "轮次" as a round number, 0 when it names none.
int selectedRound(ui::WindowModel& main) {
    const int index = main.control(ui::names::kRoundSelector).currentItem();
    return (index >= 0 && index < kRoundCount) ? index + 1 : 0;
}

}  // namespace

void PlayerRegister::showRoundMark(ui::WindowModel& main, bool won) {
    main.control(ui::names::kWinMark).setChecked(won);
    main.control(ui::names::kLoseMark).setChecked(!won);
    main.control(ui::names::kAddButton).setDisabled(selectedRound(main) != 1);
}

void PlayerRegister::onRoundSelected() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    const int round = selectedRound(*main);
    if (round == 0) return;
    // With no match open there is no record: the mark reads as not won, as it does at
    // the end position.
    bool won = false;
    if (openMatch_) {
        store::Table& table = openMatch_->table;
        if (const store::Status read = table.readRecord([&] { won = readMark(table, markField(round)); }); !read) {
            return tellFailure("读取选手资料失败"_gbk, read);
        }
    }
    showRoundMark(*main, won);
}

void PlayerRegister::onWinMarkClicked() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    const int round = selectedRound(*main);
    if (round <= 1) return;
    bool wonBefore = false;
    store::Status read;
    if (openMatch_) {
        store::Table& table = openMatch_->table;
        read = table.readRecord([&] { wonBefore = readMark(table, markField(round - 1)); });
    }
    if (wonBefore) return;
    // A mark that could not be read refuses the win as well: the rule cannot be checked.
    main->control(ui::names::kWinMark).setChecked(false);
    main->control(ui::names::kLoseMark).setChecked(true);
    if (!read) return tellFailure("读取选手资料失败"_gbk, read);
    static const std::array<const Text*, kRoundCount> refusals{
        nullptr,
        &"第一轮失败，没资格再参赛！   "_gbk,
        &"第二轮失败，没资格再参赛！   "_gbk,
        &"第三轮失败，没资格再参赛！   "_gbk,
        &"第四轮失败，没资格再参赛！   "_gbk,
    };
    tellError(*refusals[static_cast<std::size_t>(round - 1)]);
}

}  // namespace tv::reg
