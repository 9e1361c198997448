#pragma once
// Tests of catalogue entries 0, 1, 2, 6, 15 and 16, and the frame memory helpers. Worker thread.
#include <cstdint>
#include <string>

#include "boardlib/board_library.h"

class TestContext;
class MemoryArea;
class NtscArea;

int32_t DspDownloadTest(TestContext& context, const std::string& dspFilePath);
int32_t TargetMemoryTest(TestContext& context, MemoryArea& area);
int32_t HdDmaTest(TestContext& context, MemoryArea& area);
int32_t ScanErrorInfoTest(TestContext& context);
int32_t RegisterAccessTest(TestContext& context, MemoryArea& area);
int32_t NtscTransferTest(TestContext& context, NtscArea& area);

// Headless --save-read: writes the bytes of the last target memory read as データ保存 does.
// Returns false with a message when there is nothing to save or the file cannot be written.
bool SaveLastReadResult(const MemoryArea& area, const std::string& path, std::string& error);
