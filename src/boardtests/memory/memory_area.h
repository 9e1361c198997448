#pragma once
// The memory, DMA and register tests' area of the session: their parameter blocks, their
// dialogs and the read result viewer.
#include <cstddef>
#include <cstdint>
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

// The area's state is its own: its tests, dialogs and the session reach it through the
// operations below.
class MemoryArea {
  public:
    // The tests take their context as they run; the area keeps none.
    explicit MemoryArea(TestContext&) {}

    // The DSP program the download test sends, kept in the configuration file.
    const std::string& dspFilePath() const { return dspFilePath_; }
    void setDspFilePath(std::string path) { dspFilePath_ = std::move(path); }
    // The parameter blocks, as the dialogs, the parameter files and a bench set them.
    TargetMemoryParams& targetMemoryParams() { return targetMemoryParams_; }
    const TargetMemoryParams& targetMemoryParams() const { return targetMemoryParams_; }
    HdDmaParams& hdDmaParams() { return hdDmaParams_; }
    const HdDmaParams& hdDmaParams() const { return hdDmaParams_; }
    RegisterAccessParams& registerAccessParams() { return registerAccessParams_; }
    const RegisterAccessParams& registerAccessParams() const { return registerAccessParams_; }

    // The bytes of the last target memory read that データ保存 writes (empty before the
    // main window opens and after the session's teardown).
    const platform::ZeroBuffer& readResultCopy() const { return readResultCopy_; }
    // Window thread: made as the main window opens, freed at the session's teardown.
    void makeReadResultCopy(std::size_t bytes) {
        readResultCopy_ = platform::ZeroBuffer::allocate(bytes);
    }
    void releaseReadResultCopy() { readResultCopy_.release(); }
    // Worker thread: a target memory read's bytes, as many as the copy holds.
    void keepReadResult(const uint8_t* bytes, std::size_t size);
    // True once a target memory read has filled the copy (headless --save-read).
    bool targetMemoryReadDone() const { return targetMemoryReadDone_; }
    // The H-D DMA test's working buffer with room for bytes, kept from one run of the test
    // to the next; null when it cannot be had.
    uint8_t* reserveHdDmaWork(std::size_t bytes) { return hdDmaWork_.reserve(bytes); }

    DspDownloadParamDialog& dspDownloadParamDialog() { return dspDownloadParamDialog_; }
    TargetMemoryParamDialog& targetMemoryParamDialog() { return targetMemoryParamDialog_; }
    HdDmaParamDialog& hdDmaParamDialog() { return hdDmaParamDialog_; }
    RegisterAccessParamDialog& registerAccessParamDialog() { return registerAccessParamDialog_; }
    ReadResultDialog& readResultDialog() { return readResultDialog_; }

    // The parameter dialog of a catalogue entry, or null; likewise for viewer numbers.
    ui::Dialog* parameterDialog(int catalogueIndex);
    ui::Dialog* viewer(int viewer);
    // Headless: stores the parameter sections of this group as 設定 would, with the dialogs
    // opened over parent; false with the dialog's message on a refused value.
    bool loadParams(ui::Dialog& parent, platform::IniFile& file, std::string& error);
    void reportParams(platform::Json& json) const;

  private:
    std::string dspFilePath_;
    TargetMemoryParams targetMemoryParams_;
    HdDmaParams hdDmaParams_;
    RegisterAccessParams registerAccessParams_;
    platform::ZeroBuffer readResultCopy_;
    bool targetMemoryReadDone_ = false;
    // The H-D DMA test's 8 MB working buffer (a data file's bytes, then the read-back).
    platform::KeptBuffer hdDmaWork_;

    DspDownloadParamDialog dspDownloadParamDialog_{dspFilePath_};
    TargetMemoryParamDialog targetMemoryParamDialog_{targetMemoryParams_};
    HdDmaParamDialog hdDmaParamDialog_{hdDmaParams_};
    RegisterAccessParamDialog registerAccessParamDialog_{registerAccessParams_};
    ReadResultDialog readResultDialog_{*this};
};
