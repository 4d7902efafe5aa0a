// Steps of the user's changes to matches, with the daily backup before the first.
#include "safety/match_changes.h"

#include <algorithm>
#include <utility>

namespace tv::safety {

// Keeps two stacks of steps for each match file and moves steps between them as the user undoes
// and redoes. A change is recorded as the differences it made to the table and pushed for undo;
// replaying a step takes those differences back and pushes the opposite step on the other stack.
// Both paths try the daily backup first and make the table current before touching its records. A
// listener hears when the labels may have changed.
void StepHistory::add(ChangeStep step) {
    undo_.push_back(std::move(step));
    if (undo_.size() > kStepsKept) undo_.erase(undo_.begin());
    redo_.clear();
}

// Needs a step on the undo stack, as pop_back on an empty vector is undefined; replay checks this.
// One step leaves as one enters, so both stacks together stay within kStepsKept without trimming
// here.
void StepHistory::undone(ChangeStep redo) {
    undo_.pop_back();
    redo_.push_back(std::move(redo));
}

void StepHistory::redone(ChangeStep undo) {
    redo_.pop_back();
    undo_.push_back(std::move(undo));
}

// A removed record comes back under a new id, while other steps still name the old one and would
// no longer find it. Each image is looked up once, so with 5 to 9 and 9 to 12 in the map, an image
// with id 5 becomes 9, not 12.
void StepHistory::renumber(const std::map<std::int32_t, std::int32_t>& ids) {
    const auto follow = [&](std::optional<RecordImage>& image) {
        if (!image) return;
        if (const auto found = ids.find(image->id); found != ids.end()) image->id = found->second;
    };
    for (std::vector<ChangeStep>* steps : {&undo_, &redo_}) {
        for (ChangeStep& step : *steps) {
            for (RecordChange& change : step.changes) {
                follow(change.before);
                follow(change.after);
            }
        }
    }
}

void StepHistory::dropUndo() {
    if (!undo_.empty()) undo_.pop_back();
}

void StepHistory::dropRedo() {
    if (!redo_.empty()) redo_.pop_back();
}

MatchChanges::MatchChanges(store::FileSystem& fs, std::string programDirectory, Today today, TableShape shape)
    : fs_(fs), backups_(std::move(programDirectory)), today_(std::move(today)), shape_(shape) {}

void MatchChanges::historyChanged() const {
    if (historyChanged_) historyChanged_();
}

void MatchChanges::matchRenamed(const std::string& file, const MatchRef& now) {
    const auto found = histories_.find(file);
    if (found == histories_.end()) return;
    // Taken out before the erase, which destroys the entry. Steps already held under the new file
    // name are replaced.
    StepHistory history = std::move(found->second);
    histories_.erase(found);
    histories_[now.file] = std::move(history);
}

void MatchChanges::matchRemoved(const std::string& file) {
    histories_.erase(file);
    historyChanged();
}

void MatchChanges::backUp(const MatchRef& match) {
    const std::optional<std::string> name = utf8FromGbk(match.name);
    const store::IoStatus done =
        name ? backUpBeforeFirstChange(fs_, backups_, *name, match.file, today_()) : store::IoStatus();
    // A failed backup is only reported; the caller goes on with the change.
    if (!done && tellBackupFailed_) {
        tellBackupFailed_("今天的备份没有做成（无法写入backups文件夹），改动照常保存！   "_gbk);
    }
}

StepStatus MatchChanges::change(store::Table& table, const MatchRef& match, const Text& label,
                                const std::function<bool()>& write) {
    // Comes before the write, so that the day's first backup holds the match as it was before the
    // change.
    backUp(match);
    table.makeCurrent();
    StepResult result = recordWrite(table.store(), shape_, write);
    // The test is on the changes, not the status: a write that failed part-way may still have
    // altered records, and its step is kept so that they can be taken back.
    if (!result.changes.empty()) {
        histories_[match.file].add(ChangeStep{label, std::move(result.changes)});
        historyChanged();
    }
    return result.status;
}

std::optional<Text> MatchChanges::undoLabel(const std::string& file) const {
    const auto found = histories_.find(file);
    if (found == histories_.end() || found->second.nextUndo() == nullptr) return std::nullopt;
    return found->second.nextUndo()->label;
}

std::optional<Text> MatchChanges::redoLabel(const std::string& file) const {
    const auto found = histories_.find(file);
    if (found == histories_.end() || found->second.nextRedo() == nullptr) return std::nullopt;
    return found->second.nextRedo()->label;
}

// Pairs each record the step removed with the one that replaying added for it. If the step removed
// id 7 at record 3 and id 4 at record 5, and the replay added ids 21 and 22 in that order, the
// result maps 7 to 21 and 4 to 22.
std::map<std::int32_t, std::int32_t> MatchChanges::newIds(const std::vector<RecordChange>& step,
                                                          const std::vector<RecordChange>& replayed) {
    // The records put back were added in the order they stood, each with a new id.
    std::vector<const RecordImage*> removed;
    for (const RecordChange& change : step) {
        if (change.before && !change.after) removed.push_back(&*change.before);
    }
    std::stable_sort(removed.begin(), removed.end(),
                     [](const RecordImage* a, const RecordImage* b) { return a->recordNumber < b->recordNumber; });
    std::map<std::int32_t, std::int32_t> ids;
    std::size_t next = 0;
    for (const RecordChange& change : replayed) {
        // Only pure additions count; edits and removals keep their ids. The bound on `next` guards
        // against more additions than removed records.
        if (change.before || !change.after || next >= removed.size()) continue;
        ids.emplace(removed[next++]->id, change.after->id);
    }
    return ids;
}

StepStatus MatchChanges::undo(store::Table& table, const MatchRef& match) { return replay(table, match, true); }
StepStatus MatchChanges::redo(store::Table& table, const MatchRef& match) { return replay(table, match, false); }

StepStatus MatchChanges::replay(store::Table& table, const MatchRef& match, bool undo) {
    const auto found = histories_.find(match.file);
    if (found == histories_.end()) return StepStatus::Done;
    StepHistory& history = found->second;
    // Points into the history's own stack, so it is valid only until that step is popped.
    const ChangeStep* step = undo ? history.nextUndo() : history.nextRedo();
    if (step == nullptr) return StepStatus::Done;
    backUp(match);
    table.makeCurrent();
    StepResult result = takeBack(table.store(), shape_, step->changes);
    switch (result.status) {
        case StepStatus::Done:
            // The map is built while the step still has its old ids. Renumbering then precedes the
            // push, because the new step was read from the table and already carries the new ids.
            history.renumber(newIds(step->changes, result.changes));
            if (undo) {
                // The label is copied into the new step before `undone` pops the one it came from.
                history.undone(ChangeStep{step->label, std::move(result.changes)});
            } else {
                history.redone(ChangeStep{step->label, std::move(result.changes)});
            }
            break;
        // Only the step that no longer fits is dropped; the older ones stay and can still be
        // tried.
        case StepStatus::Changed:
            if (undo) {
                history.dropUndo();
            } else {
                history.dropRedo();
            }
            break;
        case StepStatus::Busy:
        // The step stays on its stack, so the user can try again; the labels are the same and the
        // listener is not called.
        case StepStatus::Failed: return result.status;
    }
    historyChanged();
    return result.status;
}

}  // namespace tv::safety
