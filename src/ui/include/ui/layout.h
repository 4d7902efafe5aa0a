// Window layouts as data: every control with its place, texts, start state and looks,
// the tab order, and the table binding each event to the name of its handler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"

namespace tv::ui {

enum class ControlKind {
    Label,
    TransparentLabel,
    GroupBox,
    PictureBox,
    EditBox,
    Button,
    RadioButton,
    DropDownList,
    ListView,
    RollUpMenu,
};

// The kinds the user types into, clicks or picks from. They take the keyboard focus
// when acted on, and are tab stops unless their layout says otherwise.
constexpr bool takesFocusByDefault(ControlKind kind) {
    switch (kind) {
        case ControlKind::EditBox:
        case ControlKind::Button:
        case ControlKind::RadioButton:
        case ControlKind::DropDownList:
        case ControlKind::ListView:
        case ControlKind::RollUpMenu: return true;
        case ControlKind::Label:
        case ControlKind::TransparentLabel:
        case ControlKind::GroupBox:
        case ControlKind::PictureBox: return false;
    }
    return false;
}

enum class EventKind {
    Created,            // window
    Clicked,            // button, radio button
    TextChanged,        // edit box
    ItemSelected,       // drop-down list (queued)
    CurrentRowChanged,  // list view
    ItemClicked,        // roll-up menu (queued), with folder and item index
};

enum class Alignment { Left, Center, Right };

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct FontChoice {
    Text family;  // for example "宋体"
    int pixelHeight = 12;
    bool bold = false;
    Text charset;  // for example "GB2312"
};

struct ColumnLayout {
    Text title;
    int width = 0;
    Alignment alignment = Alignment::Left;
};

struct MenuItemLayout {
    Text text;
    Text secondText;
};

struct FolderLayout {
    Text text;
    Text secondText;
    std::vector<MenuItemLayout> items;
};

// Colours of the roll-up menu; unset ones are the system's window-face colour.
struct MenuColours {
    Rgb headerText, headerTextPressed, itemText, itemTextHot, highlightBorder, darkShadow, face3d;
};

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): fields in the order a layout is read; a few dozen exist
struct ControlLayout {
    Text name;  // the layout name, for example "QQ号"
    ControlKind kind = ControlKind::Label;
    Text parent;  // empty: the window itself; else a group box or picture box
    int left = 0, top = 0, width = 0, height = 0;
    Text text;             // text, caption or label text
    bool checked = false;  // radio button start state
    bool visible = true;
    bool disabled = false;
    std::optional<bool> tabStop;  // unset: takesFocusByDefault(kind)
    Alignment alignment = Alignment::Left;
    std::optional<FontChoice> font;
    std::optional<Rgb> textColour;
    std::optional<Rgb> backgroundColour;
    bool raisedEffect = false;       // transparent labels: white copy 1 px right and down
    bool multiLine = false;          // edit box
    bool verticalScrollBar = false;  // edit box
    bool sunkenBorder = false;       // edit box
    bool qqDigitFilter = false;      // edit box: typed characters other than 0-9 and "-" refused
    std::vector<Text> entries;       // drop-down list
    int currentItem = -1;            // drop-down list
    // Edit box: 0 unlimited; else typing refuses what would not fit, and a user's other
    // edits are cut at a character boundary.
    int maxBytes = 0;
    std::vector<ColumnLayout> columns;                                           // list view
    bool gridLines = false, fullRowSelect = false, showSelectionAlways = false;  // list view
    std::vector<FolderLayout> folders;                                           // roll-up menu design-time content
    int openFolder = 0;                                                          // roll-up menu
    int folderHeaderHeight = 23;                                                 // roll-up menu
    std::optional<MenuColours> menuColours;                                      // roll-up menu
    std::string picture;  // picture box: resource name of the embedded image
    bool stretchPicture = false;
    int pictureWidth = 0, pictureHeight = 0;  // size of the embedded image
};

struct EventBinding {
    Text control;  // empty: the window
    EventKind event = EventKind::Clicked;
    std::string handler;  // for example "onQqTextChanged"
};

struct WindowLayout {
    std::string id;  // "MainWindow", "NewMatchWindow", "RoundViewWindow"
    Text title;
    int outerWidth = 0, outerHeight = 0;
    bool minimiseBox = false;
    bool visible = true;
    std::string icon;                     // resource name; empty: no icon of its own
    std::vector<ControlLayout> controls;  // in layout order (parents before children)
    std::vector<Text> tabOrder;           // tab stops in order
    std::vector<EventBinding> events;
};

// A control of the kind at its place, with its text; a button's text centred.
ControlLayout controlLayout(const Text& name, ControlKind kind, const Text& parent, int left, int top, int width,
                            int height, const Text& text = Text());

const WindowLayout& mainWindowLayout();
const WindowLayout& newMatchWindowLayout();
// The new-match dialog as the dialog of a match's new name: "RenameMatchWindow".
const WindowLayout& renameMatchWindowLayout();
const WindowLayout& roundViewWindowLayout();
// The three windows of the program.
const std::vector<const WindowLayout*>& programLayouts();

}  // namespace tv::ui
