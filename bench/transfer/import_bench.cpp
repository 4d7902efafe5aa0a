// Times "从剪贴板导入选手…" of 3,000 players into an empty match through the control
// model (the clipboard read, one scan of the match, the duplicate check in memory, the
// adds and one list rebuild) and compares it with 3,000 plain addRecord calls of the
// same records on a fresh file. Prints both, the pieces, and the ratio.
//
// bench_import [players] [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "catalogue/match_catalogue.h"
#include "register/player_register.h"
#include "register/player_table.h"
#include "store/file_system.h"
#include "store/record_store.h"
#include "store/templates.h"
#include "transfer/import_plan.h"
#include "transfer/player_lines.h"
#include "transfer/player_menu.h"
#include "ui/control_model.h"
#include "ui/layout.h"
#include "ui/layout_names.h"

#include "ui/headless_platform.h"

namespace {

using namespace tv;
using Clock = std::chrono::steady_clock;

using ui::HeadlessPlatform;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void writeTemplate(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(store::matchTemplate().data()),
              static_cast<std::streamsize>(store::matchTemplate().size()));
}

// One line per player, number, tab and name: the first is 100000, a tab and 选手0. The numbers rise
// by one, so no player occurs twice in the text.
std::string clipboardOf(int players) {
    std::string text;
    for (int i = 0; i < players; ++i) text += std::to_string(100000 + i) + "\t选手" + std::to_string(i) + "\r\n";
    return text;
}

// 3,000 addRecord calls of the records the import writes, on a fresh file.
double plainAdds(const std::filesystem::path& dir, const std::string& text) {
    const auto path = dir / "plain.edb";
    writeTemplate(path);
    const transfer::ParsedInput input = transfer::parsePlayers(text, true);
    std::vector<store::Values> records;
    for (const transfer::ParsedPlayer& p : input.players) {
        // The order of the values is the order of the record's fields: the number, one flag for
        // each round, then the remark.
        store::Values values{store::Value(static_cast<std::int32_t>(p.player.qq))};
        for (const bool won : p.player.rounds) values.emplace_back(store::Value(won));
        values.emplace_back(store::Value(p.player.remark));
        records.push_back(std::move(values));
    }
    store::RecordStore store;
    if (!store.openDatabase(*gbkFromUtf8(path.string()), Text())) std::exit(1);
    // Parsing, building the records and opening the file are done by now, so the time covers the
    // addRecord calls alone.
    const auto start = Clock::now();
    for (const store::Values& values : records) {
        if (!store.addRecord(values)) std::exit(1);
    }
    // The time is taken before the store is destroyed, so closing it is not counted.
    return millisecondsSince(start);
}

// The times feed the report; the last three members let main check that the import really took
// place.
struct ImportTimes {
    double whole = 0;
    double rebuild = 0;  // one more rebuild of the imported list alone
    int listClears = 0;
    int questions = 0;
    std::size_t rows = 0;
};

// The import as the user starts it: the program's logic on a folder whose catalogue
// lists the match, the match opened from the menu, then the menu command.
ImportTimes menuImport(const std::filesystem::path& dir, const std::string& text) {
    // Together with the rewritten match file this gives each repetition the same starting state,
    // whatever the previous one left in the folder.
    std::filesystem::remove(dir / "lishibisai.edb");
    writeTemplate(dir / std::filesystem::path(u8"2007年8月.edb"));
    HeadlessPlatform platform;
    platform.keepLog = false;
    platform.pasted = text;
    // The order of these declarations matters: each object is built from earlier ones and is
    // destroyed before them.
    store::RecordStore store;
    ui::Ui ui(platform);
    reg::PlayerRegister players(ui);
    catalogue::MatchCatalogue catalogue(store, ui, players, dir.string());
    transfer::PlayerMenu menu(ui, players, store.fileSystem());
    // Handlers are bound before buildMainWindow, so that the window's creation event finds them.
    catalogue::bindHandlers(catalogue, players);
    menu.bind();
    ui.bindHandler("onMainWindowCreated", [&](const ui::EventArgs& args) {
        args.window->setVisible(true);
        catalogue.openCatalogue();
    });
    // The message loop ends by an exception when the platform has no more input. Catching it here
    // lets the same window run again with newly queued actions.
    const auto drain = [&] {
        try {
            ui.runMessageLoop();
        } catch (const ui::NoMoreInput&) {
        }
    };
    ui.buildMainWindow(ui::mainWindowLayout());
    drain();
    ui::ControlModel& list = ui.mainWindow()->control(ui::names::kPlayerList);
    // Opens the match the way a user would, through the first folder of the match menu and its
    // first item; the import below then goes into that match.
    platform.actions.push_back([&] {
        ui::ControlModel& m = ui.mainWindow()->control(ui::names::kMatchMenu);
        ui.openFolder(m, 0);
        ui.clickItem(m, 0);
    });
    drain();
    // Opening the match may already have cleared the list, so the count restarts here and covers
    // the import only.
    platform.rowClears = 0;
    ImportTimes times;
    platform.actions.push_back([&] {
        // The clock runs inside the action, so starting and leaving the message loop is not part
        // of the time.
        const auto start = Clock::now();
        ui.chooseMenuCommand(list, 0);
        times.whole = millisecondsSince(start);
    });
    drain();
    // Read before the extra refresh below, whose own clearing of the list would otherwise be
    // counted as the import's.
    times.listClears = platform.rowClears;
    const auto start = Clock::now();
    players.refreshPlayerList();
    times.rebuild = millisecondsSince(start);
    times.questions = static_cast<int>(platform.questions.size());
    times.rows = list.rows().size();
    return times;
}

// Sorts its own copy, so the caller's order is kept. The vector must not be empty; for an even
// count it takes the upper middle value, index 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int players = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
    // The process id keeps two benchmarks running at once out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("tallvane-bench-import-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string text = clipboardOf(players);

    std::vector<double> plain;
    std::vector<double> imports;
    std::vector<double> rebuilds;
    ImportTimes last;
    for (int i = 0; i < repetitions; ++i) {
        // Both sides run in each repetition on the same text, so a slow change in the machine's
        // speed falls on both.
        plain.push_back(plainAdds(dir, text));
        last = menuImport(dir, text);
        imports.push_back(last.whole);
        rebuilds.push_back(last.rebuild);
    }
    // Removed before the check, so the error return leaves no files behind.
    std::filesystem::remove_all(dir);
    // Looks at the last repetition only: every player in the list, one rebuild and one question.
    // With zero repetitions the counts stay 0 and the check fails, so median never sees an empty
    // vector.
    if (last.rows != static_cast<std::size_t>(players) || last.listClears != 1 || last.questions != 1) {
        std::fprintf(stderr, "the import did not do what it should: %zu rows, %d rebuilds, %d questions\n", last.rows,
                     last.listClears, last.questions);
        return 1;
    }
    const double p = median(plain);
    const double m = median(imports);
    std::printf("players %d, median of %d runs\n", players, repetitions);
    std::printf("%-52s %9.2f ms\n", "plain addRecord calls", p);
    std::printf("%-52s %9.2f ms\n", "import from the clipboard (scan, adds, one rebuild)", m);
    const double r = median(rebuilds);
    std::printf("%-52s %9.2f ms\n", "  of which one list rebuild (timed alone)", r);
    std::printf("%-52s %9.2f\n", "ratio import / plain adds", m / p);
    // The rebuild was timed separately, so subtracting it is an estimate. With p = 20, m = 30 and
    // r = 6 the two ratios are 1.50 and 1.20.
    std::printf("%-52s %9.2f\n", "ratio import without its rebuild / plain adds", (m - r) / p);
    return 0;
}
