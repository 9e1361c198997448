#include "app/command_line.h"

#include "platform/ini_file.h"

const char* const kUsage =
    "usage: zorvanetp [--sim FILE | --sim-default | --library PATH]\n"
    "       zorvanetp --headless [--board ID] [--count TEXT] [--continue] [--params FILE]\n"
    "                 [--sim FILE | --sim-default | --library PATH]\n"
    "                 [--log FILE] [--report FILE] [--save-read FILE] [--save-ad DIR] [--ntsc-frames N]\n"
    "                 [--timeout SECONDS] [--plan FILE] [--serial TEXT] [--operator TEXT]\n"
    "                 [--station TEXT] [--results DIR] [--no-record] [--diagnose] [TEST...]\n"
    "       zorvanetp --history [--results DIR] [--serial TEXT]\n"
    "       zorvanetp --export junit|csv|html RECORD... [-o FILE]\n"
    "       zorvanetp --list | --help | --version\n";

const char* const kHelp =
    "ZorvaneTP: the bench test program of the ZorvaneⅡ board.\n"
    "\n"
    "Without --headless the main window opens (on a machine without a display, a headless\n"
    "demonstration run instead). TEST is a catalogue name as --list prints it, or its index.\n"
    "\n"
    "options:\n"
    "  --help               print this help and end\n"
    "  --version            print the program's version and the board library it uses\n"
    "  --list               print the catalogue of tests with their indices\n"
    "  --headless           run TEST... without a window, the log on standard output\n"
    "  --board ID           board ID 0 or 1 (default 0)\n"
    "  --count TEXT         the repeat count as typed into 実行回数 (default 1)\n"
    "  --continue           go on after a failing test (継続; default 中止)\n"
    "  --params FILE        set parameter blocks from an INI file\n"
    "  --sim FILE           the simulated board with this scenario (faults, fitted boards)\n"
    "  --sim-default        the simulated board without faults\n"
    "  --library PATH       the board library file to load (Windows; default ZORV2CTL.dll)\n"
    "  --log FILE           write the final log text\n"
    "  --report FILE        write a JSON report of the run\n"
    "  --save-read FILE     save the bytes of the last target memory read\n"
    "  --save-ad DIR        write AD1.dat and AD2.dat of the last external loop\n"
    "  --ntsc-frames N      close the NTSC image window after N frames (default 30)\n"
    "  --timeout SECONDS    cancel the run as キャンセル does after that long\n"
    "  --plan FILE          take run list, count, policy and parameters from a test plan\n"
    "  --serial TEXT        the board's serial number, for the run record\n"
    "  --operator TEXT      the operator's name, for the run record\n"
    "  --station TEXT       the test station, for the run record\n"
    "  --results DIR        the folder of the run records\n"
    "  --no-record          write no run record (for comparisons)\n"
    "  --history            list the runs of the results folder, newest first\n"
    "  --export FORMAT      write RECORD... as junit, csv or html\n"
    "  -o FILE              where --export writes (default standard output)\n"
    "  --diagnose           after the closing lines, print what each test's data says is broken\n"
    "\n"
    "exit status: 0 正常終了, 1 異常終了, 2 キャンセル, 3 中止, 64 usage or input error,\n"
    "             69 the board library cannot be loaded\n";

namespace {
// "5" or "2.5": seconds above 0, to the millisecond.
std::optional<std::chrono::milliseconds> parseSeconds(const std::string& text) {
    std::size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    auto digitsOnly = [](const std::string& s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (whole.empty() || whole.size() > 7 || !digitsOnly(whole) || !digitsOnly(fraction) ||
        (dot != std::string::npos && fraction.empty()))
        return std::nullopt;
    fraction = (fraction + "000").substr(0, 3);
    auto ms = std::chrono::milliseconds(std::stoll(whole) * 1000 + std::stoll(fraction));
    if (ms.count() <= 0) return std::nullopt;
    return ms;
}
}  // namespace

std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args,
                                            std::string& error) {
    CommandLine cl;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h")
            cl.help = true;
        else if (a == "--version")
            cl.version = true;
        else if (a == "--headless")
            cl.headless = true;
        else if (a == "--list")
            cl.list = true;
        else if (a == "--demo")
            cl.demo = true;
        else if (a == "--sim-default")
            cl.simDefault = true;
        else if (a == "--continue")
            cl.continuePolicy = true;
        else if (a == "--diagnose")
            cl.diagnose = true;
        else if (a == "--board") {
            if (!value(v)) return std::nullopt;
            auto id = platform::parseStrictUint(v);
            if (!id || *id > 1) {
                error = "--board takes 0 or 1";
                return std::nullopt;
            }
            cl.boardId = static_cast<int>(*id);
        } else if (a == "--count") {
            if (!value(cl.countText)) return std::nullopt;
            cl.countGiven = true;
        } else if (a == "--params") {
            if (!value(cl.paramsFile)) return std::nullopt;
        } else if (a == "--sim") {
            if (!value(cl.simFile)) return std::nullopt;
        } else if (a == "--library") {
            if (!value(cl.libraryPath)) return std::nullopt;
            if (cl.libraryPath.empty()) {
                error = "--library needs a path";
                return std::nullopt;
            }
        } else if (a == "--log") {
            if (!value(cl.logFile)) return std::nullopt;
        } else if (a == "--report") {
            if (!value(cl.reportFile)) return std::nullopt;
        } else if (a == "--save-read") {
            if (!value(cl.saveReadFile)) return std::nullopt;
        } else if (a == "--save-ad") {
            if (!value(cl.saveAdDir)) return std::nullopt;
        } else if (a == "--timeout") {
            if (!value(v)) return std::nullopt;
            auto limit = parseSeconds(v);
            if (!limit) {
                error = "--timeout takes a number of seconds above 0";
                return std::nullopt;
            }
            cl.timeLimit = *limit;
        } else if (a == "--ntsc-frames") {
            if (!value(v)) return std::nullopt;
            auto n = platform::parseStrictUint(v);
            if (!n || *n == 0) {
                // Headless, nobody else would ever close the NTSC window.
                error = "--ntsc-frames takes a number from 1";
                return std::nullopt;
            }
            cl.ntscFrames = *n;
        } else if (a == "--results") {
            if (!value(cl.resultsDir)) return std::nullopt;
        } else if (a == "--no-record") {
            cl.noRecord = true;
        } else if (a == "--serial") {
            if (!value(cl.serial)) return std::nullopt;
        } else if (a == "--operator") {
            if (!value(cl.operatorName)) return std::nullopt;
        } else if (a == "--station") {
            if (!value(cl.station)) return std::nullopt;
        } else if (a == "--history") {
            cl.history = true;
        } else if (a == "--export") {
            if (!value(cl.exportFormat)) return std::nullopt;
            if (cl.exportFormat != "junit" && cl.exportFormat != "csv" &&
                cl.exportFormat != "html") {
                error = "--export takes junit, csv or html";
                return std::nullopt;
            }
        } else if (a == "-o") {
            if (!value(cl.outputFile)) return std::nullopt;
        } else if (a == "--plan") {
            if (!value(cl.planFile)) return std::nullopt;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else {
            cl.tests.push_back(a);
        }
    }
    if (!cl.exportFormat.empty()) {
        if (cl.tests.empty()) {
            error = "--export needs at least one RECORD";
            return std::nullopt;
        }
        return cl;  // the arguments are record files
    }
    if (cl.history) cl.historySerial = cl.serial;
    if (!cl.libraryPath.empty() && (cl.simDefault || !cl.simFile.empty())) {
        error = "--library and --sim/--sim-default choose different boards";
        return std::nullopt;
    }
    if (!cl.headless && !cl.list && !cl.tests.empty()) {
        error = "tests are given only with --headless";
        return std::nullopt;
    }
    return cl;
}
