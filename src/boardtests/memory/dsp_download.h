#pragma once
// The DSP download test (catalogue entry 0) and the dialog that edits dspFilePath.
#include <string>

#include "ui/dialog.h"

namespace dspdownload {
inline constexpr int Path = 1110;
inline constexpr int Browse = 1000;
}  // namespace dspdownload

// Closing it, by 閉じる or the close box, is what stores the path.
class DspDownloadParamDialog : public ui::Dialog {
  public:
    explicit DspDownloadParamDialog(std::string& dspFilePath);

  protected:
    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;
    void onOk() override;
    void onClose() override;
    void onCancel() override;

  private:
    void storeAndClose();
    std::string& dspFilePath_;
};

ui::DialogTemplate dspDownloadParamDialogTemplate();
