// Steps of the user's changes to matches, with the daily backup before the first.
#include "safety/match_changes.h"

#include <utility>

namespace tv::safety {

void StepHistory::add(ChangeStep step) {
    undo_.push_back(std::move(step));
    if (undo_.size() > kStepsKept) undo_.erase(undo_.begin());
    redo_.clear();
}

void StepHistory::undone(ChangeStep redo) {
    undo_.pop_back();
    redo_.push_back(std::move(redo));
}

void StepHistory::redone(ChangeStep undo) {
    redo_.pop_back();
    undo_.push_back(std::move(undo));
}

void StepHistory::dropUndo() {
    if (!undo_.empty()) undo_.pop_back();
}

void StepHistory::dropRedo() {
    if (!redo_.empty()) redo_.pop_back();
}

MatchChanges::MatchChanges(store::FileSystem& fs, std::string programDirectory, Today today, TableShape shape)
    : fs_(fs), backups_(std::move(programDirectory)), today_(std::move(today)), shape_(shape) {}

void MatchChanges::matchOpened(const Text& alias, const Text& name, const std::string& file) {
    Match& match = matches_[alias];
    match.name = name;
    match.file = file;
}

void MatchChanges::historyChanged() const {
    if (historyChanged_) historyChanged_();
}

void MatchChanges::backUp(const Text& alias) {
    const auto found = matches_.find(alias);
    if (found == matches_.end() || found->second.file.empty()) return;
    const std::optional<std::string> name = utf8FromGbk(found->second.name);
    const store::IoStatus done =
        name ? backUpBeforeFirstChange(fs_, backups_, *name, found->second.file, today_()) : store::IoStatus();
    if (!done && tellBackupFailed_) {
        tellBackupFailed_("今天的备份没有做成（无法写入backups文件夹），改动照常保存！   "_gbk);
    }
}

StepStatus MatchChanges::change(store::RecordStore& store, const Text& alias, const Text& label,
                                const std::function<bool()>& write) {
    backUp(alias);
    StepResult result = recordWrite(store, shape_, write);
    if (!result.changes.empty()) {
        matches_[alias].history.add(ChangeStep{label, std::move(result.changes)});
        historyChanged();
    }
    return result.status;
}

std::optional<Text> MatchChanges::undoLabel(const Text& alias) const {
    const auto found = matches_.find(alias);
    if (found == matches_.end() || found->second.history.nextUndo() == nullptr) return std::nullopt;
    return found->second.history.nextUndo()->label;
}

std::optional<Text> MatchChanges::redoLabel(const Text& alias) const {
    const auto found = matches_.find(alias);
    if (found == matches_.end() || found->second.history.nextRedo() == nullptr) return std::nullopt;
    return found->second.history.nextRedo()->label;
}

StepStatus MatchChanges::undo(store::RecordStore& store, const Text& alias) { return replay(store, alias, true); }
StepStatus MatchChanges::redo(store::RecordStore& store, const Text& alias) { return replay(store, alias, false); }

StepStatus MatchChanges::replay(store::RecordStore& store, const Text& alias, bool undo) {
    const auto found = matches_.find(alias);
    if (found == matches_.end()) return StepStatus::Done;
    StepHistory& history = found->second.history;
    const ChangeStep* step = undo ? history.nextUndo() : history.nextRedo();
    if (step == nullptr) return StepStatus::Done;
    backUp(alias);
    StepResult result = takeBack(store, shape_, step->changes);
    switch (result.status) {
        case StepStatus::Done:
            if (undo) {
                history.undone(ChangeStep{step->label, std::move(result.changes)});
            } else {
                history.redone(ChangeStep{step->label, std::move(result.changes)});
            }
            break;
        case StepStatus::Changed:
            if (undo) {
                history.dropUndo();
            } else {
                history.dropRedo();
            }
            break;
        case StepStatus::Busy:
        case StepStatus::Failed: return result.status;
    }
    historyChanged();
    return result.status;
}

}  // namespace tv::safety
