// Arbitrary bytes as a database file: opening must fail cleanly or give a database
// whose every field of every record reads, and which takes changes and reopens.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/database_file.h"
#include "store/record_store.h"

namespace {

const std::string& scratchPath() {
    static const std::string path = [] {
        std::string pattern = "/tmp/fuzz-store-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) std::abort();
        ::close(fd);
        ::unlink(pattern.c_str());
        return pattern + ".edb";
    }();
    static const bool removedAtExit = [] { return std::atexit([] { ::unlink(scratchPath().c_str()); }) == 0; }();
    (void)removedAtExit;
    return path;
}

void writeInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Reads every field of every record; returns the number of records seen.
int readAll(tv::store::RecordStore& store, int fields) {
    const int count = store.recordCount();
    store.goFirst();
    double sum = 0;
    for (int r = 0; r < count; ++r) {
        for (int f = 1; f <= fields; ++f) sum += store.readField(f).asNumber();
        if (!store.skip()) std::abort();  // a record that is counted can be passed
    }
    if (store.skip()) std::abort();
    (void)sum;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    const std::string& path = scratchPath();
    writeInput(path, data, size);
    const tv::Text name(path);

    int fields = 0;
    std::int64_t recordLength = 0;
    {
        tv::store::RecordStore store;
        if (!store.openDatabase(name, tv::Text("f"))) return 0;
        // An opened file has a valid header and field count.
        fields = tv::store::loadI32(data + tv::store::layout::kFieldCountOffset);
        recordLength = tv::store::loadI32(data + tv::store::layout::kRecordLengthOffset);
        const int count = readAll(store, fields);
        int tested = 0;
        store.goFirst();
        (void)store.find([&] {
            for (int f = 1; f <= fields; ++f) (void)store.readField(f);
            return ++tested == 3;
        });
        if (recordLength <= (1 << 16)) {
            // Changes on such a file work and keep it a database.
            if (count > 0) {
                if (!store.goTo(count) || !store.deleteRecord()) std::abort();
                if (!store.modifyRecord({})) std::abort();
                (void)store.modifyRecord({tv::store::Value{std::int32_t{7}}, tv::store::Value{true}});
            }
            (void)store.addRecord({tv::store::Value{std::int64_t{1} << 40}});
            if (!store.purgeDeleted()) std::abort();
            if (store.recordCount() > count + 1) std::abort();
        }
    }
    tv::store::RecordStore again;
    if (!again.openDatabase(name, tv::Text())) std::abort();
    (void)readAll(again, fields);
    return 0;
}
