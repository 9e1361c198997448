#pragma once
// Test plans: the headless parameter file (INI) plus a [Plan] section with the run list, the
// repeat count and the error policy, so a run can be kept under a name and run again.
#include <optional>
#include <string>
#include <vector>

#include "diagnosis/measurement.h"

class ParameterBlocks;

namespace plan {

struct Plan {
    std::vector<std::string> tests;      // catalogue names, in run order
    std::optional<std::string> count;    // the 実行回数 text
    std::optional<bool> continuePolicy;  // 継続 (true) or 中止 (false)
    // [Limits]: the line's own limits on measurements by name. They are judged and recorded;
    // a value outside them fails its test only with limitsDecide.
    PlanLimits limits;
    bool limitsDecide = false;
};

// Reads a plan file into plan and every parameter block it names, each block stored as its
// dialog's 設定 would store it. A refused value or a malformed line loads nothing at all: the
// parameter blocks are as before and error holds the problem (with the dialog's message).
// Window thread.
bool loadPlan(ParameterBlocks& session, const std::string& path, Plan& plan, std::string& error);
bool loadPlanText(ParameterBlocks& session, const std::string& text, const std::string& name,
                  Plan& plan, std::string& error);

// The plan file text of the session's parameter blocks with plan's list, count and policy,
// in one fixed form, so a loaded and saved plan gives the same file.
std::string planText(ParameterBlocks& session, const Plan& plan);
bool savePlan(const std::string& path, const std::string& text, std::string& error);

// The run list of a [Plan] tests value: names or indices separated by commas (a name may hold
// a comma itself, as entry 5 does). nullopt with error for anything else.
std::optional<std::vector<std::string>> parseTestList(const std::string& text, std::string& error);

}  // namespace plan
