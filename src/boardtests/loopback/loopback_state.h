#pragma once
// Session members of the in-board loopback tests: parameter blocks, dialogs, the loop
// image window, and the streaming values kept by the main dialog.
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

struct LoopbackState {
    uint32_t streamLdDmaSize = 40000;
    uint32_t streamLdDmaOffset = 0;
    uint32_t clkoutWait = 3000;  // wait count (CLKOUT), kept in the configuration file

    ui::Dialog* loopbackParameterDialog(int catalogueIndex);
    ui::Dialog* loopbackViewer(int viewer);
    bool loopImageWindowOpen() const;
    bool loadLoopbackParams(MainTestDialog& session, platform::IniFile& file, std::string& error);
    void reportLoopbackParams(platform::JsonWriter& json) const;
};
