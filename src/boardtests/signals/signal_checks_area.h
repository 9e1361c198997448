#pragma once
// The D/A, A/D, counter, synchronisation and blanking checks' area of the session: their
// parameter blocks and dialogs.
#include <string>

#include "boardtests/signals/signal_checks_dialogs.h"
#include "platform/json_fwd.h"

namespace platform {
class IniFile;
}  // namespace platform
namespace ui {
class Dialog;
}

// The area's state is its own: the dialogs and the session reach it through the operations
// below; the checks take the parameter block they need.
class SignalChecksArea {
  public:
    // The parameter blocks, as the dialogs and the parameter files set them.
    DaCheckParams& daCheckParams() { return daCheckParams_; }
    const DaCheckParams& daCheckParams() const { return daCheckParams_; }
    SyncOutParams& syncOutParams() { return syncOutParams_; }
    const SyncOutParams& syncOutParams() const { return syncOutParams_; }
    BlankingParams& blankingParams() { return blankingParams_; }
    const BlankingParams& blankingParams() const { return blankingParams_; }

    DaCheckParamDialog& daCheckParamDialog() { return daCheckParamDialog_; }
    SyncOutParamDialog& syncOutParamDialog() { return syncOutParamDialog_; }
    BlankingParamDialog& blankingParamDialog() { return blankingParamDialog_; }
    // The dialogs of catalogue entries 7, 11 and 12; null for the others.
    ui::Dialog* parameterDialog(int catalogueIndex);
    // Headless: [DaCheckParams], [SyncOutParams], [BlankingParams] stored as the dialogs'
    // 設定 (or radio clicks) would store them; false with the dialog's message on refusal.
    bool loadParams(ui::Dialog& parent, platform::IniFile& file, std::string& error);
    void reportParams(platform::Json& json) const;

  private:
    DaCheckParams daCheckParams_;
    SyncOutParams syncOutParams_;
    BlankingParams blankingParams_;

    DaCheckParamDialog daCheckParamDialog_{daCheckParams_};
    SyncOutParamDialog syncOutParamDialog_{syncOutParams_};
    BlankingParamDialog blankingParamDialog_{blankingParams_};
};
