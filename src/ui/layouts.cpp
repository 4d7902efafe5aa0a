// The three windows as data: MainWindow, NewMatchWindow and RoundViewWindow, each
// with its controls in layout order, its tab order and its event table.
#include "ui/layout.h"

#include "ui/layout_names.h"

namespace tv::ui {

namespace {

using namespace names;

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kDarkRed{128, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// Fields not set here keep the defaults of ControlLayout: visible, enabled, left-aligned, no font
// or colours of its own, no byte limit, and tabStop unset, so that the kind decides. Callers
// change the returned copy before pushing it into a window.
ControlLayout control(const Text& name, ControlKind kind, const Text& parent, int left, int top, int width, int height,
                      const Text& text = Text()) {
    ControlLayout c;
    c.name = name;
    c.kind = kind;
    c.parent = parent;
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = height;
    c.text = text;
    // Only buttons are centred here. Group boxes that want a centred caption, and edit boxes, set
    // their alignment after this call.
    if (kind == ControlKind::Button) c.alignment = Alignment::Center;
    return c;
}

// Every edit box: sunken border, black on white, no length limit.
ControlLayout editBox(const Text& name, const Text& parent, int left, int top, int width, int height, const Text& text,
                      Alignment alignment) {
    ControlLayout c = control(name, ControlKind::EditBox, parent, left, top, width, height, text);
    // Set after control(), which leaves an edit box left-aligned. Callers may override the colours
    // and limits again on the result.
    c.alignment = alignment;
    c.sunkenBorder = true;
    c.textColour = kBlack;
    c.backgroundColour = kWhite;
    return c;
}

// The parent is fixed to the banner, and places count from the parent's corner: top 74 plus height
// 24 ends at 98, the banner's bottom edge. The banner has to come earlier in the window's
// controls.
ControlLayout transparentLabel(const Text& name, int left, int width, const Text& text) {
    ControlLayout c = control(name, ControlKind::TransparentLabel, kBanner, left, 74, width, 24, text);
    c.textColour = kRed;
    c.raisedEffect = true;
    return c;
}

FontChoice songTi12() { return FontChoice{"宋体"_gbk, 12, false, Text()}; }

// Stores the handler's name, not code, so a misspelt name still compiles. An empty control name
// binds the event to the window itself.
EventBinding on(const Text& control, EventKind event, const char* handler) {
    return EventBinding{control, event, handler};
}

WindowLayout buildMainWindow() {
    WindowLayout w;
    w.id = kMainWindow;
    w.title = "【Velmora】Tallvane"_gbk;
    w.outerWidth = 640;
    w.outerHeight = 480;
    w.minimiseBox = true;
    w.visible = true;
    w.icon = "icon";

    // Left empty on purpose: as a parent and in the event table, an empty name means the window.
    const Text window;
    // The conversion of a LayoutName yields a reference to its GBK text, so these two bind to that
    // text without a copy. They serve as the parent of the controls in each group.
    const Text& edit = kEditGroup;
    const Text& view = kViewGroup;

    // Menu, player list and the lower group box share one bottom edge: 102 + 336 = 438 here, and
    // 292 + 146 = 438 for the group. Change their heights together.
    ControlLayout menu = control(kMatchMenu, ControlKind::RollUpMenu, window, 9, 102, 80, 336);
    menu.font = songTi12();
    menu.folderHeaderHeight = 23;
    // Filled by position, and every field is an Rgb, so a swapped pair would still compile. In
    // order: header text, pressed header text, item text, hot item text, highlight border, dark
    // shadow, face.
    menu.menuColours = MenuColours{kBlack, kDarkRed, kBlack, kBlue, kBlue, kBlack, kBlack};
    // Design-time content, replaced by the catalogue at start.
    menu.folders = {
        FolderLayout{"历史比赛"_gbk,
                     "以前的比赛结果"_gbk,
                     {{"2007年6月"_gbk, "第一届比赛"_gbk},
                      {"2007年7月"_gbk, "第二届比赛"_gbk},
                      {"2007年8月"_gbk, "第三届比赛"_gbk}}},
        FolderLayout{"新建比赛"_gbk, "新建一届比赛"_gbk, {{"新建比赛"_gbk, "点此新建"_gbk}}},
    };
    menu.openFolder = 0;
    w.controls.push_back(menu);

    ControlLayout list = control(kPlayerList, ControlKind::ListView, window, 96, 102, 395, 336);
    // Column 0 is the QQ number, columns 1 to 5 are the rounds of the same number, and column 6 is
    // the remark. The widths add up to 90 + 5 * 40 + 80 = 370, which is 25 less than the list's
    // 395.
    list.columns = {
        {"   QQ 号 码"_gbk, 90, Alignment::Left}, {"一轮"_gbk, 40, Alignment::Center},
        {"二轮"_gbk, 40, Alignment::Center},      {"三轮"_gbk, 40, Alignment::Center},
        {"四轮"_gbk, 40, Alignment::Center},      {"五轮"_gbk, 40, Alignment::Center},
        {"备  注"_gbk, 80, Alignment::Center},
    };
    list.gridLines = true;
    list.fullRowSelect = true;
    list.showSelectionAlways = true;
    list.textColour = kBlack;
    list.backgroundColour = kWhite;
    w.controls.push_back(list);

    // The top of -8 puts the first 8 pixels above the window's client area, so the banner shows
    // down to y = 90, clear of the menu at 102. The 392 x 101 picture is stretched to 640 x 98.
    ControlLayout banner = control(kBanner, ControlKind::PictureBox, window, 0, -8, 640, 98);
    banner.picture = "banner";
    banner.stretchPicture = true;
    banner.pictureWidth = 392;
    banner.pictureHeight = 101;
    w.controls.push_back(banner);

    ControlLayout title = transparentLabel(kTitleLabel, 35, 150, "【Velmora】欢乐QQ斗地主"_gbk);
    // Only the title gets a font of its own, with the charset named, unlike songTi12(). The
    // subtitle leaves its font unset.
    title.font = FontChoice{"宋体"_gbk, 12, false, "GB2312"_gbk};
    w.controls.push_back(title);
    w.controls.push_back(transparentLabel(kSubtitleLabel, 199, 329, "Tallvane 比赛管理 · 为斗地主群友而作"_gbk));

    ControlLayout editGroup = control(edit, ControlKind::GroupBox, window, 498, 97, 128, 183, "编辑"_gbk);
    editGroup.alignment = Alignment::Center;
    w.controls.push_back(editGroup);

    w.controls.push_back(control(kQqLabel, ControlKind::Label, edit, 16, 19, 24, 24, "QQ号"_gbk));
    // Places inside the group count from its corner: 41, 19 here is 539, 116 in the window, as the
    // group stands at 498, 97.
    ControlLayout qq = editBox(kQqBox, edit, 41, 19, 71, 20, "10001"_gbk, Alignment::Center);
    qq.qqDigitFilter = true;
    w.controls.push_back(qq);

    w.controls.push_back(control(kRoundLabel, ControlKind::Label, edit, 16, 48, 24, 24, "轮次"_gbk));
    ControlLayout round = control(kRoundSelector, ControlKind::DropDownList, edit, 41, 48, 71, 20);
    round.entries = {"第一轮"_gbk, "第二轮"_gbk, "第三轮"_gbk, "第四轮"_gbk, "第五轮"_gbk};
    // The index is zero-based, so 0 starts on the first round; the default of -1 would be no entry
    // of the list.
    round.currentItem = 0;
    round.textColour = kBlack;
    round.backgroundColour = kWhite;
    w.controls.push_back(round);

    w.controls.push_back(control(kMarkLabel, ControlKind::Label, edit, 16, 77, 24, 24, "胜负"_gbk));
    // The win mark starts checked and the lose mark keeps the default of unchecked, so exactly one
    // of the pair is set at the start.
    ControlLayout win = control(kWinMark, ControlKind::RadioButton, edit, 42, 77, 40, 24, "赢"_gbk);
    win.checked = true;
    w.controls.push_back(win);
    w.controls.push_back(control(kLoseMark, ControlKind::RadioButton, edit, 79, 77, 37, 24, "输"_gbk));

    w.controls.push_back(control(kRemarkLabel, ControlKind::Label, edit, 16, 108, 24, 24, "备注"_gbk));
    // As many bytes as the remark field holds, so that what the user sees is stored.
    ControlLayout remark = editBox(kRemarkBox, edit, 41, 108, 71, 20, "冠军"_gbk, Alignment::Center);
    // The limit counts bytes, not characters: in GBK, 50 bytes are 25 Chinese characters or 50
    // ASCII ones.
    remark.maxBytes = 50;
    w.controls.push_back(remark);

    w.controls.push_back(control(kAddButton, ControlKind::Button, edit, 13, 148, 32, 20, "增加"_gbk));
    w.controls.push_back(control(kModifyButton, ControlKind::Button, edit, 47, 148, 32, 20, "修改"_gbk));
    w.controls.push_back(control(kDeleteButton, ControlKind::Button, edit, 82, 148, 32, 20, "删除"_gbk));

    ControlLayout viewGroup = control(view, ControlKind::GroupBox, window, 498, 292, 128, 146, "查看"_gbk);
    viewGroup.alignment = Alignment::Center;
    w.controls.push_back(viewGroup);
    // kRoundViewButtons lists round 1 first, so index i must carry the caption of round i + 1.
    // None of the five starts checked.
    w.controls.push_back(
        control(kRoundViewButtons[0], ControlKind::RadioButton, view, 18, 16, 92, 24, "第一轮胜出者"_gbk));
    w.controls.push_back(
        control(kRoundViewButtons[1], ControlKind::RadioButton, view, 18, 40, 92, 24, "第二轮胜出者"_gbk));
    w.controls.push_back(
        control(kRoundViewButtons[2], ControlKind::RadioButton, view, 18, 64, 92, 24, "第三轮胜出者"_gbk));
    w.controls.push_back(
        control(kRoundViewButtons[3], ControlKind::RadioButton, view, 18, 88, 92, 24, "第四轮胜出者"_gbk));
    w.controls.push_back(
        control(kRoundViewButtons[4], ControlKind::RadioButton, view, 18, 113, 92, 24, "第五轮胜出者"_gbk));

    // Written by hand and not in layout order: the round selector follows the three buttons, and
    // the player list comes last. Each control of a kind that takes focus is listed, so a new one
    // needs an entry here as well as in the controls.
    w.tabOrder = {kMatchMenu, kQqBox,        kWinMark,      kLoseMark,     kRemarkBox,
                  kAddButton, kModifyButton, kDeleteButton, kRoundSelector};
    // Each LayoutName turns into a Text through its implicit conversion as it is inserted.
    w.tabOrder.insert(w.tabOrder.end(), kRoundViewButtons.begin(), kRoundViewButtons.end());
    w.tabOrder.push_back(kPlayerList);

    // The five round buttons share one handler, and a binding holds no round number; only the
    // control's name tells them apart. The lose mark has no binding of its own.
    w.events = {
        on(window, EventKind::Created, handlers::kOnMainWindowCreated),
        on(kMatchMenu, EventKind::ItemClicked, handlers::kOnMatchMenuItemClicked),
        on(kPlayerList, EventKind::CurrentRowChanged, handlers::kOnPlayerRowSelected),
        on(kQqBox, EventKind::TextChanged, handlers::kOnQqTextChanged),
        on(kRoundSelector, EventKind::ItemSelected, handlers::kOnRoundSelected),
        on(kWinMark, EventKind::Clicked, handlers::kOnWinMarkClicked),
        on(kAddButton, EventKind::Clicked, handlers::kAddPlayer),
        on(kModifyButton, EventKind::Clicked, handlers::kModifyPlayer),
        on(kDeleteButton, EventKind::Clicked, handlers::kDeletePlayer),
        on(kRoundViewButtons[0], EventKind::Clicked, handlers::kOpenRoundView),
        on(kRoundViewButtons[1], EventKind::Clicked, handlers::kOpenRoundView),
        on(kRoundViewButtons[2], EventKind::Clicked, handlers::kOpenRoundView),
        on(kRoundViewButtons[3], EventKind::Clicked, handlers::kOpenRoundView),
        on(kRoundViewButtons[4], EventKind::Clicked, handlers::kOpenRoundView),
    };
    return w;
}

// The icon stays empty, so the dialog has none of its own. buildRenameMatchWindow starts from this
// result and relies on the name box being the second control.
WindowLayout buildNewMatchWindow() {
    WindowLayout w;
    w.id = kNewMatchWindow;
    w.title = "新建比赛"_gbk;
    w.outerWidth = 217;
    w.outerHeight = 128;
    w.minimiseBox = false;
    w.visible = true;
    const Text window;
    w.controls.push_back(control(kMatchNameLabel, ControlKind::Label, window, 16, 15, 56, 24, "比赛名称"_gbk));
    w.controls.push_back(editBox(kMatchNameBox, window, 72, 15, 120, 24, "2007年9月"_gbk, Alignment::Center));
    w.controls.push_back(control(kOkButton, ControlKind::Button, window, 28, 56, 60, 24, "确定"_gbk));
    w.controls.push_back(control(kCancelButton, ControlKind::Button, window, 116, 56, 60, 24, "取消"_gbk));
    w.tabOrder = {kMatchNameBox, kOkButton, kCancelButton};
    w.events = {
        on(kOkButton, EventKind::Clicked, handlers::kCreateMatch),
        on(kCancelButton, EventKind::Clicked, handlers::kCancelNewMatch),
    };
    return w;
}

// The new-match dialog once more, for a new name of a listed match.
WindowLayout buildRenameMatchWindow() {
    // A separate copy, so the changes below leave the new-match dialog as it is. Size, places and
    // tab order are kept.
    WindowLayout w = buildNewMatchWindow();
    w.id = kRenameMatchWindow;
    w.title = "重命名比赛"_gbk;
    // Index 1 is the name box; this removes the sample name it was built with. A control inserted
    // before it in buildNewMatchWindow would shift the index and clear the wrong text.
    w.controls[1].text = Text();
    // Assigned, not appended: the inherited bindings would otherwise keep the OK button tied to
    // createMatch. The Created event is new here, as the new-match dialog binds none.
    w.events = {
        on(Text(), EventKind::Created, "loadMatchName"),
        on(kOkButton, EventKind::Clicked, "renameMatch"),
        on(kCancelButton, EventKind::Clicked, "cancelRenameMatch"),
    };
    return w;
}

WindowLayout buildRoundViewWindow() {
    WindowLayout w;
    w.id = kRoundViewWindow;
    w.title = "分轮查看"_gbk;
    w.outerWidth = 285;
    w.outerHeight = 223;
    w.minimiseBox = true;
    w.visible = true;
    const Text window;
    // Starts empty; the handler bound to Created below is the one named for building the text. The
    // box has the same layout name as the new-match dialog's name box, so a control name is unique
    // only within its window.
    ControlLayout text = editBox(kWinnersBox, window, 8, 8, 264, 120, Text(), Alignment::Left);
    text.multiLine = true;
    text.verticalScrollBar = true;
    // Has to follow editBox(), which sets black.
    text.textColour = kRed;
    w.controls.push_back(text);
    w.controls.push_back(
        control(kCopyButton, ControlKind::Button, window, 52, 146, 176, 24, "复制到WINDOWS剪贴板"_gbk));
    w.tabOrder = {kWinnersBox, kCopyButton};
    w.events = {
        on(window, EventKind::Created, handlers::kBuildWinnersText),
        on(kCopyButton, EventKind::Clicked, handlers::kCopyWinnersText),
    };
    return w;
}

}  // namespace

// Gives code outside this file the same defaults as the built-in windows, since control() is local
// to it.
ControlLayout controlLayout(const Text& name, ControlKind kind, const Text& parent, int left, int top, int width,
                            int height, const Text& text) {
    return control(name, kind, parent, left, top, width, height, text);
}

// Built on the first call and kept until the program ends, so callers may hold the reference.
// Later calls return the same object, and initialisation is thread-safe by the language rules.
const WindowLayout& mainWindowLayout() {
    static const WindowLayout layout = buildMainWindow();
    return layout;
}

const WindowLayout& newMatchWindowLayout() {
    static const WindowLayout layout = buildNewMatchWindow();
    return layout;
}

// Built from a fresh new-match layout, not from the object newMatchWindowLayout() returns, so the
// order of first calls does not matter.
const WindowLayout& renameMatchWindowLayout() {
    static const WindowLayout layout = buildRenameMatchWindow();
    return layout;
}

const WindowLayout& roundViewWindowLayout() {
    static const WindowLayout layout = buildRoundViewWindow();
    return layout;
}

// The first call builds whichever layouts do not exist yet. The pointers stay valid because they
// point to the static objects above; the rename dialog stands last, after the round view.
const std::vector<const WindowLayout*>& programLayouts() {
    static const std::vector<const WindowLayout*> layouts{&mainWindowLayout(), &newMatchWindowLayout(),
                                                          &roundViewWindowLayout(), &renameMatchWindowLayout()};
    return layouts;
}

}  // namespace tv::ui
