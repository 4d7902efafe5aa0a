// TEMPORARY until the store branch posts withBusyRetry and lastFindFailed.
#pragma once
#include <chrono>
#include <functional>
#include <thread>
#include "store/record_store.h"
namespace tv::transfer::compat {
// Repeats a store operation every 25 ms while its failure text contains "locked by another"; any
// other failure returns at once. The 2 second limit is tested after a failed try, so op runs at
// least once.
inline bool withBusyRetry(store::RecordStore& s, const std::function<bool()>& op) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (op()) return true;
        if (s.lastFailure().find("locked by another") == std::string::npos) return false;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(2000)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}
inline bool lastFailureWasBusy(store::RecordStore& s) {
    return s.lastFailure().find("locked by another") != std::string::npos;
}
}  // namespace tv::transfer::compat
