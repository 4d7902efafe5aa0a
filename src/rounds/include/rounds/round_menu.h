// The round jobs on the player list's context menu, on the control model, so that
// every window system shows the same: winners marked from the clipboard, the table
// draw of the chosen round, the match's progress, the selected player's history and
// the club's table.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "register/player_register.h"
#include "rounds/club.h"
#include "rounds/draw.h"
#include "rounds/marks.h"
#include "store/file_system.h"
#include "store/record_store.h"
#include "ui/control_model.h"

namespace tv::rounds {

// How many numbers of each group the question shows.
inline constexpr std::size_t kShownPerGroup = 5;

// The question before marking (GBK): each group's count and its first numbers, then
// "是否标记？".
Text markQuestion(const MarkPlan& plan);

// The pictures for the chat: the draw as a table, the progress as bars per round.
ui::Picture drawPicture(const Draw& draw);
ui::Picture progressPicture(const Text& match, const Progress& progress);

class RoundMenu {
public:
    // All must outlive the menu. `directory` is the program folder (UTF-8); files are
    // read through `fileSystem`.
    RoundMenu(ui::Ui& ui, reg::PlayerRegister& players, store::FileSystem& fileSystem, std::string directory);

    // "从剪贴板标记胜者…": the QQ numbers of the clipboard's text as winners of the
    // round chosen in "轮次", after one question with the counts; one rebuild.
    void markFromClipboard();
    // "第N轮分桌…": draws the tables of the chosen round and shows the draw window.
    void drawRound();
    // "比赛进度", "选手历史" (of the selected row's player), "排行榜".
    void showProgress();
    void showPlayerHistory();
    void showLeaderboard();

    // Called with every step of mark changes the menu writes, once written (an undo
    // keeps them); `what` names the step for the user.
    using StepObserver = std::function<void(const Text& what, const std::vector<MarkChange>& changes)>;
    void setStepObserver(StepObserver observer) { observer_ = std::move(observer); }

    // Binds the handlers of the menu and its two windows, and adds the commands to the
    // player list's context menu after those it has. The draw command follows the
    // round chosen in "轮次".
    void bind();

private:
    [[nodiscard]] ui::WindowModel* mainWindow() const;
    [[nodiscard]] int chosenRound() const;
    // The open match's table made the store's current database, and its records with
    // their ids; nullopt (the user told) when no match is open or the file cannot be read.
    std::optional<MatchTable> readOpenMatch();
    // The open match's store with its table current; null while no match is open.
    store::RecordStore* openMatchStore();
    // Writes the marks, rebuilds the list once and tells what did not go as planned.
    void writeAndTell(const std::vector<MarkCandidate>& marks, int round, const Text& step);
    void updateMenu();
    void showDraw();
    void redraw(std::optional<int> tableSize);
    void markByes();
    void openReport(const Text& title, Text text, std::optional<ui::Picture> picture);
    std::optional<Club> readClubTelling();

    ui::Ui& ui_;
    reg::PlayerRegister& players_;
    store::FileSystem& fs_;
    std::string directory_;
    StepObserver observer_;
    // The draw window's state while it is open: the players and the draw shown.
    std::vector<Seat> drawPlayers_;
    std::optional<Draw> draw_;
    // The report window's content while it is open.
    Text report_;
    std::optional<ui::Picture> reportPicture_;
};

}  // namespace tv::rounds
