// The round jobs of the player list's context menu on the control model.
#include "rounds/round_menu.h"

#include <algorithm>

#include "base/text_ops.h"
#include "rounds/round_windows.h"
#include "transfer/player_table.h"
#include "ui/layout_names.h"

namespace tv::rounds {

namespace {

// Carries out the round jobs offered on the player list's context menu: marking winners, drawing
// tables and showing reports. Handlers bound by name lead here from the menu and from the two
// modal windows. Both marking jobs take the same path: read the match, plan, ask, then write
// through writeAndTell, which also tells the observer and refreshes the list. A draw or a report
// is put into members before its window opens, because the window's handlers fetch it from there,
// and is cleared once openModal returns.
Text count(std::size_t n) { return decimalText(static_cast<std::int64_t>(n)); }

// "10001、10002…" : the first few numbers of a group.
Text numberList(const std::vector<MarkCandidate>& group) {
    Text text;
    // The smaller of the two sizes keeps the loop inside a short group. A group of exactly
    // kShownPerGroup numbers is shown whole, without the closing "等".
    const std::size_t shown = std::min(group.size(), kShownPerGroup);
    for (std::size_t i = 0; i < shown; ++i) text += (i > 0 ? "、"_gbk : Text()) + decimalText(group[i].qq);
    return group.size() > shown ? text + "等"_gbk : text;
}

// "：10001、10002…。", or "。" for an empty group.
Text firstFew(const std::vector<MarkCandidate>& group) {
    return group.empty() ? "。"_gbk : "："_gbk + numberList(group) + "。"_gbk;
}

Text planSummary(const MarkPlan& plan) {
    const Text& round = roundName(plan.round);
    Text text = "将标记为"_gbk + round + "胜者 "_gbk + count(plan.toMark.size()) + " 名"_gbk + firstFew(plan.toMark) +
                "\r\n"_gbk;
    text += "已是"_gbk + round + "胜者 "_gbk + count(plan.alreadyMarked.size()) + " 名"_gbk +
            firstFew(plan.alreadyMarked) + "\r\n"_gbk;
    text += "不在本比赛中 "_gbk + count(plan.notInMatch.size()) + " 个"_gbk + firstFew(plan.notInMatch) + "\r\n"_gbk;
    // planMarks fills notEligible only past round 1, since the first round has no earlier one to
    // have won. The same test keeps roundName from being asked for round 0.
    if (plan.round > 1) {
        text += "没有资格（"_gbk + roundName(plan.round - 1) + "未胜）"_gbk + count(plan.notEligible.size()) +
                " 名"_gbk + firstFew(plan.notEligible) + "\r\n"_gbk;
    }
    return text;
}

// A namespace-scope const reference extends the life of a temporary bound to it, so the text stays
// valid for all the methods below.
const Text& kMatchFirst = "请先在左边的菜单中选择一个比赛！   "_gbk;

}  // namespace

Text markQuestion(const MarkPlan& plan) { return planSummary(plan) + "是否标记？"_gbk; }

// Each table becomes one row, a label and then its seats, so rows may differ in length. Labels
// count from 1: the table at index 0 reads "第1桌". The byes get a last row only when there are
// some.
ui::Picture drawPicture(const Draw& draw) {
    ui::Picture picture;
    picture.title = roundName(draw.round) + "分桌（抽签号 "_gbk + decimalText(draw.number) + "）"_gbk;
    for (std::size_t t = 0; t < draw.tables.size(); ++t) {
        std::vector<Text> row{"第"_gbk + count(t + 1) + "桌"_gbk};
        for (const Seat& seat : draw.tables[t]) row.push_back(seatText(seat.qq, seat.remark));
        picture.rows.push_back(std::move(row));
    }
    if (!draw.byes.empty()) {
        std::vector<Text> row{"轮空"_gbk};
        for (const Seat& seat : draw.byes) row.push_back(seatText(seat.qq, seat.remark));
        picture.rows.push_back(std::move(row));
    }
    return picture;
}

ui::Picture progressPicture(const Text& match, const Progress& progress) {
    ui::Picture picture;
    picture.title = "比赛进度："_gbk + match;
    picture.bars.push_back({"选手"_gbk, progress.players});
    // The winners are indexed from 0 and the rounds from 1, so winners[0] is drawn under the name
    // of round 1, right after the bar of all players.
    for (std::size_t r = 0; r < progress.winners.size(); ++r) {
        picture.bars.push_back({roundName(static_cast<int>(r) + 1), progress.winners[r]});
    }
    return picture;
}

RoundMenu::RoundMenu(ui::Ui& ui, reg::PlayerRegister& players, store::FileSystem& fileSystem, std::string directory)
    : ui_(ui), players_(players), fs_(fileSystem), directory_(std::move(directory)) {}

// The window is looked up at each call instead of being kept, and the result can be null, so it is
// tested before use.
ui::WindowModel* RoundMenu::mainWindow() const { return ui_.window(ui::names::kMainWindow); }

int RoundMenu::chosenRound() const {
    ui::WindowModel* main = mainWindow();
    const int item = main == nullptr ? 0 : main->control(ui::names::kRoundSelector).currentItem();
    // Items count from 0 and rounds from 1: item 2 is round 3. The clamp turns an item of -1 into
    // round 1 and keeps a too high item at kRounds, so the round can be used as an index by
    // planMarks.
    return std::clamp(item + 1, 1, kRounds);
}

// Returns null when no match is open. The match's table is made current before its store is handed
// out, and the store belongs to the open match, so fetch it again for each job and do not keep the
// pointer.
store::RecordStore* RoundMenu::openMatchStore() {
    reg::OpenMatch* match = players_.openMatch();
    if (match == nullptr) return nullptr;
    match->table.makeCurrent();
    return &match->table.store();
}

// Both failures are told to the user here, so a caller that gets nullopt just returns without a
// message of its own.
std::optional<MatchTable> RoundMenu::readOpenMatch() {
    store::RecordStore* store = openMatchStore();
    if (store == nullptr) {
        ui_.showMessage(kMatchFirst, ui::MessageIcon::Information, "提示"_gbk);
        return std::nullopt;
    }
    std::optional<MatchTable> table = readMatchTable(*store);
    if (!table) ui_.showMessage("读取选手列表失败！   "_gbk, ui::MessageIcon::Error, "错误"_gbk);
    return table;
}

// Writes the planned marks as one undoable step and reports the outcome. Without an open match the
// result stays empty, and neither the observer nor a message box is called.
void RoundMenu::writeAndTell(const std::vector<MarkCandidate>& marks, int round, const Text& step) {
    store::RecordStore* store = openMatchStore();
    MarkResult result;
    if (store != nullptr) {
        // One step for undo, after the match's backup of the day.
        const store::Status written = players_.recordChange(step, [&] {
            // The result lives outside the lambda because recordChange gets only a status. What
            // was written before a failure is still needed below for the observer and for the
            // count in the message.
            result = writeMarks(*store, marks, round, true);
            if (!result.failed) return store::Status();
            return store::Status(result.busy ? store::StatusCode::Busy : store::StatusCode::Io);
        });
        // The file's lock could not be had: nothing was written.
        if (written.busy() && !result.failed) {
            result.failed = true;
            result.busy = true;
        }
    }
    // This comes before the test for failure on purpose: if the scan stops after 3 of 5 marks,
    // those 3 are in the file and the observer must hear of them.
    if (!result.changes.empty() && observer_) observer_(step, result.changes);
    (void)players_.refreshPlayerList();
    // A failure goes before the list of skipped players, since the scan did not reach its end and
    // that list may be incomplete.
    if (result.failed) {
        ui_.showMessage("标记中断，只标记了 "_gbk + count(result.changes.size()) + " 名选手！   "_gbk,
                        ui::MessageIcon::Error, "错误"_gbk);
    } else if (!result.notWritten.empty()) {
        ui_.showMessage("另一个程序同时修改了 "_gbk + count(result.notWritten.size()) + " 名选手，未标记："_gbk +
                            numberList(result.notWritten) + "！   "_gbk,
                        ui::MessageIcon::Information, "提示"_gbk);
    }
}

void RoundMenu::markFromClipboard() {
    if (mainWindow() == nullptr) return;
    // Tested before the clipboard is read, so that a user without an open match is told about the
    // match first and not about the clipboard.
    if (players_.openMatch() == nullptr) {
        ui_.showMessage(kMatchFirst, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    const std::optional<std::string> clipboard = ui_.clipboardText();
    // Text made only of spaces, tabs and line ends counts as no text. Text with other characters
    // but no usable number gets the separate message below.
    if (!clipboard || clipboard->find_first_not_of(" \t\r\n") == std::string::npos) {
        ui_.showMessage("剪贴板中没有文字！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    const std::vector<FoundQq> found = scanQqNumbers(*clipboard);
    if (found.empty()) {
        ui_.showMessage("剪贴板中没有QQ号码！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    const std::optional<MatchTable> table = readOpenMatch();
    if (!table) return;
    const int round = chosenRound();
    const MarkPlan plan = planMarks(found, table->players, table->ids, round);
    // The summary is shown even when nothing can be marked, because its groups tell why: already
    // marked, not in the match or not eligible.
    if (plan.toMark.empty()) {
        ui_.showMessage(planSummary(plan) + "没有可以标记的选手！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    if (!ui_.askQuestion(markQuestion(plan), "标记胜者"_gbk)) return;
    // The file may change while the question is open. writeMarks therefore tests each record
    // again, and those that no longer fit the plan come back in notWritten.
    writeAndTell(plan.toMark, round, "标记"_gbk + roundName(round) + "胜者"_gbk);
}

void RoundMenu::drawRound() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    const std::optional<MatchTable> table = readOpenMatch();
    if (!table) return;
    const int round = chosenRound();
    // The players are kept beside the draw so that redraw can seat the same list again without
    // reading the match.
    drawPlayers_ = roundPlayers(table->players, round);
    if (drawPlayers_.empty()) {
        ui_.showMessage(roundName(round) + "没有可以分桌的选手！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    // Three to a table agrees with the radio button that the window's layout has checked at the
    // start.
    draw_ = drawTables(drawPlayers_, round, pickDrawNumber(), kTableOfThree);
    // The window's Created event runs showDraw, so draw_ must be filled by now. It is cleared only
    // after openModal returns, and from then on the draw handlers find it empty and do nothing.
    ui_.openModal(drawWindowLayout(), *main);
    draw_.reset();
    drawPlayers_.clear();
}

// Runs when the window is created and again after each redraw, so it finds the window by its name
// instead of taking it from the event.
void RoundMenu::showDraw() {
    ui::WindowModel* window = ui_.window(names::kDrawWindow);
    if (window == nullptr || !draw_) return;
    window->control(names::kTextBox).setText(drawText(*draw_));
}

// A given size reseats the present draw, while nullopt asks for a new draw number.
void RoundMenu::redraw(std::optional<int> tableSize) {
    if (!draw_) return;
    // A new table size keeps the draw number: the same shuffle, seated otherwise.
    const std::uint32_t number = tableSize ? draw_->number : pickDrawNumber();
    // Without a new size the present one stays: drawing again at tables of four gives tables of
    // four. The arguments are read from the old draw before the assignment replaces it.
    draw_ = drawTables(drawPlayers_, draw_->round, number, tableSize.value_or(draw_->tableSize));
    showDraw();
}

void RoundMenu::markByes() {
    if (!draw_) return;
    if (draw_->byes.empty()) {
        ui_.showMessage("本次抽签没有轮空的选手！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    // The match is read again because marks may have changed since the draw was made. A player
    // marked meanwhile lands in alreadyMarked and is not written twice.
    const std::optional<MatchTable> table = readOpenMatch();
    if (!table) return;
    std::vector<FoundQq> byes;
    // The line is 0 because these numbers come from the draw and not from a scanned text, whose
    // lines count from 1.
    for (const Seat& seat : draw_->byes) byes.push_back({seat.qq, 0});
    // The round is the one stored in the draw, not the selector's present choice, so the marks
    // belong to the draw on the screen.
    const MarkPlan plan = planMarks(byes, table->players, table->ids, draw_->round);
    if (plan.toMark.empty()) {
        ui_.showMessage(planSummary(plan) + "没有可以标记的选手！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    if (!ui_.askQuestion(markQuestion(plan), "轮空记为胜者"_gbk)) return;
    writeAndTell(plan.toMark, draw_->round, "轮空记为"_gbk + roundName(draw_->round) + "胜者"_gbk);
}

// The text and picture are handed over through members: showReport fills the new window from them,
// and the copy handler takes the picture from there. A missing picture is allowed and disables its
// button.
void RoundMenu::openReport(const Text& title, Text text, std::optional<ui::Picture> picture) {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    report_ = std::move(text);
    reportPicture_ = std::move(picture);
    ui_.openModal(reportWindowLayout(title), *main);
    report_ = Text();
    reportPicture_.reset();
}

void RoundMenu::showProgress() {
    const std::optional<MatchTable> table = readOpenMatch();
    if (!table) return;
    // openMatch cannot be null here, since readOpenMatch returns a table only for an open match.
    const Text name = players_.openMatch()->name;
    const Progress progress = progressOf(table->players);
    openReport("比赛进度"_gbk, progressText(name, progress), progressPicture(name, progress));
}

std::optional<Club> RoundMenu::readClubTelling() {
    std::optional<Club> club = readClub(fs_, directory_);
    if (!club) ui_.showMessage("读取比赛目录失败！   "_gbk, ui::MessageIcon::Error, "错误"_gbk);
    return club;
}

void RoundMenu::showPlayerHistory() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    const std::optional<MatchTable> table = readOpenMatch();
    if (!table) return;
    const int row = main->control(ui::names::kPlayerList).currentRow();
    // The row is used directly as an index into the records just read, so the list must show them
    // in record order. The table may have become shorter than the list on the screen, hence the
    // test of the upper end too.
    if (row < 0 || static_cast<std::size_t>(row) >= table->players.size()) {
        ui_.showMessage("请先在列表中选择一名选手！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    const std::optional<Club> club = readClubTelling();
    if (!club) return;
    const std::uint32_t qq = table->players[static_cast<std::size_t>(row)].qq;
    openReport("选手历史"_gbk, historyText(playerHistory(*club, qq), *club), std::nullopt);
}

// Works without an open match, because it reads the files of the whole directory instead.
void RoundMenu::showLeaderboard() {
    if (mainWindow() == nullptr) return;
    const std::optional<Club> club = readClubTelling();
    if (!club) return;
    openReport("排行榜"_gbk, leaderboardText(leaderboard(*club), *club, 0), std::nullopt);
}

void RoundMenu::updateMenu() {
    std::vector<ui::MenuCommand> commands;
    for (const ui::MenuCommand& command : ui_.contextMenu(ui::names::kMainWindow, ui::names::kPlayerList)) {
        // The commands of an earlier call are dropped by their prefix before new ones go in, so
        // the menu can be rebuilt often without doubling them. A new command in the list below
        // needs the same prefix.
        if (!command.handler.starts_with("round:")) commands.push_back(command);
    }
    // Before the commands that carry keys (undo and redo), which stay last.
    const auto at = std::find_if(commands.begin(), commands.end(),
                                 [](const ui::MenuCommand& command) { return !command.shortcut.empty(); });
    const std::vector<ui::MenuCommand> round = {
        {"从剪贴板标记胜者…"_gbk, "round:markWinnersFromClipboard"},
        {roundName(chosenRound()) + "分桌…"_gbk, "round:drawTables"},
        {"比赛进度"_gbk, "round:showProgress"},
        {"选手历史"_gbk, "round:showPlayerHistory"},
        {"排行榜"_gbk, "round:showLeaderboard"},
    };
    // When no command has a shortcut, the position is the end and the round commands come last.
    commands.insert(at, round.begin(), round.end());
    ui_.setContextMenu(ui::names::kMainWindow, ui::names::kPlayerList, std::move(commands));
}

// The names must match those in updateMenu and in the window layouts letter by letter. The lambdas
// hold this object's address, so it has to live as long as they can be called.
void RoundMenu::bind() {
    ui_.bindHandler("round:markWinnersFromClipboard", [this](const ui::EventArgs&) { markFromClipboard(); });
    ui_.bindHandler("round:drawTables", [this](const ui::EventArgs&) { drawRound(); });
    ui_.bindHandler("round:showProgress", [this](const ui::EventArgs&) { showProgress(); });
    ui_.bindHandler("round:showPlayerHistory", [this](const ui::EventArgs&) { showPlayerHistory(); });
    ui_.bindHandler("round:showLeaderboard", [this](const ui::EventArgs&) { showLeaderboard(); });
    ui_.bindHandler("showDraw", [this](const ui::EventArgs&) { showDraw(); });
    ui_.bindHandler("drawAtTablesOfThree", [this](const ui::EventArgs&) { redraw(kTableOfThree); });
    ui_.bindHandler("drawAtTablesOfFour", [this](const ui::EventArgs&) { redraw(kTableOfFour); });
    ui_.bindHandler("redraw", [this](const ui::EventArgs&) { redraw(std::nullopt); });
    ui_.bindHandler("markByesAsWinners", [this](const ui::EventArgs&) { markByes(); });
    ui_.bindHandler("copyDrawText", [this](const ui::EventArgs& args) {
        if (args.window != nullptr) (void)ui_.setClipboardText(args.window->control(names::kTextBox).text());
    });
    ui_.bindHandler("copyDrawPicture", [this](const ui::EventArgs&) {
        if (draw_) (void)ui_.setClipboardPicture(drawPicture(*draw_));
    });
    ui_.bindHandler("showReport", [this](const ui::EventArgs& args) {
        if (args.window == nullptr) return;
        args.window->control(names::kTextBox).setText(report_);
        // History and leaderboard come without a picture, so only the progress report leaves this
        // button enabled.
        args.window->control(names::kCopyPictureButton).setDisabled(!reportPicture_.has_value());
    });
    ui_.bindHandler("copyReportText", [this](const ui::EventArgs& args) {
        if (args.window != nullptr) (void)ui_.setClipboardText(args.window->control(names::kTextBox).text());
    });
    ui_.bindHandler("copyReportPicture", [this](const ui::EventArgs&) {
        if (reportPicture_) (void)ui_.setClipboardPicture(*reportPicture_);
    });
    // The draw command names the round chosen in "轮次": after the register's handler
    // of a new choice, the menu follows it.
    ui_.bindHandler("onRoundSelected", [this](const ui::EventArgs&) {
        players_.onRoundSelected();
        updateMenu();
    });
    // Puts the commands in at the start, before a round has been chosen.
    updateMenu();
}

}  // namespace tv::rounds
