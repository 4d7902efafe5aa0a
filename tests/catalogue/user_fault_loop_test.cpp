// The user's actions under file faults: for each action, the Nth file call fails (once,
// or for good as a crash stops the process there), N = 1, 2, ... until a run meets no
// fault. After each run the program is started again on the files and every file is
// read back: each is a valid database with every record id once, every change the user
// was not told had failed is there, and every change that is missing was told.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "faulty_file_system.h"
#include "match_file_check.h"
#include "program_session.h"
#include "store/templates.h"
#include "ui/layout_names.h"

namespace tv::catalogue {
namespace {

using test::Session;
using Mode = store::FaultyFileSystem::Mode;
namespace fs = std::filesystem;

// What the user saw during the action.
struct Told {
    std::vector<std::string> errors;   // texts of error boxes
    std::vector<std::string> notices;  // texts of the other boxes
};

Told told(Session& s) {
    Told out;
    for (const auto& m : s.platform.messages) {
        (m.icon == ui::MessageIcon::Error ? out.errors : out.notices).push_back(test::utf8(m.text));
    }
    s.platform.messages.clear();
    return out;
}

// The state a later start finds: the menu's match names, and for each match the live
// players by QQ number (remark), read from its file.
struct Reopened {
    std::vector<std::string> matches;
    std::vector<std::vector<test::StoredPlayer>> players;
};

// Starts the program again on the files, opens every match from the menu (each click
// must work without an error; a write the crash left half done may be repaired, and
// that is told) and reads each file back with a fresh store.
Reopened reopen(const std::string& dir) {
    Reopened out;
    Session s(dir);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{}) << "a later start";
    const auto& folder = s.mainControl(ui::names::kMatchMenu).folders().at(0);
    for (const Text& item : folder.items) out.matches.push_back(test::utf8(item));
    for (std::size_t i = 0; i < out.matches.size(); ++i) {
        s.menuItem(0, static_cast<int>(i));
        const Told opening = told(s);
        EXPECT_EQ(opening.errors, std::vector<std::string>{}) << "opening " << out.matches[i];
        EXPECT_LE(opening.notices.size(), 1u) << "opening " << out.matches[i];
        for (const std::string& notice : opening.notices)
            EXPECT_TRUE(notice.starts_with("打开比赛时修复了文件：")) << notice;
        const auto players = test::readMatchFile(s.file(out.matches[i] + ".edb"));
        EXPECT_TRUE(players.has_value()) << out.matches[i] << ".edb is not a valid database";
        out.players.push_back(players.value_or(std::vector<test::StoredPlayer>{}));
        EXPECT_EQ(test::repeatedIds(out.players.back()), std::vector<std::int32_t>{}) << out.matches[i];
    }
    // Every file in the folder, listed or not, is a database, but for what a creation
    // stopped by a crash leaves: its temporary file beside the one it was making.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = test::utf8Of(entry.path().filename());
        if (name.ends_with(".tmp") && name.find(".edb.~") != std::string::npos) continue;
        EXPECT_TRUE(test::isDatabase(test::utf8Of(entry.path()))) << test::utf8Of(entry.path());
    }
    return out;
}

// QQ number -> remark of each live player; a QQ twice is reported.
std::map<std::int64_t, std::string> byQq(const std::vector<test::StoredPlayer>& players) {
    std::map<std::int64_t, std::string> out;
    for (const auto& p : players) EXPECT_TRUE(out.emplace(p.qq, p.remark).second) << "QQ " << p.qq << " twice";
    return out;
}

const std::map<std::int64_t, std::string> kPrepared = {{10001, "甲"}, {10002, "乙"}, {10003, "丙"}};

// A folder holding the catalogue and the match 2007年8月 with the three prepared players.
void prepareMatch(const std::string& dir) {
    Session s(dir);
    s.menuItem(0, 0);
    for (const auto& [qq, remark] : kPrepared) s.addPlayer(std::to_string(qq), true, remark);
    ASSERT_EQ(s.takeMessages(), std::vector<std::string>{});
}

struct UserAction {
    const char* name;
    // Prepares the folder with no fault armed.
    std::function<void(const std::string& dir)> prepare;
    // Runs up to the user's action with no fault armed, arms the fault, runs the action.
    std::function<void(const std::string& dir, store::FaultyFileSystem& files, const std::function<void()>& arm,
                       Told& seen)>
        run;
    // Checks what a later start finds against what the user was told.
    std::function<void(const Told& seen, const Reopened& after)> check;
};

// The session on the faulty file system, opened on the prepared match.
void onOpenMatch(const std::string& dir, store::FaultyFileSystem& files, const std::function<void()>& arm, Told& seen,
                 const std::function<void(Session&)>& before, const std::function<void(Session&)>& action) {
    Session s(dir, files);
    s.menuItem(0, 0);
    before(s);
    ASSERT_EQ(s.takeMessages(), std::vector<std::string>{});
    arm();
    action(s);
    seen = told(s);
}

// The prepared players but `except` stand in the first match as prepared; `matches`
// is the number of matches there must be.
void expectPreparedBut(const Reopened& after, std::int64_t except, std::size_t matches = 1) {
    ASSERT_EQ(after.players.size(), matches);
    const auto now = byQq(after.players[0]);
    for (const auto& [qq, remark] : kPrepared) {
        if (qq == except) continue;
        ASSERT_TRUE(now.count(qq)) << "player " << qq << " lost";
        EXPECT_EQ(now.at(qq), remark);
    }
}

// Opens the first match with the fault armed from the start; `whenOpened` checks the
// session when nothing was told.
void openFirstMatch(const std::string& dir, store::FaultyFileSystem& files, const std::function<void()>& arm,
                    Told& seen, const std::function<void(Session&)>& whenOpened) {
    Session s(dir, files);
    arm();
    s.menuItem(0, 0);
    seen = told(s);
    if (seen.errors.empty()) whenOpened(s);
}

using QqRemarks = std::map<std::int64_t, std::string>;

// An action on the prepared match: `before` with no fault armed, then `action` with the
// fault armed. A later start must find every prepared player but `changed` as
// prepared; `check` gets the match's players as it finds them.
UserAction onPreparedMatch(const char* name, const std::function<void(Session&)>& before,
                           const std::function<void(Session&)>& action, std::int64_t changed,
                           const std::function<void(const Told& seen, const QqRemarks& now)>& check) {
    return {name, prepareMatch,
            [before, action](const std::string& dir, store::FaultyFileSystem& files, const std::function<void()>& arm,
                             Told& seen) { onOpenMatch(dir, files, arm, seen, before, action); },
            [changed, check](const Told& seen, const Reopened& after) {
                expectPreparedBut(after, changed);
                check(seen, byQq(after.players.at(0)));
            }};
}

std::vector<UserAction> userActions() {
    std::vector<UserAction> actions;
    actions.push_back(onPreparedMatch(
        "add",
        [](Session& s) {
            s.set(ui::names::kQqBox, "10004");
            s.set(ui::names::kRemarkBox, "丁");
        },
        [](Session& s) { s.click(ui::names::kAddButton); }, 0,
        [](const Told& seen, const QqRemarks& now) {
            if (seen.errors.empty()) {
                ASSERT_TRUE(now.count(10004)) << "an add not told as failed is missing";
                EXPECT_EQ(now.at(10004), "丁");
            }
        }));
    actions.push_back(onPreparedMatch(
        "modify",
        [](Session& s) {
            s.row(1);
            s.set(ui::names::kRemarkBox, "改过");
        },
        [](Session& s) { s.click(ui::names::kModifyButton); }, 10002,
        [](const Told& seen, const QqRemarks& now) {
            ASSERT_TRUE(now.count(10002)) << "the modified player is gone";
            if (seen.errors.empty()) {
                EXPECT_EQ(now.at(10002), "改过") << "an untold failed modify";
            }
            if (now.at(10002) != "改过") {
                EXPECT_FALSE(seen.errors.empty());
            }
        }));
    actions.push_back(onPreparedMatch(
        "delete", [](Session& s) { s.row(1); }, [](Session& s) { s.click(ui::names::kDeleteButton); }, 10002,
        [](const Told& seen, const QqRemarks& now) {
            if (seen.errors.empty()) {
                EXPECT_FALSE(now.count(10002)) << "an untold failed delete";
            }
        }));
    actions.push_back({"open match", prepareMatch,
                       [](const std::string& dir, store::FaultyFileSystem& files, const auto& arm, Told& seen) {
                           // Opened, or told; never an empty list for a match that holds players.
                           openFirstMatch(dir, files, arm, seen,
                                          [](Session& s) { EXPECT_EQ(s.rows().size(), kPrepared.size()); });
                       },
                       [](const Told&, const Reopened& after) { expectPreparedBut(after, 0); }});
    actions.push_back(
        {"open new match", [](const std::string& dir) { Session s(dir); },
         [](const std::string& dir, store::FaultyFileSystem& files, const auto& arm, Told& seen) {
             openFirstMatch(dir, files, arm, seen, [](Session& s) { EXPECT_TRUE((s.players.openMatch() != nullptr)); });
         },
         [](const Told&, const Reopened& after) { EXPECT_EQ(after.matches, std::vector<std::string>{"2007年8月"}); }});
    actions.push_back(
        {"create match", prepareMatch,
         [](const std::string& dir, store::FaultyFileSystem& files, const auto& arm, Told& seen) {
             Session s(dir, files);
             s.menuItem(0, 0);
             ASSERT_EQ(s.takeMessages(), std::vector<std::string>{});
             s.then([&s](ui::Ui& ui) {
                 ui.openFolder(s.control(ui::names::kMatchMenu), 1);
                 ui.clickItem(s.control(ui::names::kMatchMenu), 0);
             });
             s.then([&s](ui::Ui& ui) { ui.replaceText(s.control(ui::names::kMatchNameBox), test::gbk("2007年9月")); });
             s.then([&s, &arm](ui::Ui& ui) {
                 arm();
                 ui.click(s.control(ui::names::kOkButton));
             });
             s.drain();
             seen = told(s);
             // Whatever fault the creation met, the open match is current
             // again: an add that is not told as failed lands in its file.
             if (!files.faultHit()) return;
             s.addPlayer("10009", true, "后加");
             if (told(s).errors.empty()) {
                 const auto players = test::readMatchFile(s.file("2007年8月.edb"));
                 ASSERT_TRUE(players.has_value());
                 EXPECT_EQ(byQq(*players).count(10009), 1u) << "the add went elsewhere";
             }
         },
         [](const Told& seen, const Reopened& after) {
             const bool succeeded = seen.notices == std::vector<std::string>{"新建比赛成功！   "};
             EXPECT_TRUE(succeeded || !seen.errors.empty()) << "creation neither told nor done";
             EXPECT_EQ(after.matches.at(0), "2007年8月");
             expectPreparedBut(after, 0, after.matches.size());
             EXPECT_LE(after.matches.size(), 2u);
             if (succeeded) {
                 EXPECT_EQ(after.matches, (std::vector<std::string>{"2007年8月", "2007年9月"}));
             }
         }});
    actions.push_back(
        {"first start", [](const std::string&) {},
         [](const std::string& dir, store::FaultyFileSystem& files, const auto& arm, Told& seen) {
             arm();
             Session s(dir, files);
             seen = told(s);
             const auto& items = s.mainControl(ui::names::kMatchMenu).folders().at(0).items;
             if (seen.errors.empty()) {
                 EXPECT_EQ(items.size(), 1u) << "a menu from a failed read";
             }
             for (const Text& item : items) EXPECT_EQ(test::utf8(item), "2007年8月");
         },
         [](const Told&, const Reopened& after) { EXPECT_EQ(after.matches, std::vector<std::string>{"2007年8月"}); }});
    return actions;
}

class UserFaultLoop : public ::testing::TestWithParam<std::size_t> {};

TEST_P(UserFaultLoop, KeepsTheFilesAndTellsEveryFailure) {
    const UserAction action = userActions().at(GetParam());
    long runs = 0;
    for (const Mode mode : {Mode::FailOnce, Mode::Crash}) {
        for (long n = 1;; ++n) {
            SCOPED_TRACE(std::string(action.name) + (mode == Mode::Crash ? ", crash" : ", fail once") +
                         " at file call " + std::to_string(n));
            test::TempDir dir;
            const std::string path = test::utf8Of(dir.path());
            action.prepare(path);
            store::FaultyFileSystem files;
            const auto arm = [&] {
                files.reset();
                files.failCall(n, mode);
            };
            Told seen;
            action.run(path, files, arm, seen);
            ++runs;
            const bool hit = files.faultHit();
            if (hit) {
                action.check(seen, reopen(path));
            } else {
                EXPECT_EQ(seen.errors, std::vector<std::string>{}) << "a message with no fault";
            }
            ASSERT_LT(n, 1000) << "the action never ran out of file calls";
            if (!hit || HasFailure()) break;
        }
        if (HasFailure()) return;
    }
    std::cout << "[ fault loop ] " << action.name << ": " << runs << " runs\n";
}

INSTANTIATE_TEST_SUITE_P(UserActions, UserFaultLoop, ::testing::Range<std::size_t>(0, userActions().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name = userActions().at(info.param).name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

}  // namespace
}  // namespace tv::catalogue
