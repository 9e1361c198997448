/*
 * Carries a test plan between a file and the main window. Opening reads the file into a local
 * Plan, and a failed load returns before the run list, count, limits or policy is touched; saving
 * collects the same values from the window and the session.
 */
#include "app/plan_commands.h"

#include "plan/plan_file.h"
#include "session/main_test_dialog.h"
#include "ui/backend.h"

namespace plan {

using namespace mainwin;

void openPlanCommand(MainTestDialog& s) {
    // The running tests read the parameter blocks.
    if (s.session().runActive() == 1) return;
    auto path = ui::openFileDialog(&s, "*.plan");
    if (path) openPlanFile(s, *path);
}

void openPlanFile(MainTestDialog& s, const std::string& path) {
    // Tested here too, since the window's start calls this without going through openPlanCommand.
    if (s.session().runActive() == 1) return;
    Plan p;
    std::string error;
    if (!loadPlan(s.session(), path, p, error)) {
        ui::messageBox(&s, error, "パラメータエラー", ui::MB_OK | ui::MB_ICONSTOP);
        return;
    }
    // From the last entry down, so a deletion never shifts an index still to come.
    for (int i = s.itemCount(RunList) - 1; i >= 0; --i) s.deleteString(RunList, i);
    for (const auto& name : p.tests) s.addString(RunList, name);
    if (p.count) s.setItemText(RepeatCount, *p.count);
    s.session().setPlanLimits(p.limits, p.limitsDecide);
    if (p.continuePolicy) {
        s.checkRadioButton(PolicyStop, PolicyContinue,
                           *p.continuePolicy ? PolicyContinue : PolicyStop);
        // The flag is the policy's inverse, and savePlanCommand reads it rather than the buttons.
        s.session().setAbortOnError(!*p.continuePolicy);
    }
}

void savePlanCommand(MainTestDialog& s) {
    Plan p;
    for (int i = 0; i < s.itemCount(RunList); ++i) p.tests.push_back(s.itemString(RunList, i));
    p.count = s.itemText(RepeatCount);
    p.continuePolicy = !s.session().abortOnError();
    p.limits = s.session().planLimits();
    p.limitsDecide = s.session().limitsDecide();
    auto path = ui::saveFileDialog(&s, "*.plan");
    if (!path) return;
    std::string error;
    if (!savePlan(*path, planText(s.session(), p), error))
        ui::messageBox(&s, error, "プランを保存", ui::MB_OK | ui::MB_ICONSTOP);
}

}  // namespace plan
