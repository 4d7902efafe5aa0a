// The scripted driver in-process, with stand-in handlers: line parsing and errors,
// typing that follows the focus, modal windows, retirement and fatal errors.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "app/script_driver.h"
#include "os_calls.h"
#include "ui/layout.h"
#include "ui/layout_names.h"

namespace tv::app {
namespace {

// Result of one script: the status that runScript returned and its output split at newlines, one
// JSON event per element.
struct ScriptRun {
    int status;
    std::vector<std::string> lines;
};

// Runs a script held in memory and collects what it wrote. By default no handlers or stages are
// installed, so a test sees only the driver and the bare windows unless it passes its own install
// function.
ScriptRun runLines(
    const std::string& script, std::function<void(Program&)> install = [](Program&) {}) {
    std::istringstream in(script);
    std::ostringstream out;
    ScriptOptions options;
    options.directory = "/nowhere";
    options.updateHost = Text("127.0.0.1:1");
    options.install = std::move(install);
    ScriptRun run{runScript(in, out, options), {}};
    std::istringstream lines(out.str());
    // Splitting starts only after runScript has returned, when the output is complete. The newline
    // that ends the last event adds no empty element.
    for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
    return run;
}

// The two events that showing the main window produces. Tests compare against them as the start of
// the output, or after the messages when a gate speaks first.
const std::string kShown = R"({"event":"shown","window":"MainWindow"})";
const std::string kFirstFocus = R"({"event":"focus","window":"MainWindow","control":"卷帘式菜单1"})";

TEST(ScriptDriver, LinesItCannotRunStopTheDriverWithStatusTwo) {
    struct Case {
        std::string line;
        std::string text;
    };
    // Expected texts are in JSON-escaped form, so quotes carry a backslash even inside raw
    // strings. Indexes count from 0 and the number in brackets is the item count: 轮次 has five
    // items, so 4 is the last valid index and 5 gives "(5)", while the empty list refuses even 0.
    // The byte FF can't occur in UTF-8, whereas the euro sign is valid UTF-8 that GBK can't hold.
    const Case cases[] = {
        {"jump", R"(unknown action \"jump\")"},
        {"click 编辑框9", "unknown control 编辑框9 in MainWindow"},
        {"click QQ号", "QQ号 is not a button or radio button"},
        {"type 增加 1", "增加 is not an edit box"},
        {"pick 轮次 5", "index 5 is out of range (5)"},
        {"pick 轮次 -1", R"(bad index \"-1\")"},
        {"pick 轮次 x", R"(bad index \"x\")"},
        {"pick 轮次", R"(bad index \"\")"},
        {"row 超级列表框1 0", "index 0 is out of range (0)"},
        {"item 卷帘式菜单1 3", "index 3 is out of range (3)"},
        {"folder 卷帘式菜单1 1 2", "unexpected text after the action: 2"},
        {"key Space", R"(unknown key \"Space\" (Esc, Enter, Tab, Ctrl+Z or Ctrl+Y))"},
        {"state now", "unexpected text after the action: now"},
        {"type 备注 a\xE2\x82\xAC", "the character \xE2\x82\xAC has no GBK form"},
        {"set 备注 \xFF", "the text is not UTF-8"},
        {"click", "a control name is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Comments and blank lines are skipped but still counted, which puts the tested line at 3.
        // The "close" after it must not run, so no closed event is expected.
        const ScriptRun run = runLines("# comment\n\n" + c.line + "\nclose\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.lines, (std::vector<std::string>{kShown, kFirstFocus,
                                                       R"({"event":"error","line":3,"text":")" + c.text + "\"}"}));
    }
}

TEST(ScriptDriver, AfterTheProgramEndsLaterLinesAreNotRun) {
    // Also from a file that an editor saved with a byte order mark.
    for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(bom.size());
        // Esc closes the main window and ends the program. "jump" would give an error and status 2
        // if it were run, so status 0 shows that the rest was dropped. The trace prints 0 or 3,
        // the length of the mark.
        const ScriptRun run = runLines(bom + "key Esc\njump\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.lines,
                  (std::vector<std::string>{kShown, kFirstFocus, R"({"event":"closed","window":"MainWindow"})",
                                            R"({"event":"exit","status":0})"}));
    }
}

TEST(ScriptDriver, CommandLineErrorsEndWithStatusTwo) {
    const struct {
        std::vector<const char*> args;
        std::string message;
    } cases[] = {
        {{"tallvane-script", "--dir"}, "--dir needs a value"},
        {{"tallvane-script", "--update-host"}, "--update-host needs a value"},
        {{"tallvane-script", "--speed", "2"}, "unknown option --speed"},
        {{"tallvane-script", "a.script", "b.script"}, "more than one script given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        testing::internal::CaptureStderr();
        // The arguments are laid out as for main, with the program's name first, so the count
        // includes it.
        EXPECT_EQ(scriptMain(static_cast<int>(c.args.size()), c.args.data()), 2);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
    }
}

TEST(ScriptDriver, TypedKeysFollowTheFocusAHandlerMoves) {
    // Stands in for the QQ search: a whole number found moves the focus to the list.
    const ScriptRun run = runLines("set QQ号\ntype QQ号 1001\n", [](Program& program) {
        program.ui().bindHandler("onQqTextChanged", [&program](const ui::EventArgs& args) {
            if (args.control->text() == Text("100"))
                program.ui().setFocus(args.window->control(ui::names::kPlayerList));
        });
    });
    EXPECT_EQ(run.status, 0);
    // Guards the fixed indexes below: shown, first focus, focus on the box, focus on the list, and
    // the state written when the script ends without closing the program.
    ASSERT_GE(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[2], R"({"event":"focus","window":"MainWindow","control":"QQ号"})");
    EXPECT_EQ(run.lines[3], R"({"event":"focus","window":"MainWindow","control":"超级列表框1"})");
    EXPECT_NE(run.lines.back().find(R"("QQ号":{"text":"100"})"), std::string::npos) << run.lines.back();
    EXPECT_NE(run.lines.back().find(R"("focus":"超级列表框1")"), std::string::npos);

    // A handler that moves the focus to another edit box after the first key: the rest
    // of the keys go there.
    const ScriptRun moved = runLines("set QQ号\ntype QQ号 1ab\n", [](Program& program) {
        program.ui().bindHandler("onQqTextChanged", [&program](const ui::EventArgs& args) {
            if (args.control->text() == Text("1")) program.ui().setFocus(args.window->control(ui::names::kRemarkBox));
        });
    });
    EXPECT_EQ(moved.status, 0);
    ASSERT_FALSE(moved.lines.empty());
    EXPECT_NE(moved.lines.back().find(R"("QQ号":{"text":"1"})"), std::string::npos) << moved.lines.back();
    EXPECT_NE(moved.lines.back().find(R"("备注":{"text":"冠军ab"})"), std::string::npos) << moved.lines.back();
}

// Read from a pipe, the driver gives the program's idle ticks while it waits for the
// next line; read from a file it never waits and gives none.
TEST(ScriptDriver, IdleTicksComeWhileItWaitsOnAPipe) {
    int pipeEnds[2];
    ASSERT_TRUE(test::makePipe(pipeEnds));
    // Six bytes, the length of "state" and its newline, are in the pipe before the driver starts,
    // so its first line is there without any waiting.
    ASSERT_EQ(test::writeDescriptor(pipeEnds[1], "state\n"), 6);
    int ticks = 0;
    // A copy that the idle task sets to -1 once it has closed the descriptor, so the clean-up
    // after the run does not close it twice.
    int writeEnd = pipeEnds[1];
    ScriptOptions options;
    options.directory = "/nowhere";
    options.updateHost = Text("127.0.0.1:1");
    // The driver gets the same descriptor that the buffer below reads from: one is for waiting,
    // the other for the bytes.
    options.inputFd = pipeEnds[0];
    options.install = [&](Program& program) {
        program.ui().setIdleTask([&] {
            // The first tick sends one more line, the second ends the script.
            if (++ticks == 1) {
                EXPECT_EQ(test::writeDescriptor(writeEnd, "state\n"), 6);
            } else {
                // With the only write end closed, the reader meets the end of the input, which
                // ends the script. Without this the run would go on waiting.
                test::closeDescriptor(writeEnd);
                writeEnd = -1;
            }
        });
        program.platform().setIdleTicks(std::chrono::milliseconds(20));
    };
    DescriptorBuffer buffer(pipeEnds[0]);
    std::istream in(&buffer);
    std::ostringstream out;
    EXPECT_EQ(runScript(in, out, options), 0);
    test::closeDescriptor(pipeEnds[0]);
    if (writeEnd >= 0) test::closeDescriptor(writeEnd);
    // Exactly two: one tick while waiting for the second line, one while waiting for the third,
    // which never comes.
    EXPECT_EQ(ticks, 2);
    std::istringstream lines(out.str());
    int states = 0;
    for (std::string line; std::getline(lines, line);) states += line.starts_with(R"({"event":"state")") ? 1 : 0;
    EXPECT_EQ(states, 3) << out.str();  // two lines and the one at the end of the script

    // The same kind of script from memory, with no descriptor given. The interval is only 1 ms,
    // yet no tick may come.
    int fileTicks = 0;
    const ScriptRun fromFile = runLines("state\nstate\n", [&](Program& program) {
        program.ui().setIdleTask([&] { ++fileTicks; });
        program.platform().setIdleTicks(std::chrono::milliseconds(1));
    });
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(fileTicks, 0);
}

TEST(ScriptDriver, ModalWindowTakesTheInputUntilItCloses) {
    auto install = [](Program& program) {
        ui::Ui& ui = program.ui();
        ui.bindHandler("openRoundView",
                       [&ui](const ui::EventArgs& args) { ui.openModal(ui::roundViewWindowLayout(), *args.window); });
        ui.bindHandler("buildWinnersText", [&ui](const ui::EventArgs& args) {
            args.window->control(ui::names::kWinnersBox).setText("\r\n          第一轮胜出者QQ名单：\r\n"_gbk);
            ui.setFocus(args.window->control(ui::names::kCopyButton));
        });
        ui.bindHandler("copyWinnersText", [&ui](const ui::EventArgs& args) {
            ui.setClipboardText(args.window->control(ui::names::kWinnersBox).text());
        });
    };
    const ScriptRun run = runLines("click 一轮\nstate\nclick 二轮\n", install);
    EXPECT_EQ(run.status, 2);
    // Shown and focus for the main window, focus on 一轮, shown and focus for the round view, then
    // the state and the error.
    ASSERT_EQ(run.lines.size(), 7u);
    EXPECT_EQ(run.lines[2], R"({"event":"focus","window":"MainWindow","control":"一轮"})");
    EXPECT_EQ(run.lines[3], R"({"event":"shown","window":"RoundViewWindow"})");
    EXPECT_EQ(run.lines[4], R"({"event":"focus","window":"RoundViewWindow","control":"按钮1"})");
    // The state lists every open window, the main one first. Behind the modal window the main one
    // keeps its own focus and the checked 一轮. The line breaks in the box appear as JSON escapes.
    EXPECT_EQ(
        run.lines[5],
        R"({"event":"state","windows":[)"
        R"({"name":"MainWindow","title":"【Velmora】Tallvane","visible":true,"focus":"一轮","controls":{)"
        R"("卷帘式菜单1":{"openFolder":0,"folders":[{"text":"历史比赛","items":["2007年6月","2007年7月","2007年8月"]},)"
        R"({"text":"新建比赛","items":["新建比赛"]}]},"超级列表框1":{"currentRow":-1,"rows":[]},)"
        R"("QQ号":{"text":"10001"},"轮次":{"currentItem":0,"items":["第一轮","第二轮","第三轮","第四轮","第五轮"]},)"
        R"("赢":{"checked":true},"输":{"checked":false},"备注":{"text":"冠军"},"增加":{"disabled":false},)"
        R"("修改":{"disabled":false},"删除":{"disabled":false},"一轮":{"checked":true},"二轮":{"checked":false},)"
        R"("三轮":{"checked":false},"四轮":{"checked":false},"五轮":{"checked":false}}},)"
        R"({"name":"RoundViewWindow","title":"分轮查看","visible":true,"focus":"按钮1","controls":{)"
        R"("编辑框1":{"text":"\r\n          第一轮胜出者QQ名单：\r\n"},"按钮1":{"disabled":false}}}]})");
    // 二轮 exists in the main window, but names are looked up in the modal window while it is open,
    // so the click fails instead of reaching past it.
    EXPECT_EQ(run.lines[6], R"({"event":"error","line":3,"text":"unknown control 二轮 in RoundViewWindow"})");

    // The text after the control's name is taken whole, space included, and is what gets copied.
    // Esc closes only the modal window. Clicking 一轮 again opens it once more although the button
    // is already checked. The first "close" then ends the modal window, the second the main one.
    const ScriptRun edited =
        runLines("click 一轮\nset 编辑框1 x y\nclick 按钮1\nkey Esc\nclick 一轮\nclose\nclose\n", install);
    EXPECT_EQ(edited.status, 0);
    // Skips the five events up to the modal window's first focus, which the run above has already
    // checked.
    const std::vector<std::string> tail(edited.lines.begin() + 5, edited.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        R"({"event":"focus","window":"RoundViewWindow","control":"编辑框1"})",
                        R"({"event":"focus","window":"RoundViewWindow","control":"按钮1"})",
                        R"({"event":"clipboard","text":"x y"})",
                        R"({"event":"closed","window":"RoundViewWindow"})",
                        R"({"event":"focus","window":"MainWindow","control":"一轮"})",
                        R"({"event":"shown","window":"RoundViewWindow"})",
                        R"({"event":"focus","window":"RoundViewWindow","control":"按钮1"})",
                        R"({"event":"closed","window":"RoundViewWindow"})",
                        R"({"event":"focus","window":"MainWindow","control":"一轮"})",
                        R"({"event":"closed","window":"MainWindow"})",
                        R"({"event":"exit","status":0})",
                    }));
}

TEST(ScriptDriver, RetirementEndsTheProgramBeforeAnyLineRuns) {
    // "jump" is an unknown action and would end the run with status 2, so status 0 shows that no
    // line was run.
    const ScriptRun run = runLines("jump\n", [](Program& program) {
        program.stages().versionGate = [](ui::Ui& ui, ui::WindowModel& main) {
            ui.showMessage("发现新版本,"_gbk);
            ui.showMessage("本软件已经合并到Quillorn资源工具箱内,请下载工具箱"_gbk, ui::MessageIcon::Information,
                           "提示"_gbk);
            ui.openUrl(Text("http://127.0.0.1:1"));
            ui.closeWindow(main);
        };
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        run.lines,
        (std::vector<std::string>{
            R"({"event":"message","icon":0,"title":"信息：","text":"发现新版本,"})",
            R"({"event":"message","icon":64,"title":"提示","text":"本软件已经合并到Quillorn资源工具箱内,请下载工具箱"})",
            R"({"event":"browser","url":"http://127.0.0.1:1"})",
            kShown,
            kFirstFocus,
            R"({"event":"closed","window":"MainWindow"})",
            R"({"event":"exit","status":0})",
        }));
}

TEST(ScriptDriver, TextsThatAreNotGbkBecomeReplacementCharacters) {
    const ScriptRun run = runLines("", [](Program& program) {
        program.stages().openCatalogue = [](ui::Ui&, ui::WindowModel& main) {
            // 81 is the first byte of a two-byte GBK character with nothing after it. It becomes
            // U+FFFD, written in UTF-8 as EF BF BD, while the "a" before it is kept. The script is
            // empty, so the text is read from the state written at its end.
            main.control(ui::names::kRemarkBox).setText(Text("a\x81"));
        };
    });
    ASSERT_FALSE(run.lines.empty());
    EXPECT_NE(run.lines.back().find("\"备注\":{\"text\":\"a\xEF\xBF\xBD\"}"), std::string::npos) << run.lines.back();
}

TEST(ScriptDriverDeathTest, FatalErrorReportsItsMessageAndExitMinusOne) {
    // The driver writes to standard error here, which the death test hands back to
    // the parent on every system (Windows runs the child as a process of its own).
    const std::vector<std::string> lines = {
        kShown, kFirstFocus, R"({"event":"focus","window":"MainWindow","control":"增加"})",
        R"({"event":"message","icon":16,"title":"错误","text":"运行时出错!\r\n\r\n错误代码：5\r\n\r\n)"
        R"(错误信息：数据或数组类型不匹配\r\n"})",
        R"({"event":"exit","status":-1})"};
    // Each event ends with a newline, and the whole error output must equal this string, not
    // merely contain it.
    std::string expected;
    for (const auto& line : lines) expected += line + "\n";
    // The child process runs the click, whose handler raises the fatal error. The process ends
    // there, so "close" is never reached and no closed event is expected. The event reports -1,
    // but the status the parent sees depends on the system (POSIX keeps only the low eight bits,
    // giving 255), hence the constant.
    EXPECT_EXIT(
        {
            std::istringstream in("click 增加\nclose\n");
            ScriptOptions options;
            options.install = [](Program& program) {
                program.ui().bindHandler("addPlayer", [](const ui::EventArgs&) {
                    fatalError("数据或数组类型不匹配"_gbk, kErrorTypeMismatch);
                });
            };
            runScript(in, std::cerr, options);
        },
        testing::ExitedWithCode(tv::test::kFatalExitStatus), ::testing::Matcher<const std::string&>(expected));
}

}  // namespace
}  // namespace tv::app
