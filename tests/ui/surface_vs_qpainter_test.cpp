// The surfaces' raster operations against the raster painter of Qt, which drew the viewers'
// pictures before they had surfaces of their own: the same figures, every pixel compared.
// The references here are the viewers' former paint code, kept as it was.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "boardtests/loopback/loopback_dialogs.h"
#include "boardtests/signals/external_loop_area.h"
#include "support/stub_context.h"
#include "ui/headless_backend.h"
#include "ui/qt/qt_backend.h"
#include "ui/surface.h"

namespace {

// Where the two pictures differ, as "(x, y) ours 0x.. Qt 0x..", the first few; empty when
// they are the same.
std::string differences(const ui::Surface& ours, const QImage& qt) {
    // The sizes must match before the loops run, because they take their bounds from the Qt image
    // and read the surface at the same coordinates.
    if (ours.width() != qt.width() || ours.height() != qt.height()) return "sizes differ";
    std::string out;
    // Counts all differing pixels, since the increment runs whenever two pixels differ, while the
    // text stops after four. With 6 differences the result holds four entries and then "6 pixels
    // in all".
    int n = 0;
    for (int y = 0; y < qt.height(); ++y)
        for (int x = 0; x < qt.width(); ++x)
            if (ours.pixel(x, y) != qt.pixel(x, y) && n++ < 4) {
                char line[96];
                std::snprintf(line, sizeof line, "(%d, %d) ours %08x Qt %08x; ", x, y,
                              ours.pixel(x, y), qt.pixel(x, y));
                out += line;
            }
    if (n > 4) out += std::to_string(n) + " pixels in all";
    return out;
}

// The constructor leaves the pixels uninitialised, so they are filled here. Format_RGB32 reads
// back with alpha 0xFF, which lets differences() compare whole 32-bit values with a surface that
// starts at 0xFF000000.
QImage blackImage(ui::Size size) {
    QImage image(size.width, size.height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

QColor qColor(ui::Rgb c) { return QColor(c.r, c.g, c.b); }

Qt::PenStyle qStyle(ui::PenStyle s) {
    switch (s) {
        case ui::PenStyle::Dot:
            return Qt::DotLine;
        case ui::PenStyle::DashDot:
            return Qt::DashDotLine;
        // Any style without a case of its own is drawn solid.
        default:
            return Qt::SolidLine;
    }
}

struct Line {
    int x1, y1, x2, y2;
};

// Lines of every direction and length. Width 2: inside the surface, as the viewers draw them.
std::vector<Line> randomLines(ui::Size size, int count, bool inside, unsigned seed) {
    // A fixed seed repeats the same lines on each run with the same standard library, so a failing
    // line can be drawn again.
    std::mt19937 rng(seed);
    // A negative margin shrinks the range and a positive one widens it. For a width of 300, inside
    // gives x from 2 to 297, and otherwise x runs from -80 to 379, so that lines cross the edges
    // or miss the surface.
    const int margin = inside ? -2 : 80;
    std::uniform_int_distribution<int> xs(-margin, size.width + margin - 1);
    std::uniform_int_distribution<int> ys(-margin, size.height + margin - 1);
    std::vector<Line> lines;
    for (int i = 0; i < count; ++i) {
        // Braces evaluate left to right, so the four draws keep their order and the sequence stays
        // reproducible.
        Line l{xs(rng), ys(rng), xs(rng), ys(rng)};
        if (i % 5 == 0) l.y2 = l.y1;                  // horizontal
        if (i % 5 == 1) l.x2 = l.x1;                  // vertical
        if (i % 5 == 2) l.x2 = l.x1 + (l.y2 - l.y1);  // 45 degrees
        if (i % 7 == 3) {                             // short
            l.x2 = l.x1 + static_cast<int>(rng() % 7) - 3;
            l.y2 = l.y1 + static_cast<int>(rng() % 7) - 3;
        }
        // The 45 degree and short forms compute an end that may leave the surface, so both ends
        // are clamped again. With x1 = 290 and a height of 50, x2 = 340 becomes 298, and that line
        // is no longer at 45 degrees.
        if (inside) {
            l.x2 = std::clamp(l.x2, 1, size.width - 2);
            l.y2 = std::clamp(l.y2, 1, size.height - 2);
            l.x1 = std::clamp(l.x1, 1, size.width - 2);
            l.y1 = std::clamp(l.y1, 1, size.height - 2);
        }
        lines.push_back(l);
    }
    return lines;
}

TEST(SurfaceVsQPainter, LinesOfWidthOneInEveryStyle) {
    const ui::Size size{300, 200};
    for (ui::PenStyle style : {ui::PenStyle::Solid, ui::PenStyle::Dot, ui::PenStyle::DashDot}) {
        for (const Line& l : randomLines(size, 600, false, 7)) {
            ui::Surface ours(size);
            QImage qt = blackImage(size);
            // The origin varies with the line, so translation is compared too. The remainder keeps
            // the sign of its operand: x runs from -8 to 8 and y from -4 to 4.
            const ui::Point origin{l.x1 % 9, l.y2 % 5};
            {
                ui::SurfacePainter p(ours);
                p.translate(origin);
                p.setPen({ui::kWhite, 1, style});
                p.drawLine(l.x1, l.y1, l.x2, l.y2);
            }
            {
                // The block ends the painter before the image is read for the comparison.
                QPainter p(&qt);
                p.translate(origin.x, origin.y);
                p.setPen(QPen(Qt::white, 1, qStyle(style)));
                p.drawLine(l.x1, l.y1, l.x2, l.y2);
            }
            // Stops at the first line that differs; the message gives its style and its ends
            // before translation.
            ASSERT_EQ(differences(ours, qt), "") << "style " << int(style) << " (" << l.x1 << ", "
                                                 << l.y1 << ") to (" << l.x2 << ", " << l.y2 << ")";
        }
    }
}

TEST(SurfaceVsQPainter, LinesOfWidthTwo) {
    const ui::Size size{300, 200};
    // These lines stay within the surface, so this compares the shape of wide strokes and not
    // their clipping at the edges.
    for (const Line& l : randomLines(size, 1500, true, 11)) {
        ui::Surface ours(size);
        QImage qt = blackImage(size);
        {
            ui::SurfacePainter p(ours);
            p.setPen({ui::kWhite, 2, ui::PenStyle::Solid});
            p.drawLine(l.x1, l.y1, l.x2, l.y2);
        }
        {
            QPainter p(&qt);
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine));
            p.drawLine(l.x1, l.y1, l.x2, l.y2);
        }
        ASSERT_EQ(differences(ours, qt), "")
            << "(" << l.x1 << ", " << l.y1 << ") to (" << l.x2 << ", " << l.y2 << ")";
    }
}

// ---- The A/D graph ----

// The plot as it was painted before the surfaces: the reference.
void qtPaintAdPlot(QImage& surface, QPoint origin, const uint8_t* samples, bool samplesValid,
                   uint32_t tolerancePercent, const QPen& curvePen, QColor face) {
    const int64_t wideBand = AdToleranceBand(tolerancePercent);
    // Capped before narrowing to int, so that adding it to 200 below cannot overflow. A band of
    // 65536 already puts both limit lines far outside a plot 200 pixels high.
    const int band = static_cast<int>(std::min<int64_t>(wideBand, 0x10000));
    QPainter p(&surface);
    // The face is filled before the translation so that it covers the whole surface; from then on
    // coordinates count from the plot's top left corner.
    p.fillRect(surface.rect(), face);
    p.translate(origin);
    p.fillRect(QRect(0, 0, 542, 200), Qt::black);

    p.setPen(QPen(Qt::white, 2, Qt::SolidLine));
    p.drawLine(-10, 200, 542, 200);
    p.drawLine(0, 0, 0, 210);
    p.drawLine(0, 0, 5, 5);
    p.drawLine(0, 0, -5, 5);
    p.drawLine(542, 200, 537, 195);
    p.drawLine(542, 200, 537, 205);

    // The order of the steps is part of the picture: the grid paints over the white axes where
    // they cross, the curve over the grid, and the dotted and dash-dotted lines over the curve.
    p.setPen(QPen(QColor(0, 255, 0), 1, Qt::SolidLine));
    for (int x = 50; x <= 500; x += 50) p.drawLine(x, 0, x, 200);
    for (int y = 20; y <= 180; y += 20) p.drawLine(0, y, 542, y);

    if (samplesValid && samples) {
        std::array<QPoint, kAdLinePixels> points;
        // The y axis points down, so a sample of 0 lies on the axis at 200 and a sample of 255 at
        // -55, above the black area.
        for (int x = 0; x < kAdLinePixels; ++x) points[x] = QPoint(x, 200 - samples[x]);
        p.setPen(curvePen);
        p.drawPolyline(points.data(), kAdLinePixels);
    }

    p.setPen(QPen(Qt::white, 1, Qt::DotLine));
    p.drawLine(0, 41, 512, 41);
    p.drawLine(512, 41, 512, 200);

    p.setPen(QPen(Qt::white, 1, Qt::DashDotLine));
    // The two limits are one slanted line shifted up and down by the band: with a band of 10 they
    // start at 190 and 210 and end at 31 and 51.
    p.drawLine(0, 200 - band, 512, 41 - band);
    p.drawLine(0, 200 + band, 512, 41 + band);
}

struct SampleSet {
    std::string name;
    std::vector<uint8_t> samples;  // empty: no valid line yet
};

// The order counts: AdPlotWithEveryWidthOfBand takes the set at index 1 as its ramp.
std::vector<SampleSet> sampleSets() {
    std::vector<SampleSet> sets;
    sets.push_back({"no line yet", {}});
    // Calls fn once for each x, in rising order, before it returns. The random walk relies on that
    // order, and the lambdas below may therefore capture loop variables by reference.
    auto make = [&](std::string name, auto fn) {
        std::vector<uint8_t> v(kAdLinePixels);
        for (int x = 0; x < kAdLinePixels; ++x) v[x] = static_cast<uint8_t>(fn(x));
        sets.push_back({std::move(name), std::move(v)});
    };
    make("the ideal ramp", [](int x) { return std::lround(x * 0.3125); });
    make("flat", [](int) { return 70; });
    make("all zero", [](int) { return 0; });
    make("full scale", [](int) { return 255; });
    make("alternating extremes", [](int x) { return x % 2 ? 255 : 0; });
    make("saw tooth", [](int x) { return (x * 7) % 256; });
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // The three sets of a seed draw from this one generator in turn, so an added draw in one
        // changes the sets after it.
        std::mt19937 rng(seed);
        make("noisy ramp " + std::to_string(seed), [&](int x) {
            return std::clamp<long>(std::lround(x * 0.3125) + long(rng() % 5) - 2, 0, 255);
        });
        int v = static_cast<int>(rng() % 256);
        make("random walk " + std::to_string(seed), [&](int) {
            // Moves by -15 to 15 from the previous sample, which v keeps between calls.
            v = std::clamp(v + static_cast<int>(rng() % 31) - 15, 0, 255);
            return v;
        });
        make("random " + std::to_string(seed), [&](int) { return rng() % 256; });
    }
    return sets;
}

// The plot surfaces of both backends: the headless one and the Qt one (font-dependent).
std::vector<std::pair<ui::Size, ui::Point>> plotGeometries() {
    ui::HeadlessBackend headless;
    ui::QtBackend qt;
    StubContext context;
    ExternalLoopArea area(context);
    AdGraphDialog& graph = area.adGraphDialog();
    std::vector<std::pair<ui::Size, ui::Point>> out;
    // The same dialog units can come to different pixel counts on the two backends, so the sizes
    // are asked of each. The converted margin becomes the plot's origin.
    for (ui::Backend* b : {static_cast<ui::Backend*>(&headless), static_cast<ui::Backend*>(&qt)}) {
        ui::Size frame = b->pixelSize(graph, 372, 154);
        ui::Size margin = b->pixelSize(graph, 8, 2);
        out.push_back({frame, {margin.width, margin.height}});
    }
    return out;
}

// The red rings of failing check points are the diagnosis's, not part of the reference
// picture: they are laid over it as our painter draws them, so everything else is still
// compared pixel for pixel.
void addRings(QImage& qt, ui::Point origin, const uint8_t* samples, uint32_t tolerance) {
    if (!samples) return;
    // A background colour that differs from the ring's red, so that the loop below can tell ring
    // pixels from untouched ones and copy just those.
    const ui::Rgb mark{1, 2, 3};
    ui::Surface rings(ui::Size{qt.width(), qt.height()});
    rings.fill(mark);
    ui::SurfacePainter p(rings);
    p.translate(origin);
    // The rings go on after the whole reference is drawn, so the pictures match only if
    // PaintAdPlot leaves its rings on top as well.
    p.setPen({ui::kRed, 2, ui::PenStyle::Solid});
    for (int pixel : AdFailingCheckPoints(samples, AdToleranceBand(tolerance)))
        p.drawCircle({pixel, 200 - samples[pixel]}, kAdRingRadius);
    for (int y = 0; y < qt.height(); ++y)
        for (int x = 0; x < qt.width(); ++x)
            if (rings.rgb(x, y) != 0x010203) qt.setPixel(x, y, rings.pixel(x, y));
}

void expectSamePlot(ui::Size size, ui::Point origin, const SampleSet& set, uint32_t tolerance,
                    int converter) {
    const ui::Rgb face{0xEF, 0xEF, 0xEF};
    const bool valid = !set.samples.empty();
    // An empty set is passed as a null pointer together with valid = false; the Qt reference then
    // skips the curve and addRings returns at once.
    const uint8_t* samples = valid ? set.samples.data() : nullptr;
    ui::Surface ours(size);
    PaintAdPlot(ours, origin, samples, valid, tolerance, AdCurvePen(converter), face);
    QImage qt = blackImage(size);
    qtPaintAdPlot(qt, QPoint(origin.x, origin.y), samples, valid, tolerance,
                  QPen(converter == 1 ? QColor(255, 0, 0) : QColor(0, 0, 255), 2, Qt::SolidLine),
                  qColor(face));
    addRings(qt, origin, samples, tolerance);
    // Unlike the line tests, a difference here does not stop the loop, so one run reports all the
    // sets and tolerances that fail.
    EXPECT_EQ(differences(ours, qt), "")
        << set.name << ", tolerance " << tolerance << ", converter " << converter << ", surface "
        << size.width << " x " << size.height;
}

TEST(SurfaceVsQPainter, AdPlotWithEveryKindOfLine) {
    for (auto [size, origin] : plotGeometries()) {
        int converter = 1;
        for (const SampleSet& set : sampleSets()) {
            expectSamePlot(size, origin, set, 5, converter);
            // Switches between 1 and 2, so the sets take turns with the red and the blue curve.
            converter = 3 - converter;
        }
    }
}

TEST(SurfaceVsQPainter, AdPlotWithEveryWidthOfBand) {
    // Copies the set, because the vector it comes from is gone at the end of this statement.
    const SampleSet ramp = sampleSets()[1];
    for (auto [size, origin] : plotGeometries())
        for (uint32_t tolerance : {0u, 1u, 10u, 37u, 80u, 100u, 1000u, 0xFFFFFFFFu})
            expectSamePlot(size, origin, ramp, tolerance, 1);
}

// ---- The NTSC frame and the loop pictures ----

TEST(SurfaceVsQPainter, NtscFrameCopiedIntoSurfacesSmallerAndLarger) {
    std::vector<uint8_t> frame(640 * 480 * 3);
    std::mt19937 rng(3);
    for (auto& b : frame) b = static_cast<uint8_t>(rng());
    // The first size cuts the 640 x 480 frame on the right and leaves four black rows below it,
    // the second leaves a border on both sides, and the third cuts both ways.
    for (ui::Size size : {ui::Size{552, 484}, ui::Size{700, 500}, ui::Size{100, 50}}) {
        ui::Surface ours(size);
        ours.copyBgr24(frame.data(), 640, 480, 640 * 3);
        QImage qt = blackImage(size);
        QPainter p(&qt);
        // This QImage wraps the frame's bytes without copying them, so the vector must outlive it.
        // The stride is passed because Qt would otherwise assume rows aligned to four bytes.
        p.drawImage(0, 0, QImage(frame.data(), 640, 480, 640 * 3, QImage::Format_BGR888));
        p.end();
        EXPECT_EQ(differences(ours, qt), "") << size.width << " x " << size.height;
    }
}

TEST(SurfaceVsQPainter, LoopPictureAsAnIndexedBitmap) {
    std::array<uint8_t, 1024> table;
    std::vector<uint8_t> pixels(kLoopImageBytes);
    std::mt19937 rng(5);
    for (auto& b : table) b = static_cast<uint8_t>(rng());
    for (auto& b : pixels) b = static_cast<uint8_t>(rng());
    ui::Surface ours = loopPicture(pixels.data(), table.data());
    // The bitmap as Qt reads it: rows bottom up, a colour table of blue, green, red, reserved.
    QImage indexed(200, 200, QImage::Format_Indexed8);
    QList<QRgb> colours;
    // The fourth byte of an entry is random here and left out: qRgb makes the colour opaque, so
    // the surface must ignore that byte too.
    for (int i = 0; i < 256; ++i) colours << qRgb(table[4 * i + 2], table[4 * i + 1], table[4 * i]);
    indexed.setColorTable(colours);
    // Turns the rows over: image row 0 comes from byte 39800, the last of the 200 rows in the
    // buffer.
    for (int y = 0; y < 200; ++y)
        std::memcpy(indexed.scanLine(y), pixels.data() + (199 - y) * 200, 200);
    EXPECT_EQ(differences(ours, indexed.convertToFormat(QImage::Format_RGB32)), "");
}

TEST(SurfaceVsQPainter, TheQtBackendShowsTheSurfacePixelsWithoutCopying) {
    ui::Surface s({4, 3});
    s.setPixel(1, 2, {10, 20, 30});
    QImage shown = ui::surfaceImage(s);
    // Equal addresses prove that the image shares the surface's memory, so the surface must
    // outlive it. constBits is needed because bits() may detach the image into a copy of its own.
    EXPECT_EQ(shown.constBits(), reinterpret_cast<const uchar*>(s.bits()));
    EXPECT_EQ(shown.pixel(1, 2), qRgb(10, 20, 30));
    EXPECT_EQ(shown.size(), QSize(4, 3));
}

}  // namespace
