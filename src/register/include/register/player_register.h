// The player register: the open match, the player list, player editing, the round
// rules and the winners report, all on the main window's control model.
#pragma once

#include <optional>

#include "base/text.h"
#include "store/record_store.h"
#include "ui/control_model.h"

namespace tv::reg {

// Fields of a PlayerRecord, addressed by number.
inline constexpr int kQqField = 1;
inline constexpr int kRemarkField = 7;
inline constexpr int kRoundCount = 5;
// The win mark of round 1 to 5.
constexpr int markField(int round) { return round + 1; }

class PlayerRegister {
public:
    // Both must outlive the register. The handlers find their windows through the Ui by
    // id ("MainWindow", "RoundViewWindow") and do nothing while their window is not open.
    PlayerRegister(store::RecordStore& store, ui::Ui& ui);

    // The alias under which the open match's table is open in the store; none until the
    // first match has been opened.
    [[nodiscard]] const std::optional<Text>& openMatch() const { return openMatch_; }
    // Makes the table the store has open under `alias` the open match.
    void setOpenMatch(const Text& alias) { openMatch_ = alias; }
    // Makes the open match the store's current database, its cursor untouched. False,
    // with nothing selected, while no match is open. Whoever uses the catalogue calls
    // this afterwards, so that the player operations always find their table current.
    bool selectOpenMatch();

    // Rebuilds the list from the open match, field by field; afterwards no row is
    // selected and the cursor stands at the end position. With no match open the list
    // is just emptied.
    void refreshPlayerList();
    // Whether a record holds the QQ box's number; moves the cursor to the first such
    // record, else back to record 1.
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

    // Binds the register's handler names of the layouts' event tables on its Ui.
    void bindHandlers();

private:
    [[nodiscard]] ui::WindowModel* mainWindow() const;
    // Shown to a user who edits players while no match is open.
    void tellNoMatch();
    [[nodiscard]] bool checkQqRange(std::int32_t& qq);
    [[nodiscard]] double qqBoxNumber() const;
    // Selects the row of the record a search for `number` has just found.
    void selectFoundRow(double number);

    // A search hit whose row is being selected. Selecting the row writes that record's
    // QQ text, which searches again (nested); when the text reads as the same number
    // that search is the one just made, over the same unchanged table, so it is answered
    // from here instead of a second scan of every record.
    struct Hit {
        double number;
        int record;
    };
    std::optional<Hit> selecting_;

    store::RecordStore& store_;
    ui::Ui& ui_;
    std::optional<Text> openMatch_;
};

}  // namespace tv::reg
