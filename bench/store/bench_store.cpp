// The store's cost against the floor of the system calls its locking protocol needs,
// measured in the same run on player tables of 1,000, 10,000 and 100,000 records:
// find over the whole table, the read loop of a list rebuild, addRecord, and
// purgeDeleted with 10% of the records marked. Prints time per record and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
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
// The player fields: offset and width, as a list rebuild reads them.
constexpr std::pair<std::int64_t, std::size_t> kFields[7] = {{4, 4},  {8, 1},  {9, 1},  {10, 1},
                                                             {11, 1}, {12, 1}, {13, 50}};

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

void report(const char* operation, int records, double perRecordDivisor, const Result& r) {
    std::printf("%-14s %8d  store %8.3f us/record  floor %8.3f us/record  ratio %.3f\n", operation, records,
                r.store / perRecordDivisor * 1e6, r.floor / perRecordDivisor * 1e6, r.store / r.floor);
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
    report("find", n, n, find);

    // The read loop of a list rebuild: goFirst, then per record 7 fields and a skip.
    const Result list = measure(
        repetitions, [] {},
        [&] {
            return seconds([&] {
                const int count = store.recordCount();
                store.goFirst();
                std::int64_t sum = 0;
                for (int i = 0; i < count; ++i) {
                    sum += std::get<std::int32_t>(store.readField(1).value);
                    for (int f = 2; f <= 6; ++f) sum += std::get<bool>(store.readField(f).value);
                    sum += static_cast<std::int64_t>(std::get<Text>(store.readField(7).value).size());
                    store.skip();
                }
                if (sum == 0) die("list");
            });
        },
        [&] {
            return seconds([&] {
                raw.lock(16, 1);
                raw.read(buffer.data(), 4, 16);
                raw.unlock(16, 1);
                for (int i = 0; i < n; ++i) {
                    for (const auto& [offset, width] : kFields)
                        raw.read(buffer.data(), width, kFirst + kLength * i + offset);
                    raw.lock(16, 1);
                    raw.read(buffer.data(), 4, 16);
                    raw.unlock(16, 1);
                }
            });
        });
    report("list rebuild", n, n, list);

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
                    storeI32(header, count + 1);
                    storeI32(header + 4, next + 1);
                    raw.write(header, 8, 16);
                    raw.unlock(at, 1);
                    raw.unlock(16, 1);
                }
            });
        });
    restore();
    report("addRecord", n, kAdds, add);

    // purgeDeleted with every tenth record marked, on a fresh copy each run. The floor
    // issues the same reads and writes, planned before the clock starts.
    const std::string purgePath = dir + "/purge-" + std::to_string(n) + ".edb";
    const Bytes marked = playerFile(n, 10);
    struct Io {
        std::int64_t readAt;
        std::size_t readSize;
        std::int64_t writeAt;
        std::size_t writeSize;
    };
    std::vector<Io> plan;
    const std::int64_t batch = 163840 / kLength;
    // Each batch is written from the first slot not in place to the batch's end: its
    // kept records, then every record dropped so far.
    std::int64_t kept = 0;
    std::int64_t dropped = 0;
    std::size_t largestWrite = 0;
    for (std::int64_t start = 0; start < n; start += batch) {
        const std::int64_t inBatch = std::min<std::int64_t>(batch, n - start);
        std::int64_t keptHere = 0;
        std::int64_t firstDropped = -1;
        for (std::int64_t i = 0; i < inBatch; ++i) {
            if ((start + i + 1) % 10 == 0) {
                if (firstDropped < 0) firstDropped = i;
                ++dropped;
            } else {
                ++keptHere;
            }
        }
        const std::int64_t inPlace = kept == start ? (firstDropped < 0 ? inBatch : firstDropped) : 0;
        const auto writeSize = static_cast<std::size_t>(dropped == 0 ? 0 : (keptHere - inPlace + dropped) * kLength);
        largestWrite = std::max(largestWrite, writeSize);
        plan.push_back({static_cast<std::int64_t>(kFirst + kLength * start),
                        static_cast<std::size_t>(inBatch * kLength),
                        static_cast<std::int64_t>(kFirst + kLength * (kept + inPlace)), writeSize});
        kept += keptHere;
    }
    // The store keeps the copy open; each run's copy is written over it in place.
    writeFile(purgePath, marked);
    RecordStore purging;
    if (!purging.openDatabase(Text(purgePath), Text())) die("open for purge");
    RawFile f(purgePath);
    std::vector<std::uint8_t> batchBuffer(std::max(static_cast<std::size_t>(batch * kLength), largestWrite), 1);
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
                f.read(batchBuffer.data(), 4, 16);
                for (const Io& io : plan) {
                    f.read(batchBuffer.data(), io.readSize, io.readAt);
                    if (io.writeSize > 0) f.write(batchBuffer.data(), io.writeSize, io.writeAt);
                }
                std::uint8_t count[4];
                storeI32(count, static_cast<std::int32_t>(kept));
                f.write(count, 4, 16);
                f.truncate(static_cast<std::int64_t>(kFirst + kLength * kept));
                f.unlock(0, 0);
            });
        });
    report("purgeDeleted", n, n, purge);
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
    std::filesystem::remove_all(tmpl);
    return 0;
}
