// Several real copies of the program (the built tallvane-script) on one program folder:
// copies killed with SIGKILL at random moments while they add, modify and delete, and
// copies starting at the same moment.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "faulty_file_system.h"
#include "lock_holder.h"
#include "loopback_http_server.h"
#include "match_file_check.h"
#include "program_session.h"
#include "script_driver_run.h"
#include "store/record_store.h"
#include "store/templates.h"
#include "ui/layout_names.h"

namespace tv::catalogue {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::ChildProcess;

// One started tallvane-script, its standard output going to a file.
class Copy {
public:
    Copy(const fs::path& directory, const std::string& host, const fs::path& script, const fs::path& output) {
        const std::string exe = TALLVANE_SCRIPT_EXE;
        const std::string dir = directory.string();
        const std::string scriptPath = script.string();
        const std::string outPath = output.string();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int none = ::open("/dev/null", O_RDWR);
            if (out < 0 || none < 0) std::_Exit(120);
            ::dup2(out, 1);
            ::dup2(none, 0);
            ::dup2(none, 2);
            execl(exe.c_str(), exe.c_str(), "--dir", dir.c_str(), "--update-host", host.c_str(), scriptPath.c_str(),
                  static_cast<char*>(nullptr));
            std::_Exit(121);
        }
    }
    ~Copy() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    // Whether it has ended; `status` gets the wait status.
    bool ended(int& status) {
        if (pid_ <= 0) return true;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = 0;
        return true;
    }
    // Kills it and waits for it; true when the kill ended it (it had not ended before).
    bool killNow() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_ = -1;
};

// One user action of a copy on its own player.
enum class Op { Add, Modify, Delete };

struct Step {
    Op op;
    std::int64_t qq;
};

// The script of a copy: open the match, then each step followed by a "state" line that
// marks the step as finished in the output.
std::string scriptOf(const std::vector<Step>& steps) {
    std::ostringstream s;
    s << "folder 卷帘式菜单1 0\nitem 卷帘式菜单1 0\nstate\n";
    for (const Step& step : steps) {
        s << "set QQ号 " << step.qq << "\n";
        switch (step.op) {
            case Op::Add: s << "set 备注 a" << step.qq << "\nclick 增加\n"; break;
            case Op::Modify: s << "set 备注 m" << step.qq << "\nclick 修改\n"; break;
            case Op::Delete: s << "click 删除\n"; break;
        }
        s << "state\n";
    }
    return s.str();
}

// What one copy's output tells of its steps: how many finished, and for each finished
// step whether a message box told of a failure (or of anything at all).
struct Outcome {
    int finished = 0;           // steps whose closing "state" was printed
    std::vector<bool> told;     // per finished step
    bool brokenOutput = false;  // an "error" or "exit" with a failure status
};

Outcome outcomeOf(const std::string& output, int steps) {
    Outcome out;
    std::istringstream lines(output);
    std::string line;
    int states = 0;
    bool toldSinceState = false;
    while (std::getline(lines, line)) {
        if (line.rfind("{\"event\":\"state\"", 0) == 0) {
            if (states > 0) out.told.push_back(toldSinceState);
            ++states;
            toldSinceState = false;
        } else if (line.rfind("{\"event\":\"message\"", 0) == 0) {
            toldSinceState = true;
        } else if (line.rfind("{\"event\":\"error\"", 0) == 0 || line.rfind("{\"event\":\"exit\"", 0) == 0) {
            out.brokenOutput = true;
        }
    }
    // A last line cut by the kill is no state line, so it is not counted; a copy that
    // ran its whole script prints one more state as it ends.
    out.finished = std::min(std::max(0, states - 1), steps);
    return out;
}

// The message lines of an output, each followed by the number of steps finished
// before it, for failure reports.
std::string messagesOf(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    std::string out;
    int states = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("{\"event\":\"state\"", 0) == 0) ++states;
        if (line.rfind("{\"event\":\"message\"", 0) == 0)
            out += "  after step " + std::to_string(states - 1) + ": " + line + "\n";
    }
    return out;
}

// The remark each step leaves its player with (none: no player).
std::optional<std::string> after(const Step& step, const std::optional<std::string>& before) {
    switch (step.op) {
        case Op::Add: return before ? before : std::optional<std::string>("a" + std::to_string(step.qq));
        case Op::Modify: return before ? std::optional<std::string>("m" + std::to_string(step.qq)) : before;
        case Op::Delete: return std::nullopt;
    }
    return before;
}

struct Tally {
    long kills = 0;
    long acknowledged = 0;  // steps finished with no message
    long lost = 0;          // players an acknowledged step left that are gone or changed
    long duplicated = 0;    // record ids or QQ numbers standing twice
    long untold = 0;        // acknowledged steps whose change is not there
};

TEST(Copies, KilledCopiesLoseNothingAndTellEveryFailure) {
    test::TempDir dir;
    {
        test::Session s(dir.path().string());
        s.menuItem(0, 0);
        s.addPlayer("1", true, "常驻");
        ASSERT_EQ(s.takeMessages(), std::vector<std::string>{});
    }
    test::TempDir work;
    test::LoopbackHttpServer server;
    server.reply(test::LoopbackHttpServer::ok("v1.000"));

    constexpr int kParallel = 4;
    constexpr long kKillTarget = 300;
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    std::mt19937 random(20261224);

    struct Running {
        std::unique_ptr<Copy> copy;
        Clock::time_point killAt;
        std::vector<Step> steps;
        fs::path output;
    };
    std::vector<Running> running;
    std::vector<std::pair<std::vector<Step>, fs::path>> finishedCopies;
    Tally tally;
    long started = 0;
    const auto start = [&] {
        const std::int64_t base = 100000 + started * 10;
        std::vector<Step> steps;
        for (std::int64_t j = 0; j < 3; ++j) {
            steps.push_back({Op::Add, base + j});
            steps.push_back({Op::Modify, base + j});
            if (j != 1) steps.push_back({Op::Delete, base + j});
        }
        const fs::path script = work.path() / ("copy" + std::to_string(started) + ".script");
        const fs::path output = work.path() / ("copy" + std::to_string(started) + ".jsonl");
        std::ofstream(script) << scriptOf(steps);
        std::uniform_int_distribution<int> delay(0, 400);
        const auto killAt = Clock::now() + std::chrono::milliseconds(delay(random));
        auto copy = std::make_unique<Copy>(dir.path(), server.hostPort(), script, output);
        running.push_back(Running{std::move(copy), killAt, steps, output});
        ++started;
    };
    while (tally.kills < kKillTarget && Clock::now() < deadline) {
        while (running.size() < kParallel) start();
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            bool done = it->copy->ended(status);
            if (!done && Clock::now() >= it->killAt) {
                if (it->copy->killNow()) ++tally.kills;
                done = true;
            } else if (done) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << it->output;
            }
            if (done) {
                finishedCopies.emplace_back(std::move(it->steps), it->output);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (auto& r : running) {
        if (r.copy->killNow()) ++tally.kills;
        finishedCopies.emplace_back(std::move(r.steps), r.output);
    }
    running.clear();
    EXPECT_GE(tally.kills, 100) << "too few kills in the time given";

    {
        // The next start opens the match first: a purge a kill stopped is finished then.
        store::RecordStore next;
        ASSERT_TRUE(next.openDatabaseAt((dir.path() / "2007年8月.edb").string(), Text())) << next.lastFailure();
    }
    const auto stored = test::readMatchFile((dir.path() / "2007年8月.edb").string());
    ASSERT_TRUE(stored.has_value()) << "the match file is no valid database";
    tally.duplicated += static_cast<long>(test::repeatedIds(*stored).size());
    std::map<std::int64_t, std::vector<std::string>> byQq;
    for (const auto& p : *stored) byQq[p.qq].push_back(p.remark);
    for (const auto& [qq, remarks] : byQq) tally.duplicated += static_cast<long>(remarks.size()) - 1;
    EXPECT_EQ(byQq[1], std::vector<std::string>{"常驻"});

    for (const auto& [steps, output] : finishedCopies) {
        const Outcome outcome = outcomeOf(test::readTextFile(output), static_cast<int>(steps.size()));
        EXPECT_FALSE(outcome.brokenOutput) << output;
        // Per player: the remark the acknowledged steps leave, and the one the step cut
        // by the kill may have left instead.
        std::map<std::int64_t, std::optional<std::string>> expected;
        std::map<std::int64_t, std::optional<std::string>> alternative;
        std::map<std::int64_t, bool> ackedChange;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            auto& now = expected[step.qq];
            if (static_cast<int>(i) < outcome.finished) {
                if (!outcome.told[i]) {
                    ++tally.acknowledged;
                    now = after(step, now);
                    ackedChange[step.qq] = true;
                }
                alternative[step.qq] = now;
            } else if (static_cast<int>(i) == outcome.finished) {
                alternative[step.qq] = after(step, now);
            }
        }
        for (const auto& [qq, want] : expected) {
            const auto found = byQq.find(qq);
            const std::optional<std::string> have =
                found == byQq.end() ? std::nullopt : std::optional<std::string>(found->second.front());
            if (have == want || have == alternative[qq]) continue;
            if (!have && ackedChange[qq]) {
                ++tally.lost;
            } else {
                ++tally.untold;
            }
            ADD_FAILURE() << "QQ " << qq << ": stored " << have.value_or("(none)") << ", acknowledged "
                          << want.value_or("(none)") << "; the copy's messages and steps finished:\n"
                          << messagesOf(test::readTextFile(output)) << outcome.finished << " of " << steps.size();
        }
    }
    std::cout << "[ kill test ] copies " << started << ", kills " << tally.kills << ", acknowledged changes "
              << tally.acknowledged << ", lost " << tally.lost << ", duplicated " << tally.duplicated
              << ", untold failures " << tally.untold << "\n";
    EXPECT_EQ(tally.lost, 0);
    EXPECT_EQ(tally.duplicated, 0);
    EXPECT_EQ(tally.untold, 0);
}

using store::PausedClockFileSystem;

std::vector<std::string> menuItems(test::Session& s) {
    std::vector<std::string> items;
    for (const Text& item : s.mainControl(ui::names::kMatchMenu).folders().at(0).items)
        items.push_back(test::utf8(item));
    return items;
}

// Another copy holds the catalogue while this one starts: the start waits for it, up to
// 2 seconds, and tells when it is still held then.
TEST(Copies, StartWaitsForACatalogueHeldByAnotherCopy) {
    test::TempDir dir;
    { test::Session first(dir.path().string()); }
    const std::string catalogue = dir.file("lishibisai.edb");
    {
        // Another copy holds the whole catalogue, as a copy opening it does.
        ChildProcess other = test::lockInChild(catalogue, 0, 0);
        ASSERT_TRUE(other.waitReady());
        PausedClockFileSystem files;
        int locks = 0;
        // The other copy lets go after this copy's first attempts found the lock held.
        files.beforeCall = [&](store::FaultyFileSystem::Call call) {
            if (call == store::FaultyFileSystem::Call::Lock && ++locks == 3) (void)other.finish();
        };
        test::Session s(dir.path().string(), files);
        EXPECT_GE(locks, 3);
        EXPECT_EQ(s.takeMessages(), std::vector<std::string>{});
        EXPECT_EQ(menuItems(s), std::vector<std::string>{"2007年8月"});
    }
    {
        // Another copy holds the whole catalogue, as a copy opening it does.
        ChildProcess other = test::lockInChild(catalogue, 0, 0);
        ASSERT_TRUE(other.waitReady());
        PausedClockFileSystem files;
        test::Session s(dir.path().string(), files);
        EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"比赛目录lishibisai.edb正被另一个程序使用！   "});
        EXPECT_EQ(menuItems(s), std::vector<std::string>{});
        s.createMatch("2007年9月");
        EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"新建比赛失败！   "});
    }
}

// Copies started at the same moment, on a first start and on a catalogue that lists
// several matches: every copy shows the whole menu and no message.
TEST(Copies, SimultaneousStartsEachShowTheWholeMenu) {
    test::LoopbackHttpServer server;
    server.reply(test::LoopbackHttpServer::ok("v1.000"));
    test::TempDir work;
    const fs::path script = work.path() / "state.script";
    std::ofstream(script) << "state\n";
    test::TempDir listed;
    {
        test::Session s(listed.path().string());
        s.createMatch("2007年9月");
        s.createMatch("第三届");
    }
    const std::string listedMenu = R"("items":["2007年8月","2007年9月","第三届"])";
    const std::string firstMenu = R"("items":["2007年8月"])";
    constexpr int kRounds = 8;
    constexpr int kCopies = 3;
    int starts = 0;
    for (int round = 0; round < kRounds; ++round) {
        test::TempDir fresh;
        const bool first = round % 2 == 0;
        const fs::path folder = first ? fresh.path() : listed.path();
        std::vector<std::unique_ptr<Copy>> copies;
        std::vector<fs::path> outputs;
        for (int c = 0; c < kCopies; ++c) {
            outputs.push_back(work.path() / ("start" + std::to_string(round) + "_" + std::to_string(c) + ".jsonl"));
            copies.push_back(std::make_unique<Copy>(folder, server.hostPort(), script, outputs.back()));
        }
        for (int c = 0; c < kCopies; ++c) {
            int status = 0;
            const auto until = Clock::now() + std::chrono::seconds(20);
            while (!copies[c]->ended(status) && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++starts;
            const std::string output = test::readTextFile(outputs[c]);
            SCOPED_TRACE(outputs[c].string());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(output.find("\"event\":\"message\""), std::string::npos) << output;
            EXPECT_NE(output.find(first ? firstMenu : listedMenu), std::string::npos) << output;
        }
        if (first) {
            EXPECT_EQ(test::readFile((folder / "lishibisai.edb").string()), store::catalogueTemplate());
        }
    }
    EXPECT_EQ(starts, kRounds * kCopies);
}

}  // namespace
}  // namespace tv::catalogue
