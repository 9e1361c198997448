#pragma once
// プランを開く… and プランを保存… of the main window's menu. Window thread, between runs.
#include <string>

class MainTestDialog;

namespace plan {

// Fills the run list, 実行回数, the policy and every parameter block from a plan file; a
// refused value shows the dialog's message and changes nothing.
void openPlanCommand(MainTestDialog& session);
// The same for a named file (the window's --plan).
void openPlanFile(MainTestDialog& session, const std::string& path);
// Saves them to a plan file.
void savePlanCommand(MainTestDialog& session);

}  // namespace plan
