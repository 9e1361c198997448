#pragma once
// Tests of catalogue entries 3 and 4 and their notification handlers.
#include <cstdint>

class MainTestDialog;

int32_t LoopCompareTest(MainTestDialog& session);
int32_t LoopImageTest(MainTestDialog& session);

// Run on a board thread.
void OnLoopCompareImage(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const uint8_t* image);
// Called with loopImageMutex held. Must not wait for the window thread while holding it.
void OnLoopImage(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const uint8_t* image);
void ScanDataFreeHook(uint32_t scanBank);
