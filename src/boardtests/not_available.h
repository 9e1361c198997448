#pragma once
// The answer of a catalogue entry whose test is not built yet.
#include <cstdint>

class TestContext;

int32_t TestNotAvailable(TestContext& context, const char* testName);
