// Every dialog of the program, created by the Win32 backend, against its template: each
// control with its id, class, caption and place (the template's rectangle mapped with
// MapDialogRect, as the dialog manager places it), and the dialog's title, size and font.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "app/about_box.h"
#include "app/simulator_panel.h"
#include "boardtests/signals/ad_windows.h"
#include "record/history_window.h"
#include "record/identity_dialog.h"
#include "session/diagnosis_dialog.h"
#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "ui/win32/dialog_template_win32.h"
#include "win32/win32_window_fixture.h"
// Last: it defines macros named like the dialog layer's constants.
// clang-format off
#include <windows.h>
#include <richedit.h>
// clang-format on

namespace {

// Window class names are case-insensitive in Windows, and GetClassNameW returns the spelling the
// class was registered with. Both sides are lowered so that "Button" and "BUTTON" compare equal.
std::wstring lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

// Turns a template rectangle in dialog units into pixel edges within the dialog's client area.
// Width and height travel in right and bottom, so each is rounded by itself: with a horizontal
// base unit of 7, x=1 and w=2 give 2 + 4 = 6, while mapping the edge at 3 would give 5.
RECT mapped(HWND dialog, int x, int y, int w, int h) {
    // Position and size are mapped one by one, as the dialog manager creates controls.
    RECT r{x, y, w, h};
    MapDialogRect(dialog, &r);
    return {r.left, r.top, r.left + r.right, r.top + r.bottom};
}

// Gives the control's real rectangle in the dialog's client coordinates, the same space mapped()
// answers in, so the two can be compared edge by edge.
RECT placeInDialog(HWND control, HWND dialog) {
    RECT r{};
    GetWindowRect(control, &r);
    // A null source window means screen coordinates; the RECT is passed as its two corner points.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Selects the kinds whose window text must equal the template's caption. For an edit, by contrast,
// the window text is its contents, which need not be the caption.
bool captioned(ui::ControlKind k) {
    using K = ui::ControlKind;
    return k == K::PushButton || k == K::DefaultPushButton || k == K::CheckBox ||
           k == K::RadioButton || k == K::GroupBox || k == K::Static;
}

// Reads the live window back through the Win32 API and compares it with the template, frame first,
// then font, then each child. The dialog must already be created. A failed ASSERT returns from
// this function only, so the caller still reaches its own clean-up and the next dialog.
void checkAgainstTemplate(ui::Dialog& d) {
    const ui::DialogTemplate& t = d.dialogTemplate();
    // The same checks run for many dialogs; the trace names the one a failure belongs to.
    SCOPED_TRACE("template " + std::to_string(t.templateId) + " " + t.title);
    HWND dialog = static_cast<HWND>(ui::windowHandle(d));
    ASSERT_NE(dialog, nullptr);
    // The title is compared with the dialog's current one, not with the template's.
    EXPECT_EQ(windowTextOf(dialog), d.title());
    // The boxes the template gives it, and no others; its system menu offers no more.
    const LONG_PTR style = GetWindowLongPtrW(dialog, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_EQ((style & WS_MINIMIZEBOX) != 0, t.minimizeBox);
    EXPECT_FALSE(style & (WS_MAXIMIZEBOX | WS_THICKFRAME));
    // FALSE asks for the menu as it stands; TRUE would reset it to the system's default and undo
    // what is to be checked.
    HMENU menu = GetSystemMenu(dialog, FALSE);
    ASSERT_NE(menu, nullptr);
    // GetMenuState returns -1 only for an item that is not there, so these commands must be gone
    // from the menu and not merely greyed.
    for (UINT command : {SC_MAXIMIZE, SC_SIZE, SC_RESTORE})
        EXPECT_EQ(GetMenuState(menu, command, MF_BYCOMMAND), static_cast<UINT>(-1)) << command;
    EXPECT_EQ(GetMenuState(menu, SC_MINIMIZE, MF_BYCOMMAND) != static_cast<UINT>(-1),
              t.minimizeBox);
    EXPECT_NE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
    // A frame too small for its fixed-size picture moves what lies right of or below it on,
    // and the window grows by as much.
    int growW = 0, growH = 0;
    std::vector<std::pair<RECT, SIZE>> pictures;
    for (const auto& c : t.controls) {
        // Only frames that name a picture size can grow; other controls keep their mapped size.
        if (c.kind != ui::ControlKind::Frame || c.pictureWidth <= 0) continue;
        RECT r = mapped(dialog, c.x, c.y, c.width, c.height);
        // How far the picture reaches past the mapped frame. A frame mapped to 100..300 with a
        // picture 256 wide gives 100 + 256 - 300 = 56; a picture smaller than its frame gives a
        // negative number.
        SIZE grow{r.left + c.pictureWidth - r.right, r.top + c.pictureHeight - r.bottom};
        pictures.push_back({r, grow});
        // The maximum starts from 0, so a picture smaller than its frame never makes the expected
        // window smaller.
        growW = std::max<int>(growW, grow.cx);
        growH = std::max<int>(growH, grow.cy);
    }
    // Moves a rectangle by the growth of the pictures it lies beyond, judged by the frames' places
    // before any growth. With a frame ending at 300 and growing by 56, a control starting at 310
    // is expected at 366, and one starting at 200 keeps its x. A right or bottom edge is
    // exclusive, so a control starting exactly on it moves too.
    auto shifted = [&](RECT r) {
        int dx = 0, dy = 0;
        for (const auto& [p, grow] : pictures) {
            if (grow.cx > 0 && r.left >= p.right) dx += grow.cx;
            if (grow.cy > 0 && r.top >= p.bottom) dy += grow.cy;
        }
        return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    };
    RECT client{};
    GetClientRect(dialog, &client);
    // The template's width and height describe the client area, without title bar and border, so
    // they are compared with GetClientRect.
    RECT size = mapped(dialog, 0, 0, t.width, t.height);
    EXPECT_EQ(client.right, size.right + growW);
    EXPECT_EQ(client.bottom, size.bottom + growH);
    EXPECT_EQ((GetWindowLongW(dialog, GWL_STYLE) & WS_MINIMIZEBOX) != 0, t.minimizeBox);

    // The dialog font: the gothic face at the template's size.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    // WM_GETFONT answers null when no font was set and the system font is in use, so this also
    // proves that the dialog was given one.
    ASSERT_TRUE(font && GetObjectW(font, sizeof(lf), &lf));
    EXPECT_EQ(std::wstring(lf.lfFaceName), ui::win32::dialogFace(t));
    HDC dc = GetDC(dialog);
    // A negative height asks for the character height without internal leading, which is what a
    // point size means. At 96 dots an inch, 9 points become -(9 * 96 / 72) = -12.
    EXPECT_EQ(lf.lfHeight, -MulDiv(t.fontPoints, GetDeviceCaps(dc, LOGPIXELSY), 72));
    // The face the system really draws with is a gothic one (the face itself, or what the
    // system puts in its place).
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    // The dialog's font must not stay selected in a device context that is given back.
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    std::wstring drawn(face);
    EXPECT_TRUE(drawn.find(L"ゴシック") != std::wstring::npos ||
                drawn.find(L"Gothic") != std::wstring::npos)
        << ui::win32::narrow(drawn);

    // The children are walked in sibling order, in step with the template's list, so child i must
    // be control i. A missing, extra or swapped window shows up as a mismatch from that place on.
    HWND child = GetWindow(dialog, GW_CHILD);
    for (std::size_t i = 0; i < t.controls.size(); ++i, child = GetWindow(child, GW_HWNDNEXT)) {
        const ui::ControlLayout& c = t.controls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(c.id) + " " +
                     c.caption);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(GetDlgCtrlID(child), c.id);
        // Controls without an id cannot be looked up by it. For the rest, GetDlgItem returns the
        // first child with the id, so this also fails when an earlier control uses the same one.
        if (c.id != ui::kNoId) {
            EXPECT_EQ(GetDlgItem(dialog, c.id), child);
        }
        wchar_t cls[64] = {};
        GetClassNameW(child, cls, 64);
        ui::win32::ControlClass expected = ui::win32::controlClass(t, i);
        EXPECT_EQ(lower(cls), lower(expected.className));
        if (captioned(c.kind)) {
            EXPECT_EQ(windowTextOf(child), c.caption);
        }

        RECT want = mapped(dialog, c.x, c.y, c.width, c.height);
        // A picture frame keeps its mapped top left corner and takes its size from the picture, in
        // pixels. Everything else keeps its mapped size and may be moved by shifted().
        if (c.kind == ui::ControlKind::Frame && c.pictureWidth > 0) {
            want.right = want.left + c.pictureWidth;
            want.bottom = want.top + c.pictureHeight;
        } else {
            want = shifted(want);
        }
        RECT got = placeInDialog(child, dialog);
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
        EXPECT_EQ(got.right, want.right);
        if (c.kind == ui::ControlKind::ComboBox) {
            // The template's height is the room for the dropped-down list; the system fits
            // the list to its entries within it.
            SendMessageW(child, CB_SHOWDROPDOWN, TRUE, 0);
            // The list is a window of its own, found through COMBOBOXINFO, and is measured while
            // dropped down. It is closed again before the checks.
            COMBOBOXINFO info{};
            info.cbSize = sizeof(info);
            GetComboBoxInfo(child, &info);
            RECT list{}, screen{};
            GetWindowRect(info.hwndList, &list);
            GetWindowRect(child, &screen);
            SendMessageW(child, CB_SHOWDROPDOWN, FALSE, 0);
            // Both rectangles are in screen coordinates. With 100 pixels from the template and a
            // closed box 20 high, the list may end 21 to 100 pixels below the top of the control.
            EXPECT_GT(list.bottom, screen.bottom);
            EXPECT_LE(list.bottom - screen.top, want.bottom - want.top);
        } else {
            EXPECT_EQ(got.bottom, want.bottom);
        }

        const LONG style = GetWindowLongW(child, GWL_STYLE);
        // The styles a window of this kind must have kept from its template.
        const LONG kept =
            ES_READONLY | ES_MULTILINE | ES_RIGHT | ES_CENTER | WS_VSCROLL | WS_HSCROLL | WS_GROUP;
        // The low style bits mean different things for each window class, so each kind is compared
        // under its own mask. Bits outside the mask are not compared.
        switch (c.kind) {
            case ui::ControlKind::Edit:
            case ui::ControlKind::RichEdit:
                EXPECT_EQ(style & kept, static_cast<LONG>(expected.style) & kept);
                break;
            case ui::ControlKind::ListBox:
                EXPECT_EQ(style & (LBS_SORT | LBS_NOTIFY | LBS_EXTENDEDSEL | WS_GROUP),
                          static_cast<LONG>(expected.style) &
                              (LBS_SORT | LBS_NOTIFY | LBS_EXTENDEDSEL | WS_GROUP));
                break;
            case ui::ControlKind::ComboBox:
                EXPECT_EQ(style & 0x3, static_cast<LONG>(expected.style) & 0x3);
                break;
            case ui::ControlKind::CheckBox:
            case ui::ControlKind::RadioButton:
            case ui::ControlKind::GroupBox:
                // The button type is one number within BS_TYPEMASK, not a set of flags, so the
                // whole field is compared.
                EXPECT_EQ(style & (BS_TYPEMASK | WS_GROUP),
                          static_cast<LONG>(expected.style) & (BS_TYPEMASK | WS_GROUP));
                break;
            case ui::ControlKind::Frame: {
                RECT inside{};
                GetClientRect(child, &inside);
                // The surface must match the frame's client area, which excludes any border.
                EXPECT_EQ(d.surface(c.id).width(), inside.right);
                EXPECT_EQ(d.surface(c.id).height(), inside.bottom);
                break;
            }
            case ui::ControlKind::Icon:
                // STM_GETICON answers 0 when the static control has no icon.
                EXPECT_NE(SendMessageW(child, STM_GETICON, 0, 0), 0);
                break;
            default:
                break;
        }
    }
    // After the last control the sibling walk must have run out; a window left over belongs to no
    // template entry.
    EXPECT_EQ(child, nullptr) << "more windows than controls";
}

TEST(Win32Dialogs, EveryDialogIsBuiltFromItsTemplate) {
    std::string error;
    auto board = SimBoard::create("", error);
    ASSERT_TRUE(board) << error;
    Win32WindowFixture fixture(*board);
    MainTestDialog& main = fixture.dialog();

    std::vector<ui::Dialog*> dialogs{&main, &main.session().diagnosisDialog()};
    // Holds the dialogs already listed. The session may return null or the same dialog for several
    // indexes; insert().second is false for a repeat, so each is created and checked once.
    std::set<ui::Dialog*> seen{&main, &main.session().diagnosisDialog()};
    for (int i = 0; i < 17; ++i)
        if (ui::Dialog* d = main.session().parameterDialog(i); d && seen.insert(d).second)
            dialogs.push_back(d);
    for (int k = 1; k <= 4; ++k)
        if (ui::Dialog* d = main.session().viewerDialog(k); d && seen.insert(d).second)
            dialogs.push_back(d);
    AboutBox about;
    // One zeroed buffer serves as both sample arguments. It is declared before the dialog and so
    // outlives it.
    std::array<uint8_t, 512> samples{};
    AdDataDialog adData(samples.data(), samples.data());
    SimulatorPanel panel([] { return std::string("SYNC OUT LED: 消灯"); });
    record::Identity identity;
    record::RecordMeta meta;
    record::IdentityDialog identityDialog(identity, meta);
    record::SerialPromptDialog serialPrompt(identity);
    record::HistoryWindow history;
    record::RunLogDialog runLog("実行ログ", "DSPダウンロード = 正常\r\n");
    for (ui::Dialog* d : std::initializer_list<ui::Dialog*>{
             &about, &adData, &panel, &identityDialog, &serialPrompt, &history, &runLog})
        dialogs.push_back(d);
    // The main window, its 診断 window, ten parameter dialogs, four viewers and seven others.
    EXPECT_EQ(dialogs.size(), 23u);

    for (ui::Dialog* d : dialogs) {
        // The fixture's main window already exists and owns the others. Each of those is destroyed
        // after its check, so the loop keeps one at a time open beside it.
        if (d != &main) d->create(&main);
        // Messages are pumped until the window is up, since the checks need a live handle. A
        // timeout here ends the whole test, unlike a failure inside checkAgainstTemplate.
        ASSERT_TRUE(pumpUntil(fixture.backend(), [d] {
            HWND h = static_cast<HWND>(ui::windowHandle(*d));
            return h && IsWindowVisible(h);
        }));
        checkAgainstTemplate(*d);
        if (d != &main) d->destroy();
    }
}

TEST(Win32Dialogs, AListOfSeveralSelectionsKeepsThemBothWays) {
    std::string error;
    auto board = SimBoard::create("", error);
    ASSERT_TRUE(board) << error;
    Win32WindowFixture fixture(*board);
    record::HistoryWindow history;
    // Set before create(). The wait for exactly four entries below holds only if the list has no
    // rows but those added here.
    history.resultsDirectory = "nowhere";
    ASSERT_TRUE(history.create(&fixture.dialog()));
    ASSERT_TRUE(pumpUntil(fixture.backend(), [&] {
        HWND h = static_cast<HWND>(ui::windowHandle(history));
        return h && IsWindowVisible(h);
    }));
    const int runs = record::historywin::Runs;
    for (const char* row : {"一", "二", "三", "四"}) history.addString(runs, row);
    HWND window = static_cast<HWND>(ui::windowHandle(history));
    HWND list = GetDlgItem(window, runs);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(
        pumpUntil(fixture.backend(), [&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) == 4; }));
    // The operator's Ctrl clicks: two entries highlighted, then the notification.
    SendMessageW(list, LB_SETSEL, TRUE, 1);
    SendMessageW(list, LB_SETSEL, TRUE, 3);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(runs, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(history.selectedItems(runs), (std::vector<int>{1, 3}));
    // With several entries selected, the single selection reads as the first of them, 1 out of {1,
    // 3}.
    EXPECT_EQ(history.currentSelection(runs), 1);
    // What the dialog sets is what the list shows.
    history.setSelectedItems(runs, {0, 2});
    ASSERT_TRUE(
        pumpUntil(fixture.backend(), [&] { return SendMessageW(list, LB_GETSEL, 2, 0) > 0; }));
    std::vector<int> shown;
    // LB_GETSEL is positive for a selected entry, 0 for an unselected one and LB_ERR (-1) on
    // failure, so the test is "> 0" and not "not zero".
    for (int i = 0; i < 4; ++i)
        if (SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) shown.push_back(i);
    EXPECT_EQ(shown, (std::vector<int>{0, 2}));
    history.destroy();
}

// A multi-line rich edit's coloured rows are the control's own formatting: each row of the
// 診断 window's text, found by the control's own line index, reads back the colour the
// dialog gave it, rows after a character of two UTF-16 units included, and a text given anew
// leaves no red behind.
TEST(Win32Dialogs, TheRedRowsOfARichEditAreTheControlsOwnFormatting) {
    std::string error;
    auto board = SimBoard::create("", error);
    ASSERT_TRUE(board) << error;
    Win32WindowFixture fixture(*board);
    DiagnosisDialog& window = fixture.dialog().session().diagnosisDialog();
    ASSERT_TRUE(window.create(&fixture.dialog()));
    HWND edit = GetDlgItem(static_cast<HWND>(ui::windowHandle(window)), diagwin::Text);
    ASSERT_NE(edit, nullptr);
    // Row 4 holds a character of four UTF-8 bytes but two UTF-16 units, so a wrong count of units
    // would misplace the colour of row 5 after it. Row 6 is empty and still counts as a row.
    const std::vector<std::string> rows = {
        "診断 基板外ループ試験(D/A, A/D部確認) (1回目) = 異常",
        "    名前           値  単位    限度        判定",
        "    A/D2.pixel384  0   counts  2000..2100  異常",
        "    duration       0.5 s                   -",
        "    ｶﾀｶﾅ \xF0\x9D\x84\x9E 二つの単位の文字",
        "    bank0.differingBytes  1  bytes  ..0  異常",
        "",
        "    counter1       12  counts              -",
    };
    std::string text;
    for (const auto& r : rows) text += r + "\r\n";
    // The colour of each row as the control holds it; mixed colours read as 0xFFFFFFFF.
    auto shownColors = [&] {
        std::vector<uint32_t> colors;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // EM_LINEINDEX turns a line number into the index of its first character;
            // EM_LINELENGTH then wants such an index, not the line number. A row that wrapped
            // would count as two lines, and the text comparison below would show it.
            const LONG start = static_cast<LONG>(SendMessageW(edit, EM_LINEINDEX, i, 0));
            const LONG length = static_cast<LONG>(SendMessageW(edit, EM_LINELENGTH, start, 0));
            // One unit more than the row, for the terminating null that EM_GETTEXTRANGE writes;
            // the resize below drops it again.
            std::wstring shown(static_cast<std::size_t>(length) + 1, L'\0');
            TEXTRANGEW range{{start, start + length}, shown.data()};
            SendMessageW(edit, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
            shown.resize(static_cast<std::size_t>(length));
            EXPECT_EQ(ui::win32::narrow(shown), rows[i]) << "row " << i;
            // An empty row has no characters whose colour could be read, so 0 keeps its place in
            // the list.
            if (length == 0) {
                colors.push_back(0);
                continue;
            }
            // The format can be read only for the selection or the default, so the row is selected
            // first.
            SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range.chrg));
            CHARFORMAT2W cf{};
            cf.cbSize = sizeof(cf);
            SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
            // CFM_COLOR is cleared from the mask when the selection has more than one colour. A
            // COLORREF keeps red in its lowest byte, so 0x0000FF is turned round into 0xFF0000,
            // the form the expected values use.
            colors.push_back(!(cf.dwMask & CFM_COLOR)
                                 ? 0xFFFFFFFFu
                                 : uint32_t{GetRValue(cf.crTextColor)} << 16 |
                                       uint32_t{GetGValue(cf.crTextColor)} << 8 |
                                       GetBValue(cf.crTextColor));
        }
        // Reading moved the selection from row to row; it is left empty at the start of the text.
        SendMessageW(edit, EM_SETSEL, 0, 0);
        return colors;
    };
    // Rows count from 0 and are given here out of order, 5 before 2.
    window.setRichText(diagwin::Text, text, {{5, ui::kRed}, {2, ui::kRed}});
    ASSERT_TRUE(pumpUntil(fixture.backend(), [&] { return GetWindowTextLengthW(edit) > 0; }));
    const uint32_t red = 0xFF0000, black = 0;
    EXPECT_EQ(shownColors(),
              (std::vector<uint32_t>{black, black, red, black, black, red, 0, black}));
    // The same text with another red row: rows 2 and 5 must turn black again and only row 7 be
    // red.
    window.setRichText(diagwin::Text, text, {{7, ui::kRed}});
    EXPECT_EQ(shownColors(),
              (std::vector<uint32_t>{black, black, black, black, black, black, 0, red}));
    // Plain text through setItemText must clear the colour too, though the characters are the same
    // as before.
    window.setItemText(diagwin::Text, text);
    EXPECT_EQ(shownColors(),
              (std::vector<uint32_t>{black, black, black, black, black, black, 0, black}));
    window.destroy();
}

}  // namespace
