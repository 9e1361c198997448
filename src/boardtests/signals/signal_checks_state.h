#pragma once
// Session members of the D/A, A/D, counter, synchronisation and blanking checks.
#include <string>

#include "boardtests/signals/signal_checks_dialogs.h"

namespace platform {
class IniFile;
class JsonWriter;
}  // namespace platform
namespace ui {
class Dialog;
}

class MainTestDialog;

struct SignalChecksState {
    DaCheckParams daCheckParams;
    SyncOutParams syncOutParams;
    BlankingParams blankingParams;

    DaCheckParamDialog daCheckParamDialog;
    SyncOutParamDialog syncOutParamDialog;
    BlankingParamDialog blankingParamDialog;

    // The dialogs of catalogue entries 7, 11 and 12; null for the others.
    ui::Dialog* signalParameterDialog(int catalogueIndex);
    // Headless: [DaCheckParams], [SyncOutParams], [BlankingParams] stored as the dialogs'
    // 設定 (or radio clicks) would store them; false with the dialog's message on refusal.
    bool loadSignalParams(MainTestDialog& session, platform::IniFile& file, std::string& error);
    void reportSignalParams(platform::JsonWriter& json) const;
};
