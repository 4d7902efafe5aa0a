// Times the round jobs and prints each figure with the goal it is held to:
//  - marking 1,000 winners from a pasted list (scan, read, plan, checked writes)
//    against 1,000 plain goTo + modifyRecord calls of the same marks on the same file;
//  - a table draw of 3,000 players (seating and its text);
//  - a player's history and the club's table over 300 matches of 3,000 players, and
//    over 150, to show the growth.
// Each figure is the best of a few runs in this process.
//
// bench_rounds [matches]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "rounds/club.h"
#include "rounds/draw.h"
#include "rounds/marks.h"
#include "rounds/qq_scan.h"
#include "store/database_file.h"
#include "store/file_system.h"
#include "store/record_store.h"
#include "store/templates.h"
#include "transfer/player_table.h"

namespace {

using namespace tv;
using Clock = std::chrono::steady_clock;

double best(int runs, const std::function<void()>& prepare, const std::function<void()>& timed) {
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = Clock::now();
        timed();
        fastest = std::min(fastest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return fastest;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A match file of `players` players (QQ numbers from `first`), round 1 won by all and
// each later round by every second player of the round before.
Bytes matchImage(std::uint32_t first, int players) {
    const Bytes& image = store::matchTemplate();
    store::FileHeader header = store::FileHeader::decode(std::span(image).first<store::layout::kFileHeaderSize>());
    std::vector<store::FieldDescriptor> fields;
    const auto descriptors = std::span(image).subspan(static_cast<std::size_t>(store::layout::kDescriptorsOffset));
    if (store::checkDescriptors(header, descriptors.first(7 * store::layout::kDescriptorSize), fields)) std::abort();
    std::vector<Bytes> records;
    for (int i = 0; i < players; ++i) {
        Bytes record(static_cast<std::size_t>(header.recordLength), 0);
        store::storeI32(record.data(), i + 1);
        store::storeI32(record.data() + fields[0].valueOffset, static_cast<std::int32_t>(first + i));
        for (int r = 0; r < 5; ++r) record[static_cast<std::size_t>(fields[1 + r].valueOffset)] = i % (1 << r) == 0;
        records.push_back(std::move(record));
    }
    header.recordCount = players;
    header.nextRecordId = players + 1;
    return store::buildDatabaseImage(header, fields, records);
}

void markingBench(const std::filesystem::path& dir) {
    constexpr int kPlayers = 1000;
    const std::filesystem::path path = dir / "mark.edb";
    const std::string native = path.string();
    std::string chat;
    for (int i = 0; i < kPlayers; ++i)
        chat += "第" + std::to_string(i / 3 + 1) + "桌 " + std::to_string(500000 + i) + " 胜\r\n";
    // Round 3: players who won round 2 (every second one) get the mark; give all of them
    // round 2 so that all 1,000 are marked.
    Bytes image = matchImage(500000, kPlayers);
    const auto fresh = [&] { writeFile(path, image); };
    // Round 2 of every player: half of them hold it already from matchImage; mark
    // round 2 in the image of all, so that round 3 is open to all.
    {
        fresh();
        store::RecordStore store;
        if (!store.openDatabaseAt(native, Text())) std::abort();
        for (int i = 1; i <= kPlayers; ++i) {
            if (!store.goTo(i) ||
                !store.modifyRecord({std::nullopt, std::nullopt, store::Value(true), store::Value(false)}))
                std::abort();
        }
    }
    image = [&] {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }();

    std::unique_ptr<store::RecordStore> store;
    const auto open = [&] {
        fresh();
        store = std::make_unique<store::RecordStore>();
        if (!store->openDatabaseAt(native, Text())) std::abort();
    };
    const store::Values mark = {std::nullopt, std::nullopt, std::nullopt, store::Value(true)};
    const double plain = best(7, open, [&] {
        for (int i = 1; i <= kPlayers; ++i) {
            if (!store->goTo(i) || !store->modifyRecord(mark)) std::abort();
        }
    });
    std::size_t marked = 0;
    const double fromList = best(7, open, [&] {
        std::vector<std::int32_t> ids;
        const auto players = transfer::readPlayers(*store, nullptr, &ids);
        const rounds::MarkPlan plan = rounds::planMarks(rounds::scanQqNumbers(chat), *players, ids, 3);
        marked = rounds::writeMarks(*store, plan.toMark, 3, true).changes.size();
    });
    if (marked != kPlayers) std::abort();
    std::vector<rounds::MarkCandidate> planned;
    const double writesOnly = best(
        7,
        [&] {
            open();
            std::vector<std::int32_t> ids;
            const auto players = transfer::readPlayers(*store, nullptr, &ids);
            planned = rounds::planMarks(rounds::scanQqNumbers(chat), *players, ids, 3).toMark;
        },
        [&] { (void)rounds::writeMarks(*store, planned, 3, true); });
    std::printf(
        "marking %d winners from a list: %.2f ms (the checked writes alone %.2f ms); %d plain modifyRecord: "
        "%.2f ms; ratio %.2f (writes alone %.2f), goal at most 1.30\n",
        kPlayers, fromList, writesOnly, kPlayers, plain, fromList / plain, writesOnly / plain);
}

void drawBench() {
    std::vector<transfer::Player> players(3000);
    for (std::size_t i = 0; i < players.size(); ++i) {
        players[i].qq = 700000 + static_cast<std::uint32_t>((i * 7919) % players.size());
        players[i].rounds[0] = true;
        players[i].remark = Text("abc");
    }
    std::size_t bytes = 0;
    const double ms = best(
        20, [] {},
        [&] { bytes = rounds::drawText(rounds::drawTables(rounds::roundPlayers(players, 2), 2, 4711, 3)).size(); });
    std::printf("table draw of %zu players: %.3f ms (%zu bytes of text), goal under 20 ms\n", players.size(), ms,
                bytes);
}

// A folder of `matches` matches of 3,000 players each.
void makeClub(const std::filesystem::path& dir, int matches) {
    std::filesystem::create_directories(dir);
    const std::filesystem::path catalogue = dir / "lishibisai.edb";
    writeFile(catalogue, store::catalogueTemplate());
    store::RecordStore store;
    if (!store.openDatabaseAt(catalogue.string(), Text())) std::abort();
    for (int m = 0; m < matches; ++m) {
        const std::string name = "match" + std::to_string(m);
        if (!store.addRecord({store::Value(Text(name))})) std::abort();
        // Each match a shifted window of a pool of 9,000 numbers.
        writeFile(dir / (name + ".edb"), matchImage(100000 + static_cast<std::uint32_t>((m * 61) % 6000), 3000));
    }
}

void clubBench(const std::filesystem::path& dir, int matches) {
    const std::filesystem::path full = dir / "club-full";
    const std::filesystem::path half = dir / "club-half";
    makeClub(full, matches);
    makeClub(half, matches / 2);
    const auto history = [&](const std::filesystem::path& at) {
        return best(
            5, [] {},
            [&] {
                const auto club = rounds::readClub(store::realFileSystem(), at.string());
                if (!club || rounds::playerHistory(*club, 104000).totals.matches == 0) std::abort();
            });
    };
    const auto table = [&](const std::filesystem::path& at) {
        return best(
            5, [] {},
            [&] {
                const auto club = rounds::readClub(store::realFileSystem(), at.string());
                if (!club || rounds::leaderboardText(rounds::leaderboard(*club), *club, 20).empty()) std::abort();
            });
    };
    const double h = history(full);
    const double hHalf = history(half);
    const double t = table(full);
    const double tHalf = table(half);
    std::printf(
        "history over %d matches of 3000 players: %.1f ms (%d matches: %.1f ms, growth x%.2f for x2), goal under 1000 "
        "ms\n",
        matches, h, matches / 2, hHalf, h / hHalf);
    std::printf(
        "leaderboard over %d matches of 3000 players: %.1f ms (%d matches: %.1f ms, growth x%.2f for x2), goal under "
        "1000 ms\n",
        matches, t, matches / 2, tHalf, t / tHalf);
}

}  // namespace

int main(int argc, char** argv) {
    const int matches = argc > 1 ? std::atoi(argv[1]) : 300;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tallvane-bench-rounds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    markingBench(dir);
    drawBench();
    clubBench(dir, matches);
    std::filesystem::remove_all(dir);
    return 0;
}
