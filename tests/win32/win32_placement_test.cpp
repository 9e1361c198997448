// Where the Win32 backend opens its windows, on the way the program opens them: the main window
// as a modal dialog box without an owner, a window of its own opened from its first turn of
// the loop (as the シミュレータ window is), and viewers the operator moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "session/main_test_dialog.h"
#include "support/fake_board.h"
#include "ui/dialog.h"
#include "ui/win32/win32_backend.h"
#include "ui/window_thread.h"
#include "win32/win32_window_fixture.h"
// Last: it defines macros named like the dialog layer's constants.
// clang-format off
#include <windows.h>
// clang-format on

namespace {

ui::DialogTemplate mainTemplate() {
    ui::DialogTemplate t;
    t.templateId = 900;
    t.title = "主画面";
    t.width = 300;
    t.height = 200;
    t.minimizeBox = true;
    t.controls = {{10, ui::ControlKind::ListBox, "", 10, 10, 120, 150, ui::VScroll},
                  {11, ui::ControlKind::PushButton, "実行", 220, 10, 60, 14}};
    return t;
}

ui::DialogTemplate viewerTemplate(int id) {
    ui::DialogTemplate t;
    t.templateId = id;
    t.title = "ビューア" + std::to_string(id);
    t.width = 120;
    t.height = 60;
    t.controls = {{IDOK, ui::ControlKind::DefaultPushButton, "閉じる", 35, 40, 50, 14}};
    return t;
}

class Window : public ui::Dialog {
  public:
    explicit Window(ui::DialogTemplate t) : ui::Dialog(std::move(t)) {}
};

RECT rectOf(const ui::Dialog& d) {
    RECT r{};
    GetWindowRect(static_cast<HWND>(ui::windowHandle(d)), &r);
    return r;
}

bool shown(const ui::Dialog& d) {
    HWND h = static_cast<HWND>(ui::windowHandle(d));
    return h && IsWindowVisible(h);
}

RECT workArea(HWND h) {
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

bool meet(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

TEST(Win32Placement, WindowsOpenBesideTheMainWindowAndReopenWhereTheOperatorMovedThem) {
    ui::Win32Backend backend;
    ui::setBackend(&backend);
    Window main(mainTemplate());
    Window early(viewerTemplate(901));
    Window viewer(viewerTemplate(902));
    bool checked = false, checking = false;
    // From the main window's first turn of its loop, before the dialog manager shows it.
    std::function<void()> look;
    ui::postToWindowThread([&] {
        early.create(&main);
        // The dialog manager shows the main window once its loop is idle: look on a timer.
        backend.every(main, 50, look);
    });
    look = [&] {
        if (checking || !shown(main) || !shown(early)) return;
        checking = true;
        struct End {
            Window& main;
            ~End() { main.endDialog(IDOK); }
        } end{main};
        HWND mainWindow = static_cast<HWND>(ui::windowHandle(main));
        const RECT m = rectOf(main), work = workArea(mainWindow);
        EXPECT_EQ(m.left, work.left) << "the main window opens at the left edge";
        const int centredTop = work.top + (work.bottom - work.top - (m.bottom - m.top)) / 2;
        EXPECT_LE(std::abs(m.top - centredTop), 1) << "and vertically centred";

        const RECT e = rectOf(early);
        EXPECT_FALSE(meet(e, m)) << "the early window sits beside the main window, not on it";
        EXPECT_GE(e.left, m.right);
        EXPECT_EQ(e.top, m.top);

        ASSERT_TRUE(viewer.create(&main));
        ASSERT_TRUE(pumpUntil(backend, [&] { return shown(viewer); }));
        const RECT v = rectOf(viewer);
        EXPECT_FALSE(meet(v, m));
        EXPECT_FALSE(meet(v, e)) << "the next one goes below the first";

        // The operator drags it elsewhere; the move ends as the system's move loop ends it.
        HWND h = static_cast<HWND>(ui::windowHandle(viewer));
        SetWindowPos(h, nullptr, work.left + 30, work.top + 40, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(h, WM_EXITSIZEMOVE, 0, 0);
        viewer.destroy();
        ASSERT_TRUE(viewer.create(&main));
        ASSERT_TRUE(pumpUntil(backend, [&] { return shown(viewer); }));
        EXPECT_EQ(rectOf(viewer).left, work.left + 30);
        EXPECT_EQ(rectOf(viewer).top, work.top + 40);

        // One never moved is placed afresh: beside the main window again.
        early.destroy();
        ASSERT_TRUE(early.create(&main));
        ASSERT_TRUE(pumpUntil(backend, [&] { return shown(early); }));
        EXPECT_FALSE(meet(rectOf(early), m));
        checked = true;
    };
    EXPECT_EQ(main.doModal(), IDOK);
    EXPECT_TRUE(checked);
    viewer.destroy();
    early.destroy();
    ui::setBackend(nullptr);
}

// The real main window: a viewer too wide for the room beside it, and for either side of its
// column of run controls where it stands, and too tall for the room above or below it, opens
// once the main window has moved to the screen edge that leaves that column in sight.
TEST(Win32Placement, AViewerTooWideForTheRoomBesideTheMainWindowLeavesTheRunControlsInSight) {
    FakeBoard board;
    Win32WindowFixture f(board);
    HWND mainWindow = f.window();
    const RECT work = workArea(mainWindow);
    SetWindowPos(mainWindow, nullptr, work.left, work.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT m{}, cancel{}, client{};
    GetWindowRect(mainWindow, &m);
    GetClientRect(mainWindow, &client);
    GetWindowRect(f.control(mainwin::Cancel), &cancel);
    // Wider than the screen right of the controls and than the main window left of them, but
    // not than the screen left of them once the main window is at the right edge.
    const int screenWidth = work.right - work.left, mainWidth = m.right - m.left;
    const int lo = std::max(screenWidth - (cancel.right - m.left), cancel.left - m.left);
    const int hi = screenWidth - mainWidth + (cancel.left - m.left);
    ASSERT_LT(lo + 40, hi) << "the screen is too small for this check";
    // In dialog units of the main window's font, as the template gives them.
    const int widthDu = MulDiv((lo + hi) / 2, 459, client.right);
    ui::DialogTemplate t = viewerTemplate(903);
    t.width = widthDu;
    // As tall as the main window: it cannot go above or below it.
    t.height = 313;
    Window wide(t);
    ASSERT_TRUE(wide.create(&f.dialog()));
    ASSERT_TRUE(pumpUntil(f.backend(), [&] { return shown(wide); }));
    const RECT v = rectOf(wide);
    RECT moved{};
    GetWindowRect(mainWindow, &moved);
    EXPECT_NE(moved.left, m.left) << "the main window made room";
    EXPECT_GE(v.left, work.left);
    EXPECT_LE(v.right, work.right);
    EXPECT_LE(moved.right, work.right);
    for (int id : {mainwin::Cancel, mainwin::PolicyStop, mainwin::PolicyContinue,
                   mainwin::StatusBox, mainwin::PassCounter}) {
        RECT c{};
        GetWindowRect(f.control(id), &c);
        EXPECT_FALSE(meet(c, v)) << "control " << id << " is covered";
    }
    wide.destroy();
}
