// The round selector and the eligibility rule: no win in round k + 1 after a lost round k.
#include <array>

#include "fields.h"
#include "match_scope.h"
#include "names.h"
#include "register/player_register.h"

namespace tv::reg {

namespace {

// The round index of "轮次" as a round number, 0 when it names none.
int selectedRound(ui::WindowModel& main) {
    const int index = main.control(names::roundSelector()).currentItem();
    return (index >= 0 && index < kRoundCount) ? index + 1 : 0;
}

}  // namespace

void PlayerRegister::showRoundMark(ui::WindowModel& main, bool won) {
    main.control(names::winMark()).setChecked(won);
    main.control(names::loseMark()).setChecked(!won);
    main.control(names::addButton()).setDisabled(selectedRound(main) != 1);
}

void PlayerRegister::onRoundSelected() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    const int round = selectedRound(*main);
    if (round == 0) return;
    // With no match open there is no record: the mark reads as not won, as it does at
    // the end position.
    bool won = false;
    MatchScope match(*this);
    if (match) {
        store::RecordStore& store = match.store();
        if (!detail::readAtCursor(store, [&] { won = detail::readMark(store, markField(round)); })) {
            return tellFailure("读取选手资料失败"_gbk);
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
    bool read = true;
    MatchScope match(*this);
    if (match) {
        store::RecordStore& store = match.store();
        read = detail::readAtCursor(store, [&] { wonBefore = detail::readMark(store, markField(round - 1)); });
    }
    if (wonBefore) return;
    // A mark that could not be read refuses the win as well: the rule cannot be checked.
    main->control(names::winMark()).setChecked(false);
    main->control(names::loseMark()).setChecked(true);
    if (!read) return tellFailure("读取选手资料失败"_gbk);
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
