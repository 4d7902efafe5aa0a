// The round selector and the eligibility rule: no win in round k + 1 after a lost round k.
#include <array>

#include "fields.h"
#include "register/player_register.h"

namespace tv::reg {

namespace {

// The round index of "轮次" as a round number, 0 when it names none.
int selectedRound(ui::WindowModel& main) {
    const int index = main.control("轮次"_gbk).currentItem();
    return (index >= 0 && index < kRoundCount) ? index + 1 : 0;
}

}  // namespace

void PlayerRegister::onRoundSelected() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    const int round = selectedRound(*main);
    if (round == 0) return;
    // With no match open there is no record: the mark reads as not won, as it does at
    // the end position.
    const bool won = selectOpenMatch() && detail::readMark(store_, markField(round));
    main->control("赢"_gbk).setChecked(won);
    main->control("输"_gbk).setChecked(!won);
    main->control("增加"_gbk).setDisabled(round != 1);
}

void PlayerRegister::onWinMarkClicked() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    const int round = selectedRound(*main);
    if (round <= 1) return;
    const bool wonBefore = selectOpenMatch() && detail::readMark(store_, markField(round - 1));
    if (wonBefore) return;
    static const std::array<const Text*, kRoundCount> refusals{
        nullptr,
        &"第一轮失败，没资格再参赛！   "_gbk,
        &"第二轮失败，没资格再参赛！   "_gbk,
        &"第三轮失败，没资格再参赛！   "_gbk,
        &"第四轮失败，没资格再参赛！   "_gbk,
    };
    main->control("赢"_gbk).setChecked(false);
    main->control("输"_gbk).setChecked(true);
    ui_.showMessage(*refusals[static_cast<std::size_t>(round - 1)], ui::MessageIcon::Error, "错误"_gbk);
}

}  // namespace tv::reg
