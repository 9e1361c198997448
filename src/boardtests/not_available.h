#pragma once
// The answer of a catalogue entry whose test is not built yet.
#include <cstdint>

class MainTestDialog;

int32_t TestNotAvailable(MainTestDialog& session, int catalogueIndex);
