// The store's cost against the floor of the system calls its locking and durability
// protocol needs, written apart from the store, measured in the same run on player
// tables of 1,000, 10,000 and 100,000 records: find over the whole table (the scan of
// a list rebuild), addRecord, an import of 3,000 players, and purgeDeleted with 10% of
// the records marked; then the change tick's CPU with the largest table open. Prints
// time per record and the ratio; each line says what its floor does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "raw_file.h"
#include "store/database_file.h"
#include "store/record_store.h"
#include "store/templates.h"

namespace {

using tv::Bytes;
using tv::Text;
using namespace tv::store;
using tv::bench::die;
using tv::bench::makeTemporaryDirectory;
using tv::bench::RawFile;
using tv::bench::writeSettledFile;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kFirst = 620;
constexpr std::int64_t kLength = 63;
constexpr int kAdds = 1000;
constexpr int kImport = 3000;

// A player table of n records; with `markEvery`, every such record is marked deleted.
Bytes playerFile(int n, int markEvery = 0) {
    Bytes bytes = matchTemplate();
    storeI32(bytes.data() + layout::kRecordCountOffset, n);
    storeI32(bytes.data() + layout::kNextRecordIdOffset, n + 1);
    bytes.resize(static_cast<std::size_t>(kFirst + kLength * n), 0);
    for (int i = 0; i < n; ++i) {
        std::uint8_t* r = bytes.data() + kFirst + kLength * i;
        const bool marked = markEvery > 0 && (i + 1) % markEvery == 0;
        storeI32(r, marked ? -(i + 1) : i + 1);
        storeI32(r + 4, 100000 + i);
        r[8] = 1;
        r[9] = static_cast<std::uint8_t>(i % 2);
        std::snprintf(reinterpret_cast<char*>(r + 13), 50, "remark %d", i);
    }
    return bytes;
}

void writeFile(const std::string& path, const Bytes& bytes) { writeSettledFile(path, bytes); }

double seconds(const std::function<void()>& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Result {
    double store = 1e300;
    double floor = 1e300;
};

// Runs store and floor in turns and keeps the fastest of each: the least disturbed runs.
Result measure(int repetitions, const std::function<void()>& prepare, const std::function<double()>& store,
               const std::function<double()>& floor) {
    Result r;
    for (int i = 0; i < repetitions; ++i) {
        // Which goes first changes every time, so neither always follows the other.
        for (int turn = 0; turn < 2; ++turn) {
            prepare();
            if ((turn == 0) == (i % 2 == 0)) {
                r.store = std::min(r.store, store());
            } else {
                r.floor = std::min(r.floor, floor());
            }
        }
    }
    return r;
}

void report(const char* operation, int records, double perRecordDivisor, const Result& r, const char* floor) {
    std::printf("%-14s %8d  store %9.3f us/record  floor %9.3f us/record  ratio %.3f   (floor: %s)\n", operation,
                records, r.store / perRecordDivisor * 1e6, r.floor / perRecordDivisor * 1e6, r.store / r.floor, floor);
}

void run(const std::string& dir, int n) {
    const int repetitions = n >= 100000 ? 5 : 15;
    const std::string path = dir + "/players-" + std::to_string(n) + ".edb";
    const Bytes table = playerFile(n);
    writeFile(path, table);

    RecordStore store;
    if (!store.openDatabase(Text(path), Text("p"))) die("openDatabase");
    RawFile raw(path);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max<std::int64_t>(kLength, 163840)));

    // find over the whole table: a condition that is never true.
    const Result find = measure(
        repetitions, [] {},
        [&] {
            store.goFirst();
            return seconds([&] {
                if (store.find([&] { return std::get<std::int32_t>(store.readField(1).value) == -1; })) die("find hit");
            });
        },
        [&] {
            return seconds([&] {
                raw.lock(16, 1);
                raw.read(buffer.data(), 4, 16);
                for (int i = 0; i < n; ++i) {
                    const std::int64_t at = kFirst + kLength * i;
                    raw.lock(at, 1);
                    raw.read(buffer.data(), kLength, at);
                    raw.unlock(at, 1);
                }
                raw.unlock(16, 1);
            });
        });
    report("find", n, n, find, "count lock, then per record: lock, one read, unlock");

    // addRecord: 1000 players appended to the table, which is cut back between runs.
    const auto restore = [&] {
        raw.truncate(static_cast<std::int64_t>(table.size()));
        raw.write(table.data() + 16, 8, 16);
    };
    const Result add = measure(
        repetitions, restore,
        [&] {
            return seconds([&] {
                for (int i = 0; i < kAdds; ++i) {
                    if (!store.addRecord({Value{std::int32_t{i}}, Value{true}, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, Value{Text("new player")}})) {
                        die("addRecord");
                    }
                }
            });
        },
        [&] {
            std::vector<std::uint8_t> record(kLength, 0);
            std::uint8_t header[8];
            return seconds([&] {
                for (int i = 0; i < kAdds; ++i) {
                    raw.lock(16, 1);
                    raw.read(header, 8, 16);
                    const std::int32_t count = loadI32(header);
                    const std::int32_t next = loadI32(header + 4);
                    const std::int64_t at = kFirst + kLength * count;
                    raw.lock(at, 1);
                    storeI32(record.data(), next);
                    storeI32(record.data() + 4, i);
                    record[8] = 1;
                    std::memcpy(record.data() + 13, "new player", 11);
                    raw.write(record.data(), record.size(), at);
                    raw.sync();
                    storeI32(header, count + 1);
                    storeI32(header + 4, next + 1);
                    raw.write(header, 8, 16);
                    raw.sync();
                    raw.unlock(at, 1);
                    raw.unlock(16, 1);
                }
            });
        });
    restore();
    report("addRecord", n, kAdds, add, "locks, the record, a sync, the count, a sync");

    // An import: 3,000 players in one addRecords, made durable once.
    std::vector<Values> imported;
    for (int i = 0; i < kImport; ++i) {
        imported.push_back({Value{std::int32_t{i}}, Value{true}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            Value{Text("imported")}});
    }
    const Result import = measure(
        repetitions, restore,
        [&] {
            return seconds([&] {
                if (!store.addRecords(imported)) die("addRecords");
            });
        },
        [&] {
            std::vector<std::uint8_t> records(static_cast<std::size_t>(kLength * kImport), 0);
            std::uint8_t header[8];
            return seconds([&] {
                raw.lock(16, 1);
                raw.read(header, 8, 16);
                const std::int32_t count = loadI32(header);
                const std::int64_t at = kFirst + kLength * count;
                for (int i = 0; i < kImport; ++i) raw.lock(at + kLength * i, 1);
                for (int i = 0; i < kImport; ++i) {
                    std::uint8_t* r = records.data() + kLength * i;
                    storeI32(r, loadI32(header + 4) + i);
                    storeI32(r + 4, i);
                    r[8] = 1;
                    std::memcpy(r + 13, "imported", 9);
                }
                raw.write(records.data(), records.size(), at);
                raw.sync();
                storeI32(header, count + kImport);
                raw.write(header, 8, 16);
                raw.sync();
                for (int i = 0; i < kImport; ++i) raw.unlock(at + kLength * i, 1);
                raw.unlock(16, 1);
            });
        });
    restore();
    report("import 3000", n, kImport, import, "locks, all records in one write, a sync, the count, a sync");

    // purgeDeleted with every tenth record marked, on a fresh copy each run. The floor
    // reads the file in 163840-byte batches under the whole-file lock, writes each kept
    // record behind the first marked one once, the count, the cut, and syncs once.
    const std::string purgePath = dir + "/purge-" + std::to_string(n) + ".edb";
    const Bytes marked = playerFile(n, 10);
    writeFile(purgePath, marked);
    RecordStore purging;
    if (!purging.openDatabase(Text(purgePath), Text())) die("open for purge");
    RawFile f(purgePath);
    const std::int64_t batch = 163840 / kLength;
    std::vector<std::uint8_t> batchBuffer(static_cast<std::size_t>(batch * kLength));
    const Result purge = measure(
        repetitions, [&] { writeFile(purgePath, marked); },
        [&] {
            return seconds([&] {
                if (!purging.purgeDeleted()) die("purgeDeleted");
            });
        },
        [&] {
            return seconds([&] {
                f.lock(0, 0);
                std::uint8_t count[4];
                f.read(count, 4, 16);
                const std::int64_t N = loadI32(count);
                std::int64_t kept = 0;
                bool dropped = false;
                for (std::int64_t start = 0; start < N; start += batch) {
                    const std::int64_t in = std::min(batch, N - start);
                    f.read(batchBuffer.data(), static_cast<std::size_t>(in * kLength), kFirst + kLength * start);
                    const std::int64_t first = kept;
                    std::int64_t out = 0;
                    for (std::int64_t i = 0; i < in; ++i) {
                        const std::uint8_t* r = batchBuffer.data() + kLength * i;
                        if (loadI32(r) < 0) {
                            dropped = true;
                            continue;
                        }
                        if (dropped) std::memmove(batchBuffer.data() + kLength * out, r, kLength);
                        ++out;
                        ++kept;
                    }
                    if (dropped && out > 0) {
                        f.write(batchBuffer.data(), static_cast<std::size_t>(out * kLength), kFirst + kLength * first);
                    }
                }
                storeI32(count, static_cast<std::int32_t>(kept));
                f.write(count, 4, 16);
                f.truncate(kFirst + kLength * kept);
                f.sync();
                f.unlock(0, 0);
            });
        });
    report("purgeDeleted", n, n, purge,
           "whole-file lock, batch reads, each kept record written once, count, cut, a sync");
    // The files go with the folder at the end, once the stores holding them open are
    // gone: Windows removes no open file.
}

}  // namespace

// bench_store [DIR [LARGEST]]: LARGEST (default 100000) caps the table sizes, for
// systems where each call is slow (under Wine a locked read is a server round trip).
int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const int largest = argc > 2 ? std::atoi(argv[2]) : 100000;
    const std::string tmpl = makeTemporaryDirectory(dir);
    std::printf("bench_store: files in %s; best of several runs each, floor = the bare system calls\n", tmpl.c_str());
    std::fflush(stdout);
    for (int n : {1000, 10000, 100000}) {
        if (n > largest) break;
        run(tmpl, n);
        std::fflush(stdout);
    }
    if (largest >= 100000) {
        // Idle with the largest match open: the change tick once a second for 20 s.
        RecordStore idle;
        if (!idle.openDatabase(Text(tmpl + "/players-100000.edb"), Text("p"))) die("open for the tick");
        (void)idle.contentStamp();
        const std::clock_t before = std::clock();
        for (int second = 0; second < 20; ++second) {
            if (!idle.contentStamp()) die("contentStamp");
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        const double cpu = 1000.0 * static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
        std::printf(
            "change tick, 100000 players open, idle 20 s: %.2f ms CPU (20 looks at state and header, "
            "records compared every 10 s)\n",
            cpu);
    }
    std::filesystem::remove_all(tmpl);
    return 0;
}
