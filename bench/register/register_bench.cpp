// Times the user-visible operations on a match of 3,000 players (opening it, adding a
// player, typing a QQ number, the round view) through the control model with a headless
// platform, and compares each with a plain loop of the very system calls the store makes
// for it: the floor. Prints the time of each and its ratio to the floor.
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
    // refreshPlayerList: the count, then seven field reads and a skip per record.
    void rebuild(std::int64_t n) {
        count();
        std::array<char, 64> field{};
        for (std::int64_t p = 0; p < n; ++p) {
            for (const auto& [offset, width] : kFields) {
                read(field.data(), static_cast<std::size_t>(width), kFirstRecord + p * kRecordLength + offset);
            }
            count();
        }
    }
    // addRecord's calls.
    void add(std::int64_t n) {
        std::array<char, 8> header{};
        std::array<char, kRecordLength> record{};
        const std::int64_t at = kFirstRecord + n * kRecordLength;
        lockByte(kCountOffset);
        read(header.data(), header.size(), kCountOffset);
        lockByte(at);
        write(record.data(), record.size(), at);
        write(header.data(), header.size(), kCountOffset);  // the same bytes: the file stays as it was
        unlockByte(at);
        unlockByte(kCountOffset);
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
};

// Runs setup (untimed), then the operation and its floor alternately.
Result measure(const char* name, int repetitions, const std::function<void()>& setup,
               const std::function<void()>& operation, const std::function<void()>& floorSetup,
               const std::function<void()>& floor) {
    std::vector<double> ops, floors;
    for (int i = 0; i < repetitions; ++i) {
        setup();
        auto start = Clock::now();
        operation();
        ops.push_back(milliseconds(Clock::now() - start));
        floorSetup();
        start = Clock::now();
        floor();
        floors.push_back(milliseconds(Clock::now() - start));
    }
    return {name, median(ops), median(floors)};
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
    for (int i = 1; i <= players; ++i) {
        store::Values values{store::Value(std::int32_t{qqOf(i)})};
        for (int round = 1; round <= 5; ++round) {
            values.emplace_back(std::in_place, (round == 1 || round == 5) && i <= 10);
        }
        values.emplace_back(store::Value(*gbkFromUtf8("选手" + std::to_string(i))));
        if (!program.store.addRecord(values)) return 1;
    }
    const std::string matchPath = dir + "/2007年8月.edb";
    Floor floor(matchPath);
    const std::int64_t n = players;
    const Text lastQq = decimalText(qqOf(players));

    const auto clickMatch = [&] {
        program.run({[&] { program.ui.clickItem(program.control(ui::names::kMatchMenu), 0); }});
    };
    const auto nothing = [] {};
    std::vector<Result> results;

    results.push_back(measure("open the match (list rebuild)", repetitions, nothing, clickMatch, nothing, [&] {
        floor.exists();
        floor.rebuild(n);
    }));

    int added = 0;
    results.push_back(measure(
        "addPlayer with its rebuild", repetitions,
        [&] { program.ui.mainWindow()->control(ui::names::kQqBox).setText(decimalText(900000000 + ++added)); },
        [&] { program.run({[&] { program.ui.click(program.control(ui::names::kAddButton)); }}); },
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
        }));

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
            std::array<char, 64> field{};
            floor.read(field.data(), 4, kFirstRecord + (n - 1) * kRecordLength + 4);
            floor.read(field.data(), 50, kFirstRecord + (n - 1) * kRecordLength + 13);
            floor.read(field.data(), 1, kFirstRecord + (n - 1) * kRecordLength + 8);
        }));
    if (program.control(ui::names::kPlayerList).currentRow() != players - 1) {
        std::fprintf(stderr, "typing did not select the last player\n");
        return 1;
    }

    for (const ui::LayoutName& radio : {ui::names::kRoundViewButtons[0], ui::names::kRoundViewButtons[4]}) {
        const bool first = radio.utf8 == ui::names::kRoundViewButtons[0].utf8;
        results.push_back(measure(
            first ? "round view, round 1 (winners in records 1-10)" : "round view, round 5 (winners in records 1-10)",
            repetitions, nothing,
            [&] {
                program.run({[&] { program.ui.click(program.control(radio)); },
                             [&] { program.ui.closeBox(*program.ui.inputWindow()); }});
            },
            nothing,
            [&] {
                floor.count();
                floor.scan(0, n);
                floor.count();
            }));
    }

    std::printf("%d players, median of %d runs each\n\n", players, repetitions);
    std::printf("%-48s %12s %12s %7s\n", "operation", "time (ms)", "floor (ms)", "ratio");
    for (const Result& r : results) {
        std::printf("%-48s %12.2f %12.2f %7.2f\n", r.name, r.operation, r.floor, r.operation / r.floor);
    }
    std::printf("\n(typing: %.2f ms per keystroke)\n", results[2].operation / 9);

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
