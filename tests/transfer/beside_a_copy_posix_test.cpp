// tallvane-match as a process beside another one: a lock held by a running copy, and
// two imports into one match at the same time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <thread>

#include "app/match_tool.h"
#include "faulty_file_system.h"
#include "folder_fixture.h"
#include "lock_holder.h"
#include "loopback_http_server.h"
#include "menu_session.h"
#include "script_driver_run.h"
#include "transfer/player_lines.h"

namespace tv::test {
namespace {

// Sets the match tool or the program against another process working on the same folder, and
// checks that waiting, refusing and merging come out right. The other party is a forked child
// holding a lock, another run of the tool, or the scripted program. The tests that run imports in
// parallel export the match afterwards and compare the player count with the set of distinct
// numbers, which would show a lost or doubled player.
struct ProcessRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts tallvane-match with its output into files; `wait` collects it.
class Process {
public:
    // Forks and starts the tool without waiting for it, so two objects can run side by side. The
    // tag names the output files: runs that overlap in one folder need different tags, or they
    // would truncate each other's output.
    Process(const Folder& folder, const std::vector<std::string>& args, const std::string& tag) {
        outPath_ = folder.file(tag + ".out");
        errPath_ = folder.file(tag + ".err");
        // Everything the child needs is made before the fork: another thread of this
        // process may hold the allocator's lock at that moment.
        std::vector<std::string> all = {TALLVANE_MATCH_EXE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        argv.reserve(all.size() + 1);
        // argv points into the strings of all, so all must not change after this.
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit ends the child without running the parent's
            // exit handlers or flushing its copied stream buffers, and 127 becomes the run's
            // status.
            _exit(127);
        }
    }
    // Blocks until the child has ended and only then reads the files, so both are complete. Call
    // it once per process: after the child is reaped waitpid fails, and the status would stay -1.
    ProcessRun wait() {
        ProcessRun run;
        int status = 0;
        // A failed fork leaves pid_ at -1, and a child killed by a signal fails WIFEXITED; both
        // keep the status at -1, which no exit code can equal.
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        const Bytes out = fileBytes(outPath_);
        const Bytes err = fileBytes(errPath_);
        run.out.assign(out.begin(), out.end());
        run.err.assign(err.begin(), err.end());
        return run;
    }

private:
    pid_t pid_ = -1;
    std::string outPath_, errPath_;
};

// Another process holding a lock of the whole file, as a running copy does while it
// opens or purges, until the test lets go.
class LockHolder {
public:
    // Returns only after the child has answered on the ready pipe, so held() is final before the
    // test goes on. The release_ pipe carries no data: closing its write end is the signal to let
    // go.
    explicit LockHolder(const std::string& path) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // Otherwise the child would itself keep open a write end of the pipe it reads from,
            // and its read below would never see the end of the data.
            close(release_[1]);
            const int fd = open(path.c_str(), O_RDWR);
            // The zeroed fields matter: l_start 0 with l_len 0 covers the file from its start to
            // whatever end it has, and the F_OFD commands require l_pid to be 0.
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            // F_OFD_SETLK does not wait, so a lock already taken elsewhere is answered with 'n'.
            // The lock belongs to the open file description made in this child and ends when the
            // child exits.
            const bool held = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
            const char answer = held ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            char c;
            (void)!read(release_[0], &c, 1);  // returns when the parent closes its end
            _exit(0);
        }
        // With this end closed, a child that dies before answering makes the read below return 0
        // instead of blocking, and held_ becomes false.
        close(ready[1]);
        close(release_[0]);
        char answer = 'n';
        held_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~LockHolder() {
        // Close first, then wait: the child exits only once this end is closed, so the other order
        // would hang. The wait means the lock is gone when the destructor returns. A Process
        // started meanwhile inherits this end, so it must have ended before.
        close(release_[1]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    [[nodiscard]] bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

// One line per player with rising numbers: numbers(20000, 3) gives "20000 p0", "20001 p1" and
// "20002 p2". Calls whose starts lie at least count apart share no number.
std::string numbers(std::uint32_t from, int count) {
    std::ostringstream out;
    for (int i = 0; i < count; ++i) out << from + static_cast<std::uint32_t>(i) << " p" << i << "\n";
    return out.str();
}

TEST(BesideACopy, ALockHeldElsewhereIsWaitedForThenTold) {
    Folder folder;
    folder.catalogue({"2007年8月"});
    folder.match("2007年8月", {player(10001, "10000", "")});
    const std::string input = folder.file("in.txt");
    const std::string text = numbers(20000, 3);
    writeBytes(input, Bytes(text.begin(), text.end()));
    const Bytes before = fileBytes(folder.file("2007年8月.edb"));
    {
        LockHolder copy(folder.file("2007年8月.edb"));
        ASSERT_TRUE(copy.held());
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"import", "2007年8月", input}, {"check"}}) {
            SCOPED_TRACE(args[0]);
            std::vector<std::string> all = {"--dir", folder.dir()};
            all.insert(all.end(), args.begin(), args.end());
            const ProcessRun r = Process(folder, all, "run").wait();
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("locked by another running copy of Tallvane"), std::string::npos) << r.out << r.err;
        }
    }
    EXPECT_EQ(fileBytes(folder.file("2007年8月.edb")), before);
}

// Another copy holds the catalogue for a moment (as one does while it opens it) just
// when the tool reads it: every command waits for it, as the program does, and does
// its work; a catalogue held past the 2 seconds is told. The clock moves only with the
// tool's pauses, and the other copy lets go after the tool's third try, so the race
// is the same in every run.
TEST(BesideACopy, EveryCommandWaitsForACatalogueHeldForAMoment) {
    Folder folder;
    folder.catalogue({"2007年8月"});
    folder.match("2007年8月", {player(10001, "10000", "")});
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"export", "2007年8月"}, {"import", "2007年8月", "--dry-run"}, {"check"}};
    for (const bool letGo : {true, false}) {
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(command[0] + (letGo ? ", held for a moment" : ", held throughout"));
            ChildProcess other = lockInChild(folder.file("lishibisai.edb"), 0, 0);
            ASSERT_TRUE(other.waitReady());
            store::PausedClockFileSystem files;
            int busy = 0;
            files.beforeCall = [&](store::FaultyFileSystem::Call call) {
                // The order of the && chain counts: busy rises at each Lock call whether or not
                // letGo is set, and == 3 makes finish() run a single time.
                if (call == store::FaultyFileSystem::Call::Lock && ++busy == 3 && letGo) (void)other.finish();
            };
            std::vector<std::string> args = {"--dir", folder.dir()};
            args.insert(args.end(), command.begin(), command.end());
            std::istringstream in("20002\n");
            std::ostringstream out;
            std::ostringstream err;
            const int status = app::runMatchTool(args, folder.dir(), in, out, err, files);
            EXPECT_GE(busy, 3);
            if (letGo) {
                EXPECT_EQ(status, 0) << out.str() << err.str();
                EXPECT_EQ(err.str(), "");
            } else {
                EXPECT_EQ(status, 1);
                EXPECT_NE(err.str().find("locked by another running copy of Tallvane"), std::string::npos) << err.str();
            }
        }
    }
}

// The ranges, 100000 to 100299 and 200000 to 200299, share no number, so each run must add all of
// its 300 lines.
TEST(BesideACopy, TwoImportsAtOnceKeepEveryPlayerOnce) {
    Folder folder;
    folder.catalogue({"2007年8月"});
    folder.match("2007年8月", {player(10001, "10000", "")});
    constexpr int kEach = 300;
    const std::string a = numbers(100000, kEach);
    const std::string b = numbers(200000, kEach);
    writeBytes(folder.file("a.txt"), Bytes(a.begin(), a.end()));
    writeBytes(folder.file("b.txt"), Bytes(b.begin(), b.end()));
    Process first(folder, {"--dir", folder.dir(), "import", "2007年8月", folder.file("a.txt")}, "a");
    Process second(folder, {"--dir", folder.dir(), "import", "2007年8月", folder.file("b.txt")}, "b");
    const ProcessRun ra = first.wait();
    const ProcessRun rb = second.wait();
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_NE(ra.out.find("300 added"), std::string::npos);
    EXPECT_NE(rb.out.find("300 added"), std::string::npos);

    const ToolRun exported = runTool({"--dir", folder.dir(), "export", "2007年8月"});
    const transfer::ParsedInput players = transfer::parsePlayers(exported.out, true);
    // The fixture's one player and 300 from each run make 601. Fewer would mean that one import
    // overwrote records of the other.
    ASSERT_EQ(players.players.size(), 1u + 2 * kEach);
    std::set<std::uint32_t> qq;
    for (const auto& p : players.players) qq.insert(p.player.qq);
    EXPECT_EQ(qq.size(), players.players.size());
    const ToolRun checked = runTool({"--dir", folder.dir(), "check"});
    EXPECT_EQ(checked.status, 0) << checked.out;
}

// Two imports of the same lines at once: each number is stored once, and what one run
// added the other counts as skipped, already in the match.
TEST(BesideACopy, TwoImportsOfTheSameLinesStoreEachNumberOnce) {
    Folder folder;
    folder.catalogue({"2007年8月"});
    folder.match("2007年8月", {player(10001, "10000", "")});
    constexpr int kLines = 3000;
    const std::string lines = numbers(100000, kLines);
    writeBytes(folder.file("in.txt"), Bytes(lines.begin(), lines.end()));
    Process first(folder, {"--dir", folder.dir(), "import", "2007年8月", folder.file("in.txt")}, "a");
    Process second(folder, {"--dir", folder.dir(), "import", "2007年8月", folder.file("in.txt")}, "b");
    const ProcessRun ra = first.wait();
    const ProcessRun rb = second.wait();
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    // The counts line of each run: "N added, M skipped, 0 refused", N + M = kLines.
    const auto counts = [](const std::string& out) {
        // Starting at size - 2 steps over the final line break, so the break found is the one
        // before the last line. In "x\n5 added\n", of size 10, the search starts at 8 and finds 1,
        // and the line begins at 2.
        const std::size_t at = out.rfind('\n', out.size() - 2);
        std::istringstream last(out.substr(at == std::string::npos ? 0 : at + 1));
        int added = -1, skipped = -1;
        std::string word;
        last >> added >> word >> skipped;
        return std::pair{added, skipped};
    };
    const auto [addedA, skippedA] = counts(ra.out);
    const auto [addedB, skippedB] = counts(rb.out);
    // Each line must be added by exactly one run: if one adds 1800 and skips 1200, the other adds
    // 1200 and skips 1800.
    EXPECT_EQ(addedA + addedB, kLines) << ra.out.substr(ra.out.size() - 60) << rb.out.substr(rb.out.size() - 60);
    EXPECT_EQ(addedA + skippedA, kLines);
    EXPECT_EQ(addedB + skippedB, kLines);

    const ToolRun exported = runTool({"--dir", folder.dir(), "export", "2007年8月"});
    const transfer::ParsedInput players = transfer::parsePlayers(exported.out, true);
    ASSERT_EQ(players.players.size(), 1u + kLines);
    std::set<std::uint32_t> qq;
    for (const auto& p : players.players) qq.insert(p.player.qq);
    EXPECT_EQ(qq.size(), players.players.size());
}

// While the program's import question waits for its answer, another copy imports some
// of the same numbers: the program's import then skips them, says so, and stores no
// number twice.
TEST(BesideACopy, AnImportAnsweredAfterAnotherCopysAddsSkipsThem) {
    MenuSession s;
    s.openMatch();
    const std::string other = s.folder.file("other.txt");
    writeBytes(other, Bytes{'2', '0', '0', '0', '2', '\n', '2', '0', '0', '0', '4', '\n'});
    s.platform.clipboard = "20001\n20002\n20003\n20004\n";
    int otherStatus = -1;
    s.platform.whileAsking = [&] {
        // wait() holds the question open until the other import has finished, so 20002 and 20004
        // are stored before the answer is acted on.
        otherStatus = Process(s.folder, {"--dir", s.folder.dir(), "import", "2007年8月", other}, "other").wait().status;
    };
    s.choose(0);
    EXPECT_EQ(otherStatus, 0);
    ASSERT_EQ(s.platform.questions.size(), 1u);
    // Still 4, because the question is worded before the other import runs. The message afterwards
    // gives the real split, 2 added and 2 skipped.
    EXPECT_EQ(s.platform.questions[0].substr(0, s.platform.questions[0].find("\r\n")),
              "将增加 4 名选手，第一轮记为赢。");
    EXPECT_EQ(s.platform.messages,
              std::vector<std::string>{"已增加 2 名选手；另有 2 名已由另一个程序加入，已跳过！   "});
    std::vector<std::string> shown;
    for (const std::string& row : s.rows()) shown.push_back(row.substr(0, row.find('|')));
    // The other import stored 20002 and 20004 first, so the rows need not come in number order.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"20001", "20002", "20003", "20004"}));
}

TEST(BesideACopy, AnImportWhileTheProgramAddsPlayers) {
    Folder folder;
    folder.catalogue({"2007年8月"});
    folder.match("2007年8月", {player(10001, "10000", "")});
    LoopbackHttpServer server;
    server.reply(LoopbackHttpServer::ok("v1.000"));
    constexpr int kByHand = 60;
    constexpr int kImported = 1000;
    std::string script = "item 卷帘式菜单1 0\n";
    // By hand 30000 to 30059, by import 100000 to 100999: the ranges are apart, so neither side
    // has a repeated number to refuse or skip.
    for (int i = 0; i < kByHand; ++i) script += "set QQ号 " + std::to_string(30000 + i) + "\nclick 增加\n";
    writeBytes(folder.file("copy.script"), Bytes(script.begin(), script.end()));
    const std::string input = numbers(100000, kImported);
    writeBytes(folder.file("in.txt"), Bytes(input.begin(), input.end()));

    // Started before the driver and collected after it, so that the import can run while players
    // are being added.
    Process import(folder, {"--dir", folder.dir(), "import", "2007年8月", folder.file("in.txt")}, "import");
    const DriverRun copy =
        runScriptDriver(TALLVANE_SCRIPT_EXE, folder.dir(), server.hostPort(), folder.file("copy.script"));
    const ProcessRun imported = import.wait();
    ASSERT_TRUE(copy.exited) << copy.command;
    EXPECT_EQ(copy.status, 0);
    EXPECT_EQ(copy.output.find("\"event\":\"message\""), std::string::npos) << "every add of the copy succeeded";
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("1000 added, 0 skipped, 0 refused"), std::string::npos) << imported.out;

    const ToolRun exported = runTool({"--dir", folder.dir(), "export", "2007年8月"});
    const transfer::ParsedInput players = transfer::parsePlayers(exported.out, true);
    EXPECT_EQ(players.players.size(), 1u + kByHand + kImported);
    std::set<std::uint32_t> qq;
    for (const auto& p : players.players) qq.insert(p.player.qq);
    EXPECT_EQ(qq.size(), players.players.size());
    const ToolRun checked = runTool({"--dir", folder.dir(), "check"});
    EXPECT_EQ(checked.status, 0) << checked.out;
}

}  // namespace
}  // namespace tv::test
