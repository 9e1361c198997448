#pragma once
// Session members of the external loop test, its A/D graph window and data window.
#include <cstdint>
#include <string>

namespace platform {
class IniFile;
class JsonWriter;
}  // namespace platform
namespace ui {
class Dialog;
}

class MainTestDialog;

struct ConnectorLoopParams {
    uint32_t tolerancePercent = 5;  // kept in the configuration file
};

struct ExternalLoopState {
    ConnectorLoopParams connectorLoopParams;

    ui::Dialog* externalLoopParameterDialog(int catalogueIndex);
    ui::Dialog* externalLoopViewer(int viewer);
    bool loadExternalLoopParams(MainTestDialog& session, platform::IniFile& file, std::string& error);
    void reportExternalLoopParams(platform::JsonWriter& json) const;
};
