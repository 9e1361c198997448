// The plan reader: a refused plan names its file and line; a plan it takes, saved and loaded
// again into a fresh session, is the same plan and the same file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "plan/plan_file.h"
#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "ui/headless_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static std::unique_ptr<SimBoard> board = [] {
        std::string error;
        return SimBoard::create("", error);
    }();
    static ui::HeadlessBackend boxes;
    ui::setBackend(&boxes);

    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string saved, again;
    // Declared outside the two blocks because the plans are compared after both sessions are gone.
    plan::Plan first, second;
    {
        MainTestDialog session(*board);
        session.create();
        std::string error;
        bool ok = plan::loadPlanText(session.session(), text, "fuzz.plan", first, error);
        // The text is made from the session as well as the plan, so it has to be taken before the
        // teardown.
        if (ok) saved = plan::planText(session.session(), first);
        session.teardown();
        session.destroy();
        boxes.clearRecords();
        // Tested only after the cleanup, so a refused input also leaves its session closed and the
        // shared backend emptied.
        if (!ok) {
            if (!namesFileAndLine(error, "fuzz.plan")) fuzzFail("refusal without its line", error);
            return 0;
        }
    }
    {
        // A new session on the same board: values the first session held cannot hide something the
        // saved text left out.
        MainTestDialog session(*board);
        session.create();
        std::string error;
        if (!plan::loadPlanText(session.session(), saved, "fuzz.plan", second, error))
            fuzzFail("a saved plan is refused", error + "\n" + saved);
        again = plan::planText(session.session(), second);
        session.teardown();
        session.destroy();
        boxes.clearRecords();
    }
    // The input itself is not compared, only the two saved texts, so a plan may be written
    // differently from how it was given.
    if (again != saved)
        fuzzFail("saved and loaded again, the plan changed", saved + "\n---\n" + again);
    // A run list lost in saving would be missing from both texts and leave them equal, so the
    // loaded lists are compared directly.
    if (first.tests != second.tests) fuzzFail("the run list changed", saved);
    return 0;
}
