#pragma once
// Dialog templates: a window's controls as data, in dialog units.
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

enum class ControlKind {
    PushButton,
    DefaultPushButton,
    CheckBox,     // automatic check box
    RadioButton,  // automatic radio button; a group runs from a GroupStart radio to the next
    Edit,
    RichEdit,
    ListBox,
    ComboBox,  // drop-down list, or drop-down with an edit part when Editable
    Static,    // text label
    GroupBox,
    Frame,  // black frame used as a drawing surface
    Icon,
};

enum ControlStyle : uint32_t {
    StyleNone = 0,
    ReadOnly = 1u << 0,
    MultiLine = 1u << 1,
    VScroll = 1u << 2,
    HScroll = 1u << 3,
    RightAlign = 1u << 4,
    Editable = 1u << 5,  // combo box with an edit part
    Sorted = 1u << 6,
    GroupStart = 1u << 7,
    Centered = 1u << 8,
    Sunken = 1u << 9,
    MultiSelect = 1u << 10,  // list box: Ctrl and Shift clicks select several entries
    Borderless = 1u << 11,   // frame: its surface alone, a drawing on the dialog's own face
};

inline constexpr int kNoId = -1;  // labels and group boxes that nobody addresses

struct ControlLayout {
    int id = kNoId;
    ControlKind kind = ControlKind::Static;
    std::string caption;
    int x = 0, y = 0, width = 0, height = 0;  // dialog units
    uint32_t style = StyleNone;
    // A Frame that shows a picture of a fixed pixel size is exactly that size on screen,
    // whatever its dialog units come to in the dialog's font; the window makes room for it.
    int pictureWidth = 0, pictureHeight = 0;
    // What a screen reader calls the control where neither its caption nor the label before
    // it tells it from another (two counters both labelled 実行回数, a text with no label).
    std::string name = {};
};

struct DialogTemplate {
    int templateId = 0;
    std::string title;
    int width = 0, height = 0;  // dialog units
    int fontPoints = 9;
    bool proportionalFont = false;  // the P-gothic face instead of the fixed-pitch one
    bool minimizeBox = false;
    std::vector<ControlLayout> controls;
};

// Common command ids.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

}  // namespace ui
