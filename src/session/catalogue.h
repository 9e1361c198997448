#pragma once
// The fixed, ordered catalogue of seventeen tests; the index names a test everywhere.
#include <array>
#include <cstdint>
#include <string_view>

class Session;

using TestFunction = int32_t (*)(Session& session);

// The viewers a test asks for before it starts (its ViewerRequest), 0 for none.
inline constexpr int kNoViewer = 0;
inline constexpr int kReadResultViewer = 1;    // Target Memoryアクセス試験's read result
inline constexpr int kLoopImageViewer = 2;     // the loop image window
inline constexpr int kExternalLoopViewer = 3;  // the A/D waveform window
inline constexpr int kNtscViewer = 4;          // NTSC画像表示

struct CatalogueEntry {
    const char* name;
    TestFunction function;
    int viewer;  // ViewerRequest sent before the test, kNoViewer for none
};

inline constexpr int kCatalogueSize = 17;
inline constexpr int kTargetMemoryEntry = 1;
inline constexpr int kResetEntry = 14;

extern const std::array<CatalogueEntry, kCatalogueSize> TestCatalogue;

// Index of the first entry whose name begins with `name` (ASCII case ignored), or -1.
int LookupCatalogue(std::string_view name);

// Catalogue entry 14: the board reset's own result is the test result.
int32_t ResetEntryTest(Session& session);
