// The main window on the Win32 backend, driven the operator's way through window messages,
// on the stand-in board library loaded through the real library binding.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/about_box.h"
#include "app/window_records.h"
#include "boardlib/zorv2ctl_library.h"
#include "boardtests/memory/dsp_download.h"
#include "support/scratch.h"
#include "ui/win32/dialog_template_win32.h"
#include "ui/win32/log_view.h"
#include "win32/win32_window_fixture.h"
// Last: it defines macros named like the dialog layer's constants.
// clang-format off
#include <windows.h>
#include <richedit.h>
// clang-format on

using namespace mainwin;

namespace {

std::string besideExecutable(const std::string& name) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path);
    return ui::win32::narrow(p.substr(0, p.find_last_of(L"\\/") + 1)) + name;
}

// Gives each test its own library and main window. The window is built on a reference to the
// library, so it has to go first: TearDown resets it, and the member order below would give the
// same result. gtest calls TearDown even after a failed assertion in SetUp, when window_ is still
// null and the reset does nothing.
class Win32MainWindow : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        library_ = Zorv2CtlLibrary::load(besideExecutable("zorv2sim.dll"), error);
        ASSERT_TRUE(library_) << error;
        window_ = std::make_unique<Win32WindowFixture>(*library_);
    }
    void TearDown() override { window_.reset(); }

    Win32WindowFixture& w() { return *window_; }

  private:
    std::unique_ptr<Zorv2CtlLibrary> library_;
    std::unique_ptr<Win32WindowFixture> window_;
};

TEST_F(Win32MainWindow, DspDownloadAndResetRunToNormalEnd) {
    w().dialog().session().memory().setDspFilePath(ZORVANE_SOURCE_DIR "/data/zv2test.idm");
    w().selectRow(Catalogue, 0);
    w().click(Add);
    // << 追加 moves the catalogue on, and the list shows the state's selection.
    EXPECT_EQ(w().currentRow(Catalogue), 1);
    EXPECT_EQ(w().dialog().currentSelection(Catalogue), 1);
    w().selectRow(Catalogue, 14);
    w().click(Add);
    EXPECT_EQ(w().rows(RunList), (std::vector<std::string>{"DSPダウンロード", "リセット"}));
    w().typeInto(RepeatCount, "2");
    EXPECT_EQ(w().dialog().itemText(RepeatCount), "2");

    ASSERT_TRUE(w().runAndWait());
    EXPECT_EQ(w().statusText(), "正常終了");
    EXPECT_EQ(w().statusColor(), 0x000000u);
    EXPECT_EQ(windowTextOf(w().control(PassCounter)), "2");
    std::string log = w().shownLog();
    EXPECT_EQ(log, w().dialog().session().logText());
    EXPECT_NE(log.find("DSPダウンロード = 正常\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("リセット = 正常\r\n"), std::string::npos) << log;
    EXPECT_TRUE(IsWindowEnabled(w().control(mainwin::Run)));
}

TEST_F(Win32MainWindow, AFailingRunEndsRedWithItsLogLine) {
    w().dialog().session().memory().setDspFilePath(ZORVANE_SOURCE_DIR "/data/no such program.idm");
    w().addToRunList({0});
    ASSERT_TRUE(w().runAndWait());
    EXPECT_EQ(w().statusText(), "異常終了");
    EXPECT_EQ(w().statusColor(), 0xFF0000u);
    EXPECT_NE(w().shownLog().find("DSPダウンロード = "), std::string::npos);
}

// The status box's own format: bold, 96 twips above the control's default height, centred,
// before any run and after one.
TEST_F(Win32MainWindow, TheStatusBoxIsBoldRaisedAndCentred) {
    HWND box = w().control(StatusBox);
    // The control's default is the dialog's font: 9 points, 180 twips.
    const LONG defaultHeight = 9 * 20;
    auto check = [&](const char* when) {
        SendMessageW(box, EM_SETSEL, 0, -1);
        CHARFORMAT2W cf{};
        cf.cbSize = sizeof(cf);
        cf.dwMask = CFM_BOLD | CFM_SIZE;
        SendMessageW(box, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
        PARAFORMAT2 pf{};
        pf.cbSize = sizeof(pf);
        pf.dwMask = PFM_ALIGNMENT;
        SendMessageW(box, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
        SendMessageW(box, EM_SETSEL, 0, 0);
        EXPECT_TRUE(cf.dwEffects & CFE_BOLD) << when;
        EXPECT_EQ(cf.yHeight, defaultHeight + 96) << when;
        EXPECT_EQ(pf.wAlignment, PFA_CENTER) << when;
    };
    check("at start");
    w().addToRunList({14});
    ASSERT_TRUE(w().runAndWait());
    EXPECT_EQ(w().statusText(), "正常終了");
    check("after a run");
}

// The window's children below the given height: what the window shows under its template.
std::vector<HWND> childrenBelow(HWND window, int top) {
    std::vector<HWND> found;
    // Walks the direct children only, and counts hidden ones too, as nothing here asks for
    // visibility.
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r{};
        GetWindowRect(c, &r);
        // A null source means screen coordinates, and the count of 2 converts the RECT as two
        // corner points. After this r.top is in client coordinates, like the height it is compared
        // with.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        if (r.top >= top) found.push_back(c);
    }
    return found;
}

TEST_F(Win32MainWindow, ARecordThatCannotBeWrittenIsSaidBelowTheControls) {
    // A file stands where the results folder would have to be made.
    const std::string blocker = writeTextFile("results-blocker", "");
    const std::string ini =
        writeTextFile("records.ini", "[RECORD]\r\nDIR=" + blocker + "\\results\r\n");
    WindowRecords records(w().dialog(), ini);
    HWND main = w().window();
    RECT before{};
    // The client size before the run is the baseline: later checks look for children below this
    // height and measure the growth from it. The assertion after it makes sure nothing lies there
    // yet.
    GetClientRect(main, &before);
    ASSERT_TRUE(childrenBelow(main, before.bottom).empty());

    w().addToRunList({14});  // リセット
    ASSERT_TRUE(w().runAndWait());
    EXPECT_EQ(w().statusText(), "正常終了") << "a failed record never changes the verdict";
    // The end of the run does not imply that the status line is already set, so this waits for the
    // text separately.
    ASSERT_TRUE(pumpUntil(w().backend(), [&] { return !w().dialog().statusLine().empty(); }));
    const std::vector<HWND> below = childrenBelow(main, before.bottom);
    ASSERT_EQ(below.size(), 1u) << "the status line, and nothing of the template";
    HWND line = below[0];
    EXPECT_TRUE(IsWindowVisible(line));
    // rfind with position 0 can match only at the very start, so this is a prefix test; the detail
    // after the bracket may vary.
    EXPECT_EQ(windowTextOf(line).rfind("実行記録を書き込めませんでした (", 0), 0u)
        << windowTextOf(line);
    EXPECT_EQ(windowTextOf(line), w().dialog().statusLine());
    RECT after{}, lineRect{};
    GetClientRect(main, &after);
    GetWindowRect(line, &lineRect);
    EXPECT_GT(lineRect.bottom - lineRect.top, 0);
    EXPECT_EQ(after.bottom, before.bottom + (lineRect.bottom - lineRect.top))
        << "the window grows by the line";
    EXPECT_EQ(after.right, before.right);

    // An empty text must undo everything: the line is hidden and the window returns to its height
    // from before the run. The same line handle is used again, so the control has to be hidden and
    // not looked up afresh.
    w().dialog().setStatusLine("");
    EXPECT_FALSE(IsWindowVisible(line));
    GetClientRect(main, &after);
    EXPECT_EQ(after.bottom, before.bottom);
}

TEST_F(Win32MainWindow, RunWithoutTestsShowsTheStopBox) {
    BoxAnswerer boxes;
    w().click(mainwin::Run);
    ASSERT_TRUE(pumpUntil(w().backend(), [&] { return !boxes.seen.empty(); }));
    EXPECT_EQ(boxes.seen[0].text, "テストが選択されていません。");
    EXPECT_EQ(boxes.seen[0].caption, "ZorvaneTP");
    EXPECT_TRUE(boxes.seen[0].stopIcon);
    EXPECT_EQ(w().dialog().session().runActive(), 0);
    // Over the window that asked, in its middle.
    RECT main{};
    GetWindowRect(w().window(), &main);
    const auto& box = boxes.seen[0];
    EXPECT_LE(std::abs((box.left + box.right) / 2 - (main.left + main.right) / 2), 1);
    EXPECT_LE(std::abs((box.top + box.bottom) / 2 - (main.top + main.bottom) / 2), 1);
}

// Escape anywhere, and Enter where no button has the focus (the repeat count, a list), do
// not end the program; Enter on a button presses it.
TEST_F(Win32MainWindow, EscapeAndEnterDoNotEndTheProgram) {
    auto press = [&](int id, WPARAM key) {
        SetFocus(w().control(id));
        // Posted rather than sent, so that the keys pass through the message loop, where dialog
        // keys such as Escape and Enter are handled. A sent message would go straight to the
        // control and skip that handling.
        PostMessageW(w().control(id), WM_KEYDOWN, key, 0);
        PostMessageW(w().control(id), WM_KEYUP, key, 0);
        // The condition is never true, so this pumps for the full 300 ms and gives a wrongly
        // closing window time to do so.
        pumpUntil(
            w().backend(), [] { return false; }, std::chrono::milliseconds(300));
    };
    press(Catalogue, VK_ESCAPE);
    press(Catalogue, VK_RETURN);
    press(RepeatCount, VK_RETURN);
    EXPECT_TRUE(w().dialog().isOpen());
    EXPECT_TRUE(IsWindowVisible(w().window()));
    // Still empty, so Enter in the catalogue or the repeat count did not press Add on the
    // operator's behalf.
    EXPECT_TRUE(w().rows(RunList).empty());
    press(Add, VK_RETURN);
    EXPECT_EQ(w().rows(RunList), std::vector<std::string>{"DSPダウンロード"});
}

TEST_F(Win32MainWindow, AboutEntryOfTheSystemMenuOpensTheAboutBox) {
    // After the system's own entries: a separator, then the about entry (and the entries the
    // session adds after it).
    HMENU menu = GetSystemMenu(w().window(), FALSE);
    int n = GetMenuItemCount(menu);
    int about = -1;
    for (int i = 0; i < n; ++i)
        if (GetMenuItemID(menu, i) == 0x10u) about = i;
    ASSERT_GE(about, 1);
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(about), text, 128, MF_BYPOSITION);
    EXPECT_EQ(ui::win32::narrow(text), "ZorvaneTP のﾊﾞｰｼﾞｮﾝ情報(&A)...");
    MENUITEMINFOW separator{};
    separator.cbSize = sizeof(separator);
    separator.fMask = MIIM_FTYPE;
    GetMenuItemInfoW(menu, static_cast<UINT>(about - 1), TRUE, &separator);
    EXPECT_TRUE(separator.fType & MFT_SEPARATOR);

    MainTestDialog& main = w().dialog();
    main.setAboutBox([&main] {
        AboutBox about;
        about.doModal(&main);
    });
    std::string seenTitle, seenLine;
    // The about box is modal: its own loop serves the timer that reads it and presses OK.
    BoxSequence next({w().window()}, {[&](HWND box) {
                         seenTitle = windowTextOf(box);
                         for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                             if (windowTextOf(c).rfind("ZorvaneTP Version", 0) == 0)
                                 seenLine = windowTextOf(c);
                         SendMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                                      reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
                         return true;
                     }});
    SendMessageW(w().window(), WM_SYSCOMMAND, 0x10, 0);
    EXPECT_EQ(next.handled(), 1u);
    EXPECT_EQ(seenTitle, "ZorvaneTPのﾊﾞｰｼﾞｮﾝ情報");
    EXPECT_EQ(seenLine, "ZorvaneTP Version 1.0");
    EXPECT_TRUE(main.isOpen());
}

// Reads a combo box's entries in list order. If the handle is null, the count comes back as 0 and
// the result is empty, so a missing control shows up as a failed comparison in the test.
std::vector<std::string> comboItems(HWND combo) {
    std::vector<std::string> out;
    int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        wchar_t text[256] = {};
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        out.push_back(ui::win32::narrow(text));
    }
    return out;
}

TEST_F(Win32MainWindow, BrowseShowsTheOpenBoxWithItsPatternAndTakesTheChosenFile) {
    // パラメータ指定 on catalogue entry 0 opens the DSP download dialog.
    w().click(Parameters);
    ui::Dialog* params = w().dialog().session().parameterDialog(0);
    ASSERT_TRUE(pumpUntil(w().backend(), [&] {
        HWND h = static_cast<HWND>(ui::windowHandle(*params));
        return h && IsWindowVisible(h);
    }));
    HWND dialog = static_cast<HWND>(ui::windowHandle(*params));
    // The file box wants the system's own form of the path.
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(ui::win32::widen(ZORVANE_SOURCE_DIR "/data/zv2test.idm").c_str(), MAX_PATH,
                     full, nullptr);
    const std::string chosen = ui::win32::narrow(full);
    std::vector<std::string> filters;
    std::string nameBox;
    // The open box is modal: its loop serves the timer that reads it and confirms a file.
    BoxSequence next({dialog, w().window()}, {[&](HWND box) {
                         filters = comboItems(GetDlgItem(box, 0x470));
                         HWND name = GetDlgItem(box, 0x47c) ? GetDlgItem(box, 0x47c)
                                                            : GetDlgItem(box, 0x480);
                         nameBox = windowTextOf(name);
                         std::wstring path = ui::win32::widen(chosen);
                         SetWindowTextW(name, path.c_str());
                         PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                                      reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
                         return true;
                     }});
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    SendMessageW(GetDlgItem(dialog, dspdownload::Browse), BM_CLICK, 0, 0);
    EXPECT_EQ(next.handled(), 1u);

    EXPECT_EQ(filters, (std::vector<std::string>{"すべてのファイル (*.*)"}));
    EXPECT_EQ(nameBox, "*.idm");
    std::string shown = windowTextOf(GetDlgItem(dialog, dspdownload::Path));
    EXPECT_NE(shown.find("zv2test.idm"), std::string::npos) << shown;
    EXPECT_EQ(params->itemText(dspdownload::Path), shown);
    wchar_t after[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_EQ(std::wstring(after), std::wstring(before));
}

TEST_F(Win32MainWindow, LongLogReachesThePaneWhole) {
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            w().dialog().session().appendLog("ログ " + std::to_string(i) + " 行目の内容\r\n");
    });
    writer.join();
    // The model is complete at once; the control catches up at display rate.
    pumpUntil(
        w().backend(), [] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(w().shownLog(), w().dialog().session().logText());
}

// Serves what the window has queued (the paints come once the queue is empty).
void servePending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A growing log: each line is handed to the control once, and the control is repainted at
// most once a display frame while the view follows the end (which it then shows), and not
// at all while the operator looks at rows above the new ones, the selection kept.
TEST_F(Win32MainWindow, LogPaneTakesEachLineOnceAndRepaintsAtMostOnceAFrame) {
    HWND pane = w().control(LogPane);
    for (int i = 0; i < 60; ++i)
        w().dialog().session().appendLog("前の行 " + std::to_string(i) + "\r\n");
    ui::catchUpLogs(w().dialog());
    const ui::win32::LogView* view = ui::logView(w().dialog(), LogPane);
    ASSERT_NE(view, nullptr);
    auto settled = [&] {
        return view->repaintDueInMs() < 0 && !GetUpdateRect(pane, nullptr, FALSE);
    };
    ASSERT_TRUE(pumpUntil(w().backend(), settled));
    ASSERT_GT(view->counts().paints, 0u);

    auto grow = [&](int lines, const std::string& word) {
        std::size_t units = 0;
        for (int i = 0; i < lines; ++i) {
            const std::string line = word + " " + std::to_string(i) + " 比較データ一致\r\n";
            units += ui::win32::widen(line).size();
            w().dialog().session().appendLog(line);
            ui::catchUpLogs(w().dialog());
            servePending();
        }
        return units;
    };
    constexpr int kLines = 50;

    // Following the end.
    const ui::win32::LogView::Counts before = view->counts();
    const auto start = std::chrono::steady_clock::now();
    const std::size_t units = grow(kLines, "ログ");
    ASSERT_TRUE(pumpUntil(w().backend(), settled));
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const uint64_t paints = view->counts().paints - before.paints;
    EXPECT_GE(paints, 1u);
    EXPECT_LE(static_cast<double>(paints), elapsedMs / ui::win32::kLogFrameMs + 2)
        << paints << " paints in " << elapsedMs << " ms";
    EXPECT_EQ(view->counts().unitsInserted - before.unitsInserted, units);
    EXPECT_EQ(view->counts().rowsInserted - before.rowsInserted, static_cast<uint64_t>(kLines));
    EXPECT_EQ(windowTextOf(pane), w().dialog().session().logText());
    SCROLLINFO bar{};
    bar.cbSize = sizeof(bar);
    bar.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(pane, SB_VERT, &bar));
    EXPECT_GT(bar.nPos + static_cast<int>(bar.nPage), bar.nMax) << "the newest line is shown";

    // Scrolled up, with a selection.
    SendMessageW(pane, WM_VSCROLL, SB_TOP, 0);
    SendMessageW(pane, EM_SETSEL, 3, 10);
    ASSERT_TRUE(pumpUntil(w().backend(), settled));
    const uint64_t paintsAtTop = view->counts().paints;
    grow(30, "追加");
    ASSERT_TRUE(pumpUntil(w().backend(), settled));
    EXPECT_EQ(view->counts().paints, paintsAtTop) << "the rows on screen stayed as they were";
    EXPECT_EQ(SendMessageW(pane, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    DWORD selStart = 0, selEnd = 0;
    SendMessageW(pane, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                 reinterpret_cast<LPARAM>(&selEnd));
    EXPECT_EQ(selStart, 3u);
    EXPECT_EQ(selEnd, 10u);
    EXPECT_EQ(windowTextOf(pane), w().dialog().session().logText());
}

}  // namespace
