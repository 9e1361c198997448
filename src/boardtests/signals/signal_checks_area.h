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

class TestContext;

struct SignalChecksArea {
    explicit SignalChecksArea(TestContext& context) : context(context) {}

    TestContext& context;
    DaCheckParams daCheckParams;
    SyncOutParams syncOutParams;
    BlankingParams blankingParams;

    DaCheckParamDialog daCheckParamDialog{daCheckParams};
    SyncOutParamDialog syncOutParamDialog{syncOutParams};
    BlankingParamDialog blankingParamDialog{blankingParams};

    // The dialogs of catalogue entries 7, 11 and 12; null for the others.
    ui::Dialog* parameterDialog(int catalogueIndex);
    // Headless: [DaCheckParams], [SyncOutParams], [BlankingParams] stored as the dialogs'
    // 設定 (or radio clicks) would store them; false with the dialog's message on refusal.
    bool loadParams(ui::Dialog& parent, platform::IniFile& file, std::string& error);
    void reportParams(platform::Json& json) const;
};
