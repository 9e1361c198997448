#pragma once
// Tests of catalogue entries 0, 1, 2, 6, 15 and 16, and the frame memory helpers. Worker thread.
#include <cstdint>
#include <string>

#include "boardlib/board_library.h"

class MainTestDialog;

int32_t DspDownloadTest(MainTestDialog& session);
int32_t TargetMemoryTest(MainTestDialog& session);
int32_t HdDmaTest(MainTestDialog& session);
int32_t ScanErrorInfoTest(MainTestDialog& session);
int32_t RegisterAccessTest(MainTestDialog& session);
int32_t NtscTransferTest(MainTestDialog& session);

// Runs on a board thread.
void NtscImageHandler(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const uint8_t* image);

// Headless --save-read: writes the bytes of the last target memory read as データ保存 does.
// Returns false with a message when there is nothing to save or the file cannot be written.
bool SaveLastReadResult(MainTestDialog& session, const std::string& path, std::string& error);
