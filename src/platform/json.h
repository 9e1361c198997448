#pragma once
// JSON for every document the program writes and reads (reports, run records, plans):
// nlohmann's ordered_json, so objects keep the order their writer gave them.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/json_fwd.h"

namespace platform {

// The document as text: one line (JSON Lines) or indented by two for reading. Text that is
// not valid UTF-8 comes out with U+FFFD in its place, so no document is ever invalid.
inline std::string jsonText(const Json& json, bool compact) {
    return json.dump(compact ? -1 : 2, ' ', false, Json::error_handler_t::replace);
}

// Times and measures to the millisecond (or thousandth), as every document gives them.
inline double jsonMilli(double value) {
    return std::isfinite(value) ? std::round(value * 1000.0) / 1000.0 : value;
}

}  // namespace platform
