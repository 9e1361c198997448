// The boxes of the program's windows on a real X server, as the window manager is asked to
// draw them (Motif hints) and, under openbox, what it then lets the operator do. Run by
// tests/session/x11_windows.sh with the X11Windows tests; elsewhere it skips.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "session/qt_window_fixture.h"
#include "support/fake_board.h"
#include "ui/qt/qt_backend.h"
// Last: its macros (None, Status, ...) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The two words of the hints number their bits differently, so a mask fits only its own word: bit
// 5 is the close function here but the minimize box among the decorations.
constexpr unsigned long kFuncMinimize = 1ul << 3, kFuncMaximize = 1ul << 4, kFuncClose = 1ul << 5;
constexpr unsigned long kDecorMenu = 1ul << 4, kDecorMinimize = 1ul << 5, kDecorMaximize = 1ul << 6;

// While read is false the two masks mean nothing: zero there says that no hints were found, not
// that the window has no boxes.
struct Boxes {
    bool read = false;
    unsigned long functions = 0, decorations = 0;
};

// Returns the items of a 32-bit property, at most 64 of them. A property that is absent, of
// another type or of another format gives an empty list, so callers check the size and not an
// error.
std::vector<unsigned long> property(Display* display, unsigned long window, const char* name,
                                    Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type,
                           &actualType, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands over 32-bit items as an array of long, even where a long has 64 bits. Reading
        // them as 32-bit integers would there give every value followed by a filler.
        auto* longs = reinterpret_cast<unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    // The buffer belongs to the caller whenever it is set, also when its format was refused above.
    if (data) XFree(data);
    return values;
}

Boxes boxesOf(Display* display, QWidget* window) {
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    const auto hints = property(display, window->winId(), "_MOTIF_WM_HINTS", motif);
    Boxes b;
    // The flags, functions and decorations are the first three items, and all three are read
    // below.
    if (hints.size() < 3) return b;
    b.read = true;
    // Setting all bits means that a window which leaves out its functions or decorations fails the
    // checks for no maximize box, instead of passing unnoticed.
    b.functions = (hints[0] & 1) ? hints[1] : ~0ul;    // no functions given: all of them
    b.decorations = (hints[0] & 2) ? hints[2] : ~0ul;  // likewise the decorations
    return b;
}

// The list is written by the window manager and not by the program. If it is absent the answer is
// false, so this tells something only while a window manager runs.
bool allowed(Display* display, QWidget* window, const char* action) {
    const Atom wanted = XInternAtom(display, action, False);
    for (unsigned long a : property(display, window->winId(), "_NET_WM_ALLOWED_ACTIONS", XA_ATOM))
        if (a == wanted) return true;
    return false;
}

// The minimize box is left at the template's default; the test expects these windows to have none.
ui::DialogTemplate viewerTemplate(int templateId) {
    ui::DialogTemplate t;
    t.templateId = templateId;
    t.title = "ビューア" + std::to_string(templateId);
    t.width = 120;
    t.height = 60;
    t.controls = {{ui::IDOK, ui::ControlKind::DefaultPushButton, "閉じる", 35, 40, 50, 14}};
    return t;
}

class Viewer : public ui::Dialog {
  public:
    explicit Viewer(int templateId) : ui::Dialog(viewerTemplate(templateId)) {}
};

// A connection of the test's own, apart from Qt's. The destructor closes it also when an assertion
// leaves the test early; d is null if no server could be reached.
struct Display_ {
    Display* d = XOpenDisplay(nullptr);
    ~Display_() {
        if (d) XCloseDisplay(d);
    }
};

}  // namespace

TEST(X11WindowBoxes, EachWindowHasTheBoxesItsTemplateGivesIt) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs a real X server (tests/session/x11_windows.sh)";
    Display_ x;
    ASSERT_NE(x.d, nullptr);
    const char* wm = std::getenv("ZORVANE_X11_WM");
    const bool managed = wm && *wm && std::string(wm) != "none";
    FakeBoard board;
    QtWindowFixture main(board);

    // The program's hints are on the window from its creation; a window manager says what it
    // allows once it has taken the window.
    auto taken = [&](QWidget* window) {
        if (!window || !window->isVisible()) return false;
        XSync(x.d, False);
        return boxesOf(x.d, window).read &&
               (!managed ||
                !property(x.d, window->winId(), "_NET_WM_ALLOWED_ACTIONS", XA_ATOM).empty());
    };
    auto expectBoxes = [&](QWidget* window, bool minimize, const char* what) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return taken(window); }, 10000)) << what;
        const Boxes b = boxesOf(x.d, window);
        ASSERT_TRUE(b.read) << what;
        EXPECT_TRUE(b.decorations & kDecorMenu) << what;
        EXPECT_EQ((b.decorations & kDecorMinimize) != 0, minimize) << what;
        EXPECT_FALSE(b.decorations & kDecorMaximize) << what;
        EXPECT_TRUE(b.functions & kFuncClose) << what;
        EXPECT_EQ((b.functions & kFuncMinimize) != 0, minimize) << what;
        EXPECT_FALSE(b.functions & kFuncMaximize) << what;
        if (managed) {
            EXPECT_FALSE(allowed(x.d, window, "_NET_WM_ACTION_MAXIMIZE_HORZ")) << what;
            EXPECT_FALSE(allowed(x.d, window, "_NET_WM_ACTION_MAXIMIZE_VERT")) << what;
            EXPECT_FALSE(allowed(x.d, window, "_NET_WM_ACTION_RESIZE")) << what;
        }
    };
    expectBoxes(main.window(), true, "main window");

    Viewer viewer(401);
    ASSERT_TRUE(viewer.create(&main.dialog()));
    expectBoxes(ui::windowOf(viewer), false, "modeless window");
    viewer.destroy();

    Viewer modal(402);
    bool checked = false;
    QTimer::singleShot(0, [&] {
        // The box ends whatever it found, so that a failure cannot leave it waiting.
        if (QTest::qWaitFor([&] { return ui::windowOf(modal) != nullptr; }, 10000)) {
            expectBoxes(ui::windowOf(modal), false, "modal box");
            checked = true;
        }
        modal.endDialog(ui::IDOK);
    });
    EXPECT_EQ(modal.doModal(&main.dialog()), ui::IDOK);
    EXPECT_TRUE(checked);
}

TEST(X11WindowPlaces, TheMainWindowOpensAtTheLeftEdgeWithItsWindowsBesideIt) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs a real X server (tests/session/x11_windows.sh)";
    ui::QtBackend backend;
    ui::setBackend(&backend);
    // The main window is the modal dialog without an owner; the window it opens first comes
    // from its first turn of the loop, as the simulator panel does.
    Viewer main(403), beside(404);
    bool checked = false;
    QTimer::singleShot(0, [&] { beside.create(&main); });
    QTimer::singleShot(800, [&] {
        QWidget* m = ui::windowOf(main);
        QWidget* b = ui::windowOf(beside);
        ASSERT_TRUE(m && b);
        const QRect screen = m->screen()->availableGeometry();
        const QRect frame = m->frameGeometry();
        EXPECT_EQ(frame.left(), screen.left());
        // For a frame 550 high on a screen of 1000 from y = 0 this is 225, and tops from 185 to
        // 265 pass.
        const int centredTop = screen.top() + (screen.height() - frame.height()) / 2;
        // The frame is not known before the window is first shown: within its title bar.
        EXPECT_LE(std::abs(frame.top() - centredTop), 40) << frame.top() << " vs " << centredTop;
        EXPECT_FALSE(b->frameGeometry().intersects(frame));
        // QRect::right() is the last column inside: a frame at 0 of width 800 gives 799, so a
        // neighbour may start at 800.
        EXPECT_GT(b->frameGeometry().left(), frame.right());
        checked = true;
        // The owned window goes first, while its owner still exists.
        beside.destroy();
        main.endDialog(ui::IDOK);
    });
    EXPECT_EQ(main.doModal(), ui::IDOK);
    EXPECT_TRUE(checked);
    // The backend is a local of this test, so it must be unset before it goes out of scope.
    ui::setBackend(nullptr);
}
