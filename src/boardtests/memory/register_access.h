#pragma once
// The register access test (catalogue entry 16): its parameter block and dialog.
#include <cstdint>

#include "ui/dialog.h"

enum RegisterAccessMode : int32_t { RegisterAccessWrite = 1, RegisterAccessRead = 2 };

struct RegisterAccessParams {
    int32_t mode = RegisterAccessRead;
    uint32_t offset = 0;
    uint32_t data = 0;  // only meaningful once 設定 has chosen Write
};

namespace regaccess {
inline constexpr int Offset = 1029;
inline constexpr int Data = 1028;
inline constexpr int ModeRead = 1034;
inline constexpr int ModeWrite = 1033;
inline constexpr int Settings = 1035;
}  // namespace regaccess

class RegisterAccessParamDialog : public ui::Dialog {
  public:
    explicit RegisterAccessParamDialog(RegisterAccessParams& params);

  protected:
    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;

  private:
    void store();
    RegisterAccessParams& params_;
};

ui::DialogTemplate registerAccessParamDialogTemplate();
