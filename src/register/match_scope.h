// The open match as the store's current database for the length of one handler. The
// register reaches the store only through a scope, so no handler can read or write
// another table than the open match.
#pragma once

#include "register/player_register.h"
#include "store/record_store.h"

namespace tv::reg {

class PlayerRegister::MatchScope {
public:
    explicit MatchScope(PlayerRegister& players) : players_(players), selected_(players.selectOpenMatch()) {}
    // Selects the open match again, for the scope of a handler this one ran nested in.
    ~MatchScope() {
        if (selected_) (void)players_.selectOpenMatch();
    }
    MatchScope(const MatchScope&) = delete;
    MatchScope& operator=(const MatchScope&) = delete;

    // False while no match is open; the store must not be used then.
    explicit operator bool() const { return selected_; }
    [[nodiscard]] store::RecordStore& store() const { return players_.store_; }

private:
    PlayerRegister& players_;
    bool selected_;
};

namespace detail {

// Runs `read` on the record at the cursor, read whole under its lock (retried while
// another program holds it); at the end position `read` runs on the zero values the
// store gives there. False when the record could not be read.
bool readAtCursor(store::RecordStore& store, const std::function<void()>& read);

// Runs `visit` on every record from the cursor on, each read whole under its lock (the
// whole scan retried while another program holds one); the cursor is left where it
// was. False when the records could not be read; `start` runs before each try.
bool visitRecords(store::RecordStore& store, const std::function<void()>& start, const std::function<void()>& visit);

}  // namespace detail

}  // namespace tv::reg
