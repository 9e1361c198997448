#pragma once
// Session members of the memory, DMA and register tests: parameter blocks, their dialogs
// and the read result viewer. MainTestDialog inherits this, so the members are its own.
#include <string>

namespace platform {
class IniFile;
class JsonWriter;
}  // namespace platform
namespace ui {
class Dialog;
}

class MainTestDialog;

struct MemoryTestsState {
    // The parameter dialog of a catalogue entry, or null; likewise for viewer numbers.
    ui::Dialog* memoryParameterDialog(int catalogueIndex);
    ui::Dialog* memoryViewer(int viewer);
    // Headless: stores the parameter sections of this group as 設定 would; false with the
    // dialog's message on a refused value.
    bool loadMemoryParams(MainTestDialog& session, platform::IniFile& file, std::string& error);
    void reportMemoryParams(platform::JsonWriter& json) const;
};
