#pragma once
// The external loop's windows: the parameter dialog コネクタループバック試験, the A/D graph
// window (which owns the sample store) and the modal A/D data window. Window thread,
// except where a member says otherwise.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/dialog.h"

struct ConnectorLoopParams;
class ExternalLoopArea;

inline constexpr int kAdLinePixels = 512;

// Control ids.
namespace adwin {
inline constexpr int BankList = 1102;
inline constexpr int ToleranceEdit = 1092;  // the parameter edit and the graph's read-only edit
inline constexpr int Settings = 1035;
inline constexpr int Ad1Plot = 1090;
inline constexpr int Ad2Plot = 1091;
inline constexpr int ShowData = 1094;
inline constexpr int Ad1Dump = 1034;
inline constexpr int Ad2Dump = 1096;
inline constexpr int SaveData = 1015;
}  // namespace adwin

// Tolerance band in A/D counts: a percentage of the 8-bit full scale, truncated. Wide
// arithmetic, so a huge percentage from the configuration file cannot wrap to a small band.
inline int64_t AdToleranceBand(uint32_t tolerancePercent) {
    return int64_t{tolerancePercent} * 255 / 100;
}

// The check points of a line that fail the external loop's check (pixel 0 against its fixed
// zero limit, 128 to 511 against reference ± band), in pixel order; the graph rings them.
std::vector<int> AdFailingCheckPoints(const uint8_t* samples, int64_t band);
inline constexpr int kAdRingRadius = 6;  // the red ring around a failing check point

class ConnectorLoopParamDialog : public ui::Dialog {
  public:
    explicit ConnectorLoopParamDialog(ConnectorLoopParams& params);

  protected:
    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;

  private:
    ConnectorLoopParams& params_;
};

// Paints one plot into `surface` with the plot's anchor at `origin` (pixels): background,
// axes, grid, the curve when samplesValid, the guide and the tolerance band.
// The area around the plot takes `face`, the colour of the dialog it sits in.
void PaintAdPlot(ui::Surface& surface, ui::Point origin, const uint8_t* samples, bool samplesValid,
                 uint32_t tolerancePercent, const ui::Pen& curvePen, ui::Rgb face);
// The pens of the two curves, shared by the repaint and the drawing on arrival.
ui::Pen AdCurvePen(int converter);

class AdGraphDialog : public ui::Dialog {
  public:
    explicit AdGraphDialog(ExternalLoopArea& area);

    // The sample store: exists exactly while the window is open. The board thread's handler
    // writes it under adMutex; the close releases it under adMutex; paints read it.
    std::unique_ptr<uint8_t[]> ad1Samples, ad2Samples;
    std::atomic<int32_t> samplesValid{0};
    // Counts the openings, so drawing posted for one window never lands on the next.
    uint32_t openSerial() const { return openSerial_.load(); }

    // Where the anchor of plot 1090 or 1091 lies in that control's surface.
    ui::Point plotOrigin(int plotId) const;
    // Draws the two curves over what the plots show and updates the surfaces.
    void drawCurves(const uint8_t* ad1, const uint8_t* ad2);

    void onPaint() override;

  protected:
    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;
    void onOk() override;
    void onClose() override;

  private:
    void closeWindow();
    ExternalLoopArea& area_;
    std::atomic<uint32_t> openSerial_{0};
};

class AdDataDialog : public ui::Dialog {
  public:
    // Shows (and saves) the samples as they are when the dialog is made.
    AdDataDialog(const uint8_t* ad1, const uint8_t* ad2);

    // The データ保存 sequence: two save dialogs, 512 raw bytes each, then the message.
    void SaveAdData();

  protected:
    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;

  private:
    std::array<uint8_t, kAdLinePixels> ad1_{}, ad2_{};
};

// Writes 512 raw bytes. False when the file cannot be created or written (a partial
// file is removed).
enum class AdFileResult { Written, OpenFailed, WriteFailed };
AdFileResult WriteAdFile(const std::string& path, const uint8_t* samples,
                         std::string* reason = nullptr);
