#pragma once
// The JSON document type by name alone, for headers that pass one by reference.
#include <nlohmann/json_fwd.hpp>

namespace platform {
using Json = nlohmann::ordered_json;
}
