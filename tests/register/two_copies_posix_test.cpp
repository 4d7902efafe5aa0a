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

#include "loopback_http_server.h"
#include "program_session.h"
#include "script_driver_run.h"
#include "temp_dir.h"

namespace tv::reg {
namespace {

using test::Session;
using test::utf8;
using Rows = std::vector<std::vector<std::string>>;
using Clock = std::chrono::steady_clock;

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
    void pressAfterAnEarlierPlayerWentAway(const char* button, const Rows& afterSecondPress);
    std::string matchFile() { return s.file("2007年8月.edb"); }
    int currentRow() { return s.mainControl("超级列表框1").currentRow(); }
    std::string text(const std::string& control) { return utf8(s.mainControl(control).text()); }

    test::LoopbackHttpServer server;
    test::TempDir scripts;
    Session s;
};

// The row this copy selected still shows its player, but another copy deleted an
// earlier one: the first press changes nothing, rebuilds the list with the selection
// on the same player and says so; the second acts on that player.
void TwoCopies::pressAfterAnEarlierPlayerWentAway(const char* button, const Rows& afterSecondPress) {
    s.row(1);  // player 2, loaded into the edit group
    s.set("备注", "改");
    other("row 超级列表框1 0\nclick 删除\n");  // row 1 of the file now holds player 3
    const Bytes afterOther = test::readFile(matchFile());
    s.click(button);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{kMoved});
    EXPECT_EQ(test::readFile(matchFile()), afterOther);
    EXPECT_EQ(s.rows(), players({{"2", "2"}, {"3", "3"}}));
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(text("备注"), "改");
    EXPECT_EQ(text("QQ号"), "2");
    s.click(button);
    EXPECT_TRUE(s.takeMessages().empty());
    EXPECT_EQ(s.rows(), afterSecondPress);
}

TEST_F(TwoCopies, ModifyActsOnlyOnTheRecordThatWasLoaded) {
    pressAfterAnEarlierPlayerWentAway("修改", players({{"2", "改"}, {"3", "3"}}));
}

TEST_F(TwoCopies, DeleteActsOnlyOnTheRecordThatWasLoaded) {
    pressAfterAnEarlierPlayerWentAway("删除", players({{"3", "3"}}));
}

// Typing a QQ number whose player another copy moved up (the list not rebuilt yet):
// the list is rebuilt and that player's row is selected and loaded, not whoever the
// old list showed at the player's new position; "修改" then changes that player.
TEST_F(TwoCopies, TypedQqSelectsThePlayerFoundNotTheRowAtItsPosition) {
    other("row 超级列表框1 0\nclick 删除\n");
    s.set("QQ号", "3");
    EXPECT_EQ(s.rows(), players({{"2", "2"}, {"3", "3"}}));
    EXPECT_EQ(currentRow(), 1);
    EXPECT_EQ(text("QQ号"), "3");
    EXPECT_EQ(text("备注"), "3");
    s.set("备注", "改");
    s.click("修改");
    EXPECT_TRUE(s.takeMessages().empty());
    EXPECT_EQ(s.rows(), players({{"2", "2"}, {"3", "改"}}));
}

// The idle tick rebuilds the list when, and only when, another copy changed the file;
// the selection and the cursor stay on their records, the edit boxes as the user left them.
TEST_F(TwoCopies, IdleTickShowsAnotherCopysChanges) {
    s.row(1);  // player 2
    s.set("备注", "正在改");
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
    EXPECT_EQ(text("备注"), "正在改");
    EXPECT_EQ(text("QQ号"), "2");
    EXPECT_TRUE(s.takeMessages().empty());
    // The round rules read the selected player's record, now record 1.
    ASSERT_TRUE(s.players.selectOpenMatch());
    EXPECT_EQ(s.store.recordNumber(), 1);

    // A deleted selection goes away; the ticks go on.
    other("row 超级列表框1 0\nclick 删除\n");
    EXPECT_TRUE(s.ui.idleTick());
    EXPECT_EQ(s.rows(), players({{"3", "3"}, {"99", "乙方"}}));
    EXPECT_EQ(currentRow(), -1);
}

// A child that holds one byte of the file locked until it is released, or for at most
// `holdMs`.
class LockHolder {
public:
    LockHolder(const std::string& path, off_t offset, int holdMs = 20000) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = offset;
            fl.l_len = 1;
            const char ok = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            pollfd wait{release[0], POLLIN, 0};
            (void)::poll(&wait, 1, holdMs);
            std::_Exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char c = 0;
        locked_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    [[nodiscard]] bool locked() const { return locked_; }
    void release() {
        if (pid_ <= 0) return;
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    int release_ = -1;
    bool locked_ = false;
};

// With the count word held past the wait, selecting a row loads nothing into the edit
// group (no QQ 0, no record 1's remark) and says so; "修改" then writes nothing.
TEST_F(TwoCopies, RowSelectedWhileAnotherCopyHoldsTheCountLoadsNothing) {
    s.set("QQ号", "555");
    s.set("备注", "原样");
    LockHolder holder(matchFile(), 16);
    ASSERT_TRUE(holder.locked());
    const Bytes before = test::readFile(matchFile());
    s.row(2);
    EXPECT_EQ(s.takeMessages(),
              std::vector<std::string>{"读取选手资料失败，比赛文件正被另一个程序使用，请稍后再试！   "});
    EXPECT_EQ(text("QQ号"), "555");
    EXPECT_EQ(text("备注"), "原样");
    holder.release();
    s.click("修改");
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"选手资料没有读出，请重新选择要修改的选手！   "});
    EXPECT_EQ(test::readFile(matchFile()), before);
    s.row(1);
    EXPECT_EQ(text("QQ号"), "2");
    EXPECT_EQ(text("备注"), "2");
}

// A lock another copy holds for a moment delays "修改" and "删除" instead of failing
// them: they retry for up to two seconds.
TEST_F(TwoCopies, ChangesWaitForALockHeldBriefly) {
    s.row(1);
    s.set("备注", "改");
    {
        LockHolder holder(matchFile(), 620 + 63, 300);  // the first byte of record 2
        ASSERT_TRUE(holder.locked());
        s.click("修改");
    }
    EXPECT_TRUE(s.takeMessages().empty());
    EXPECT_EQ(s.rows(), players({{"1", "1"}, {"2", "改"}, {"3", "3"}}));
    s.row(0);
    {
        LockHolder holder(matchFile(), 620, 300);
        ASSERT_TRUE(holder.locked());
        s.click("删除");
    }
    EXPECT_TRUE(s.takeMessages().empty());
    EXPECT_EQ(s.rows(), players({{"2", "改"}, {"3", "3"}}));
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
