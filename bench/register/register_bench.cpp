// Times the user-visible operations on a match of N players (opening it, 增加, 修改,
// 删除, typing a QQ number, the round view) through the control model with a headless
// platform, each against two floors written apart from the store:
//   L: the lock, read, write and sync calls the locking and durability protocol needs
//      for the job, made straight on a descriptor of our own;
//   P: one read of the whole file and the same work in memory (every record decoded).
// Prints the medians of interleaved runs and the ratios.
//
// bench_register [players] [repetitions] [literal]
// With "literal" it also times, once, the report built as a loop of recordCount finds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/match_catalogue.h"
#include "register/player_register.h"
#include "store/record_store.h"
#include "ui/control_model.h"
#include "ui/layout.h"
#include "ui/layout_names.h"

#include "ui/headless_platform.h"

namespace {

using namespace tv;
using Clock = std::chrono::steady_clock;

using ui::HeadlessPlatform;

// ---------------------------------------------------------------------------------
// The floor: the store's system calls for each operation, on a descriptor of our own.

constexpr std::int64_t kCountOffset = 16;
constexpr std::int64_t kFirstRecord = 620;
constexpr std::int64_t kRecordLength = 63;
constexpr std::array<std::pair<int, int>, 7> kFields{{{4, 4}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 50}}};

class Floor {
public:
    explicit Floor(const std::string& path) : path_(path), fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        if (fd_ < 0) std::abort();
    }
    ~Floor() { ::close(fd_); }

    void lock(std::int64_t start, std::int64_t length, short type) {
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = length;
        if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) std::abort();
    }
    void lockByte(std::int64_t at) { lock(at, 1, F_WRLCK); }
    void unlockByte(std::int64_t at) { lock(at, 1, F_UNLCK); }
    void read(void* buffer, std::size_t size, std::int64_t at) { sink_ += ::pread(fd_, buffer, size, at); }
    void write(const void* data, std::size_t size, std::int64_t at) { sink_ += ::pwrite(fd_, data, size, at); }

    // recordCount, skip, goTo: the count word under its lock.
    std::int64_t count() {
        std::int32_t n = 0;
        lockByte(kCountOffset);
        read(&n, 4, kCountOffset);
        unlockByte(kCountOffset);
        return n;
    }
    // find over records from..n-1 (a hit on the last one costs the same).
    void scan(std::int64_t from, std::int64_t n) {
        std::int32_t count = 0;
        std::array<char, kRecordLength> record{};
        lockByte(kCountOffset);
        read(&count, 4, kCountOffset);
        for (std::int64_t p = from; p < n; ++p) {
            const std::int64_t at = kFirstRecord + p * kRecordLength;
            lockByte(at);
            read(record.data(), record.size(), at);
            unlockByte(at);
        }
        unlockByte(kCountOffset);
    }
    // refreshPlayerList: one scan, each record read whole under its lock.
    void rebuild(std::int64_t n) { scan(0, n); }
    // openDatabase: the header and descriptors under the whole-file lock.
    void open() {
        std::array<char, 620> head{};
        lock(0, 0, F_WRLCK);
        read(head.data(), head.size(), 0);
        lock(0, 0, F_UNLCK);
    }
    void sync() {
        if (::fdatasync(fd_) != 0) std::abort();
    }
    // addRecord: the record on the disk before the count that takes it in.
    void add(std::int64_t n) {
        std::array<char, 8> header{};
        std::array<char, kRecordLength> record{};
        const std::int64_t at = kFirstRecord + n * kRecordLength;
        lockByte(kCountOffset);
        read(header.data(), header.size(), kCountOffset);
        lockByte(at);
        write(record.data(), record.size(), at);
        sync();
        write(header.data(), header.size(), kCountOffset);  // the same bytes: the file stays as it was
        sync();
        unlockByte(at);
        unlockByte(kCountOffset);
    }
    // modifyRecord of record p (0-based): read it, write it back but its id, sync.
    void modify(std::int64_t p) {
        std::array<char, kRecordLength> record{};
        const std::int64_t at = kFirstRecord + p * kRecordLength;
        count();  // goTo
        lockByte(at);
        read(record.data(), record.size(), at);
        write(record.data() + 4, record.size() - 4, at + 4);
        sync();
        unlockByte(at);
    }
    // deleteRecord of record p and purgeDeleted: the mark, then the whole file read in
    // 163840-byte batches and every record behind p written once, one place forward,
    // the count, the cut, one sync. The bytes written are those read, so the file's
    // records stay as they were; the cut is undone by the caller.
    void deleteAndPurge(std::int64_t p, std::int64_t n) {
        std::array<char, 4> id{};
        const std::int64_t at = kFirstRecord + p * kRecordLength;
        count();  // goTo
        lockByte(at);
        read(id.data(), id.size(), at);
        write(id.data(), id.size(), at);
        sync();
        unlockByte(at);
        lock(0, 0, F_WRLCK);
        std::int32_t c = 0;
        read(&c, 4, kCountOffset);
        constexpr std::int64_t kBatch = 163840 / kRecordLength;
        std::vector<char> batch(static_cast<std::size_t>(kBatch * kRecordLength));
        for (std::int64_t start = 0; start < n; start += kBatch) {
            const std::int64_t in = std::min(kBatch, n - start);
            read(batch.data(), static_cast<std::size_t>(in * kRecordLength), kFirstRecord + start * kRecordLength);
            const std::int64_t from = std::max(start, p + 1);
            if (from < start + in) {
                write(batch.data() + (from - start) * kRecordLength,
                      static_cast<std::size_t>((start + in - from) * kRecordLength),
                      kFirstRecord + from * kRecordLength);
            }
        }
        write(&c, 4, kCountOffset);
        sync();
        lock(0, 0, F_UNLCK);
    }
    // P: the whole file in one read, every record decoded.
    std::int64_t readWhole(std::int64_t n) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kFirstRecord + n * kRecordLength));
        read(bytes.data(), bytes.size(), 0);
        std::int64_t sum = 0;
        for (std::int64_t p = 0; p < n; ++p) {
            const std::uint8_t* r = bytes.data() + kFirstRecord + p * kRecordLength;
            std::int32_t qq = 0;
            std::memcpy(&qq, r + 4, 4);
            sum += qq + r[8] + r[9] + r[10] + r[11] + r[12];
            sum += static_cast<std::int64_t>(::strnlen(reinterpret_cast<const char*>(r + 13), 50));
        }
        sink_ += sum;
        return sum;
    }
    void cutTo(std::int64_t n) {
        if (::ftruncate(fd_, kFirstRecord + n * kRecordLength) != 0) std::abort();
    }
    void exists() {
        struct stat st {};
        sink_ += ::lstat(path_.c_str(), &st);
    }

private:
    std::string path_;
    int fd_;
    long sink_ = 0;
};

// ---------------------------------------------------------------------------------

// The headless platform without its log: the benchmark measures the program.
HeadlessPlatform quietPlatform() {
    HeadlessPlatform platform;
    platform.keepLog = false;
    return platform;
}

struct Program {
    explicit Program(const std::string& dir) : catalogue(store, ui, players, dir) {
        catalogue::bindHandlers(catalogue, players);
        ui.bindHandler("onMainWindowCreated", [this](const ui::EventArgs& args) {
            args.window->setVisible(true);
            catalogue.openCatalogue();
        });
        ui.buildMainWindow(ui::mainWindowLayout());
    }
    // Runs the actions as the user's, then everything they queued.
    void run(std::vector<std::function<void()>> actions) {
        for (auto& a : actions) platform.actions.push_back(std::move(a));
        try {
            ui.runMessageLoop();
        } catch (const ui::NoMoreInput&) {
        }
    }
    ui::ControlModel& control(const ui::LayoutName& name) { return ui.mainWindow()->control(name); }

    HeadlessPlatform platform = quietPlatform();
    store::RecordStore store;
    ui::Ui ui{platform};
    reg::PlayerRegister players{ui};
    catalogue::MatchCatalogue catalogue;
};

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Result {
    const char* name;
    double operation;
    double floor;
    double whole;  // P
};

// Runs setup (untimed), then the operation, its floor L and the whole-file read P in
// turns, each after its own untimed setup.
Result measure(const char* name, int repetitions, const std::function<void()>& setup,
               const std::function<void()>& operation, const std::function<void()>& floorSetup,
               const std::function<void()>& floor, const std::function<void()>& whole) {
    std::vector<double> ops, floors, wholes;
    for (int i = 0; i < repetitions; ++i) {
        setup();
        auto start = Clock::now();
        operation();
        ops.push_back(milliseconds(Clock::now() - start));
        floorSetup();
        start = Clock::now();
        floor();
        floors.push_back(milliseconds(Clock::now() - start));
        start = Clock::now();
        whole();
        wholes.push_back(milliseconds(Clock::now() - start));
    }
    return {name, median(ops), median(floors), median(wholes)};
}

}  // namespace

int main(int argc, char** argv) {
    const int players = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 15;
    char pattern[] = "/tmp/tallvane-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;

    Program program(dir);
    program.run({[&] { program.ui.clickItem(program.control(ui::names::kMatchMenu), 0); }});
    if (!program.players.openMatch()) return 1;
    // Nine-digit QQ numbers, so that no typed prefix is a whole number; winners of
    // rounds 1 and 5 only among the first 10 records.
    const auto qqOf = [](int i) { return 100000000 + i * 7919; };
    std::vector<store::Values> table;
    for (int i = 1; i <= players; ++i) {
        store::Values values{store::Value(std::int32_t{qqOf(i)})};
        for (int round = 1; round <= 5; ++round) {
            values.emplace_back(std::in_place, (round == 1 || round == 5) && i <= 10);
        }
        values.emplace_back(store::Value(*gbkFromUtf8("选手" + std::to_string(i))));
        table.push_back(std::move(values));
    }
    if (!program.store.addRecords(table)) return 1;
    const std::string matchPath = dir + "/2007年8月.edb";
    Floor floor(matchPath);
    const std::int64_t n = players;
    const Text lastQq = decimalText(qqOf(players));

    const auto clickMatch = [&] {
        program.run({[&] { program.ui.clickItem(program.control(ui::names::kMatchMenu), 0); }});
    };
    const auto nothing = [] {};
    const auto whole = [&] { floor.readWhole(n); };
    const auto click = [&](const ui::LayoutName& button) {
        program.run({[&] { program.ui.click(program.control(button)); }});
    };
    const auto selectRow = [&](int row) {
        program.run({[&] { program.ui.clickRow(program.control(ui::names::kPlayerList), row); }});
    };
    std::vector<Result> results;

    std::printf(
        "L: the protocol's calls (lock, read, write, sync) for the job on a descriptor of its own;\n"
        "P: one read of the whole file with every record decoded.\n");
    results.push_back(measure(
        "open the match", repetitions, nothing, clickMatch, nothing,
        [&] {
            floor.exists();
            floor.open();
            floor.rebuild(n);
        },
        whole));

    int added = 0;
    results.push_back(measure(
        "增加 (duplicate check, add, rebuild)", repetitions,
        [&] { program.ui.mainWindow()->control(ui::names::kQqBox).setText(decimalText(900000000 + ++added)); },
        [&] { click(ui::names::kAddButton); },
        [&] {
            // Back to n players, untimed.
            program.players.openMatch()->table.makeCurrent();
            program.store.goTo(players + 1);
            (void)program.store.deleteRecord();
            (void)program.store.purgeDeleted();
        },
        [&] {
            floor.scan(0, n);
            floor.add(n);
            floor.rebuild(n + 1);
            floor.cutTo(n);
        },
        whole));

    const int middle = players / 2;
    results.push_back(measure(
        "修改 (a remark, the middle player)", repetitions,
        [&] {
            selectRow(middle);
            program.ui.mainWindow()->control(ui::names::kRemarkBox).setText(decimalText(++added));
        },
        [&] { click(ui::names::kModifyButton); }, nothing,
        [&] {
            floor.modify(middle);
            floor.rebuild(n);
        },
        whole));

    results.push_back(measure(
        "删除 (the middle player, purge, rebuild)", repetitions, [&] { selectRow(middle); },
        [&] { click(ui::names::kDeleteButton); },
        [&] {
            // Back to n players, untimed: one more at the end.
            program.players.openMatch()->table.makeCurrent();
            (void)program.store.addRecord({store::Value(std::int32_t{800000000 + ++added})});
        },
        [&] {
            floor.deleteAndPurge(middle, n);
            floor.rebuild(n - 1);
            floor.cutTo(n);
        },
        whole));

    results.push_back(measure(
        "type a 9-digit QQ number (the last player's)", repetitions,
        [&] {
            program.players.refreshPlayerList();
            program.ui.mainWindow()->control(ui::names::kQqBox).setText(Text());
        },
        [&] {
            std::vector<std::function<void()>> keys;
            for (char c : lastQq.bytes()) {
                keys.push_back([&program, c] {
                    program.ui.typeCharacter(program.control(ui::names::kQqBox), Text(std::string(1, c)));
                });
            }
            program.run(std::move(keys));
        },
        nothing,
        [&] {
            for (int i = 0; i < 9; ++i) floor.scan(0, n);  // the ninth hits the last record
            floor.count();                                 // goTo of the selected row
            floor.scan(n - 1, n);                          // the selected record read whole
        },
        [&] {
            for (int i = 0; i < 9; ++i) floor.readWhole(n);
        }));

    for (const ui::LayoutName& radio : {ui::names::kRoundViewButtons[0], ui::names::kRoundViewButtons[4]}) {
        const bool first = radio.utf8 == ui::names::kRoundViewButtons[0].utf8;
        results.push_back(measure(
            first ? "round view, round 1 (winners in records 1-10)" : "round view, round 5 (winners in records 1-10)",
            repetitions, nothing,
            [&] {
                program.run({[&] { program.ui.click(program.control(radio)); },
                             [&] { program.ui.closeBox(*program.ui.inputWindow()); }});
            },
            nothing, [&] { floor.scan(0, n); }, whole));
    }

    std::printf("%d players, median of %d interleaved runs each\n\n", players, repetitions);
    std::printf("%-48s %10s %10s %6s %10s %6s\n", "operation", "time (ms)", "L (ms)", "xL", "P (ms)", "xP");
    for (const Result& r : results) {
        std::printf("%-48s %10.2f %10.2f %6.2f %10.2f %6.2f\n", r.name, r.operation, r.floor, r.operation / r.floor,
                    r.whole, r.operation / r.whole);
    }
    std::printf("\n(typing: %.2f ms per keystroke)\n", results[4].operation / 9);

    if (argc > 3 && std::string(argv[3]) == "literal") {
        // recordCount finds, each going on from the last hit; round 1's winners are the
        // first 10 records, so every later pass scans to the end.
        program.ui.bindHandler("buildWinnersText", [&](const ui::EventArgs&) {
            program.players.openMatch()->table.makeCurrent();
            program.store.goFirst();
            const int count = program.store.recordCount();
            for (int pass = 0; pass < count; ++pass) {
                (void)program.store.find([&] { return std::get<bool>(program.store.readField(2).value); });
                program.store.skip();
            }
        });
        const auto start = Clock::now();
        program.run({[&] { program.ui.click(program.control(ui::names::kRoundViewButtons[0])); },
                     [&] { program.ui.closeBox(*program.ui.inputWindow()); }});
        std::printf("round view, round 1, as a loop of %d finds: %.0f ms\n", players,
                    milliseconds(Clock::now() - start));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
