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

class MatchChanges {
public:
    // `programDirectory` (UTF-8, no trailing separator) holds the match files and their
    // backups folder; `today` gives the day of the daily backups; `shape` is the match
    // table's. Files are read through `fs`.
    MatchChanges(store::FileSystem& fs, std::string programDirectory, Today today, TableShape shape);

    // The match a store alias stands for: its name and its file (UTF-8 path).
    void matchOpened(const Text& alias, const Text& name, const std::string& file);
    // The match of this name has left the folder: its steps go.
    void matchRemoved(const Text& name);
    // Whether the store alias stands for the match of that name.
    [[nodiscard]] bool stands(const Text& alias, const Text& name) const;
    // A match of this name has a new name and file now (renamed).
    void matchRenamed(const Text& name, const Text& newName, const std::string& newFile);
    // Called with the text of a message when a backup could not be made.
    void onBackupFailed(std::function<void(const Text&)> tell) { tellBackupFailed_ = std::move(tell); }
    // Called whenever what undo or redo would take changes.
    void onHistoryChanged(std::function<void()> changed) { historyChanged_ = std::move(changed); }

    // Runs `write` on the match the store has current under `alias`, as one step
    // labelled `label`: the match's backup of the day first, then the write under the
    // lock of every byte. A step that changed nothing is not kept. Gives Done when
    // `write` succeeded.
    StepStatus change(store::RecordStore& store, const Text& alias, const Text& label,
                      const std::function<bool()>& write);

    // The labels of the steps undo and redo would take on that match.
    [[nodiscard]] std::optional<Text> undoLabel(const Text& alias) const;
    [[nodiscard]] std::optional<Text> redoLabel(const Text& alias) const;
    // Takes the match's last step back, or does the last undone one again, on the store's
    // current database (the match). A step whose records another program changed since
    // gives Changed, changes nothing and goes from the history.
    StepStatus undo(store::RecordStore& store, const Text& alias);
    StepStatus redo(store::RecordStore& store, const Text& alias);

private:
    struct Match {
        Text name;
        std::string file;
        StepHistory history;
    };
    void backUp(const Text& alias);
    StepStatus replay(store::RecordStore& store, const Text& alias, bool undo);
    // The new ids of the records a step removed and its taking back put back.
    static std::map<std::int32_t, std::int32_t> newIds(const std::vector<RecordChange>& step,
                                                       const std::vector<RecordChange>& replayed);
    void historyChanged() const;

    store::FileSystem& fs_;
    BackupFolder backups_;
    Today today_;
    TableShape shape_;
    std::map<Text, Match> matches_;
    std::function<void(const Text&)> tellBackupFailed_;
    std::function<void()> historyChanged_;
};

}  // namespace tv::safety
