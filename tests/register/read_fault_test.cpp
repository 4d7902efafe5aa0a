// Reads that fail: the Nth file call of a row selection or a round pick fails (once, or
// for good as a crash would), N = 1, 2, ... until one runs without a fault. The edit
// group then shows the selected player whole or stays as it was, and any failure that
// left it as it was is told; it never shows QQ 0 or another player's remark or mark.
#include <gtest/gtest.h>

#include <iostream>

#include "db_file_builder.h"
#include "faulty_file_system.h"
#include "program_session.h"
#include "recording_platform.h"
#include "register/player_register.h"
#include "store/table.h"
#include "temp_dir.h"
#include "ui/layout.h"
#include "ui/layout_names.h"

namespace tv::reg {
namespace {

using store::FaultyFileSystem;
using test::gbk;
using test::utf8;

// The player table with three players; player 2 won rounds 1 and 2, the others round 1.
void writeMatch(const std::string& path) {
    test::DbFileBuilder b = test::playerTableBuilder();
    for (int id = 1; id <= 3; ++id) {
        b.record(id, {std::int64_t{1000 + id}, true, id == 2, false, false, false, "p" + std::to_string(id)});
    }
    b.nextRecordId(4);
    b.writeTo(path);
}

// The register alone on the main window, its match opened directly in the store.
struct Program {
    explicit Program(FaultyFileSystem& fs, const std::string& path) : store(fs) {
        players.bindHandlers();
        ui.buildMainWindow(ui::mainWindowLayout());
        store::Result<store::Table> table = store.openTable(path, Text("m"));
        EXPECT_TRUE(table);
        if (table) players.setOpenMatch(OpenMatch{Text("m"), path, *table, std::nullopt});
        EXPECT_TRUE(players.refreshPlayerList());
        main = ui.mainWindow();
        EXPECT_TRUE(ui.replaceText(control(ui::names::kQqBox), gbk("555")));
        EXPECT_TRUE(ui.replaceText(control(ui::names::kRemarkBox), gbk("原样")));
        EXPECT_TRUE(ui.click(control(ui::names::kLoseMark)));
    }
    ui::ControlModel& control(const ui::LayoutName& name) const { return main->control(name); }
    // Runs what the last action queued.
    void drain() {
        try {
            ui.runMessageLoop();
        } catch (const test::NoMoreInput&) {
        }
    }
    std::string edits() const {
        return utf8(control(ui::names::kQqBox).text()) + " " + utf8(control(ui::names::kRemarkBox).text()) + " " +
               (control(ui::names::kWinMark).checked() ? "won" : "lost");
    }

    test::RecordingPlatform platform;
    store::RecordStore store;
    ui::Ui ui{platform};
    PlayerRegister players{ui};
    ui::WindowModel* main = nullptr;
};

TEST(ReadFaults, TheEditGroupShowsThePlayerWholeOrStaysAsItWas) {
    for (const auto mode : {FaultyFileSystem::Mode::FailOnce, FaultyFileSystem::Mode::Crash}) {
        int runs = 0;
        for (long n = 1;; ++n, ++runs) {
            SCOPED_TRACE("call " + std::to_string(n) + (mode == FaultyFileSystem::Mode::Crash ? " crash" : " once"));
            test::TempDir dir;
            const std::string path = dir.file("m.edb");
            writeMatch(path);
            FaultyFileSystem fs;
            Program p(fs, path);
            ASSERT_TRUE(p.platform.messages.empty());
            fs.failCall(n, mode);

            // Row 1: player 2 and his round 1 mark, or nothing.
            EXPECT_TRUE(p.ui.clickRow(p.control(ui::names::kPlayerList), 1));
            const std::string afterRow = p.edits();
            EXPECT_TRUE(afterRow == "1002 p2 won" || afterRow == "555 原样 lost") << afterRow;
            const bool loaded = afterRow == "1002 p2 won";
            if (!loaded) {
                EXPECT_FALSE(p.platform.messages.empty()) << "a failure was not told";
            }

            // Round 2: player 2 won it; a mark that cannot be read changes nothing.
            const std::size_t told = p.platform.messages.size();
            EXPECT_TRUE(p.ui.pickEntry(p.control(ui::names::kRoundSelector), 1));
            p.drain();
            const bool won = p.control(ui::names::kWinMark).checked();
            const bool disabled = p.control(ui::names::kAddButton).disabled();
            if (p.platform.messages.size() == told) {
                // A failed load may have left the cursor on player 2 all the same.
                if (loaded) {
                    EXPECT_TRUE(won) << "the mark of another record";
                }
                EXPECT_TRUE(disabled);
            } else {
                EXPECT_EQ(won, loaded) << "a failed read changed the marks";
                EXPECT_FALSE(disabled) << "a failed read changed the add button";
            }
            const bool hit = fs.faultHit();
            if (!hit) {
                EXPECT_TRUE(loaded);
                EXPECT_TRUE(p.platform.messages.empty());
                break;
            }
            ASSERT_LT(n, 200) << "the fault loop does not end";
        }
        EXPECT_GT(runs, 2);
        std::cout << "[ read faults ] " << (mode == FaultyFileSystem::Mode::Crash ? "crash" : "fail once") << ": "
                  << runs << " runs\n";
    }
}

}  // namespace
}  // namespace tv::reg
