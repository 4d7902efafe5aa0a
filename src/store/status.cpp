// The texts of the store's statuses.
#include "store/status.h"

#include <system_error>

namespace tv::store {

// Picks a fixed text by status code, except that an Io status takes the system's message for its
// stored error number. A value matching none of the listed codes falls past the switch to
// "unknown".
std::string statusText(const Status& status) {
    switch (status.code()) {
        case StatusCode::Ok: return "ok";
        case StatusCode::Busy: return "locked by another running copy of Tallvane";
        case StatusCode::Changed: return "another program changed the record meanwhile";
        case StatusCode::Io: return std::error_code(status.ioError(), std::generic_category()).message();
        case StatusCode::Corrupt: return "not a database file";
        case StatusCode::Refused: return "refused by the store";
    }
    return "unknown";
}

}  // namespace tv::store
