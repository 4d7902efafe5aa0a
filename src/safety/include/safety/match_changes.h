// The changes this copy of the program makes to its matches: each user action on a
// match's players is one step, made after the match's backup of the day and kept so
// that it can be undone and redone, for as long as the program runs.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "safety/backups.h"
#include "safety/calendar.h"
#include "safety/record_changes.h"
#include "store/record_store.h"
#include "store/table.h"

namespace tv::safety {

// How many steps of a match are kept; the oldest go first.
inline constexpr std::size_t kStepsKept = 100;

// One user action on a match: its name as the undo command shows it ("增加 12345678")
// and what it did.
struct ChangeStep {
    Text label;
    std::vector<RecordChange> changes;
};

// The steps of one match: the ones to undo, newest last, and the ones undone.
class StepHistory {
public:
    // A new step; the steps undone before it can no longer be redone.
    void add(ChangeStep step);
    [[nodiscard]] const ChangeStep* nextUndo() const { return undo_.empty() ? nullptr : &undo_.back(); }
    [[nodiscard]] const ChangeStep* nextRedo() const { return redo_.empty() ? nullptr : &redo_.back(); }
    // The next step to undo has been undone; `redo` is what does it again.
    void undone(ChangeStep redo);
    void redone(ChangeStep undo);
    // Records put back under new ids: every step names them by those from now on.
    void renumber(const std::map<std::int32_t, std::int32_t>& ids);
    // The next step to undo, or to redo, can never be taken back: it goes.
    void dropUndo();
    void dropRedo();

private:
    std::vector<ChangeStep> undo_;
    std::vector<ChangeStep> redo_;
};

// A match as the changes know it: its name (for its backups) and its file.
struct MatchRef {
    Text name;
    std::string file;
};

class MatchChanges {
public:
    // `programDirectory` (UTF-8, no trailing separator) holds the match files and their
    // backups folder; `today` gives the day of the daily backups; `shape` is the match
    // table's. Files are read through `fs`.
    MatchChanges(store::FileSystem& fs, std::string programDirectory, Today today, TableShape shape);

    // Called with the text of a message when a backup could not be made.
    void onBackupFailed(std::function<void(const Text&)> tell) { tellBackupFailed_ = std::move(tell); }
    // Called whenever what undo or redo would take may have changed.
    void onHistoryChanged(std::function<void()> changed) { historyChanged_ = std::move(changed); }
    // Another match is open now: what undo and redo name follows it.
    void matchOpened() const { historyChanged(); }
    // The match of file `file` has a new name and file now (renamed), or has left the
    // folder (removed: its steps go).
    void matchRenamed(const std::string& file, const MatchRef& now);
    void matchRemoved(const std::string& file);

    // Runs `write` (operations on `table`, the match's; true on success) as one step
    // labelled `label`: the match's backup of the day first, then the write under the
    // lock of every byte of its file. A step that changed nothing is not kept. Gives
    // Done when `write` succeeded.
    StepStatus change(store::Table& table, const MatchRef& match, const Text& label,
                      const std::function<bool()>& write);

    // The labels of the steps undo and redo would take on that match.
    [[nodiscard]] std::optional<Text> undoLabel(const std::string& file) const;
    [[nodiscard]] std::optional<Text> redoLabel(const std::string& file) const;
    // Takes the match's last step back, or does the last undone one again. A step whose
    // records another program changed since gives Changed, changes nothing and goes
    // from the history.
    StepStatus undo(store::Table& table, const MatchRef& match);
    StepStatus redo(store::Table& table, const MatchRef& match);

private:
    void backUp(const MatchRef& match);
    StepStatus replay(store::Table& table, const MatchRef& match, bool undo);
    void historyChanged() const;
    // The new ids of the records a step removed and its taking back put back.
    static std::map<std::int32_t, std::int32_t> newIds(const std::vector<RecordChange>& step,
                                                       const std::vector<RecordChange>& replayed);

    store::FileSystem& fs_;
    BackupFolder backups_;
    Today today_;
    TableShape shape_;
    std::map<std::string, StepHistory> histories_;  // by match file
    std::function<void(const Text&)> tellBackupFailed_;
    std::function<void()> historyChanged_;
};

}  // namespace tv::safety
