/*
 * Splits the list values of scenario keys into numbers and leaves it to the caller to report what
 * is wrong with them.
 */
#include "sim/scenario_values.h"

#include <sstream>

#include "platform/ini_file.h"

std::vector<ScenarioTriple> parseScenarioTriples(const std::string& value) {
    std::vector<ScenarioTriple> out;
    std::istringstream items(value);
    std::string item;
    while (items >> item) {
        ScenarioTriple t;
        t.text = item;
        auto c1 = item.find(':');
        auto c2 = c1 == std::string::npos ? c1 : item.find(':', c1 + 1);
        // Exactly two colons are needed: "1:2" and "1:2:3:4" leave a, b and c empty, but the item
        // is still returned with its text.
        if (c2 != std::string::npos && item.find(':', c2 + 1) == std::string::npos) {
            t.a = platform::parseStrictUint(item.substr(0, c1));
            t.b = platform::parseStrictUint(item.substr(c1 + 1, c2 - c1 - 1));
            t.c = platform::parseStrictUint(item.substr(c2 + 1));
        }
        out.push_back(std::move(t));
    }
    return out;
}

std::optional<std::vector<uint32_t>> parseScenarioNumbers(const std::string& value, uint32_t first,
                                                          uint32_t last) {
    // Commas become blanks, so "0,,2" gives 0 and 2, while "," gives an empty list, which is
    // refused below.
    std::string list = value;
    for (char& c : list)
        if (c == ',') c = ' ';
    std::istringstream items(list);
    std::vector<uint32_t> out;
    for (std::string item; items >> item;) {
        auto n = platform::parseStrictUint(item);
        if (!n || *n < first || *n > last) return std::nullopt;
        out.push_back(*n);
    }
    if (out.empty()) return std::nullopt;
    return out;
}
