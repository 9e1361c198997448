#include "ui/win32/dialog_template_win32.h"

#include "platform/windows_text.h"

// Last: it defines macros named like the dialog layer's constants.
// clang-format off
#include <windows.h>
#include <richedit.h>
// clang-format on

namespace ui::win32 {

namespace {

// Appends 16-bit words to a byte image of the template.
class TemplateWriter {
  public:
    void word(uint16_t w) {
        bytes_.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes_.push_back(static_cast<uint8_t>(w >> 8));
    }
    void dword(uint32_t d) {
        word(static_cast<uint16_t>(d & 0xFFFF));
        word(static_cast<uint16_t>(d >> 16));
    }
    void byte(uint8_t b) { bytes_.push_back(b); }
    void text(const std::wstring& s) {
        for (wchar_t c : s) word(static_cast<uint16_t>(c));
        word(0);
    }
    void alignDword() {
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    }
    std::vector<uint32_t> take() {
        alignDword();
        std::vector<uint32_t> out(bytes_.size() / 4);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = uint32_t{bytes_[4 * i]} | uint32_t{bytes_[4 * i + 1]} << 8 |
                     uint32_t{bytes_[4 * i + 2]} << 16 | uint32_t{bytes_[4 * i + 3]} << 24;
        return out;
    }

  private:
    std::vector<uint8_t> bytes_;
};

int16_t du(int v) { return static_cast<int16_t>(v); }

}  // namespace

std::wstring widen(const std::string& utf8) { return platform::wideFromUtf8(utf8); }

std::string narrow(const std::wstring& wide) { return platform::utf8FromWide(wide); }

const wchar_t* dialogFace(const DialogTemplate& t) {
    return t.proportionalFont ? L"ＭＳ Ｐゴシック" : L"ＭＳ ゴシック";
}

uint32_t dialogStyle(const DialogTemplate& t) {
    uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
    if (t.minimizeBox) style |= WS_MINIMIZEBOX;
    return style;
}

ControlClass controlClass(const DialogTemplate& t, std::size_t index) {
    const ControlLayout& c = t.controls[index];
    const ControlLayout* before = index > 0 ? &t.controls[index - 1] : nullptr;
    ControlClass cls;
    uint32_t style = WS_CHILD | WS_VISIBLE;
    // A group runs to the next control marked WS_GROUP: the first control, the first radio
    // of each set, the control after a radio set, and the labels (as resource scripts mark
    // them), so arrow keys and automatic radios stay within their set.
    bool group = before == nullptr || (c.style & GroupStart) ||
                 (c.kind != ControlKind::RadioButton && before->kind == ControlKind::RadioButton) ||
                 c.kind == ControlKind::Static || c.kind == ControlKind::GroupBox ||
                 c.kind == ControlKind::Icon;
    switch (c.kind) {
        case ControlKind::PushButton:
            cls.className = L"BUTTON";
            style |= BS_PUSHBUTTON | WS_TABSTOP;
            break;
        case ControlKind::DefaultPushButton:
            cls.className = L"BUTTON";
            style |= BS_DEFPUSHBUTTON | WS_TABSTOP;
            break;
        case ControlKind::CheckBox:
            cls.className = L"BUTTON";
            style |= BS_AUTOCHECKBOX | WS_TABSTOP;
            break;
        case ControlKind::RadioButton:
            cls.className = L"BUTTON";
            style |= BS_AUTORADIOBUTTON;
            // One tab stop per set: its first radio.
            if (before == nullptr || (c.style & GroupStart) ||
                before->kind != ControlKind::RadioButton)
                style |= WS_TABSTOP;
            break;
        case ControlKind::GroupBox:
            cls.className = L"BUTTON";
            style |= BS_GROUPBOX;
            break;
        case ControlKind::Edit:
        case ControlKind::RichEdit:
            cls.className = c.kind == ControlKind::RichEdit ? RICHEDIT_CLASSW : L"EDIT";
            style |= WS_TABSTOP;
            cls.exStyle |= WS_EX_CLIENTEDGE;
            if (c.style & ReadOnly) style |= ES_READONLY;
            if (c.style & MultiLine) {
                style |= ES_MULTILINE | ES_AUTOVSCROLL;
                if (!(c.style & ReadOnly)) style |= ES_WANTRETURN;
                // Without a horizontal scroll bar, long lines wrap.
                if (c.style & HScroll) style |= ES_AUTOHSCROLL;
            } else {
                style |= ES_AUTOHSCROLL;
            }
            if (c.style & VScroll) style |= WS_VSCROLL;
            if (c.style & HScroll) style |= WS_HSCROLL;
            // A rich edit hides a scroll bar it does not need; its bars stay, as an edit's do.
            if (c.kind == ControlKind::RichEdit && (c.style & (VScroll | HScroll)))
                style |= ES_DISABLENOSCROLL;
            if (c.style & RightAlign)
                style |= ES_RIGHT;
            else if (c.style & Centered)
                style |= ES_CENTER;
            break;
        case ControlKind::ListBox:
            cls.className = L"LISTBOX";
            // The template's height is the list's: no shrinking to whole entries.
            style |= LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_TABSTOP;
            cls.exStyle |= WS_EX_CLIENTEDGE;
            if (c.style & Sorted) style |= LBS_SORT;
            if (c.style & MultiSelect) style |= LBS_EXTENDEDSEL;
            if (c.style & VScroll) style |= WS_VSCROLL;
            if (c.style & HScroll) style |= WS_HSCROLL;
            break;
        case ControlKind::ComboBox:
            cls.className = L"COMBOBOX";
            // The dropped list is as high as the template says, not cut to whole entries.
            style |= WS_TABSTOP | CBS_NOINTEGRALHEIGHT;
            style |= (c.style & Editable) ? (CBS_DROPDOWN | CBS_AUTOHSCROLL) : CBS_DROPDOWNLIST;
            if (c.style & Sorted) style |= CBS_SORT;
            if (c.style & VScroll) style |= WS_VSCROLL;
            break;
        case ControlKind::Static:
            cls.className = L"STATIC";
            style |= (c.style & Centered) ? SS_CENTER : SS_LEFT;
            if (c.style & Sunken) style |= SS_SUNKEN;
            break;
        case ControlKind::Frame:
            cls.className = L"STATIC";
            style |= SS_BLACKFRAME;
            break;
        case ControlKind::Icon:
            cls.className = L"STATIC";
            style |= SS_ICON | SS_REALSIZECONTROL | SS_CENTERIMAGE;
            break;
    }
    if (group) style |= WS_GROUP;
    cls.style = style;
    return cls;
}

std::vector<uint32_t> buildDialogTemplate(const DialogTemplate& t) {
    TemplateWriter w;
    w.word(1);       // dlgVer
    w.word(0xFFFF);  // signature: extended template
    w.dword(0);      // helpID
    w.dword(0);      // exStyle
    w.dword(dialogStyle(t));
    w.word(static_cast<uint16_t>(t.controls.size()));
    w.word(0);  // x, y: placed by the backend once created
    w.word(0);
    w.word(static_cast<uint16_t>(du(t.width)));
    w.word(static_cast<uint16_t>(du(t.height)));
    w.word(0);  // no menu
    w.word(0);  // the dialog class
    w.text(widen(t.title));
    w.word(static_cast<uint16_t>(t.fontPoints > 0 ? t.fontPoints : 9));
    w.word(FW_NORMAL);
    w.byte(0);  // italic
    w.byte(SHIFTJIS_CHARSET);
    w.text(dialogFace(t));
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const ControlLayout& c = t.controls[i];
        ControlClass cls = controlClass(t, i);
        w.alignDword();
        w.dword(0);  // helpID
        w.dword(cls.exStyle);
        w.dword(cls.style);
        w.word(static_cast<uint16_t>(du(c.x)));
        w.word(static_cast<uint16_t>(du(c.y)));
        w.word(static_cast<uint16_t>(du(c.width)));
        w.word(static_cast<uint16_t>(du(c.height)));
        // Unnamed controls share the static id, as in resource scripts.
        w.dword(static_cast<uint32_t>(c.id));
        w.text(cls.className);
        // Edits, lists and icons start empty: their content is the dialog's state.
        bool captioned = c.kind != ControlKind::Edit && c.kind != ControlKind::RichEdit &&
                         c.kind != ControlKind::ListBox && c.kind != ControlKind::ComboBox &&
                         c.kind != ControlKind::Icon && c.kind != ControlKind::Frame;
        w.text(captioned ? widen(c.caption) : std::wstring());
        w.word(0);  // no creation data
    }
    return w.take();
}

}  // namespace ui::win32
