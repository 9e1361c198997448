/*
 * Builds the JSON text of a run record one line at a time: a header, a line for each test and an
 * end line. These three return dumped text without a newline, so the caller joins them and keeps
 * their order. The two converter builders return JSON values instead: converterDiagnosis gives a
 * whole diagnosis to pass to testLine, converterEntry a single converter to place in one. No state
 * is shared between calls.
 */
#include "record_lines.h"

#include <algorithm>
#include <cstdio>

namespace fleettest {

using nlohmann::json;

std::string headerLine(const RunLines& r) {
    json h = {{"record", "header"}, {"format", r.runId.empty() ? 1 : 2}};
    if (!r.runId.empty()) h["runId"] = r.runId;
    // update merges these keys into h, so record, format and the optional runId set above stay.
    h.update({{"program", "ZorvaneTP"},
              {"programVersion", "1.0"},
              {"host", "bench-01"},
              {"boardLibrary", "built-in simulator"},
              {"boardId", 0},
              {"serial", r.serial},
              {"operator", r.operatorName},
              {"station", r.station},
              {"startTime", r.startTime},
              {"runList", {"DSPダウンロード", "基板外ループ試験(D/A, A/D部確認)"}},
              {"count", "1"},
              {"repeatCount", 1},
              {"policy", "継続"},
              {"parameters", {{"dspFilePath", ""}}},
              {"dspFile", {{"path", ""}, {"size", nullptr}, {"sha256", nullptr}}}});
    if (r.meta.is_object()) h["meta"] = r.meta;
    return h.dump();
}

std::string testLine(int index, const std::string& name, unsigned result, const std::string& log,
                     const json& diagnosis, const std::string& startTime, double seconds) {
    // Ten characters and the terminating null fit in 16 bytes: 0x57 becomes 0x00000057.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", result);
    json t = {{"record", "test"},
              {"pass", 1},
              {"index", index},
              {"name", name},
              {"result", result},
              {"resultHex", hex},
              {"verdict", result == 0 ? "正常" : "異常"},
              {"startTime", startTime},
              {"seconds", seconds},
              {"log", log}};
    // A null diagnosis leaves the key out instead of writing a null value.
    if (!diagnosis.is_null()) t["diagnosis"] = diagnosis;
    return t.dump();
}

std::string endLine(bool passed, const std::string& endTime) {
    // 87 is 0x57, so the two verdict fields of a failed run hold the same number.
    return json{{"record", "end"},
                {"status", passed ? "正常終了" : "異常終了"},
                {"statusColour", passed ? "black" : "red"},
                {"verdict", passed ? 0 : 87},
                {"verdictHex", passed ? "0x00000000" : "0x00000057"},
                {"endTime", endTime},
                {"elapsedSeconds", 39.875}}
        .dump();
}

json converterEntry(int converter, const std::string& state, double gain, double offset,
                    double noise, int sample128) {
    // margin is the distance to the nearer limit: sample 42 gives min(42 - 32, 48 - 42) = 6, and a
    // sample outside the limits gives a negative margin. A negative sample128 leaves the array
    // empty.
    json points = json::array();
    // Pixel 128's check point against 0x28 ± 8.
    if (sample128 >= 0)
        points.push_back({{"pixel", 128},
                          {"sample", sample128},
                          {"low", 0x20},
                          {"high", 0x30},
                          {"margin", std::min(sample128 - 0x20, 0x30 - sample128)}});
    return json{{"converter", converter}, {"state", state},       {"gain", gain},
                {"offsetLsb", offset},    {"maxDeviation", 1.5},  {"maxDeviationPixel", 12},
                {"noiseRms", noise},      {"checkPoints", points}};
}

json converterDiagnosis(double gain1, double offset1, double gain2, double offset2) {
    auto one = [](int c, double gain, double offset) {
        return json{{"converter", c},      {"state", "working"},          {"gain", gain},
                    {"offsetLsb", offset}, {"maxDeviation", 1.5},         {"maxDeviationPixel", 12},
                    {"noiseRms", 0.5},     {"checkPoints", json::array()}};
    };
    // The inner braces become a JSON array and not an object, because their elements are objects
    // and not name/value pairs.
    return json{{"converters", {one(1, gain1, offset1), one(2, gain2, offset2)}}};
}

}  // namespace fleettest
