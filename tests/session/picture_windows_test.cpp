// Windows that show pictures of a known size, rendered on the Qt backend: the picture is on
// screen whole and unscaled, with the rest of the window moved out of its way.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "boardtests/loopback/loopback_area.h"
#include "boardtests/memory/ntsc_area.h"
#include "boardtests/signals/external_loop_area.h"
#include "session/qt_window_fixture.h"
#include "support/stub_context.h"
#include "ui/qt/qt_backend.h"

using ntscwin::EndButton;
using ntscwin::ImageFrame;

namespace {

class PictureWindows : public ::testing::Test {
  protected:
    void SetUp() override { ui::setBackend(&backend); }
    void TearDown() override {
        flushDeletes();
        ui::setBackend(nullptr);
    }
    ui::QtBackend backend;
};

// The widget's rectangle in its window's coordinates.
QRect inWindow(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

}  // namespace

TEST_F(PictureWindows, NtscFrameShowsAllOfItsColumnsAndRows) {
    StubContext context;
    NtscArea area(context);
    NtscImageDialog& dialog = area.ntscImageDialog();
    ASSERT_TRUE(dialog.create());
    QWidget* win = ui::windowOf(dialog);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    QWidget* frame = ui::controlWidget(dialog, ImageFrame);
    QWidget* end = ui::controlWidget(dialog, EndButton);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size(), QSize(kNtscWidth, kNtscHeight));
    EXPECT_EQ(dialog.surface(ImageFrame).size(), (ui::Size{kNtscWidth, kNtscHeight}));
    EXPECT_TRUE(win->rect().contains(inWindow(frame))) << "the window grew to hold the frame";
    EXPECT_FALSE(inWindow(end).intersects(inWindow(frame))) << "終了 moved out of the picture";
    EXPECT_GT(end->x(), frame->geometry().right());

    // The last column and row reach the screen.
    ui::Surface& surface = dialog.surface(ImageFrame);
    surface.fill(ui::kBlack);
    for (int y = 0; y < kNtscHeight; ++y) surface.setPixel(kNtscWidth - 1, y, {0, 255, 0});
    for (int x = 0; x < kNtscWidth; ++x) surface.setPixel(x, kNtscHeight - 1, {0, 0, 255});
    dialog.updateSurface(ImageFrame);
    QImage shown = win->grab().toImage();
    const QPoint origin = inWindow(frame).topLeft();
    EXPECT_EQ(QColor(shown.pixel(origin + QPoint(kNtscWidth - 1, 100))), QColor(0, 255, 0));
    EXPECT_EQ(QColor(shown.pixel(origin + QPoint(300, kNtscHeight - 1))), QColor(0, 0, 255));
    dialog.destroy();
}

TEST_F(PictureWindows, LoopbackPicturesAreTheirImagesSize) {
    StubContext context;
    LoopbackArea area(context);
    LoopImageDialog& dialog = area.loopImageDialog();
    ASSERT_TRUE(dialog.create());
    QWidget* win = ui::windowOf(dialog);
    for (int id : LoopImageDialog::kPictureIds) {
        QWidget* picture = ui::controlWidget(dialog, id);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->size(), QSize(kLoopImageSide, kLoopImageSide)) << "picture " << id;
        EXPECT_EQ(dialog.surface(id).size(), (ui::Size{int(kLoopImageSide), int(kLoopImageSide)}));
        EXPECT_TRUE(win->rect().contains(inWindow(picture)));
    }
    dialog.destroy();
}

// The axis titles and marks of the A/D graph sit beside each plot, inside the rectangle its
// frame covers: the frame draws no border through them, and no label lies over the plot.
TEST_F(PictureWindows, AdGraphLabelsAndPlotsLeaveEachOtherWhole) {
    StubContext context;
    ExternalLoopArea area(context);
    AdGraphDialog& dialog = area.adGraphDialog();
    ASSERT_TRUE(dialog.create());
    QWidget* win = ui::windowOf(dialog);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    QImage shown = win->grab().toImage();
    std::vector<QLabel*> labels;
    for (QLabel* l : win->findChildren<QLabel*>())
        if (l->text() == "A/D値" || l->text() == "9F(H)" || l->text() == "64" || l->text() == "0")
            labels.push_back(l);
    ASSERT_EQ(labels.size(), 8u);
    for (int id : {adwin::Ad1Plot, adwin::Ad2Plot}) {
        QWidget* frame = ui::controlWidget(dialog, id);
        ASSERT_NE(frame, nullptr);
        const QRect f = inWindow(frame);
        const ui::Surface& surface = dialog.surface(id);
        // Each edge shows the surface as it is: the dialog's face, no line.
        const QPoint edges[] = {{f.width() / 2, 0},
                                {0, f.height() / 2},
                                {f.width() - 1, f.height() / 2},
                                {f.width() / 2, f.height() - 1}};
        for (QPoint e : edges) {
            EXPECT_EQ(QColor(shown.pixel(f.topLeft() + e)).rgb() & 0xFFFFFF,
                      surface.rgb(e.x(), e.y()))
                << "plot " << id << " edge " << e.x() << "," << e.y();
        }
        const ui::Point origin = dialog.plotOrigin(id);
        const QRect plot(f.topLeft() + QPoint(origin.x, origin.y), QSize(542, 201));
        for (QLabel* l : labels)
            EXPECT_FALSE(inWindow(l).intersects(plot))
                << l->text().toStdString() << " over plot " << id;
    }
    dialog.destroy();
}
