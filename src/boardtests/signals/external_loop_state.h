#pragma once
// Session members of the external loop test, its A/D graph window and data window.
#include <cstdint>
#include <memory>
#include <string>

#include "boardtests/signals/ad_windows.h"

namespace platform {
class IniFile;
class JsonWriter;
}  // namespace platform
namespace ui {
class Dialog;
}

class MainTestDialog;

// The external loop's verdict when a check point lies outside its limits.
inline constexpr int32_t RESULT_OUT_OF_TOLERANCE = 0x30000000;

struct ConnectorLoopParams {
    // The scan bank that carries the ramp; -1 when the bank list had no selection.
    int32_t bank = 0;
    uint32_t tolerancePercent = 5;  // kept in the configuration file
};

struct ExternalLoopState {
    ConnectorLoopParams connectorLoopParams;
    ConnectorLoopParamDialog connectorLoopParamDialog;
    AdGraphDialog adGraphDialog;

    ui::Dialog* externalLoopParameterDialog(int catalogueIndex);
    ui::Dialog* externalLoopViewer(int viewer);
    bool loadExternalLoopParams(MainTestDialog& session, platform::IniFile& file,
                                std::string& error);
    void reportExternalLoopParams(platform::JsonWriter& json) const;

    // Window thread work posted by the board threads checks this before it touches the
    // windows, so nothing runs against a session that has gone.
    std::shared_ptr<int> externalLoopAlive = std::make_shared<int>(0);
};
