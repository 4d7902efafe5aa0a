// The player register: the open match, the player list, player editing, the round
// rules and the winners report, all on the main window's control model.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/text.h"
#include "register/open_match.h"
#include "register/player_table.h"
#include "safety/match_changes.h"
#include "store/status.h"
#include "store/table.h"
#include "ui/control_model.h"

namespace tv::reg {

class PlayerRegister {
public:
    // The Ui must outlive the register. The handlers find their windows through the Ui by
    // id ("MainWindow", "RoundViewWindow") and do nothing while their window is not open.
    explicit PlayerRegister(ui::Ui& ui);
    ~PlayerRegister();
    PlayerRegister(const PlayerRegister&) = delete;
    PlayerRegister& operator=(const PlayerRegister&) = delete;

    // The open match; none until the first match has been opened.
    [[nodiscard]] OpenMatch* openMatch() { return openMatch_ ? &*openMatch_ : nullptr; }
    // Makes the match the open match (its table waits for locks as the user's actions
    // do): the list of the match before is emptied, and from now on the Ui's idle ticks
    // look for changes other programs make to the file (checkForChanges).
    void setOpenMatch(OpenMatch match);
    // No match is open any more (its file has left the folder): the list is emptied.
    void closeOpenMatch();

    // Where the user's changes go as steps that undo takes back (none: they are not
    // kept); it must outlive the register.
    void setChanges(safety::MatchChanges* changes) { changes_ = changes; }
    // Runs `write` (operations on the open match's table) as one change of the user's,
    // named `label` ("增加 12345678") for undo, after the match's backup of the day, with
    // the whole file locked meanwhile (waited for as the table waits). Gives what `write`
    // gave, or Busy when the file's lock could not be had and nothing ran. The open
    // match must be set.
    store::Status recordChange(const Text& label, const std::function<store::Status()>& write);

    // Rebuilds the list from the open match; afterwards no row is selected and the
    // cursor stands at the end position. With no match open the list is just emptied.
    // When the file cannot be read the user is told, the list keeps its last rows and
    // the result is false.
    bool refreshPlayerList();
    // Whether a record holds the QQ box's number; moves the cursor to the first such
    // record, else back to record 1. A search that could not read the file finds none.
    bool findPlayerByQq();

    void addPlayer();
    void modifyPlayer();
    void deletePlayer();
    void onQqTextChanged();
    void onPlayerRowSelected();
    void onRoundSelected();
    void onWinMarkClicked();
    void openRoundView();
    // Writes the winners of the checked view round into the round view in one pass over
    // the records: the text, the focus and the final cursor (end position) are those of
    // a loop of recordCount finds, without its quadratic cost.
    void buildWinnersText();
    void copyWinnersText();

    // The idle tick's work: when the open match's file has changed since the list was
    // last built (another program wrote to it), rebuilds the list with the selection and
    // the cursor on the same records as before, the edit boxes left as they are. A file
    // that cannot be read now is looked at again on the next tick; nothing is told.
    void checkForChanges();

    // Binds the register's handler names of the layouts' event tables on its Ui.
    void bindHandlers();

private:
    using Table = store::Table;

    [[nodiscard]] ui::WindowModel* mainWindow() const;
    [[nodiscard]] double qqBoxNumber() const;

    // Shown to a user who edits players while no match is open.
    void tellNoMatch();
    void tellError(const Text& text);
    // `what` ("增加选手失败") and why: another program holds the file, or it cannot be
    // read or written.
    void tellFailure(const Text& what, const store::Status& why);
    // The selected row no longer holds the record that was loaded into the edit group.
    void tellMoved();
    // The list row 修改 or 删除 acts on; -1 when none is selected, after showing
    // `pickFirst`.
    int chosenRow(ui::WindowModel& main, const Text& pickFirst);
    // The QQ number of the text; none, after telling the user why, when the QQ rules
    // refuse it.
    [[nodiscard]] std::optional<std::uint32_t> acceptQq(const Text& qqText);

    // The search of findPlayerByQq for `number`: whether a record holds it, or why the
    // file could not be read (the cursor is then back where the search began, on record 1). On a hit `foundId`
    // receives the found record's id, read under its lock.
    store::Result<bool> searchQq(Table& table, double number, std::optional<std::int32_t>* foundId = nullptr);
    // Whether a record other than the one with id `except` holds `qq`; the cursor is
    // left where it was.
    store::Result<bool> searchOtherQq(Table& table, std::uint32_t qq, std::int32_t except);
    // Selects the row of the record a search for `number` has just found (id `id`),
    // moving the keyboard focus to the list first unless `keepFocus`. When the list no
    // longer shows the file, it is rebuilt first, and the row the record stands in now
    // is selected.
    void selectFoundRow(Table& table, double number, std::optional<std::int32_t> id, bool keepFocus = false);
    // Whether the list shows a QQ number that is longer than the QQ text and starts
    // with it: the user may still be typing that one.
    [[nodiscard]] bool longerQqShown(const Text& qqText) const;

    // Whether the record under test (or at the cursor) is `loaded` as it was loaded.
    bool isLoaded(Table& table, const OpenMatch::Loaded& loaded);
    // Whether the record of the selected row differs from `loaded` now (moves the cursor).
    bool changedSinceLoaded(Table& table, const OpenMatch::Loaded& loaded);
    // After "修改" or "删除" found another record than the one loaded, or the loaded one
    // changed: shows the file again with the selection on the same record, reloads the
    // edit group when that record changed, and says so.
    void showChanged(Table& table);

    // Loads the record at the selected row into the edit group; `again` once the list
    // has been rebuilt because it no longer showed the file.
    void loadSelectedRow(Table& table, bool again);
    // Shows the mark of the selected round and enables "增加" for round 1 only.
    void showRoundMark(ui::WindowModel& main, bool won);

    // Reads every record; only when all could be read are the list's rows replaced.
    // With `keep`, the selected row and the cursor follow their records; else no row is
    // selected and the cursor stands at the end position.
    store::Status rebuild(Table& table, bool keep);
    // Goes to record `recordNumber` and runs `write`, a change that checks under the
    // record's lock that it still carries the loaded record's id: Changed when another
    // record stands there now (or none).
    store::Status actOnRecord(Table& table, int recordNumber, const std::function<store::Status()>& write);

    // A search hit whose row is being selected. Selecting the row writes that record's
    // QQ text, which searches again (nested); when the text reads as the same number
    // that search is the one just made, over the same unchanged table, so it is answered
    // from here instead of a second scan of every record.
    // The found record's id goes with it, so that a nested search answered from here
    // still lets the row selection check that the list shows that record.
    struct Hit {
        double number;
        int record;
        std::optional<std::int32_t> id;
    };
    std::optional<Hit> selecting_;

    // The record ids of the list's rows, and the file's stamp, at the last rebuild.
    std::vector<std::int32_t> shownIds_;
    std::optional<store::RecordStore::ContentStamp> shownStamp_;
    // While a rebuild puts the selection back on its record, the row selection it
    // raises loads nothing: the edit boxes keep what the user has there.
    bool keepingSelection_ = false;

    ui::Ui& ui_;
    std::optional<OpenMatch> openMatch_;
    safety::MatchChanges* changes_ = nullptr;
};

}  // namespace tv::reg
