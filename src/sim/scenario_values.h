#pragma once
// Values of the simulator scenario file shared by several keys.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One "A:B:C" item of a list such as "0:0x100:0x55 1:0x2000:0xff"; a part that is not a
// number is nullopt, so each key checks its own ranges and names the item in its message.
struct ScenarioTriple {
    std::string text;
    std::optional<uint32_t> a, b, c;
};

std::vector<ScenarioTriple> parseScenarioTriples(const std::string& value);

// A list of numbers such as "0,2" or "1 2", each from first to last; nullopt when an item
// is not such a number or the list is empty.
std::optional<std::vector<uint32_t>> parseScenarioNumbers(const std::string& value, uint32_t first,
                                                          uint32_t last);
