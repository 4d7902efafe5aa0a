// The player list's context menu on the control model.
#include "transfer/player_menu.h"

#include <algorithm>

#include "base/text_ops.h"
#include "transfer/player_export.h"
#include "ui/layout_names.h"

namespace tv::transfer {

namespace {

// The limit in GBK bytes for the quoted part of a refused line; the ellipsis comes on top of it.
constexpr std::size_t kRefusedLineBytes = 40;

Text number(std::size_t n) { return decimalText(static_cast<std::int64_t>(n)); }

// A UTF-8 line as GBK for a message: characters without a GBK form become "?", and a
// long line is cut at a character boundary.
Text shownLine(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The length the lead byte announces. A stray continuation byte counts as one, so the loop
        // still moves on.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        length = std::min(length, utf8.size() - i);
        // Converting one character at a time costs a single "?" for one that has no GBK form, not
        // the whole line.
        const std::optional<Text> character = gbkFromUtf8(std::string_view(utf8).substr(i, length));
        const std::string piece = character ? character->bytes() : std::string("?");
        // Tested before the piece is added, so a character is never split: with 39 bytes held, a
        // two-byte character would make 41, and the line ends at 39 plus the ellipsis.
        if (out.size() + piece.size() > kRefusedLineBytes) return Text(out + "…"_gbk.bytes());
        out += piece;
        i += length;
    }
    return Text(out);
}

// Shared by the question and by the message that nothing can be added; each caller appends its own
// last sentence.
Text summaryText(const ImportPlan& plan) {
    Text text = "将增加 "_gbk + number(plan.toAdd.size()) + " 名选手"_gbk;
    // What the new players get from the 赢/输 choice; CSV rows bring their own marks.
    if (plan.round1Won && !plan.toAdd.empty()) text += *plan.round1Won ? "，第一轮记为赢"_gbk : "，第一轮记为输"_gbk;
    text += "。\r\n"_gbk;
    text += "QQ号码重复，跳过 "_gbk + number(plan.duplicates.size()) + " 行。\r\n"_gbk;
    text += "无法导入 "_gbk + number(plan.refused.size()) + " 行"_gbk;
    if (plan.refused.empty()) {
        text += "。\r\n"_gbk;
    } else {
        text += "：\r\n"_gbk;
        // Only the first kRefusedLinesShown lines are listed, which keeps the box to a bounded
        // height; the others are given as a number below.
        const std::size_t shown = std::min(plan.refused.size(), kRefusedLinesShown);
        for (std::size_t i = 0; i < shown; ++i) {
            const RefusedLine& line = plan.refused[i];
            text += "    第"_gbk + decimalText(line.line) + "行："_gbk + shownLine(line.text) + "（"_gbk +
                    refusalText(line.why) + "）\r\n"_gbk;
        }
        if (plan.refused.size() > shown)
            text += "    另有 "_gbk + number(plan.refused.size() - shown) + " 行。\r\n"_gbk;
    }
    if (plan.remarksCut > 0) {
        text += "其中 "_gbk + decimalText(plan.remarksCut) + " 条备注超过50字节，已截断。\r\n"_gbk;
    }
    return text;
}

// Writes the whole file, replacing what an existing one held.
bool writeWholeFile(store::FileSystem& fs, const std::string& path, const std::string& bytes) {
    store::IoResult<std::unique_ptr<store::File>> file = fs.exists(path) ? fs.openExisting(path) : fs.createNew(path);
    // Emptied first, because a shorter text written over a longer one would leave the old end in
    // the file.
    if (!file || !(*file)->truncate(0)) return false;
    const store::IoResult<std::size_t> written = (*file)->writeAt(bytes.data(), bytes.size(), 0);
    // A write that stored only part of the bytes counts as a failure.
    return written && *written == bytes.size();
}

}  // namespace

Text confirmationText(const ImportPlan& plan) { return summaryText(plan) + "是否导入？"_gbk; }

// Keeps references only, so the three objects must outlive the menu.
PlayerMenu::PlayerMenu(ui::Ui& ui, reg::PlayerRegister& players, store::FileSystem& fileSystem)
    : ui_(ui), players_(players), fs_(fileSystem) {}

// Looked up at each use rather than kept, because the window may have been closed; null then.
ui::WindowModel* PlayerMenu::mainWindow() const { return ui_.window(ui::names::kMainWindow); }

// Shows the message itself when there is no match or the read fails, so callers simply return on
// nullopt.
std::optional<std::vector<Player>> PlayerMenu::openMatchPlayers() {
    reg::OpenMatch* match = players_.openMatch();
    if (match == nullptr) {
        ui_.showMessage("请先在左边的菜单中选择一个比赛！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return std::nullopt;
    }
    store::Result<std::vector<Player>> players = reg::readPlayers(match->table);
    if (!players) {
        ui_.showMessage("读取选手列表失败！   "_gbk, ui::MessageIcon::Error, "错误"_gbk);
        return std::nullopt;
    }
    return std::move(*players);
}

// Parses the clipboard, plans against the players already there, asks, and only then writes. Every
// return before the question leaves the match as it was.
void PlayerMenu::importFromClipboard() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    if (!players_.openMatch()) {
        ui_.showMessage("请先在左边的菜单中选择一个比赛！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    // As "增加", which takes players in round 1 only.
    if (main->control(ui::names::kRoundSelector).currentItem() != 0) {
        ui_.showMessage("请先选择第一轮再导入选手！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    const std::optional<std::string> clipboard = ui_.clipboardText();
    if (!clipboard || clipboard->find_first_not_of(" \t\r\n") == std::string::npos) {
        ui_.showMessage("剪贴板中没有文字！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    // The win mark is read here and travels inside `input`, so the import uses the choice the user
    // saw in the question.
    const ParsedInput input = parsePlayers(*clipboard, main->control(ui::names::kWinMark).checked());
    const std::optional<std::vector<Player>> existing = openMatchPlayers();
    if (!existing) return;
    const ImportPlan plan = planImport(input, reg::qqNumbers(*existing));
    if (plan.toAdd.empty()) {
        ui_.showMessage(summaryText(plan) + "没有可以增加的选手！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    if (!ui_.askQuestion(confirmationText(plan), "导入选手"_gbk)) return;
    // Planned again as the adds begin: another copy may have added some of the numbers
    // while the question waited.
    reg::OpenMatch* match = players_.openMatch();
    // The pointer is fetched anew after the question instead of being kept across it, and there is
    // nothing to do when no match is open any more.
    if (match == nullptr) return;
    Imported done;
    // If recordChange returns without running the function, this status stays and the import is
    // reported as interrupted.
    done.status = store::Status(store::StatusCode::Busy);  // until it runs
    (void)players_.recordChange("导入 "_gbk + decimalText(static_cast<std::int64_t>(plan.toAdd.size())) + " 名选手"_gbk,
                                [&] {
                                    // Takes the parsed input and not the plan, so that the
                                    // duplicates are worked out afresh.
                                    done = importPlayers(match->table, input);
                                    return done.status;
                                });
    // Refreshed whether the import succeeded or not, as some players may have been added before it
    // stopped.
    players_.refreshPlayerList();
    const int added = done.added.count;
    if (!done.status) {
        ui_.showMessage("导入中断，只增加了 "_gbk + decimalText(added) + " 名选手！   "_gbk, ui::MessageIcon::Error,
                        "错误"_gbk);
    } else if (done.plan.duplicates.size() > plan.duplicates.size()) {
        // The growth in duplicates is what others added meanwhile: 2 in the first plan and 5 in
        // the final one gives 3.
        ui_.showMessage("已增加 "_gbk + decimalText(added) + " 名选手；另有 "_gbk +
                            number(done.plan.duplicates.size() - plan.duplicates.size()) +
                            " 名已由另一个程序加入，已跳过！   "_gbk,
                        ui::MessageIcon::Information, "提示"_gbk);
    }
}

void PlayerMenu::exportToCsvFile() {
    if (mainWindow() == nullptr) return;
    // Read before the dialog opens, so the file holds the list as it was then, and a failed read
    // never asks for a path.
    const std::optional<std::vector<Player>> players = openMatchPlayers();
    if (!players) return;
    // A match of an empty name is offered as "比赛".
    const reg::OpenMatch* match = players_.openMatch();
    const Text name = match != nullptr && !match->name.empty() ? match->name : "比赛"_gbk;
    const std::optional<std::string> path = ui_.chooseSaveFile("导出为CSV文件"_gbk, utf8FromGbkLossy(name) + ".csv");
    // No path means the user chose none, which needs no message.
    if (!path) return;
    if (writeWholeFile(fs_, *path, csvFile(*players))) {
        ui_.showMessage("导出成功！   "_gbk, ui::MessageIcon::Information, "成功"_gbk);
    } else {
        ui_.showMessage("导出失败，无法写入文件！   "_gbk, ui::MessageIcon::Error, "错误"_gbk);
    }
}

void PlayerMenu::copyPlayerList() {
    if (mainWindow() == nullptr) return;
    const std::optional<std::vector<Player>> players = openMatchPlayers();
    if (players) (void)ui_.setClipboardText(csvText(*players));
}

// The handlers capture `this`, so the menu must live as long as the Ui may call them. The names in
// the menu entries are the ones bound just above; an entry with another name would do nothing.
void PlayerMenu::bind() {
    ui_.bindHandler(ui::handlers::kImportPlayersFromClipboard, [this](const ui::EventArgs&) { importFromClipboard(); });
    ui_.bindHandler(ui::handlers::kExportPlayersToCsvFile, [this](const ui::EventArgs&) { exportToCsvFile(); });
    ui_.bindHandler(ui::handlers::kCopyPlayerList, [this](const ui::EventArgs&) { copyPlayerList(); });
    ui_.setContextMenu(ui::names::kMainWindow, ui::names::kPlayerList,
                       {{"从剪贴板导入选手…"_gbk, ui::handlers::kImportPlayersFromClipboard},
                        {"导出为CSV文件…"_gbk, ui::handlers::kExportPlayersToCsvFile},
                        {"复制选手列表"_gbk, ui::handlers::kCopyPlayerList}});
}

}  // namespace tv::transfer
