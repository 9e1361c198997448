// The --params loaders: every parameter block set through its dialog, as the headless run
// does before it starts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ini_file.h"
#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "ui/headless_backend.h"

namespace {
// "fuzz.ini:LINE: " with LINE a number from 1.
bool namesFileAndLine(const std::string& error) {
    constexpr std::string_view prefix = "fuzz.ini:";
    if (error.rfind(prefix, 0) != 0) return false;
    std::size_t i = prefix.size();
    std::size_t digits = 0;
    while (i < error.size() && error[i] >= '0' && error[i] <= '9') ++i, ++digits;
    return digits > 0 && error[prefix.size()] != '0' && error.compare(i, 2, ": ") == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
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
    bool ok = session.loadParams(*file, error);
    if (ok) error = file->finish();
    session.teardown();
    session.destroy();
    boxes.clearRecords();
    if (!error.empty() && !namesFileAndLine(error)) {
        std::fprintf(stderr, "refusal without its line: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
