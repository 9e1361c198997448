// The --params loaders: every parameter block set through its dialog, as the headless run
// does before it starts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "platform/ini_file.h"
#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "ui/headless_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Built on the first input and kept for the whole run, so later inputs meet the board as
    // earlier ones left it.
    static std::unique_ptr<SimBoard> board = [] {
        std::string error;
        return SimBoard::create("", error);
    }();
    static ui::HeadlessBackend boxes;
    ui::setBackend(&boxes);

    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto file = platform::IniFile::parse(text, "fuzz.ini", error);
    if (!file) return 0;

    MainTestDialog session(*board);
    session.create();
    // A failed load leaves its reason in error. After a good one, finish replaces it with a
    // complaint about an entry no loader claimed, or with an empty text, so both kinds of refusal
    // meet the same check below.
    bool ok = session.session().loadParams(*file, error);
    if (ok) error = file->finish();
    session.teardown();
    session.destroy();
    // The backend outlives this input, so its records are dropped here rather than piling up over
    // the run.
    boxes.clearRecords();
    if (!error.empty() && !namesFileAndLine(error, "fuzz.ini")) {
        std::fprintf(stderr, "refusal without its line: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
