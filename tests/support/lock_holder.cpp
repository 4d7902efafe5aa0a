// The lock-holding child: it opens the file itself, so that the lock is its own and
// not one shared with the parent's open files.
#include "lock_holder.h"

#include <vector>

#include "store/file_system.h"

namespace tv::test {

namespace {

const bool lockRegionRegistered =
    registerChildBody("lockRegion", [](const std::vector<std::string>& a, ChildChannel& channel) {
        auto file = store::realFileSystem().openExisting(a[0]);
        const bool locked = file && (*file)->lock(std::stoll(a[1]), std::stoll(a[2])).ok();
        channel.ready(locked);
        channel.awaitRelease(std::stoi(a[3]));
        return 0;  // ending closes the file and drops the lock
    });

}  // namespace

ChildProcess lockInChild(const std::string& path, std::int64_t start, std::int64_t length, int holdMs) {
    return ChildProcess("lockRegion", {path, std::to_string(start), std::to_string(length), std::to_string(holdMs)});
}

}  // namespace tv::test
