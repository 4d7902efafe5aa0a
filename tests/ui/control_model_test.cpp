// Event timing of the control model: which writes raise, nested versus queued events,
// closings taking effect after the running handler, modal waits, keys and the rules
// of the user's entry points.
#include <gtest/gtest.h>

#include "recording_platform.h"
#include "ui/control_model.h"
#include "ui/layout.h"
#include "ui/layout_names.h"

namespace tv::ui {
namespace {

using test::RecordingPlatform;

// Drives a Ui on a recording platform and checks when events run and what reaches the platform.
// Handlers bound through note add their names to calls, while the platform keeps its own log of
// windows shown and closed, focus moves and reported changes. User entry points such as click run
// their handler nested, but picked entries, clicked menu items and closings wait in a queue for
// runMessageLoop. Steps given to platform.then run when the model waits, so they must be
// registered before the call that blocks.
class ControlModelTest : public ::testing::Test {
protected:
    RecordingPlatform platform;
    Ui ui{platform};
    std::vector<std::string> calls;

    // Binds a handler that only notes its name (and runs `extra`, if given).
    void note(const std::string& name, std::function<void(const EventArgs&)> extra = {}) {
        // The name and the extra function are captured by value because the handler is called long
        // after note has returned. The name is noted before extra runs, so events nested in extra
        // come after it in calls.
        ui.bindHandler(name, [this, name, extra](const EventArgs& args) {
            calls.push_back(name);
            if (extra) extra(args);
        });
    }
    // The created event is raised during this call, so a handler for it has to be bound
    // beforehand; handlers for later events can be bound afterwards.
    WindowModel& buildMain() { return ui.buildMainWindow(mainWindowLayout()); }
    ControlModel& main(const Text& name) { return ui.mainWindow()->control(name); }
    // Gives the position of the first equal line, or the size of the log when there is none.
    std::size_t logIndex(const std::string& line) const {
        auto it = std::find(platform.log.begin(), platform.log.end(), line);
        return static_cast<std::size_t>(it - platform.log.begin());
    }
};

TEST_F(ControlModelTest, TextWriteRaisesTextChangedOnceNestedEvenWithTheSameText) {
    buildMain();
    note("onQqTextChanged", [this](const EventArgs& args) {
        calls.push_back("seen " + utf8FromGbkLossy(main(names::kQqBox).text()));
        EXPECT_EQ(args.control, &main(names::kQqBox));
        EXPECT_EQ(args.window, ui.mainWindow());
    });
    ControlModel& qq = main(names::kQqBox);
    calls.push_back("before");
    // Writes back the text the box already holds, "10001". The event is raised even so: a write is
    // not compared with the old value.
    qq.setText(qq.text());
    calls.push_back("between");
    qq.setText("12345"_gbk);
    calls.push_back("after");
    // Each handler entry stands between the markers around its write, which proves that setText
    // calls the handler before it returns. "seen 12345" also shows that the new text is in place
    // by then.
    EXPECT_EQ(calls, (std::vector<std::string>{"before", "onQqTextChanged", "seen 10001", "between", "onQqTextChanged",
                                               "seen 12345", "after"}));
}

TEST_F(ControlModelTest, WritesOfCheckedDisabledAndMenuRaiseNothing) {
    buildMain();
    note("onWinMarkClicked");
    note("onMatchMenuItemClicked");
    note("openRoundView");
    // These writes come from the program. A user's click on the same marks and buttons does raise
    // their events, so handlers can set such states without starting themselves again.
    main(names::kWinMark).setChecked(false);
    main(names::kLoseMark).setChecked(true);
    main(names::kRoundViewButtons[0]).setChecked(true);
    main(names::kAddButton).setDisabled(true);
    ControlModel& menu = main(names::kMatchMenu);
    menu.setOpenFolder(1);
    menu.removeAllFolders();
    menu.addFolder("x"_gbk);
    EXPECT_TRUE(menu.addItem("y"_gbk));
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(main(names::kWinMark).checked());
    EXPECT_TRUE(main(names::kLoseMark).checked());
    EXPECT_TRUE(main(names::kAddButton).disabled());
}

TEST_F(ControlModelTest, CurrentRowWriteRaisesOnlyWhenTheFocusedRowChanges) {
    buildMain();
    ControlModel& list = main(names::kPlayerList);
    int raised = 0;
    ui.bindHandler("onPlayerRowSelected", [&](const EventArgs&) { ++raised; });
    // Inserting rows neither selects nor focuses one, so the list starts the steps with three
    // rows, current row -1 and no event.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.insertRow(i, "1"_gbk), i);
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(list.currentRow(), -1);

    // One write to the current row, the number of events it must raise and the current row
    // expected afterwards. The steps build on each other, so their order matters.
    struct Step {
        int write;
        int events;
        int current;
    };
    // The list keeps a focused row apart from the current one, and the event follows the focused
    // row. After -1 the current row is -1 but the focus is still on 1, so writing 1 selects it
    // again silently; writing 2 then moves the focus and raises one event.
    const Step steps[] = {
        {1, 1, 1},    // a row that is not focused
        {1, 0, 1},    // the focused row again
        {-1, 0, -1},  // clears the selection
        {-7, 0, -1},  // below -1 counts as -1
        {1, 0, 1},    // the focus stayed on row 1 while nothing was selected
        {3, 0, 1},    // past the last row: nothing changes
        {2, 1, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE("write " + std::to_string(step.write));
        // Counts per step, so an event raised by an earlier write is not charged to this one.
        raised = 0;
        list.setCurrentRow(step.write);
        EXPECT_EQ(raised, step.events);
        EXPECT_EQ(list.currentRow(), step.current);
    }

    raised = 0;
    list.clearRows();
    EXPECT_EQ(list.currentRow(), -1);
    EXPECT_TRUE(list.rows().empty());
    list.insertRow(0, "1"_gbk);
    EXPECT_EQ(raised, 0);
    list.setCurrentRow(0);  // clearRows took the focus away too
    EXPECT_EQ(raised, 1);
}

TEST_F(ControlModelTest, RowsInsertedBeforeTheSelectionMoveItAndCellsStayInRange) {
    buildMain();
    ControlModel& list = main(names::kPlayerList);
    list.insertRow(0, "a"_gbk);
    list.insertRow(1, "b"_gbk);
    list.setCurrentRow(1);
    // The new row takes index 0 and pushes "b" from 1 to 2. Current and focused row both follow,
    // so the selection stays on the same player and not on the same number.
    EXPECT_EQ(list.insertRow(0, "c"_gbk), 0);
    EXPECT_EQ(list.currentRow(), 2);
    EXPECT_EQ(list.focusedRow(), 2);
    EXPECT_EQ(list.insertRow(-1, "d"_gbk), 3);  // appends
    EXPECT_EQ(list.insertRow(99, "e"_gbk), 4);  // appends
    // A row gets all seven columns at once: the inserted text goes into column 0 and the others
    // start empty. The valid columns are therefore 0 to 6, and a write to column 7 is dropped
    // without adding one.
    ASSERT_EQ(list.rows()[2].size(), 7u);
    EXPECT_EQ(list.rows()[2][0], "b"_gbk);
    list.setCell(2, 6, "冠军"_gbk);
    list.setCell(2, 7, "x"_gbk);  // no such column
    list.setCell(9, 0, "x"_gbk);  // no such row
    EXPECT_EQ(list.rows()[2][6], "冠军"_gbk);
    EXPECT_EQ(list.rows()[2][1], Text());
}

TEST_F(ControlModelTest, MenuOperations) {
    buildMain();
    ControlModel& menu = main(names::kMatchMenu);
    EXPECT_EQ(menu.openFolder(), 0);
    // Without a folder argument itemText reads the open folder, here folder 0 with items 0 to 2.
    // An item or folder that does not exist gives an empty text, not an error.
    EXPECT_EQ(menu.itemText(2), "2007年8月"_gbk);
    EXPECT_EQ(menu.itemText(3), Text());  // past the end of the folder
    EXPECT_EQ(menu.itemText(0, 5), Text());
    menu.removeAllFolders();
    EXPECT_EQ(menu.openFolder(), -1);
    // addItem reports failure when its folder is absent. A caller that rebuilds the menu has to
    // add the folder before its items.
    EXPECT_FALSE(menu.addItem("x"_gbk, 0));  // no folder yet
    menu.addFolder("历史比赛"_gbk, 0);
    EXPECT_EQ(menu.openFolder(), 0);
    // The last argument is the position to insert at. "b" goes to 0, "a" then takes 0 and moves
    // "b" to 1, and "c" without a position is appended, which gives a, b, c.
    EXPECT_TRUE(menu.addItem("b"_gbk, 0, 0));
    EXPECT_TRUE(menu.addItem("a"_gbk, 0, 0));
    EXPECT_TRUE(menu.addItem("c"_gbk));  // open folder, at the end
    menu.addFolder("新建比赛"_gbk, 1);
    EXPECT_TRUE(menu.addItem("点此新建"_gbk, 1, 0));
    EXPECT_FALSE(menu.addItem("x"_gbk, 2));
    ASSERT_EQ(menu.folders().size(), 2u);
    EXPECT_EQ(menu.folders()[0].items, (std::vector<Text>{"a"_gbk, "b"_gbk, "c"_gbk}));
    menu.setOpenFolder(1);
    EXPECT_EQ(menu.itemText(0), "点此新建"_gbk);
    // Only folders 0 and 1 exist, so opening folder 5 is ignored and folder 1 stays open.
    menu.setOpenFolder(5);
    EXPECT_EQ(menu.openFolder(), 1);
    // Inserting at 0 shifts the open folder from index 1 to 2. The index is adjusted so that the
    // same folder stays open, as its first item shows.
    menu.addFolder("front"_gbk, 0);  // the open folder moves down with its content
    EXPECT_EQ(menu.openFolder(), 2);
    EXPECT_EQ(menu.itemText(0), "点此新建"_gbk);
}

TEST_F(ControlModelTest, PickedEntriesAndClickedItemsAreQueued) {
    WindowModel& window = buildMain();
    // The arguments are copied out of the handler, but only the two indexes are read later,
    // because the window is closed by then.
    EventArgs clickedArgs;
    note("onRoundSelected",
         [this](const EventArgs&) { calls.push_back(std::to_string(main(names::kRoundSelector).currentItem())); });
    note("onMatchMenuItemClicked", [&](const EventArgs& args) { clickedArgs = args; });

    // These actions change the controls at once, so the selected item is readable right away, but
    // their events stay queued until the message loop takes them up.
    ASSERT_TRUE(ui.pickEntry(main(names::kRoundSelector), 2));
    ASSERT_TRUE(ui.openFolder(main(names::kMatchMenu), 1));
    ASSERT_TRUE(ui.clickItem(main(names::kMatchMenu), 0));
    EXPECT_TRUE(calls.empty()) << "queued events ran inside the user's action";
    EXPECT_EQ(main(names::kMatchMenu).selectedItem(), 0);
    // Gives the loop its end: when the queue is empty it waits, this step asks for the closing,
    // and with no window left the loop returns.
    platform.then([&] { ui.closeBox(window); });
    ui.runMessageLoop();
    EXPECT_EQ(calls, (std::vector<std::string>{"onRoundSelected", "2", "onMatchMenuItemClicked"}));
    EXPECT_EQ(clickedArgs.folder, 1);
    EXPECT_EQ(clickedArgs.item, 0);
    // Both queued events are handled before the first wait, and the closing requested during that
    // wait ends the loop without a second one.
    EXPECT_EQ(platform.waits, 1);
}

TEST_F(ControlModelTest, CloseWindowTakesEffectAfterTheRunningHandlerReturns) {
    WindowModel& window = buildMain();
    bool openDuringHandler = false;
    note("onQqTextChanged");
    // Closing only queues a request, so the code after it can go on using the window. The write to
    // the QQ box still raises its event nested, which is why onQqTextChanged comes before "7" in
    // calls.
    note("addPlayer", [&](const EventArgs&) {
        ui.closeWindow(window);
        ui.closeWindow(window);  // twice is once
        openDuringHandler = ui.isOpen(&window);
        main(names::kQqBox).setText("7"_gbk);  // the window and its controls are still intact
        calls.push_back(utf8FromGbkLossy(main(names::kQqBox).text()));
    });
    ASSERT_TRUE(ui.click(main(names::kAddButton)));
    EXPECT_TRUE(openDuringHandler);
    EXPECT_EQ(calls, (std::vector<std::string>{"addPlayer", "onQqTextChanged", "7"}));
    EXPECT_TRUE(ui.isOpen(&window));
    // Between the request and its handling the window is still open but no longer takes input, so
    // a second click cannot start a handler on a window about to go.
    EXPECT_EQ(ui.inputWindow(), nullptr) << "a window whose closing is queued takes no input";
    EXPECT_FALSE(ui.click(main(names::kAddButton)));
    ui.runMessageLoop();  // takes up the closing, then no window is left
    // The queued closing is handled before the loop would wait, so the platform is never asked to
    // wait.
    EXPECT_EQ(platform.waits, 0);
    EXPECT_EQ(platform.lines("closed"), (std::vector<std::string>{"closed MainWindow"}));
    EXPECT_EQ(ui.mainWindow(), nullptr);
    EXPECT_TRUE(ui.windows().empty());
}

TEST_F(ControlModelTest, OpenModalBuildsAfreshShowsAfterCreatedAndBlocksUntilClosed) {
    WindowModel& window = buildMain();
    std::vector<Text> textsAtCreation;
    // "returned" is noted only once the modal window has closed, so its place at the end of calls
    // proves that openModal blocked.
    note("openRoundView", [&](const EventArgs&) {
        ui.openModal(roundViewWindowLayout(), window);
        calls.push_back("returned");
    });
    // Runs while the window is built but not yet shown. Neither window takes input at this moment:
    // the new one is hidden and the main one is already blocked.
    note("buildWinnersText", [&](const EventArgs& args) {
        WindowModel& view = *args.window;
        EXPECT_EQ(view.id(), names::kRoundViewWindow);
        EXPECT_FALSE(view.shown());
        EXPECT_EQ(ui.inputWindow(), nullptr);
        textsAtCreation.push_back(view.control(names::kWinnersBox).text());
        view.control(names::kWinnersBox).setText("winners"_gbk);
        // The focus is chosen before showing, so the platform hears of it only with the window:
        // the log has the focus line directly after the shown line.
        ui.setFocus(view.control(names::kCopyButton));
    });
    note("copyWinnersText",
         [&](const EventArgs& args) { ui.setClipboardText(args.window->control(names::kWinnersBox).text()); });

    // The first wait acts as the user in the modal window and the second closes it. The refused
    // click must also leave the radio button unchecked, since a changed mark without its event
    // would put the screen and the logic out of step.
    platform.then([&] {
        WindowModel* view = ui.window(names::kRoundViewWindow);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(ui.inputWindow(), view);
        EXPECT_FALSE(ui.click(main(names::kRoundViewButtons[1]))) << "the main window takes input under a modal window";
        EXPECT_FALSE(main(names::kRoundViewButtons[1]).checked());
        EXPECT_TRUE(ui.replaceText(view->control(names::kWinnersBox), "edited"_gbk));
        EXPECT_TRUE(ui.click(view->control(names::kCopyButton)));
    });
    platform.then([&] { ui.closeBox(*ui.window(names::kRoundViewWindow)); });
    ASSERT_TRUE(ui.click(main(names::kRoundViewButtons[0])));
    EXPECT_EQ(calls, (std::vector<std::string>{"openRoundView", "buildWinnersText", "copyWinnersText", "returned"}));
    // The copy handler reads the box when clicked, so the clipboard gets the user's "edited" and
    // not the "winners" written at creation.
    EXPECT_EQ(platform.clipboard, "edited"_gbk);
    EXPECT_EQ(ui.window(names::kRoundViewWindow), nullptr);
    EXPECT_EQ(ui.inputWindow(), &window);
    EXPECT_TRUE(main(names::kRoundViewButtons[0]).checked());
    // Shown after created with the focus it set, closed, and the focus back in the main window.
    const auto shown = logIndex("shown RoundViewWindow");
    EXPECT_EQ(logIndex("focus RoundViewWindow 按钮1"), shown + 1);
    EXPECT_LT(shown + 1, logIndex("closed RoundViewWindow"));
    EXPECT_EQ(platform.log.back(), "focus MainWindow 一轮");

    // A click on the radio that is checked already opens the window again, built afresh.
    calls.clear();
    platform.then([&] { ui.pressKey(*ui.window(names::kRoundViewWindow), Key::Esc); });
    ASSERT_TRUE(ui.click(main(names::kRoundViewButtons[0])));
    EXPECT_EQ(calls, (std::vector<std::string>{"openRoundView", "buildWinnersText", "returned"}));
    // The box was empty at both creations although the first window ended with "edited" in it, so
    // no content carries over from one opening to the next.
    EXPECT_EQ(textsAtCreation, (std::vector<Text>{Text(), Text()}));
}

TEST_F(ControlModelTest, ModalWaitLeavesAClosingQueuedByTheOuterHandlerAlone) {
    WindowModel& window = buildMain();
    bool mainOpenDuringModal = false;
    bool mainOpenAfterModal = false;
    note("openRoundView", [&](const EventArgs&) {
        // The closing of the main window is queued before the modal window opens. If the modal
        // wait handled it, the main window would vanish while its own handler is still running; it
        // has to stay queued until the outer loop.
        ui.closeWindow(window);
        ui.openModal(roundViewWindowLayout(), window);
        mainOpenAfterModal = ui.isOpen(&window);
    });
    platform.then([&] {
        mainOpenDuringModal = ui.isOpen(&window);
        ui.closeBox(*ui.window(names::kRoundViewWindow));
    });
    ASSERT_TRUE(ui.click(main(names::kRoundViewButtons[2])));
    EXPECT_TRUE(mainOpenDuringModal);
    EXPECT_TRUE(mainOpenAfterModal);
    ui.runMessageLoop();
    EXPECT_TRUE(ui.windows().empty());
}

// The idle task runs only at rest: never nested in a handler, under a modal window or a
// message box, where the logic is in the middle of an operation.
TEST_F(ControlModelTest, IdleTaskAsksForTicksAndRunsOnlyAtRest) {
    WindowModel& window = buildMain();
    int runs = 0;
    EXPECT_FALSE(ui.idleTick()) << "no task set";
    ui.setIdleTask([&] { ++runs; });
    // Replacing a task keeps the ticks already asked for, so the log still holds a single request.
    ui.setIdleTask([&] { ++runs; });
    EXPECT_EQ(platform.lines("ticks"), (std::vector<std::string>{"ticks 1000"})) << "asked for once";
    EXPECT_TRUE(ui.idleTick());
    EXPECT_EQ(runs, 1);

    std::vector<bool> ran;
    // Collects the three refusals: inside a handler, while a message box is up and under a modal
    // window. Each idleTick must return false and leave runs at 1.
    note("addPlayer", [&](const EventArgs&) {
        ran.push_back(ui.idleTick());
        ui.showMessage("x"_gbk);
    });
    platform.duringMessage = [&] { ran.push_back(ui.idleTick()); };
    ASSERT_TRUE(ui.click(main(names::kAddButton)));
    platform.duringMessage = nullptr;
    note("openRoundView", [&](const EventArgs&) { ui.openModal(roundViewWindowLayout(), window); });
    platform.then([&] {
        ran.push_back(ui.idleTick());
        ui.closeBox(*ui.window(names::kRoundViewWindow));
    });
    ASSERT_TRUE(ui.click(main(names::kRoundViewButtons[0])));
    EXPECT_EQ(ran, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(runs, 1);

    // A task may clear itself; the ticks stop with it.
    ui.setIdleTask([&] {
        // The task removes itself while it is running. That tick still counts as run, and the next
        // one returns false because no task is left.
        ++runs;
        ui.setIdleTask({});
    });
    EXPECT_TRUE(ui.idleTick());
    EXPECT_FALSE(ui.idleTick());
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(platform.lines("ticks"), (std::vector<std::string>{"ticks 1000", "ticks 0"}));
}

TEST_F(ControlModelTest, TabWalksTheTabOrderSkippingDisabledControlsAndWraps) {
    WindowModel& window = buildMain();
    ASSERT_NE(window.focus(), nullptr);
    EXPECT_EQ(window.focus()->name(), names::kMatchMenu);
    main(names::kAddButton).setDisabled(true);
    std::vector<std::string> visited;
    // There are 14 enabled stops, so 15 presses go round once and reach the first stop again. The
    // walk starts on the menu, the last stop, so the very first Tab already wraps to the QQ box.
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(ui.pressKey(window, Key::Tab));
        visited.push_back(utf8FromGbkLossy(window.focus()->name()));
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"QQ号", "赢", "输", "备注", "修改", "删除", "轮次", "一轮", "二轮",
                                                 "三轮", "四轮", "五轮", "超级列表框1", "卷帘式菜单1", "QQ号"}));
    EXPECT_EQ(platform.log.back(), "focus MainWindow QQ号");
    // From a control that lost its tab stop, Tab goes on to the one after it.
    ui.setFocus(main(names::kAddButton));
    ASSERT_TRUE(ui.pressKey(window, Key::Tab));
    EXPECT_EQ(window.focus()->name(), names::kModifyButton);
}

TEST_F(ControlModelTest, EnterDoesNothingButInAMultiLineEditBoxAndEscCloses) {
    WindowModel& window = buildMain();
    note("createMatch");
    note("cancelNewMatch");
    platform.then([&] {
        WindowModel& dialog = *ui.window(names::kNewMatchWindow);
        EXPECT_EQ(dialog.focus(), &dialog.control(names::kMatchNameBox));
        // Tries Enter on three stops in turn, beginning with the name box. Neither button handler
        // may run, and the name must come through without a line break.
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(ui.pressKey(dialog, Key::Enter));
            ui.pressKey(dialog, Key::Tab);
        }
    });
    platform.then([&] {
        WindowModel& dialog = *ui.window(names::kNewMatchWindow);
        EXPECT_EQ(dialog.control(names::kMatchNameBox).text(), "2007年9月"_gbk);
        EXPECT_TRUE(ui.pressKey(dialog, Key::Esc));
        // The window object is still valid here because Esc only queues the closing, which is
        // taken up after this step returns.
        EXPECT_TRUE(ui.isOpen(&dialog)) << "Esc closes through the queue";
    });
    ui.openModal(newMatchWindowLayout(), window);
    EXPECT_TRUE(calls.empty()) << "Enter clicked a button";
    EXPECT_EQ(ui.window(names::kNewMatchWindow), nullptr);

    platform.then([&] {
        WindowModel& view = *ui.window(names::kRoundViewWindow);
        ControlModel& box = view.control(names::kWinnersBox);
        EXPECT_EQ(view.focus(), &box);
        // The winners box takes several lines, so here Enter adds a line break in the form CR LF
        // after the typed "a".
        ASSERT_TRUE(ui.typeCharacter(box, "a"_gbk));
        ui.pressKey(view, Key::Enter);
        EXPECT_EQ(box.text(), Text("a\r\n"));
        ui.closeBox(view);
    });
    ui.openModal(roundViewWindowLayout(), window);

    platform.then([&] {});
    EXPECT_TRUE(ui.pressKey(window, Key::Esc));
    ui.runMessageLoop();
    EXPECT_TRUE(ui.windows().empty());
    EXPECT_EQ(platform.lines("closed").back(), "closed MainWindow");
}

TEST_F(ControlModelTest, TypedCharactersPassTheQqFilterButPastedTextDoesNot) {
    buildMain();
    int changes = 0;
    ui.bindHandler("onQqTextChanged", [&](const EventArgs&) { ++changes; });
    ControlModel& qq = main(names::kQqBox);
    struct Case {
        Text character;
        bool accepted;
    };
    // The filter lets through ASCII digits and the minus sign. The full-width zero is a different,
    // two-byte character and is refused, and so is an empty text.
    const Case cases[] = {{"7"_gbk, true},   {"-"_gbk, true},   {"a"_gbk, false}, {" "_gbk, false},
                          {"汉"_gbk, false}, {"０"_gbk, false}, {Text(), false},  {"0"_gbk, true}};
    // Starts from the text of the layout and grows only with accepted characters: "10001" becomes
    // "100017", then "100017-" and at last "100017-0".
    Text expected = qq.text();
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8FromGbkLossy(c.character));
        changes = 0;
        EXPECT_EQ(ui.typeCharacter(qq, c.character), c.accepted);
        if (c.accepted) expected += c.character;
        EXPECT_EQ(qq.text(), expected);
        EXPECT_EQ(changes, c.accepted ? 1 : 0);
    }
    changes = 0;
    // A paste replaces the whole text in one step, so it raises one event however many characters
    // it brings.
    EXPECT_TRUE(ui.replaceText(qq, "abc 汉"_gbk));
    EXPECT_EQ(qq.text(), "abc 汉"_gbk);
    EXPECT_EQ(changes, 1);
    // Other edit boxes take any character.
    EXPECT_TRUE(ui.typeCharacter(main(names::kRemarkBox), "好"_gbk));
    EXPECT_EQ(main(names::kRemarkBox).text(), "冠军好"_gbk);
    EXPECT_TRUE(platform.lines("changed").empty()) << "the user's own edits were reported back";
}

// The remark box holds what the remark field holds: 50 bytes of whole characters.
TEST_F(ControlModelTest, RemarkBoxTakesAtMostFiftyBytes) {
    buildMain();
    ControlModel& remark = main(names::kRemarkBox);
    // Starting at 48 bytes, "b" makes 49. A Chinese character takes two GBK bytes and would make
    // 51, so it is refused whole, while "c" still fits as byte 50 and "d" does not.
    ASSERT_TRUE(ui.replaceText(remark, Text(std::string(48, 'a'))));
    EXPECT_TRUE(ui.typeCharacter(remark, "b"_gbk));
    EXPECT_FALSE(ui.typeCharacter(remark, "汉"_gbk)) << "two bytes do not fit in one";
    EXPECT_TRUE(ui.typeCharacter(remark, "c"_gbk));
    EXPECT_FALSE(ui.typeCharacter(remark, "d"_gbk));
    EXPECT_EQ(remark.text(), Text(std::string(48, 'a') + "bc"));
    EXPECT_TRUE(platform.lines("changed").empty());

    // A paste is cut before the character that would not fit, and shown cut.
    ASSERT_TRUE(ui.replaceText(remark, Text(std::string(49, 'x')) + "汉字"_gbk));
    EXPECT_EQ(remark.text(), Text(std::string(49, 'x')));
    EXPECT_EQ(platform.lines("changed"), (std::vector<std::string>{"changed 备注 Text"}));
    // The program's own writes (an old file's remark) are shown as they are.
    remark.setText(Text(std::string(60, 'y')));
    EXPECT_EQ(remark.text().size(), 60u);
}

// What an edit loses on its way in (cut at the box's limit, characters with no GBK
// form that became "?") is told once, in one information message after the change.
TEST_F(ControlModelTest, WhatAnEditCutOrReplacedIsToldOnce) {
    buildMain();
    const std::string cut = "message 64 提示 此处最多50字节，多出的文字已截去！   ";
    // The caller passes the number of replaced characters, because a "?" in the text alone does
    // not tell whether the user typed it. An empty list of messages means the edit lost nothing.
    const struct {
        LayoutName box;
        Text text;
        int replaced;
        std::vector<std::string> told;
    } cases[] = {
        {names::kRemarkBox, "好"_gbk, 0, {}},
        {names::kRemarkBox, Text(std::string(50, 'x')), 0, {}},
        {names::kRemarkBox, Text(std::string(51, 'x')), 0, {cut}},
        {names::kRemarkBox, "a?b"_gbk, 1, {"message 64 提示 1个字符无法保存，已换成“?”！   "}},
        {names::kRemarkBox,
         Text(std::string(50, '?')) + "?"_gbk,
         51,
         {"message 64 提示 此处最多50字节，多出的文字已截去！   \r\n51个字符无法保存，已换成“?”！   "}},
        {names::kQqBox, Text(std::string(80, '1')), 0, {}},  // a box without a limit
        {names::kQqBox, "1?"_gbk, 1, {"message 64 提示 1个字符无法保存，已换成“?”！   "}},
    };
    // With 51 question marks the text is cut to 50, yet 51 are reported: the count covers the
    // whole edit, including what was cut off. Both notices then share one message, separated by a
    // line break. Exactly 50 bytes cause no notice.
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8FromGbkLossy(c.text));
        // Empties the log so that each case sees only its own messages.
        platform.log.clear();
        ASSERT_TRUE(ui.replaceText(main(c.box), c.text, c.replaced));
        EXPECT_EQ(platform.lines("message"), c.told);
    }
}

TEST_F(ControlModelTest, ClicksFollowRadioGroupsAndDisabledControlsIgnoreInput) {
    WindowModel& window = buildMain();
    note("onWinMarkClicked");
    note("addPlayer");
    ControlModel& win = main(names::kWinMark);
    ControlModel& lose = main(names::kLoseMark);

    EXPECT_TRUE(ui.click(lose));
    EXPECT_TRUE(lose.checked());
    EXPECT_FALSE(win.checked());
    // Only the button that lost its mark is reported. The clicked one changed through the user's
    // own action, so the screen already shows it.
    EXPECT_EQ(platform.lines("changed"), (std::vector<std::string>{"changed 赢 Checked"}));
    EXPECT_FALSE(main(names::kRoundViewButtons[0]).checked()) << "another group was touched";
    EXPECT_EQ(window.focus(), &lose);

    EXPECT_TRUE(ui.click(win));
    // Radio buttons raise their event on every accepted click and not only on a change, so two
    // clicks note two calls.
    EXPECT_TRUE(ui.click(win));  // already checked: clicked all the same
    EXPECT_EQ(calls, (std::vector<std::string>{"onWinMarkClicked", "onWinMarkClicked"}));
    EXPECT_FALSE(lose.checked());

    calls.clear();
    main(names::kAddButton).setDisabled(true);
    EXPECT_FALSE(ui.click(main(names::kAddButton)));
    EXPECT_EQ(window.focus(), &win) << "an ignored click moved the focus";
    main(names::kAddButton).setDisabled(false);
    EXPECT_TRUE(ui.click(main(names::kAddButton)));
    EXPECT_EQ(calls, (std::vector<std::string>{"addPlayer"}));

    // Wrong kinds and indexes out of range are ignored.
    EXPECT_FALSE(ui.click(main(names::kQqLabel)));
    EXPECT_FALSE(ui.typeCharacter(main(names::kAddButton), "1"_gbk));
    EXPECT_FALSE(ui.pickEntry(main(names::kRoundSelector), 5));
    EXPECT_FALSE(ui.clickRow(main(names::kPlayerList), 0));
    EXPECT_FALSE(ui.openFolder(main(names::kMatchMenu), 2));
    EXPECT_FALSE(ui.clickItem(main(names::kMatchMenu), 3));
}

TEST_F(ControlModelTest, ClickedRowRaisesOnlyWhenItWasNotFocused) {
    buildMain();
    int raised = 0;
    ui.bindHandler("onPlayerRowSelected", [&](const EventArgs&) { ++raised; });
    ControlModel& list = main(names::kPlayerList);
    list.insertRow(0, "1"_gbk);
    list.insertRow(1, "2"_gbk);
    // The first click moves the focus to row 1 and raises the event before clickRow returns. The
    // second is accepted too, but raises nothing because the row is focused already.
    EXPECT_TRUE(ui.clickRow(list, 1));
    EXPECT_TRUE(ui.clickRow(list, 1));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(list.currentRow(), 1);
    EXPECT_EQ(ui.mainWindow()->focus(), &list);
    // Clicks and program writes compare against the same focused row, so moving from 1 to 0 by a
    // write raises the second event.
    list.setCurrentRow(0);
    EXPECT_EQ(raised, 2);
}

TEST_F(ControlModelTest, CreatedRunsBeforeShowingAndVisibleWriteShowsAtOnce) {
    bool shownInHandler = false;
    note("onMainWindowCreated", [&](const EventArgs& args) {
        WindowModel& window = *args.window;
        EXPECT_FALSE(ui.click(window.control(names::kAddButton))) << "a window takes no input before it is shown";
        window.control(names::kQqBox).setText("1"_gbk);  // not reported: the window is not shown yet
        // Shows the window from inside its created handler. Building must not show it again
        // afterwards, so the log holds one shown line, and from here on writes to controls are
        // reported.
        window.setVisible(true);
        shownInHandler = window.shown();
        window.control(names::kRemarkBox).setText("x"_gbk);
    });
    buildMain();
    EXPECT_TRUE(shownInHandler);
    EXPECT_EQ(platform.lines("shown"), (std::vector<std::string>{"shown MainWindow"}));
    // Only the remark write appears. The QQ text written earlier is already part of the window
    // when it is first shown.
    EXPECT_EQ(platform.lines("changed"), (std::vector<std::string>{"changed 备注 Text"}));
    EXPECT_EQ(logIndex("focus MainWindow 卷帘式菜单1"), logIndex("shown MainWindow") + 1);
}

TEST_F(ControlModelTest, WindowIsShownOnlyWhenVisible) {
    WindowLayout hidden = mainWindowLayout();
    // With the layout's visible flag off, building ends without showing the window: it takes no
    // input and the platform hears nothing, not even a focus move, until the program makes it
    // visible.
    hidden.visible = false;
    WindowModel& window = ui.buildMainWindow(hidden);
    EXPECT_FALSE(window.shown());
    EXPECT_EQ(ui.inputWindow(), nullptr);
    EXPECT_TRUE(platform.log.empty());
    window.setVisible(true);
    EXPECT_TRUE(window.shown());
    EXPECT_EQ(ui.inputWindow(), &window);
}

TEST_F(ControlModelTest, MessagesClipboardAndBrowserGoToThePlatform) {
    // Leaving out icon and title gives no icon and the default title checked below.
    ui.showMessage("发现新版本,"_gbk);
    ui.showMessage("新建比赛失败！   "_gbk, MessageIcon::Error, "失败"_gbk);
    EXPECT_TRUE(ui.setClipboardText("a\r\nb"_gbk));
    // A refused clipboard write is passed on as false, and the earlier content stays in place, so
    // the caller can tell the user that nothing was copied.
    platform.clipboardSucceeds = false;
    EXPECT_FALSE(ui.setClipboardText("c"_gbk));
    ui.openUrl(Text("http://127.0.0.1:8931"));
    ASSERT_EQ(platform.messages.size(), 2u);
    EXPECT_EQ(platform.messages[0].title, "信息："_gbk);
    EXPECT_EQ(platform.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(platform.messages[1].title, "失败"_gbk);
    // The icon values are the numbers the platform log prints after "message", so they must stay
    // fixed.
    EXPECT_EQ(static_cast<int>(platform.messages[1].icon), 16);
    EXPECT_EQ(platform.clipboard, Text("a\r\nb"));
    EXPECT_EQ(platform.urls, (std::vector<Text>{Text("http://127.0.0.1:8931")}));
}

}  // namespace
}  // namespace tv::ui
