#pragma once
// The host-to-DSP DMA test (catalogue entry 2): its parameter block and dialog.
#include <cstdint>
#include <string>

#include "ui/dialog.h"

struct HdDmaParams {
    uint32_t bankSet = 0x7F;  // bit n: scan bank n (0-6)
    uint32_t transferSize = 0x800000;
    uint8_t fillByte = 0x11;
    int32_t dataSource = 1;  // 1 fixed data, 0 data file
    std::string dataFilePath;
};

namespace hddma {
inline constexpr int Bank0 = 1056;  // to 1062
inline constexpr int TransferSize = 1031;
inline constexpr int FixedData = 1042;
inline constexpr int FillByte = 1028;
inline constexpr int FromFile = 1043;
inline constexpr int FilePath = 1045;
inline constexpr int Browse = 1055;
inline constexpr int Settings = 1035;
}  // namespace hddma

class HdDmaParamDialog : public ui::Dialog {
  public:
    explicit HdDmaParamDialog(HdDmaParams& params);

  protected:
    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;

  private:
    void store();
    void browse();
    HdDmaParams& params_;
};

ui::DialogTemplate hdDmaParamDialogTemplate();
