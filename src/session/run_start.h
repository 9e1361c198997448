#pragma once
// A run as it starts, as values: the run list, count and policy of this run, the board it
// runs on and the parameter blocks it runs with. Kept apart from run_data.h because it
// carries a JSON document, which most users of the session never need to see.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json.h"

struct RunStart {
    std::vector<std::string> runList;  // catalogue names, in run order
    std::string countText;             // 実行回数 as the operator typed it
    uint32_t repeatCount = 0;          // as the run reads it
    bool abortOnError = true;          // 中止 (true) or 継続
    int32_t boardId = 0;
    // Every area's parameter blocks, in the order the records keep them.
    platform::Json parameters = platform::Json::object();
    std::string dspFilePath;  // the DSP program the download test loads
};
