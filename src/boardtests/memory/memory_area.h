#pragma once
// The memory, DMA and register tests' area of the session: their parameter blocks, their
// dialogs and the read result viewer.
#include <string>

#include "boardtests/memory/dsp_download.h"
#include "boardtests/memory/hd_dma.h"
#include "boardtests/memory/register_access.h"
#include "boardtests/memory/target_memory.h"
#include "platform/buffer.h"
#include "platform/json_fwd.h"

namespace platform {
class IniFile;
}  // namespace platform

class TestContext;

struct MemoryArea {
    explicit MemoryArea(TestContext& context) : context(context) {}

    TestContext& context;
    // The DSP program the download test sends, kept in the configuration file.
    std::string dspFilePath;
    TargetMemoryParams targetMemoryParams;
    HdDmaParams hdDmaParams;
    RegisterAccessParams registerAccessParams;
    // The bytes of the last target memory read that データ保存 writes: allocated when the
    // main window opens, freed at the session's teardown.
    platform::ZeroBuffer readResultCopy;
    // True once a target memory read has filled readResultCopy (headless --save-read).
    bool targetMemoryReadDone = false;
    // The H-D DMA test's 8 MB working buffer (a data file's bytes, then the read-back), kept
    // from one run of the test to the next.
    platform::KeptBuffer hdDmaWork;

    DspDownloadParamDialog dspDownloadParamDialog{dspFilePath};
    TargetMemoryParamDialog targetMemoryParamDialog{targetMemoryParams};
    HdDmaParamDialog hdDmaParamDialog{hdDmaParams};
    RegisterAccessParamDialog registerAccessParamDialog{registerAccessParams};
    ReadResultDialog readResultDialog{*this};

    // The parameter dialog of a catalogue entry, or null; likewise for viewer numbers.
    ui::Dialog* parameterDialog(int catalogueIndex);
    ui::Dialog* viewer(int viewer);
    // Headless: stores the parameter sections of this group as 設定 would, with the dialogs
    // opened over parent; false with the dialog's message on a refused value.
    bool loadParams(ui::Dialog& parent, platform::IniFile& file, std::string& error);
    void reportParams(platform::Json& json) const;
};
