#pragma once
// Tests of catalogue entries 5 and 7 to 13 and the external loop handler.
#include <cstdint>
#include <string>

class MainTestDialog;

int32_t ExternalLoopTest(MainTestDialog& session);
int32_t DaCheckTest(MainTestDialog& session);
int32_t AdCheckTest(MainTestDialog& session);
int32_t PowerSyncCheckTest(MainTestDialog& session);
int32_t SyncInputCheckTest(MainTestDialog& session);
int32_t SyncOutputCheckTest(MainTestDialog& session);
int32_t BlankingCheckTest(MainTestDialog& session);
int32_t CounterCheckTest(MainTestDialog& session);

// Runs on a board thread.
void ExternalLoopImageHandler(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                              const uint8_t* image);

// Headless --save-ad: writes AD1.dat and AD2.dat of the last external loop into dir.
bool SaveAdFiles(MainTestDialog& session, const std::string& dir, std::string& error);
