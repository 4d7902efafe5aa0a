// The round view: the winners of one round as plain text, and its copy to the clipboard.
#include <array>
#include <string>

#include "register/player_register.h"
#include "ui/layout_names.h"

namespace tv::reg {

namespace {

const std::array<const char*, kRoundCount> kHeadings{"第一轮胜出者QQ名单：", "第二轮胜出者QQ名单：",
                                                     "第三轮胜出者QQ名单：", "第四轮胜出者QQ名单：",
                                                     "第五轮胜出者QQ名单："};

const Text& gbk(const char* utf8) { return gbkLiteral(utf8, std::char_traits<char>::length(utf8)); }

}  // namespace

void PlayerRegister::openRoundView() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    ui_.openModal(ui::roundViewWindowLayout(), *main);
}

// The report lists each winner once, in record order. A loop of recordCount finds, each
// going on from the last hit, does the same, but every pass after the last winner scans
// to the end: N(N + 1) / 2 locked reads. Here one find tests every record once (its
// condition never holds, so it visits them all), and a skip of recordCount then leaves
// the cursor where that loop does: at the end position (on record 1 of an empty table).
void PlayerRegister::buildWinnersText() {
    ui::WindowModel* main = mainWindow();
    ui::WindowModel* view = ui_.window(ui::names::kRoundViewWindow);
    if (main == nullptr || view == nullptr) return;
    if (openMatch_) openMatch_->table.goFirst();
    const std::string spaces(10, ' ');
    const std::string crlf = "\r\n";
    const Text& dashes = "——"_gbk;
    for (int round = 1; round <= kRoundCount; ++round) {
        if (!main->control(ui::names::kRoundViewButtons.at(static_cast<std::size_t>(round - 1))).checked()) continue;
        std::string heading = crlf;
        heading += spaces;
        heading += gbk(kHeadings[static_cast<std::size_t>(round - 1)]).bytes();
        heading += crlf;
        std::string winners;
        if (openMatch_) {
            store::Table& table = openMatch_->table;
            const int count = table.recordCount();
            const store::Status read = table.scan([&] { winners.clear(); },
                                                  [&] {
                                                      if (!readMark(table, markField(round))) return;
                                                      winners += spaces;
                                                      winners += decimalText(readQq(table)).bytes();
                                                      winners += dashes.bytes();
                                                      winners += readRemark(table).bytes();
                                                      winners += crlf;
                                                  });
            (void)table.skip(count);
            if (!read) {
                view->control(ui::names::kWinnersBox).setText(Text(heading));
                tellFailure("读取比赛文件失败"_gbk, read);
                continue;
            }
        }
        view->control(ui::names::kWinnersBox).setText(Text(heading + winners));
        if (!winners.empty()) ui_.setFocus(view->control(ui::names::kCopyButton));
    }
}

void PlayerRegister::copyWinnersText() {
    ui::WindowModel* view = ui_.window(ui::names::kRoundViewWindow);
    if (view == nullptr) return;
    (void)ui_.setClipboardText(view->control(ui::names::kWinnersBox).text());
}

void PlayerRegister::bindHandlers() {
    const auto bind = [this](const char* name, void (PlayerRegister::*handler)()) {
        ui_.bindHandler(name, [this, handler](const ui::EventArgs&) { (this->*handler)(); });
    };
    bind(ui::handlers::kOnPlayerRowSelected, &PlayerRegister::onPlayerRowSelected);
    bind(ui::handlers::kOnQqTextChanged, &PlayerRegister::onQqTextChanged);
    bind(ui::handlers::kOnRoundSelected, &PlayerRegister::onRoundSelected);
    bind(ui::handlers::kOnWinMarkClicked, &PlayerRegister::onWinMarkClicked);
    bind(ui::handlers::kAddPlayer, &PlayerRegister::addPlayer);
    bind(ui::handlers::kModifyPlayer, &PlayerRegister::modifyPlayer);
    bind(ui::handlers::kDeletePlayer, &PlayerRegister::deletePlayer);
    bind(ui::handlers::kOpenRoundView, &PlayerRegister::openRoundView);
    bind(ui::handlers::kBuildWinnersText, &PlayerRegister::buildWinnersText);
    bind(ui::handlers::kCopyWinnersText, &PlayerRegister::copyWinnersText);
}

}  // namespace tv::reg
