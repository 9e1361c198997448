#pragma once
// Tests of catalogue entries 5 and 7 to 13 (the external loop handler belongs to its area).
#include <cstdint>
#include <string>

class TestContext;
struct BlankingParams;
struct DaCheckParams;
class ExternalLoopArea;
struct SyncOutParams;

int32_t ExternalLoopTest(TestContext& context, ExternalLoopArea& area);
int32_t DaCheckTest(TestContext& context, const DaCheckParams& params);
int32_t AdCheckTest(TestContext& context);
int32_t PowerSyncCheckTest(TestContext& context);
int32_t SyncInputCheckTest(TestContext& context);
int32_t SyncOutputCheckTest(TestContext& context, const SyncOutParams& params);
int32_t BlankingCheckTest(TestContext& context, const BlankingParams& params);
int32_t CounterCheckTest(TestContext& context);

// Headless --save-ad: writes AD1.dat and AD2.dat of the last external loop into dir.
bool SaveAdFiles(const ExternalLoopArea& area, const std::string& dir, std::string& error);
