// Surfaces: the copies the viewers make into them, and clipping at their edges.
#include "ui/surface.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(Surface, StartsBlackAndReadsZeroOutside) {
    ui::Surface s({3, 2});
    EXPECT_EQ(s.size(), (ui::Size{3, 2}));
    EXPECT_EQ(s.stride(), 3);
    EXPECT_EQ(s.pixel(2, 1), 0xFF000000u);
    EXPECT_EQ(s.pixel(3, 0), 0u);
    EXPECT_EQ(s.pixel(0, -1), 0u);
    EXPECT_TRUE(ui::Surface({0, 5}).isNull());
    s.fill({1, 2, 3});
    EXPECT_EQ(s.pixel(1, 1), 0xFF010203u);
}

TEST(Surface, IndexedPictureThroughItsColourTableBottomRowFirst) {
    std::array<uint8_t, 1024> table{};
    table[4 * 1 + 0] = 0x30;  // entry 1: blue, green, red
    table[4 * 1 + 1] = 0x20;
    table[4 * 1 + 2] = 0x10;
    table[4 * 2 + 2] = 0xFF;  // entry 2: red
    // Two rows of three pixels, padded to four bytes a row; the first row is the bottom.
    const uint8_t pixels[] = {1, 0, 2, 9, 2, 2, 0, 9};
    ui::Surface s({4, 3});
    s.copyIndexed8(pixels, 3, 2, 4, table.data(), true, {1, 1});
    EXPECT_EQ(s.pixel(0, 0), 0xFF000000u) << "outside the picture";
    EXPECT_EQ(s.rgb(1, 1), 0xFF0000u);  // top row: 2, 2, 0
    EXPECT_EQ(s.rgb(3, 1), 0x000000u);
    EXPECT_EQ(s.rgb(1, 2), 0x102030u);  // bottom row: 1, 0, 2
    EXPECT_EQ(s.rgb(3, 2), 0xFF0000u);
    s.copyIndexed8(pixels, 3, 2, 4, table.data(), false);
    EXPECT_EQ(s.rgb(0, 0), 0x102030u);
}

TEST(Surface, FramesAndSurfacesAreClippedToTheSurface) {
    // A 3 x 2 frame of blue, green, red bytes, copied so that only part of it fits.
    std::vector<uint8_t> frame(3 * 2 * 3);
    for (int i = 0; i < 6; ++i) {
        frame[3 * i] = static_cast<uint8_t>(i);  // blue
        frame[3 * i + 2] = 0xA0;                 // red
    }
    ui::Surface s({2, 2});
    s.copyBgr24(frame.data(), 3, 2, 9, {-1, 1});
    EXPECT_EQ(s.rgb(0, 1), 0xA00001u);
    EXPECT_EQ(s.rgb(1, 1), 0xA00002u);
    EXPECT_EQ(s.rgb(0, 0), 0u);

    ui::Surface small({1, 1});
    small.fill(ui::kWhite);
    s.copyFrom(small, {1, 0});
    s.copyFrom(small, {2, 0});  // entirely outside: nothing
    EXPECT_EQ(s.rgb(1, 0), 0xFFFFFFu);
    EXPECT_EQ(s.rgb(0, 0), 0u);
}

TEST(SurfacePainter, RectanglesAndLinesStayInsideTheSurface) {
    ui::Surface s({10, 10});
    ui::SurfacePainter p(s);
    p.translate({2, 3});
    p.fillRect(-5, -5, 5, 4, ui::kRed);  // the surface from (0, 0) to (1, 1)
    EXPECT_EQ(s.rgb(1, 1), 0xFF0000u);
    EXPECT_EQ(s.rgb(2, 1), 0u);
    EXPECT_EQ(s.rgb(1, 2), 0u);
    p.setPen({ui::kWhite, 1, ui::PenStyle::Solid});
    p.drawLine(-100, 0, 100, 0);  // row 3 across the surface, both ends far outside
    for (int x = 0; x < 10; ++x) EXPECT_EQ(s.rgb(x, 3), 0xFFFFFFu) << x;
    p.setPen({ui::kWhite, 2, ui::PenStyle::Solid});
    p.drawLine(1, 20, 1, 40);  // below the surface
    for (int x = 0; x < 10; ++x) EXPECT_EQ(s.rgb(x, 9), 0u) << x;
}

}  // namespace
