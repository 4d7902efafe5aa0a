// The player list's context menu: importing players from the clipboard, exporting the
// open match as a CSV file and copying it to the clipboard, on the control model, so
// that every window system shows the same menu.
#pragma once

#include <optional>
#include <string>

#include "base/text.h"
#include "register/player_register.h"
#include "store/file_system.h"
#include "transfer/import_plan.h"
#include "ui/control_model.h"

namespace tv::transfer {

// How many refused lines the confirmation shows.
inline constexpr std::size_t kRefusedLinesShown = 5;

// The confirmation's text (GBK): what will be added, skipped and refused, the first
// refused lines, and the question.
Text confirmationText(const ImportPlan& plan);

class PlayerMenu {
public:
    // All must outlive the menu. Files are written through `fileSystem`.
    PlayerMenu(ui::Ui& ui, reg::PlayerRegister& players, store::FileSystem& fileSystem);

    // "从剪贴板导入选手…": reads the clipboard, asks once with the counts, adds the
    // players as "增加" would and rebuilds the list once. Nothing is written when the
    // user says no.
    void importFromClipboard();
    // "导出为CSV文件…": the open match through the save dialog.
    void exportToCsvFile();
    // "复制选手列表": the same CSV to the clipboard.
    void copyPlayerList();

    // Binds the three handlers and gives the player list its context menu.
    void bind();

private:
    [[nodiscard]] ui::WindowModel* mainWindow() const;
    // The open match's players; nullopt (the user told) when no match is open or the
    // file cannot be read.
    std::optional<std::vector<Player>> openMatchPlayers();

    ui::Ui& ui_;
    reg::PlayerRegister& players_;
    store::FileSystem& fs_;
};

}  // namespace tv::transfer
