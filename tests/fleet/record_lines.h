#pragma once
// Record lines of the shape the program writes, for the database tests.
#include <nlohmann/json.hpp>
#include <string>

namespace fleettest {

struct RunLines {
    std::string runId = "6f1c2a4e-8b3d-4c5e-9f70-112233445566";  // "" for format 1
    std::string serial = "SN-1234", operatorName = "山田", station = "ST-A";
    std::string startTime = "2026-12-18T15:47:20.125+09:00";
    nlohmann::json meta = nullptr;  // --meta KEY=VALUE pairs, when an object
};

std::string headerLine(const RunLines& run);
// A test line; result 0 passes.
std::string testLine(int index, const std::string& name, unsigned result, const std::string& log,
                     const nlohmann::json& diagnosis = nullptr,
                     const std::string& startTime = "2026-12-18T15:47:21.000+09:00",
                     double seconds = 0.25);
std::string endLine(bool passed, const std::string& endTime = "2026-12-18T15:48:00.000+09:00");
// A converter diagnosis of the external loop test.
nlohmann::json converterDiagnosis(double gain1, double offset1, double gain2, double offset2);
// One converter of such a diagnosis, working or in another state ("dead", ...); sample128:
// pixel 128's check point, or -1 for none.
nlohmann::json converterEntry(int converter, const std::string& state, double gain, double offset,
                              double noise, int sample128 = -1);

}  // namespace fleettest
