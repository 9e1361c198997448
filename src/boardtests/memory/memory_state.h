#pragma once
// Session members of the memory, DMA and register tests: parameter blocks, their dialogs
// and the read result viewer. MainTestDialog inherits this, so the members are its own.
#include <string>

#include "boardtests/memory/dsp_download_test.h"
#include "boardtests/memory/hd_dma_test.h"
#include "boardtests/memory/register_access_test.h"
#include "boardtests/memory/target_memory_test.h"

namespace platform {
class IniFile;
class JsonWriter;
}  // namespace platform
namespace ui {
class Dialog;
}

class MainTestDialog;

struct MemoryTestsState {
    TargetMemoryParams targetMemoryParams;
    HdDmaParams hdDmaParams;
    RegisterAccessParams registerAccessParams;

    DspDownloadParamDialog dspDownloadParamDialog;
    TargetMemoryParamDialog targetMemoryParamDialog;
    HdDmaParamDialog hdDmaParamDialog;
    RegisterAccessParamDialog registerAccessParamDialog;
    ReadResultDialog readResultDialog;

    // True once a target memory read has filled readResultCopy (headless --save-read).
    bool targetMemoryReadDone = false;

    // The parameter dialog of a catalogue entry, or null; likewise for viewer numbers.
    ui::Dialog* memoryParameterDialog(int catalogueIndex);
    ui::Dialog* memoryViewer(int viewer);
    // Headless: stores the parameter sections of this group as 設定 would; false with the
    // dialog's message on a refused value.
    bool loadMemoryParams(MainTestDialog& session, platform::IniFile& file, std::string& error);
    void reportMemoryParams(platform::JsonWriter& json) const;
};
