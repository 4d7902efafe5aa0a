// Start-up: the order of the created handler's stages, showing, the message loop and
// its end, the fatal-error reporter, and the settings read from the surroundings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/program.h"
#include "os_calls.h"
#include "recording_platform.h"
#include "temp_dir.h"
#include "ui/layout.h"

namespace tv::app {
namespace {

using test::RecordingPlatform;

// Each test gets a fresh fixture. The platform is declared before the program because the program
// is built on a reference to it, and members are destroyed in reverse order, so the platform
// outlives the program. The stages capture `this` and write to the step list, so they may run only
// while the fixture exists.
class StartupTest : public ::testing::Test {
protected:
    RecordingPlatform platform;
    Program program{platform, "/srv/tallvane", Text("127.0.0.1:1")};
    std::vector<std::string> steps;

    // A catalogue stage that notes what it finds.
    void catalogueNotes() {
        // Records the window's state without changing it, so the noted text shows what the stages
        // before this one left behind.
        program.stages().openCatalogue = [this](ui::Ui& ui, ui::WindowModel& main) {
            steps.push_back(std::string("catalogue open=") + (ui.isOpen(&main) ? "1" : "0") +
                            " shown=" + (main.shown() ? "1" : "0"));
        };
    }
};

TEST_F(StartupTest, PassShowsTheWindowBeforeTheCatalogueAndRunsUntilItCloses) {
    program.stages().versionGate = [this](ui::Ui&, ui::WindowModel& main) {
        steps.push_back("gate");
        // The gate shows the window itself, yet the log below holds a single "shown" line:
        // start-up does not show a visible window again.
        main.setVisible(true);
    };
    catalogueNotes();
    // Runs once the program waits for input, hence "input" comes last in the steps. Closing the
    // main window is what lets the message loop return.
    platform.then([this] {
        steps.push_back("input");
        program.ui().closeBox(*program.ui().mainWindow());
    });
    EXPECT_EQ(program.startProgram(), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"gate", "catalogue open=1 shown=1", "input"}));
    EXPECT_EQ(platform.lines("shown"), (std::vector<std::string>{"shown MainWindow"}));
    EXPECT_EQ(platform.log.back(), "closed MainWindow");
    EXPECT_TRUE(program.ui().windows().empty());
}

TEST_F(StartupTest, RetirementRunsBothStagesAndEndsThroughTheQueuedClosing) {
    program.stages().versionGate = [this](ui::Ui& ui, ui::WindowModel& main) {
        steps.push_back("gate");
        ui.showMessage("发现新版本,"_gbk);
        ui.showMessage("本软件已经合并到Quillorn资源工具箱内,请下载工具箱"_gbk, ui::MessageIcon::Information,
                       "提示"_gbk);
        ui.openUrl(Text("http://127.0.0.1:1"));
        // The closing is only queued: the catalogue stage still runs afterwards and finds the
        // window open but not shown.
        ui.closeWindow(main);
    };
    catalogueNotes();
    EXPECT_EQ(program.startProgram(), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"gate", "catalogue open=1 shown=0"}));
    EXPECT_EQ(platform.waits, 0) << "the program waited for the user after retiring";
    // Even a retiring program shows and focuses its window before the queued closing takes effect,
    // so "closed" must stay last. The first message gives neither icon nor title and gets 0 and
    // the default title; Information is logged as 64.
    EXPECT_EQ(platform.log, (std::vector<std::string>{
                                "message 0 信息： 发现新版本,",
                                "message 64 提示 本软件已经合并到Quillorn资源工具箱内,请下载工具箱",
                                "url http://127.0.0.1:1",
                                "shown MainWindow",
                                "focus MainWindow 卷帘式菜单1",
                                "closed MainWindow",
                            }));
}

TEST_F(StartupTest, WithoutAGateTheWindowIsShownAndTheEscKeyEndsTheProgram) {
    catalogueNotes();
    // No test handler is bound to the key, so closing on Esc is the behaviour of the window
    // itself.
    platform.then([this] { program.ui().pressKey(*program.ui().mainWindow(), ui::Key::Esc); });
    EXPECT_EQ(program.startProgram(), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"catalogue open=1 shown=1"}));
    EXPECT_EQ(platform.waits, 1);
}

TEST(ProgramFatal, ErrorsGoToThePlatformsMessageBoxUntilTheProgramEnds) {
    bool outerCalled = false;
    // Setting a reporter returns the one it replaces. This one stands for whatever was installed
    // before the program, and it writes to a local that must outlive the block below.
    const FatalReporter outer = setFatalReporter([&](const Text&) { outerCalled = true; });
    {
        RecordingPlatform platform;
        Program program(platform, "/x", Text("h"));
        FatalReporter during;
        program.stages().openCatalogue = [&](ui::Ui& ui, ui::WindowModel& main) {
            during = setFatalReporter({});  // taken out, to be called without ending the process
            setFatalReporter(during);
            ui.closeWindow(main);
        };
        EXPECT_EQ(program.startProgram(), 0);
        ASSERT_TRUE(during);
        // Called after the run has returned but before the program is destroyed: the reporter must
        // still reach the platform in that interval.
        during(fatalErrorText("指定字段不存在"_gbk));
        ASSERT_EQ(platform.messages.size(), 1u);
        EXPECT_EQ(platform.messages[0].icon, ui::MessageIcon::Error);
        EXPECT_EQ(platform.messages[0].title, "错误"_gbk);
        EXPECT_EQ(platform.messages[0].text, fatalErrorText("指定字段不存在"_gbk));
    }
    // The program's end puts back the reporter that was there before.
    const FatalReporter after = setFatalReporter({});
    ASSERT_TRUE(after);
    after(Text("x"));
    EXPECT_TRUE(outerCalled);
}

TEST(ProgramParts, AreDestroyedInReverseOrderWhileTheUiStillExists) {
    std::vector<std::string> order;
    struct Part {
        std::vector<std::string>* order;
        std::string name;
        Program* program;
        // The suffix is worked out by asking the ui for its windows during destruction, so the ui
        // must still exist then. No window was opened here, so " ui" is expected.
        ~Part() { order->push_back(name + (program->ui().windows().empty() ? " ui" : " ?")); }
    };
    {
        RecordingPlatform platform;
        Program program(platform, "/x", Text("h"));
        program.keep(std::unique_ptr<Part>(new Part{&order, "first", &program}));
        program.keep(std::unique_ptr<Part>(new Part{&order, "second", &program}));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"second ui", "first ui"}));
}

TEST(ProgramLogic, BindsEveryHandlerTheLayoutsName) {
    RecordingPlatform platform;
    Program program(platform, "/x", Text("h"));
    installProgramLogic(program);
    std::size_t named = 0;
    for (const ui::WindowLayout* layout : ui::programLayouts()) {
        for (const ui::EventBinding& binding : layout->events) {
            ++named;
            EXPECT_TRUE(program.ui().hasHandler(binding.handler)) << layout->id << " " << binding.handler;
        }
    }
    // Keeps the loop from passing with nothing checked: at least 6 bindings must have been seen.
    EXPECT_GE(named, 3u * 2u) << "every window has events to bind";
}

TEST(Settings, ProgramDirectoryHoldsTheRunningProgram) {
    const std::string own = programDirectory();
    // Stops the test on an empty path, since back() on an empty string is undefined.
    ASSERT_FALSE(own.empty());
    EXPECT_NE(own.back(), '/');
    EXPECT_NE(own.back(), '\\');
    EXPECT_TRUE(std::filesystem::exists(test::utf8Path(own) / TALLVANE_TEST_EXE_NAME));
}

TEST(Settings, TheEnvironmentOverridesTheBuiltInUpdateHost) {
    EXPECT_FALSE(builtInUpdateHost().empty());
    test::setEnvironment("TALLVANE_UPDATE_HOST", nullptr);
    EXPECT_EQ(updateHostSetting(), builtInUpdateHost());
    test::setEnvironment("TALLVANE_UPDATE_HOST", "updates.example:8080");
    EXPECT_EQ(updateHostSetting(), Text("updates.example:8080"));
    // A variable that is set but empty counts as not set, so the built-in host applies.
    test::setEnvironment("TALLVANE_UPDATE_HOST", "");
    EXPECT_EQ(updateHostSetting(), builtInUpdateHost());
    test::setEnvironment("TALLVANE_UPDATE_HOST", nullptr);
}

}  // namespace
}  // namespace tv::app
