#include <array>
#include <mutex>

#include "boardtests/signals/ad_windows.h"
#include "boardtests/signals/external_loop_area.h"
#include "platform/numeric_edit.h"
#include "ui/backend.h"

using namespace adwin;
using ui::ControlKind;

namespace {

// Anchors of the two plots in dialog units, and the plot frames that carry them: the
// frames start a little above and to the left of the anchors, because the x axis and the
// arrow heads reach past the anchor, and extend far enough for the widest band.
constexpr int kAnchorX = 70, kAnchor1Y = 25, kAnchor2Y = 200;
constexpr int kFrameMarginX = 8, kFrameMarginY = 2;
constexpr int kFrameWidth = 372, kFrameHeight = 154;

constexpr int kPlotWidth = 542;
constexpr int kPlotHeight = 200;
constexpr int kRampEndX = 512;
constexpr int kRampEndY = 41;  // 200 - 0x9F

ui::DialogTemplate adGraphTemplate() {
    ui::DialogTemplate t;
    t.templateId = 144;
    t.title = "D/A → A/D変換グラフ表示";
    t.width = 440;
    t.height = 406;
    t.proportionalFont = true;
    t.controls = {
        // The plot frames come first so that the axis labels lie above them. They have no
        // border: the axis titles and marks sit beside the plot inside the frame's rectangle,
        // where a border line would run through them.
        {Ad1Plot, ControlKind::Frame, "", kAnchorX - kFrameMarginX, kAnchor1Y - kFrameMarginY,
         kFrameWidth, kFrameHeight, ui::Borderless},
        {Ad2Plot, ControlKind::Frame, "", kAnchorX - kFrameMarginX, kAnchor2Y - kFrameMarginY,
         kFrameWidth, kFrameHeight, ui::Borderless},
        {ui::kNoId, ControlKind::Static, "A/D_1側", 15, 90, 30, 8},
        {ui::kNoId, ControlKind::Static, "A/D_2側", 15, 265, 30, 8},
        {ui::kNoId, ControlKind::Static, "A/D値", 45, 20, 22, 8},
        {ui::kNoId, ControlKind::Static, "A/D値", 45, 195, 22, 8},
        {ui::kNoId, ControlKind::Static, "9F(H)", 50, 50, 20, 8},
        {ui::kNoId, ControlKind::Static, "9F(H)", 50, 225, 20, 8},
        {ui::kNoId, ControlKind::Static, "64", 57, 88, 10, 8},
        {ui::kNoId, ControlKind::Static, "64", 57, 263, 10, 8},
        {ui::kNoId, ControlKind::Static, "0", 60, 160, 6, 8},
        {ui::kNoId, ControlKind::Static, "0", 60, 335, 6, 8},
        {ui::kNoId, ControlKind::Static, "250", 210, 160, 14, 8},
        {ui::kNoId, ControlKind::Static, "250", 210, 335, 14, 8},
        {ui::kNoId, ControlKind::Static, "512", 360, 160, 14, 8},
        {ui::kNoId, ControlKind::Static, "512", 360, 335, 14, 8},
        {ui::kNoId, ControlKind::Static, "pixel", 360, 170, 20, 8},
        {ui::kNoId, ControlKind::Static, "pixel", 360, 345, 20, 8},
        {ui::kNoId, ControlKind::Static, "A/D値 許容誤差(±)：", 313, 9, 66, 8},
        {ToleranceEdit, ControlKind::Edit, "", 379, 7, 13, 12, ui::ReadOnly | ui::RightAlign},
        {ui::kNoId, ControlKind::Static, "（％）", 393, 11, 20, 8},
        {ShowData, ControlKind::PushButton, "データ表示", 358, 363, 50, 14},
        {ui::IDOK, ControlKind::PushButton, "閉じる", 358, 386, 50, 14},
    };
    return t;
}

// A failing check point is ringed in red at its sample, so the eye finds it on the curve;
// a passing line gets no ring and keeps its picture.
void ringFailingPoints(ui::SurfacePainter& p, const uint8_t* samples, int64_t band) {
    p.setPen({ui::kRed, 2, ui::PenStyle::Solid});
    for (int pixel : AdFailingCheckPoints(samples, band))
        p.drawCircle({pixel, 200 - samples[pixel]}, kAdRingRadius);
}

}  // namespace

ui::Pen AdCurvePen(int converter) {
    return {converter == 1 ? ui::Rgb{255, 0, 0} : ui::Rgb{0, 0, 255}, 2, ui::PenStyle::Solid};
}

void PaintAdPlot(ui::Surface& surface, ui::Point origin, const uint8_t* samples, bool samplesValid,
                 uint32_t tolerancePercent, const ui::Pen& curvePen, ui::Rgb face) {
    if (surface.isNull()) return;
    // The band uses the tolerance of the moment, even if the window's edit shows an older one.
    const int64_t wideBand = AdToleranceBand(tolerancePercent);
    const int band = static_cast<int>(std::min<int64_t>(wideBand, 0x10000));
    // The area around the plot is the dialog's own face, as when the plot is drawn on it.
    surface.fill(face);
    ui::SurfacePainter p(surface);
    p.translate(origin);
    p.fillRect(0, 0, kPlotWidth, kPlotHeight, ui::kBlack);

    p.setPen({ui::kWhite, 2, ui::PenStyle::Solid});
    p.drawLine(-10, 200, 542, 200);
    p.drawLine(0, 0, 0, 210);
    p.drawLine(0, 0, 5, 5);
    p.drawLine(0, 0, -5, 5);
    p.drawLine(542, 200, 537, 195);
    p.drawLine(542, 200, 537, 205);

    p.setPen({{0, 255, 0}, 1, ui::PenStyle::Solid});
    for (int x = 50; x <= 500; x += 50) p.drawLine(x, 0, x, 200);
    for (int y = 20; y <= 180; y += 20) p.drawLine(0, y, 542, y);

    if (samplesValid && samples) {
        std::array<ui::Point, kAdLinePixels> points;
        for (int x = 0; x < kAdLinePixels; ++x) points[x] = {x, 200 - samples[x]};
        p.setPen(curvePen);
        p.drawPolyline(points.data(), kAdLinePixels);
    }

    p.setPen({ui::kWhite, 1, ui::PenStyle::Dot});
    p.drawLine(0, kRampEndY, kRampEndX, kRampEndY);
    p.drawLine(kRampEndX, kRampEndY, kRampEndX, 200);

    p.setPen({ui::kWhite, 1, ui::PenStyle::DashDot});
    p.drawLine(0, 200 - band, kRampEndX, kRampEndY - band);
    p.drawLine(0, 200 + band, kRampEndX, kRampEndY + band);

    if (samplesValid && samples) ringFailingPoints(p, samples, wideBand);
}

AdGraphDialog::AdGraphDialog(ExternalLoopArea& area) : ui::Dialog(adGraphTemplate()), area_(area) {}

ui::Point AdGraphDialog::plotOrigin(int) const {
    ui::Size margin = ui::backend().pixelSize(*this, kFrameMarginX, kFrameMarginY);
    return {margin.width, margin.height};
}

void AdGraphDialog::onInitDialog() {
    setItemText(ToleranceEdit,
                platform::formatDecimal(area_.connectorLoopParams().tolerancePercent));
    {
        std::unique_lock<std::mutex> guard;
        if (std::mutex* m = area_.adMutex()) guard = std::unique_lock(*m);
        ad1Samples.reset(new (std::nothrow) uint8_t[kAdLinePixels]());
        ad2Samples.reset(new (std::nothrow) uint8_t[kAdLinePixels]());
        samplesValid = 0;
    }
    ++openSerial_;
    onPaint();
    updateSurface(Ad1Plot);
    updateSurface(Ad2Plot);
}

void AdGraphDialog::onPaint() {
    if (!isOpen()) return;
    uint32_t tolerance = area_.connectorLoopParams().tolerancePercent;
    bool valid = samplesValid == 1;
    const ui::Rgb face = ui::backend().faceColor();
    PaintAdPlot(surface(Ad1Plot), plotOrigin(Ad1Plot), ad1Samples.get(), valid, tolerance,
                AdCurvePen(1), face);
    PaintAdPlot(surface(Ad2Plot), plotOrigin(Ad2Plot), ad2Samples.get(), valid, tolerance,
                AdCurvePen(2), face);
}

void AdGraphDialog::drawCurves(const uint8_t* ad1, const uint8_t* ad2) {
    if (!isOpen()) return;
    const std::pair<int, const uint8_t*> plots[] = {{Ad1Plot, ad1}, {Ad2Plot, ad2}};
    for (auto [id, samples] : plots) {
        ui::Surface& image = surface(id);
        if (image.isNull()) continue;
        std::array<ui::Point, kAdLinePixels> points;
        for (int x = 0; x < kAdLinePixels; ++x) points[x] = {x, 200 - samples[x]};
        ui::SurfacePainter p(image);
        p.translate(plotOrigin(id));
        p.setPen(AdCurvePen(id == Ad1Plot ? 1 : 2));
        p.drawPolyline(points.data(), kAdLinePixels);
        ringFailingPoints(p, samples,
                          AdToleranceBand(area_.connectorLoopParams().tolerancePercent));
        updateSurface(id);
    }
}

void AdGraphDialog::onCommand(int id, ui::Notify code) {
    if (id == ShowData && code == ui::Notify::Clicked) {
        static const uint8_t zeros[kAdLinePixels] = {};
        AdDataDialog data(ad1Samples ? ad1Samples.get() : zeros,
                          ad2Samples ? ad2Samples.get() : zeros);
        data.doModal(this);
    }
}

void AdGraphDialog::onOk() { closeWindow(); }
void AdGraphDialog::onClose() { closeWindow(); }

void AdGraphDialog::closeWindow() {
    // Cutting the route first means a line that arrives now is not taken; one already being
    // stored holds adMutex, and the release below waits for it.
    area_.stopAdLines();
    samplesValid = 0;
    {
        std::unique_lock<std::mutex> guard;
        if (std::mutex* m = area_.adMutex()) guard = std::unique_lock(*m);
        ad1Samples.reset();
        ad2Samples.reset();
    }
    destroy();
}
