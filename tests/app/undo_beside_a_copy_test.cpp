// Undo in the whole program through the scripted driver while another copy works on
// the same match: a step whose player the other copy changed since is refused with a
// message and nothing of it is undone; the steps it did not touch still undo.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <streambuf>

#include "app/script_driver.h"
#include "base/text.h"
#include "store/record_store.h"
#include "temp_dir.h"
#include "transfer/player_table.h"

namespace tv::app {
namespace {

// A script read in parts, with the other copy's work done before each later part is
// read: the driver reads a line only when it is about to run it.
class PartedScript : public std::streambuf {
public:
    PartedScript(std::vector<std::string> parts, std::vector<std::function<void()>> between)
        : parts_(std::move(parts)), between_(std::move(between)) {}

protected:
    int_type underflow() override {
        if (next_ >= parts_.size()) return traits_type::eof();
        if (next_ > 0 && next_ - 1 < between_.size()) between_[next_ - 1]();
        std::string& part = parts_[next_++];
        setg(part.data(), part.data(), part.data() + part.size());
        return traits_type::to_int_type(part[0]);
    }

private:
    std::vector<std::string> parts_;
    std::vector<std::function<void()>> between_;
    std::size_t next_ = 0;
};

// What the program showed: its messages' texts and the list's QQ numbers at each state.
struct Seen {
    std::vector<std::string> messages;
    std::vector<std::vector<std::string>> lists;
};

Seen runWithACopy(const test::TempDir& dir, const std::string& before, const std::function<void()>& theirs,
                  const std::string& after) {
    PartedScript parts({before, after}, {theirs});
    std::istream in(&parts);
    std::ostringstream out;
    ScriptOptions options;
    options.directory = test::utf8Of(dir.path());
    options.install = [](Program& program) {
        installProgramLogic(program);
        program.stages().versionGate = {};
    };
    EXPECT_EQ(runScript(in, out, options), 0);
    Seen seen;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        if (line.find(R"("event":"message")") != std::string::npos) {
            const std::size_t at = line.find(R"("text":")") + 8;
            seen.messages.push_back(line.substr(at, line.rfind('"') - at));
        }
        if (line.find(R"("event":"state")") != std::string::npos) {
            std::vector<std::string> qq;
            const std::size_t rows = line.find(R"("rows":[)");
            for (std::size_t at = line.find("[\"", rows); at != std::string::npos && at < line.find("]]", rows) + 2;
                 at = line.find("[\"", at + 1)) {
                qq.push_back(line.substr(at + 2, line.find('"', at + 2) - at - 2));
            }
            seen.lists.push_back(qq);
        }
    }
    return seen;
}

// The other copy: its own store on the match file.
void theirChange(const test::TempDir& dir, const std::function<bool(store::RecordStore&)>& change) {
    store::RecordStore store;
    ASSERT_TRUE(store.openDatabaseAt(dir.file("2007年8月.edb"), Text()));
    ASSERT_TRUE(change(store));
}

bool goToQq(store::RecordStore& store, std::int32_t qq) {
    store.goFirst();
    return store.find([&] { return store.readField(1).asNumber() == qq; });
}

const std::string kOpenAndAddTwo = "item 卷帘式菜单1 0\nset QQ号 10001\nclick 增加\nset QQ号 10002\nclick 增加\n";

TEST(UndoBesideACopy, AStepWhosePlayerTheOtherCopyChangedIsRefusedAndTheOthersStillUndo) {
    test::TempDir dir;
    const Seen seen = runWithACopy(
        dir, kOpenAndAddTwo,
        [&] {
            theirChange(dir, [](store::RecordStore& s) {
                return goToQq(s, 10002) && s.modifyRecord({std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                           std::nullopt, std::nullopt, store::Value(Text("x"))});
            });
        },
        "undo\nstate\nundo\nstate\n");
    EXPECT_EQ(seen.messages,
              std::vector<std::string>{"无法撤销“增加 10002”：有关选手已被另一个程序改动，什么也没有改变！   "});
    ASSERT_EQ(seen.lists.size(), 3U);  // the last one at the script's end
    EXPECT_EQ(seen.lists[0], (std::vector<std::string>{"10001", "10002"})) << "nothing undone";
    EXPECT_EQ(seen.lists[1], std::vector<std::string>{"10002"}) << "the step before it still undoes";
}

TEST(UndoBesideACopy, ADeletedPlayerDoesNotComeBackBesideTheOneTheOtherCopyAdded) {
    test::TempDir dir;
    const Seen seen = runWithACopy(
        dir, kOpenAndAddTwo + "row 超级列表框1 0\nclick 删除\n",
        [&] {
            theirChange(dir, [](store::RecordStore& s) {
                return s.addRecord({store::Value(std::int32_t{10001}), store::Value(false), std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, store::Value(Text("theirs"))});
            });
        },
        "key Ctrl+Z\nstate\n");
    EXPECT_EQ(seen.messages,
              std::vector<std::string>{"无法撤销“删除 10001”：有关选手已被另一个程序改动，什么也没有改变！   "});
    ASSERT_FALSE(seen.lists.empty());
    EXPECT_EQ(seen.lists[0], (std::vector<std::string>{"10002", "10001"})) << "only theirs";
    store::RecordStore store;
    ASSERT_TRUE(store.openDatabaseAt(dir.file("2007年8月.edb"), Text()));
    EXPECT_EQ(transfer::readPlayers(store)->size(), 2U);
}

}  // namespace
}  // namespace tv::app
