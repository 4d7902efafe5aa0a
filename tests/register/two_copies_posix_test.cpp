// Two copies of the program on one match, each a process of its own: this test's
// session and the built tallvane-script (or a child holding a lock). Another copy's
// deletion must not make "修改" or "删除" act on the wrong player, its changes show
// in the list on the next idle tick, and a lock it holds too long loads nothing.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <fstream>

#include "faulty_file_system.h"
#include "lock_holder.h"
#include "loopback_http_server.h"
#include "program_session.h"
#include "script_driver_run.h"
#include "temp_dir.h"
#include "ui/layout_names.h"

namespace tv::reg {
namespace {

using test::Session;
using test::utf8;
using Rows = std::vector<std::vector<std::string>>;
using Clock = std::chrono::steady_clock;
using test::ChildProcess;

const std::string kMoved = "选手列表已被另一个程序改动，已重新读取，请核对后再试！   ";

Rows players(std::initializer_list<std::pair<const char*, const char*>> list) {
    Rows rows;
    for (const auto& [qq, remark] : list) rows.push_back({qq, "√", "", "", "", "", remark});
    return rows;
}

class TwoCopies : public ::testing::Test {
protected:
    TwoCopies() {
        server.reply(test::LoopbackHttpServer::ok("v1.000"));
        s.menuItem(0, 0);
        for (const char* qq : {"1", "2", "3"}) s.addPlayer(qq, true, qq);
    }

    // Runs the other copy on the same program folder to the end of its script, on the
    // match this session has open.
    void other(const std::string& lines) {
        const std::string script = scripts.file("other.script");
        std::ofstream(script, std::ios::binary) << "item 卷帘式菜单1 0\n" << lines;
        const test::DriverRun run = test::runScriptDriver(TALLVANE_SCRIPT_EXE, s.dir(), server.hostPort(), script);
        ASSERT_TRUE(run.exited) << run.command;
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_EQ(run.output.find(R"("event":"message")"), std::string::npos) << run.output;
    }
    void pressAfterAnEarlierPlayerWentAway(const ui::LayoutName& button, const Rows& afterSecondPress);
    std::string matchFile() { return s.file("2007年8月.edb"); }
    int currentRow() { return s.mainControl(ui::names::kPlayerList).currentRow(); }
    std::string text(const ui::LayoutName& control) { return utf8(s.mainControl(control).text()); }

    test::LoopbackHttpServer server;
    test::TempDir scripts;
    Session s;
};

// The row this copy selected still shows its player, but another copy deleted an
// earlier one: the first press changes nothing, rebuilds the list with the selection
// on the same player and says so; the second acts on that player.
void TwoCopies::pressAfterAnEarlierPlayerWentAway(const ui::LayoutName& button, const Rows& afterSecondPress) {
    s.row(1);  // player 2, loaded into the edit group
    s.set(ui::names::kRemarkBox, "改");
    other("row 超级列表框1 0\nclick 删除\n");  // row 1 of the file now holds player 3
    const Bytes afterOther = test::readFile(matchFile());
    s.click(button);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{kMoved});
    EXPECT_EQ(test::readFile(matchFile()), afterOther);
    EXPECT_EQ(s.rows(), players({{"2", "2"}, {"3", "3"}}));
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(text(ui::names::kRemarkBox), "改");
    EXPECT_EQ(text(ui::names::kQqBox), "2");
    s.click(button);
    EXPECT_TRUE(s.takeMessages().empty());
    EXPECT_EQ(s.rows(), afterSecondPress);
}

TEST_F(TwoCopies, ModifyActsOnlyOnTheRecordThatWasLoaded) {
    pressAfterAnEarlierPlayerWentAway(ui::names::kModifyButton, players({{"2", "改"}, {"3", "3"}}));
}

TEST_F(TwoCopies, DeleteActsOnlyOnTheRecordThatWasLoaded) {
    pressAfterAnEarlierPlayerWentAway(ui::names::kDeleteButton, players({{"3", "3"}}));
}

// Another copy changed the very player this copy loaded: "修改" and "删除" change
// nothing, the edit group shows the player as the file holds him now (the row stays
// selected) and the user is told; nobody's change is undone. Pressed again, they act on
// what the user now sees.
TEST_F(TwoCopies, ModifyAndDeleteNeverUndoAnotherCopysChange) {
    for (const ui::LayoutName& button : {ui::names::kModifyButton, ui::names::kDeleteButton}) {
        SCOPED_TRACE(std::string(button.utf8));
        s.row(1);  // player 2, loaded into the edit group afresh
        s.set(ui::names::kRemarkBox, "本方");
        other("row 超级列表框1 1\nset 备注 对方\nclick 修改\n");
        const Bytes afterOther = test::readFile(matchFile());
        s.click(button);
        EXPECT_EQ(s.takeMessages(), std::vector<std::string>{kMoved});
        EXPECT_EQ(test::readFile(matchFile()), afterOther);
        EXPECT_EQ(s.rows(), players({{"1", "1"}, {"2", "对方"}, {"3", "3"}}));
        EXPECT_EQ(currentRow(), 1);
        EXPECT_EQ(text(ui::names::kRemarkBox), "对方");
        EXPECT_EQ(text(ui::names::kQqBox), "2");
        other("row 超级列表框1 1\nset 备注 2\nclick 修改\n");  // as it was
        s.row(0);
    }
    s.row(1);
    // Loaded afresh, a press acts.
    s.set(ui::names::kRemarkBox, "本方");
    s.click(ui::names::kModifyButton);
    EXPECT_TRUE(s.takeMessages().empty());
    EXPECT_EQ(s.rows(), players({{"1", "1"}, {"2", "本方"}, {"3", "3"}}));
}

// The idle tick shows another copy's change of the selected player in the edit group
// too, unless the user has edited the group since it was loaded.
TEST_F(TwoCopies, IdleTickReloadsTheEditGroupOnlyWhenTheUserHasNotEditedIt) {
    s.row(1);
    other("row 超级列表框1 1\nset 备注 对方\nclick 修改\n");
    EXPECT_TRUE(s.ui.idleTick());
    s.drain();
    EXPECT_EQ(currentRow(), 1);
    EXPECT_EQ(text(ui::names::kRemarkBox), "对方");
    s.set(ui::names::kRemarkBox, "本方");
    other("row 超级列表框1 1\nset 备注 又改\nclick 修改\n");
    EXPECT_TRUE(s.ui.idleTick());
    s.drain();
    EXPECT_EQ(s.rows(), players({{"1", "1"}, {"2", "又改"}, {"3", "3"}}));
    EXPECT_EQ(text(ui::names::kRemarkBox), "本方");
    s.click(ui::names::kModifyButton);  // the user's edit meets a changed record
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{kMoved});
    EXPECT_EQ(text(ui::names::kRemarkBox), "又改");
}

// Typing a QQ number whose player another copy moved up (the list not rebuilt yet):
// the list is rebuilt and that player's row is selected and loaded, not whoever the
// old list showed at the player's new position; "修改" then changes that player.
TEST_F(TwoCopies, TypedQqSelectsThePlayerFoundNotTheRowAtItsPosition) {
    other("row 超级列表框1 0\nclick 删除\n");
    s.set(ui::names::kQqBox, "3");
    EXPECT_EQ(s.rows(), players({{"2", "2"}, {"3", "3"}}));
    EXPECT_EQ(currentRow(), 1);
    EXPECT_EQ(text(ui::names::kQqBox), "3");
    EXPECT_EQ(text(ui::names::kRemarkBox), "3");
    s.set(ui::names::kRemarkBox, "改");
    s.click(ui::names::kModifyButton);
    EXPECT_TRUE(s.takeMessages().empty());
    EXPECT_EQ(s.rows(), players({{"2", "2"}, {"3", "改"}}));
}

// The idle tick rebuilds the list when, and only when, another copy changed the file;
// the selection and the cursor stay on their records, the edit boxes as the user left them.
TEST_F(TwoCopies, IdleTickShowsAnotherCopysChanges) {
    s.row(1);  // player 2
    s.set(ui::names::kRemarkBox, "正在改");
    s.platform.log.clear();
    EXPECT_TRUE(s.ui.idleTick());
    EXPECT_TRUE(s.platform.lines("changed 超级列表框1").empty()) << "rebuilt with nothing changed";

    other("set QQ号 99\nset 备注 乙方\nclick 增加\n");
    EXPECT_EQ(s.rows().size(), 3u) << "no tick yet";
    EXPECT_TRUE(s.ui.idleTick());
    EXPECT_EQ(s.rows(), players({{"1", "1"}, {"2", "2"}, {"3", "3"}, {"99", "乙方"}}));
    EXPECT_EQ(currentRow(), 1);

    other("row 超级列表框1 0\nclick 删除\n");
    EXPECT_TRUE(s.ui.idleTick());
    EXPECT_EQ(s.rows(), players({{"2", "2"}, {"3", "3"}, {"99", "乙方"}}));
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(text(ui::names::kRemarkBox), "正在改");
    EXPECT_EQ(text(ui::names::kQqBox), "2");
    EXPECT_TRUE(s.takeMessages().empty());
    // The round rules read the selected player's record, now record 1.
    ASSERT_TRUE(s.selectOpenMatch());
    EXPECT_EQ(s.store.recordNumber(), 1);

    // A deleted selection goes away; the ticks go on.
    other("row 超级列表框1 0\nclick 删除\n");
    EXPECT_TRUE(s.ui.idleTick());
    EXPECT_EQ(s.rows(), players({{"3", "3"}, {"99", "乙方"}}));
    EXPECT_EQ(currentRow(), -1);
}

// With the count word held past the wait, selecting a row loads nothing into the edit
// group (no QQ 0, no record 1's remark) and says so; "修改" then writes nothing.
TEST_F(TwoCopies, RowSelectedWhileAnotherCopyHoldsTheCountLoadsNothing) {
    s.set(ui::names::kQqBox, "555");
    s.set(ui::names::kRemarkBox, "原样");
    ChildProcess holder = test::lockInChild(matchFile(), 16, 1);
    ASSERT_TRUE(holder.waitReady());
    const Bytes before = test::readFile(matchFile());
    s.row(2);
    EXPECT_EQ(s.takeMessages(),
              std::vector<std::string>{"读取选手资料失败，比赛文件正被另一个程序使用，请稍后再试！   "});
    EXPECT_EQ(text(ui::names::kQqBox), "555");
    EXPECT_EQ(text(ui::names::kRemarkBox), "原样");
    (void)holder.finish();
    s.click(ui::names::kModifyButton);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"选手资料没有读出，请重新选择要修改的选手！   "});
    EXPECT_EQ(test::readFile(matchFile()), before);
    s.row(1);
    EXPECT_EQ(text(ui::names::kQqBox), "2");
    EXPECT_EQ(text(ui::names::kRemarkBox), "2");
}

// A lock another copy holds for a moment delays "增加", "修改" and "删除" instead of
// failing them: they retry for up to two seconds.
TEST_F(TwoCopies, ChangesWaitForALockHeldBriefly) {
    {
        ChildProcess holder = test::lockInChild(matchFile(), 16, 1, 300);  // the record count
        ASSERT_TRUE(holder.waitReady());
        s.addPlayer("4", true, "4");
    }
    EXPECT_TRUE(s.takeMessages().empty());
    EXPECT_EQ(s.rows(), players({{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}}));
    s.row(1);
    s.set(ui::names::kRemarkBox, "改");
    {
        ChildProcess holder = test::lockInChild(matchFile(), 620 + 63, 1, 300);  // the first byte of record 2
        ASSERT_TRUE(holder.waitReady());
        s.click(ui::names::kModifyButton);
    }
    EXPECT_TRUE(s.takeMessages().empty());
    EXPECT_EQ(s.rows(), players({{"1", "1"}, {"2", "改"}, {"3", "3"}, {"4", "4"}}));
    s.row(0);
    {
        ChildProcess holder = test::lockInChild(matchFile(), 620, 1, 300);
        ASSERT_TRUE(holder.waitReady());
        s.click(ui::names::kDeleteButton);
    }
    EXPECT_TRUE(s.takeMessages().empty());
    EXPECT_EQ(s.rows(), players({{"2", "改"}, {"3", "3"}, {"4", "4"}}));
}

// Another copy keeps a lock past the wait while the user types a QQ number and presses
// "增加": the search as he types finds nobody without a word, and "增加" says once why
// it adds nothing.
TEST(TwoCopiesHeld, AddWhileTheFileIsHeldSaysSoOnce) {
    store::PausedClockFileSystem files;
    Session s({}, files);
    s.menuItem(0, 0);
    s.addPlayer("1", true, "1");
    const std::string file = s.file("2007年8月.edb");
    const Bytes before = test::readFile(file);
    for (const std::int64_t held : {16, 620}) {  // the count word, the first record
        SCOPED_TRACE(held);
        ChildProcess holder = test::lockInChild(file, held, 1);
        ASSERT_TRUE(holder.waitReady());
        s.set(ui::names::kQqBox, "77");
        s.click(ui::names::kAddButton);
        EXPECT_EQ(s.takeMessages(),
                  std::vector<std::string>{"增加选手失败，比赛文件正被另一个程序使用，请稍后再试！   "});
        EXPECT_EQ(test::readFile(file), before);
    }
}

// A "删除" that another copy's lock on a later record keeps from purging says so and
// leaves the file as it was: the player is neither marked deleted nor removed later by
// someone else's delete, and the list still shows him.
TEST(TwoCopiesHeld, AFailedDeleteLeavesTheFileWhole) {
    store::PausedClockFileSystem files;
    Session s({}, files);
    s.menuItem(0, 0);
    for (const char* qq : {"1", "2", "3"}) s.addPlayer(qq, true, qq);
    const std::string file = s.file("2007年8月.edb");
    const Bytes before = test::readFile(file);
    {
        ChildProcess holder = test::lockInChild(file, 620 + 2 * 63, 1);  // record 3's first byte
        ASSERT_TRUE(holder.waitReady());
        s.row(0);
        s.click(ui::names::kDeleteButton);
        EXPECT_EQ(s.takeMessages(),
                  std::vector<std::string>{"删除选手失败，比赛文件正被另一个程序使用，请稍后再试！   "});
        EXPECT_EQ(test::readFile(file), before);
        EXPECT_EQ(s.rows(), players({{"1", "1"}, {"2", "2"}, {"3", "3"}}));
    }
    // The next delete, of another player, removes only that one.
    s.row(2);
    s.click(ui::names::kDeleteButton);
    EXPECT_TRUE(s.takeMessages().empty());
    EXPECT_EQ(s.rows(), players({{"1", "1"}, {"2", "2"}}));
}

// The driver reading its script from a pipe: a state it prints a little after another
// copy's change shows that change, with no line of its own in between.
class DriverOnAPipe {
public:
    DriverOnAPipe(const std::string& directory, const std::string& host) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
            ::execl(TALLVANE_SCRIPT_EXE, TALLVANE_SCRIPT_EXE, "--dir", directory.c_str(), "--update-host", host.c_str(),
                    static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~DriverOnAPipe() {
        if (to_ >= 0) ::close(to_);
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    DriverOnAPipe(const DriverOnAPipe&) = delete;
    DriverOnAPipe& operator=(const DriverOnAPipe&) = delete;

    void send(const std::string& line) { ASSERT_EQ(::write(to_, line.data(), line.size()), ssize_t(line.size())); }
    // The next line of output that starts with `prefix`, waiting until `deadline`.
    std::string lineStarting(const std::string& prefix, Clock::time_point deadline) {
        for (;;) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                if (line.starts_with(prefix)) return line;
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return {};
            pollfd wait{from_, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[4096];
            const ssize_t n = ::read(from_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Ends the script and returns the driver's exit status.
    int finish() {
        ::close(to_);
        to_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = 0;
    int to_ = -1;
    int from_ = -1;
    std::string buffer_;
};

TEST_F(TwoCopies, DriverWaitingForItsNextLineShowsAnotherCopysChanges) {
    DriverOnAPipe driver(s.dir(), server.hostPort());
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    driver.send("item 卷帘式菜单1 0\nstate\n");
    const std::string first = driver.lineStarting(R"({"event":"state")", deadline);
    ASSERT_NE(first.find(R"(["3","√","","","","","3"])"), std::string::npos) << first;
    s.addPlayer("77", true, "新来");  // this session is the other copy now
    // Asked again until the driver's tick has come (about a second), within the deadline.
    std::string shown;
    while (Clock::now() < deadline) {
        driver.send("state\n");
        shown = driver.lineStarting(R"({"event":"state")", deadline);
        if (shown.find(R"(["77","√","","","","","新来"])") != std::string::npos) break;
        ::poll(nullptr, 0, 250);
    }
    EXPECT_NE(shown.find(R"(["77","√","","","","","新来"])"), std::string::npos) << shown;
    EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace tv::reg
