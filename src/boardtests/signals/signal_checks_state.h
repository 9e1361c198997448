#pragma once
// Session members of the D/A, A/D, counter, synchronisation and blanking checks.
#include <string>

namespace platform {
class IniFile;
class JsonWriter;
}  // namespace platform
namespace ui {
class Dialog;
}

class MainTestDialog;

struct SignalChecksState {
    ui::Dialog* signalParameterDialog(int catalogueIndex);
    bool loadSignalParams(MainTestDialog& session, platform::IniFile& file, std::string& error);
    void reportSignalParams(platform::JsonWriter& json) const;
};
