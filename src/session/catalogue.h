#pragma once
// The fixed, ordered catalogue of seventeen tests; the index names a test everywhere.
#include <array>
#include <cstdint>
#include <string_view>

class MainTestDialog;

using TestFunction = int32_t (*)(MainTestDialog& session);

struct CatalogueEntry {
    const char* name;
    TestFunction function;
    int viewer;  // ViewerRequest sent before the test, 0 for none
};

inline constexpr int kCatalogueSize = 17;
inline constexpr int kResetEntry = 14;

extern const std::array<CatalogueEntry, kCatalogueSize> TestCatalogue;

// Index of the first entry whose name begins with `name` (ASCII case ignored), or -1.
int LookupCatalogue(std::string_view name);

// Catalogue entry 14: the board reset's own result is the test result.
int32_t ResetEntryTest(MainTestDialog& session);
