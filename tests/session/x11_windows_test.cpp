// The windows on a real X server, as the operator stacks and moves them: run by
// x11_windows.sh on its own Xvfb, once without a window manager and once with openbox.
// Elsewhere (the offscreen platform) these tests skip.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>

#include "session/qt_window_fixture.h"
#include "session/x_stacking.h"
#include "support/fake_board.h"

namespace {

ui::DialogTemplate viewerTemplate(int templateId, int width, int height) {
    ui::DialogTemplate t;
    t.templateId = templateId;
    t.title = "ビューア" + std::to_string(templateId);
    t.width = width;
    t.height = height;
    t.controls = {{ui::IDOK, ui::ControlKind::DefaultPushButton, "閉じる", 35, 40, 50, 14}};
    return t;
}

class Viewer : public ui::Dialog {
  public:
    explicit Viewer(int templateId, int width = 120, int height = 60)
        : ui::Dialog(viewerTemplate(templateId, width, height)) {}
};

bool withWindowManager() {
    const char* wm = std::getenv("ZORVANE_X11_WM");
    return wm && *wm && std::string(wm) != "none";
}

class X11Windows : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs a real X server (tests/session/x11_windows.sh)";
        ASSERT_TRUE(stacking.ok());
        main = std::make_unique<QtWindowFixture>(board);
    }
    void TearDown() override {
        viewers.clear();
        main.reset();
    }
    // Opens a modeless viewer owned by the main window and waits until it is on screen and
    // the window manager has settled it.
    Viewer& open(int templateId, int width = 120, int height = 60) {
        auto& v = viewers.emplace_back(std::make_unique<Viewer>(templateId, width, height));
        EXPECT_TRUE(v->create(&main->dialog()));
        pumpUntil([&] { return ui::windowOf(*v) && ui::windowOf(*v)->isVisible(); }, 5000);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(ui::windowOf(*v)));
        settle();
        return *v;
    }
    static void settle() {
        pumpUntil([] { return false; }, 300);
    }
    // A window manager on a loaded machine may take much longer than a settle to restack or
    // move a window: wait for the outcome itself, then let the rest of the events pass.
    static void settleUntil(const std::function<bool()>& done) {
        pumpUntil(done, 5000);
        settle();
    }

    FakeBoard board;
    std::unique_ptr<QtWindowFixture> main;
    std::vector<std::unique_ptr<Viewer>> viewers;
    XStacking stacking;
};

}  // namespace

TEST_F(X11Windows, MainWindowComesInFrontOfItsViewersAndModalBoxesStayOverIt) {
    QWidget* mainWin = main->window();
    QWidget* viewer = ui::windowOf(open(101));
    EXPECT_FALSE(stacking.transientFor(viewer->winId())) << "nothing keeps the viewer above";
    EXPECT_GT(stacking.level(viewer->winId()), stacking.level(mainWin->winId()));

    mainWin->raise();
    mainWin->activateWindow();
    settleUntil([&] { return stacking.level(mainWin->winId()) > stacking.level(viewer->winId()); });
    EXPECT_GT(stacking.level(mainWin->winId()), stacking.level(viewer->winId()));

    Viewer modal(102);
    bool checked = false;
    QTimer::singleShot(300, [&] {
        QWidget* box = ui::windowOf(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(stacking.transientFor(box->winId())) << "a modal box belongs to its owner";
        EXPECT_GT(stacking.level(box->winId()), stacking.level(mainWin->winId()));
        if (withWindowManager()) {
            // The window manager keeps it over its owner, whatever the operator clicks.
            mainWin->raise();
            mainWin->activateWindow();
            // Give a loaded window manager time to answer the raise: the box must end on top.
            pumpUntil([] { return false; }, 1500);
            EXPECT_GT(stacking.level(box->winId()), stacking.level(mainWin->winId()));
        }
        checked = true;
        modal.endDialog(ui::IDOK);
    });
    EXPECT_EQ(modal.doModal(&main->dialog()), ui::IDOK);
    EXPECT_TRUE(checked);
}

TEST_F(X11Windows, ViewersOpenBesideTheMainWindowAndReopenWhereTheOperatorMovedThem) {
    const QRect mainFrame = main->window()->frameGeometry();
    const QRect screen = main->window()->screen()->availableGeometry();
    std::vector<QRect> frames;
    for (int id : {201, 202, 203}) {
        QWidget* w = ui::windowOf(open(id));
        QRect frame = w->frameGeometry();
        EXPECT_FALSE(frame.intersects(mainFrame)) << "viewer " << id << " covers the main window";
        EXPECT_TRUE(screen.contains(frame)) << "viewer " << id;
        for (const QRect& other : frames) EXPECT_FALSE(frame.intersects(other)) << id;
        frames.push_back(frame);
    }

    // The operator moves the first one; closed and opened again, it comes back there.
    QWidget* first = ui::windowOf(*viewers[0]);
    const QPoint movedTo(screen.left() + 20, screen.top() + 30);
    const QPoint before = first->pos();
    first->move(movedTo);
    settleUntil([&] { return first->pos() != before; });
    const QPoint shownAt = first->pos();
    viewers[0]->destroy();
    settle();
    ASSERT_TRUE(viewers[0]->create(&main->dialog()));
    pumpUntil([&] { return ui::windowOf(*viewers[0])->isVisible(); }, 5000);
    settleUntil([&] { return ui::windowOf(*viewers[0])->pos() == shownAt; });
    EXPECT_EQ(ui::windowOf(*viewers[0])->pos(), shownAt);
}

TEST_F(X11Windows, WithoutRoomBesideTheMainWindowViewersCascade) {
    QWidget* mainWin = main->window();
    const QRect screen = mainWin->screen()->availableGeometry();
    // The main window in the middle of the screen leaves room on neither side for these.
    std::vector<QPoint> corners;
    for (int id = 301; id < 304; ++id) corners.push_back(ui::windowOf(open(id, 420, 250))->pos());
    int cascaded = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        QWidget* w = ui::windowOf(*viewers[i]);
        EXPECT_TRUE(screen.contains(w->frameGeometry())) << "viewer " << i;
        if (w->frameGeometry().intersects(mainWin->frameGeometry())) ++cascaded;
    }
    EXPECT_EQ(cascaded, 3) << "the screen had room for them";
    // Cascaded windows do not sit on one another's corners.
    for (std::size_t i = 0; i < corners.size(); ++i)
        for (std::size_t j = i + 1; j < corners.size(); ++j)
            EXPECT_NE(corners[i], corners[j]) << i << " and " << j;
}

TEST_F(X11Windows, AViewerTooWideForTheRoomBesideTheMainWindowLeavesTheRunControlsInSight) {
    QWidget* mainWin = main->window();
    const QRect screen = mainWin->screen()->availableGeometry();
    const QRect before = mainWin->frameGeometry();
    // Wider than the room on either side of the main window, and than the screen beside the
    // main window's column of run controls only once the main window is at an edge.
    QWidget* wide = ui::windowOf(open(401, 700, 250));
    settleUntil([&] { return mainWin->frameGeometry() != before; });
    const QRect viewer = wide->frameGeometry();
    EXPECT_TRUE(screen.contains(viewer));
    EXPECT_TRUE(screen.contains(mainWin->frameGeometry()));
    EXPECT_NE(mainWin->frameGeometry(), before) << "the main window made room";
    for (int id : {mainwin::Cancel, mainwin::PolicyStop, mainwin::PolicyContinue,
                   mainwin::StatusBox, mainwin::PassCounter}) {
        QWidget* w = ui::controlWidget(main->dialog(), id);
        const QRect control(w->mapToGlobal(QPoint(0, 0)), w->size());
        EXPECT_FALSE(control.intersects(viewer)) << "control " << id << " is covered";
    }
}
