/*
 * Turns the program's arguments into one CommandLine, or into a single line of error text.
 * getopt_long splits the arguments, a table gives each option its id, whether it takes a value and
 * the modes it belongs to, and applyOption checks and stores each value as it comes. Only after
 * the whole scan is the mode worked out, because the same option can mean different things in
 * different modes and options may come in any order. Checks that span several options follow:
 * strays outside the mode, missing companions, two readers of standard input, an output that is
 * also an input. The later steps rely on what the earlier ones refused, so their order matters.
 */
#include "app/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <string_view>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/text_encoding.h"
#include "record/identity_dialog.h"
#include "record/record_export.h"
#include "record/record_reader.h"

// Written by hand, not built from kOptions: a new option, mode or exit status has to be entered
// here as well, or --help will not show it.
const char* const kHelp =
    "Usage: zorvanetp [--sim FILE | --sim-default | --library PATH]\n"
    "   or: zorvanetp --headless [OPTION...] [TEST...]\n"
    "   or: zorvanetp --history [--results DIR] [--serial TEXT] [--json]\n"
    "   or: zorvanetp --export junit|csv|html|measurements-csv RECORD... [-o FILE]\n"
    "   or: zorvanetp --list [--json] | --help | --version\n"
    "   or: zorvanetp --sync --results DIR... [--db CONNINFO] [--watch SECONDS]\n"
    "   or: zorvanetp --db-upgrade [--db CONNINFO]\n"
    "   or: zorvanetp --history --db CONNINFO [--serial TEXT] [--station TEXT] [--since DATE]\n"
    "   or: zorvanetp --board SERIAL [--db CONNINFO]\n"
    "   or: zorvanetp --fleet-report -o FILE.html [--since DATE] [--until DATE]\n"
    "                 [--baseline DATE..DATE] [--time-zone ZONE] [--line-order A,B,...]\n"
    "                 [--spc-rules western-electric|nelson] [--db CONNINFO]\n"
    "   or: zorvanetp --fleet-check [--since DATE] [--until DATE] [--rules FILE] [--json]\n"
    "                 [--baseline DATE..DATE] [--time-zone ZONE] [--db CONNINFO]\n"
    "ZorvaneTP: the bench test program of the ZorvaneⅡ board.\n"
    "\n"
    "Without --headless the main window opens (on a machine without a display, a headless\n"
    "demonstration run instead). TEST is a catalogue name as --list prints it, or its index.\n"
    "An option's value follows it (--count 2) or an equals sign (--count=2); -- ends the\n"
    "options. FILE - is standard output where the program writes, standard input where it reads\n"
    "(by one option only); --save-read, --save-ad and --results take no -. An output that is\n"
    "also an input is refused.\n"
    "\n"
    "Options:\n"
    "  --help               print this help and end\n"
    "  --version            print the program's version and the board library it uses\n"
    "  --list               print the catalogue of tests with their indices\n"
    "  --json               --list, --history and --fleet-check as JSON Lines, one object\n"
    "                       per line\n"
    "  --headless           run TEST... without a window, the log on standard output\n"
    "  --board ID           board ID 0 or 1 (default 0)\n"
    "  --count TEXT         the repeat count as typed into 実行回数 (default 1)\n"
    "  --continue           go on after a failing test (継続; default 中止)\n"
    "  --params FILE        set parameter blocks from an INI file\n"
    "  --set S.KEY=VALUE    set one parameter (section S, as in --params), after --plan and\n"
    "                       --params; repeatable\n"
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
    "  --meta KEY=VALUE     more about the run for its record (a lot, a fixture); repeatable\n"
    "  --results DIR        the folder of the run records\n"
    "  --no-record          write no run record (for comparisons)\n"
    "  --history            list the runs of the results folder, newest first\n"
    "  --export FORMAT      write RECORD... as junit, csv, html or measurements-csv (one row\n"
    "                       a measurement; RECORD - standard input)\n"
    "  -o FILE              where --export writes (default standard output)\n"
    "  --diagnose           after the closing lines, print what each test's data says is broken\n"
    "  --db CONNINFO        the results database (default [DATABASE] CONNINFO= of zorvanetp.ini,\n"
    "                       else libpq's PG* variables); runs upload their records to it\n"
    "  --sync               import the records of the --results folders into the database\n"
    "  --watch SECONDS      --sync again every SECONDS until SIGINT or SIGTERM\n"
    "  --db-upgrade         create or upgrade the database's tables and roles\n"
    "  --board SERIAL       without --headless: the board's every run on every station\n"
    "  --fleet-report       write the fleet's yield and trend report (-o FILE.html)\n"
    "  --fleet-check        judge the alarm rules; exit 1 when one fires\n"
    "  --since DATE         --history --db, --fleet-report and --fleet-check from DATE\n"
    "                       (YYYY-MM-DD; --fleet-check: default the last 24 hours)\n"
    "  --until DATE         --fleet-report and --fleet-check up to DATE (not included)\n"
    "  --baseline S..U      the control limits from the values of days S to U (not included)\n"
    "                       (default: each measurement's first 25 values)\n"
    "  --time-zone ZONE     the days and hours of the report (default TZ, else the server's)\n"
    "  --line-order A,B     the stations in line order (default: the boards' usual path)\n"
    "  --spc-rules RULES    western-electric (default) or nelson\n"
    "  --rules FILE         --fleet-check's rules (SPC, yield minimum, silent stations)\n"
    "  --                   end the options: what follows is TEST or RECORD, even with a dash\n"
    "\n"
    "Exit status:\n"
    "   0  正常終了, and every command that succeeded\n"
    "   1  異常終了; --fleet-check: a rule fired; --board: no run of the board\n"
    "   2  キャンセル (SIGINT, SIGTERM or --timeout)\n"
    "   3  中止\n"
    "  64  usage, parameter, scenario or record error\n"
    "  69  the board library cannot be loaded, or the database cannot be reached or\n"
    "      refused the work (--sync, --db-upgrade, --history --db, --board, --fleet-report,\n"
    "      --fleet-check)\n"
    "  70  an internal error ended the program\n"
    "  74  standard output or an output file cannot be written\n"
    " 130  a second SIGINT ended the run at once\n"
    " 143  a second SIGTERM ended the run at once\n"
    "\n"
    "Examples:\n"
    "  zorvanetp --headless --count 2 14\n"
    "  zorvanetp --headless --plan production-check.plan --serial SN0001 --meta lot=L24-117\n"
    "  zorvanetp --history --json\n";

const char* const kHelpHint = "Try 'zorvanetp --help'.";

namespace {

// What a command line does; each option belongs to the modes it means something in.
enum Mode : unsigned {
    // Each mode is one bit, so that an OptionEntry can name several with | and checkModes can test
    // membership with one &. modeOf returns exactly one of these bits, or 0 for a refusal, so no
    // mode may have the value 0.
    kWindowMode = 1,
    kRunMode = 2,  // --headless, and the demonstration run
    kHistoryMode = 4,
    kExportMode = 8,
    kListMode = 16,
    // The results database's commands.
    kSyncMode = 32,
    kDbUpgradeMode = 64,
    kBoardLifeMode = 128,
    kFleetReportMode = 256,
    kFleetCheckMode = 512,
    // All ten bits above together: 1 + 2 + 4 + ... + 512 = 1023. A further mode would take 1024,
    // and this value would have to grow to 2047, or --help and --version would lack the new mode's
    // bit.
    kAnyMode = 1023,
};

// These are the values getopt_long returns. Those of -h and -o are their own letters, so -h and
// --help arrive as the same id. The ids without a letter start at 256, above every character, so
// they cannot be mistaken for a short option or for the results 1, '?' and ':' that the scan
// treats specially.
enum OptionId : int {
    kHelpOption = 'h',
    kOutput = 'o',
    kVersion = 256,
    kList,
    kJson,
    kHeadless,
    kDemo,
    kBoard,
    kCount,
    kContinue,
    kParams,
    kSet,
    kSim,
    kSimDefault,
    kLibrary,
    kLog,
    kReport,
    kSaveRead,
    kSaveAd,
    kNtscFrames,
    kTimeout,
    kPlan,
    kSerial,
    kOperator,
    kStation,
    kMeta,
    kResults,
    kNoRecord,
    kHistory,
    kExport,
    kDiagnose,
    kDb,
    kSync,
    kWatch,
    kDbUpgrade,
    kFleetReport,
    kSince,
    kUntil,
    kFleetCheck,
    kBaseline,
    kTimeZone,
    kLineOrder,
    kSpcRules,
    kRules,
};

// One row of the option table. modes is a set of Mode bits, and an option is accepted when that
// set contains the bit of the mode in force; takesValue decides between a required value and none,
// as there are no optional values.
struct OptionEntry {
    const char* name;  // without the dashes
    bool takesValue;
    int id;
    unsigned modes;
};

// The one list behind getopt_long's table, the lookup by id, the names in messages and the mode
// check. A new option needs a row here and a case in applyOption. The row "o" stands for the short
// option only: longOptions leaves it out, and displayName prints it with one dash.
constexpr OptionEntry kOptions[] = {
    {"help", false, kHelpOption, kAnyMode},
    {"version", false, kVersion, kAnyMode},
    {"list", false, kList, kListMode},
    {"json", false, kJson, kListMode | kHistoryMode | kFleetCheckMode},
    {"headless", false, kHeadless, kRunMode},
    {"demo", false, kDemo, kRunMode},
    {"board", true, kBoard, kRunMode | kBoardLifeMode},
    {"count", true, kCount, kWindowMode | kRunMode},
    {"continue", false, kContinue, kWindowMode | kRunMode},
    {"params", true, kParams, kRunMode},
    {"set", true, kSet, kRunMode},
    {"sim", true, kSim, kWindowMode | kRunMode},
    {"sim-default", false, kSimDefault, kWindowMode | kRunMode},
    {"library", true, kLibrary, kWindowMode | kRunMode},
    {"log", true, kLog, kRunMode},
    {"report", true, kReport, kRunMode},
    {"save-read", true, kSaveRead, kRunMode},
    {"save-ad", true, kSaveAd, kRunMode},
    {"ntsc-frames", true, kNtscFrames, kRunMode},
    {"timeout", true, kTimeout, kRunMode},
    {"plan", true, kPlan, kWindowMode | kRunMode},
    {"serial", true, kSerial, kWindowMode | kRunMode | kHistoryMode},
    {"db", true, kDb,
     kWindowMode | kRunMode | kHistoryMode | kSyncMode | kDbUpgradeMode | kBoardLifeMode |
         kFleetReportMode | kFleetCheckMode},
    {"sync", false, kSync, kSyncMode},
    {"watch", true, kWatch, kSyncMode},
    {"db-upgrade", false, kDbUpgrade, kDbUpgradeMode},
    {"fleet-report", false, kFleetReport, kFleetReportMode},
    {"since", true, kSince, kHistoryMode | kFleetReportMode | kFleetCheckMode},
    {"until", true, kUntil, kFleetReportMode | kFleetCheckMode},
    {"fleet-check", false, kFleetCheck, kFleetCheckMode},
    {"baseline", true, kBaseline, kFleetReportMode | kFleetCheckMode},
    {"time-zone", true, kTimeZone, kFleetReportMode | kFleetCheckMode},
    {"line-order", true, kLineOrder, kFleetReportMode},
    {"spc-rules", true, kSpcRules, kFleetReportMode},
    {"rules", true, kRules, kFleetCheckMode},
    {"operator", true, kOperator, kWindowMode | kRunMode},
    {"station", true, kStation, kWindowMode | kRunMode | kHistoryMode},
    {"meta", true, kMeta, kWindowMode | kRunMode},
    {"results", true, kResults, kWindowMode | kRunMode | kHistoryMode | kSyncMode},
    {"no-record", false, kNoRecord, kRunMode},
    {"history", false, kHistory, kHistoryMode},
    {"export", true, kExport, kExportMode},
    {"o", true, kOutput, kExportMode | kFleetReportMode},
    {"diagnose", false, kDiagnose, kRunMode},
};

// Returns a pointer into the static table, so callers may keep it; parseCommandLine does so in its
// list of given options. Null means that no row has this id.
const OptionEntry* optionWithId(int id) {
    for (const auto& o : kOptions)
        if (o.id == id) return &o;
    return nullptr;
}

// "--count", or "-o" for the one short option that has no long name.
std::string displayName(const OptionEntry& o) {
    return o.id == kOutput ? std::string("-o") : "--" + std::string(o.name);
}

// The commands an option needs, for the refusal in a mode it does not belong to.
std::string commandsOf(unsigned modes) {
    // Joins the names in the fixed order below, not in the order of the table: for --json the text
    // is "--list or --history or --fleet-check". The window and --board SERIAL have no name here.
    // Each option that the window refuses has at least one of the listed modes, so the text does
    // not come out empty.
    std::string text;
    auto add = [&](unsigned mode, const char* name) {
        if (!(modes & mode)) return;
        if (!text.empty()) text += " or ";
        text += name;
    };
    add(kRunMode, "--headless");
    add(kListMode, "--list");
    add(kHistoryMode, "--history");
    add(kExportMode, "--export");
    add(kSyncMode, "--sync");
    add(kDbUpgradeMode, "--db-upgrade");
    add(kFleetReportMode, "--fleet-report");
    add(kFleetCheckMode, "--fleet-check");
    return text;
}

// Expects a single mode bit, not a set. --board is shown with SERIAL to tell the command from the
// --board ID that goes with --headless.
const char* modeName(unsigned mode) {
    switch (mode) {
        case kRunMode:
            return "--headless";
        case kHistoryMode:
            return "--history";
        case kExportMode:
            return "--export";
        case kListMode:
            return "--list";
        case kSyncMode:
            return "--sync";
        case kDbUpgradeMode:
            return "--db-upgrade";
        case kBoardLifeMode:
            return "--board SERIAL";
        case kFleetReportMode:
            return "--fleet-report";
        case kFleetCheckMode:
            return "--fleet-check";
        default:
            return "the window";
    }
}

// "5" or "2.5": seconds above 0, to the millisecond.
std::optional<std::chrono::milliseconds> parseSeconds(const std::string& text) {
    // Without a dot, find gives npos and substr(0, npos) is the whole text, so "5" becomes whole
    // "5" with an empty fraction.
    std::size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    auto digitsOnly = [](const std::string& s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    // digitsOnly is true for an empty string, so emptiness is tested separately: ".5" fails on the
    // whole part, "5." on the fraction after its dot. At most 7 digits keep std::stoll from
    // throwing and the product small: 9999999 seconds are under 10^10 ms.
    if (whole.empty() || whole.size() > 7 || !digitsOnly(whole) || !digitsOnly(fraction) ||
        (dot != std::string::npos && fraction.empty()))
        return std::nullopt;
    // Pads or cuts to exactly three digits, so they read as milliseconds: "2.5" gives "5", then
    // "5000", then "500", and the sum is 2000 + 500 = 2500 ms. Further digits are cut, not
    // rounded.
    fraction = (fraction + "000").substr(0, 3);
    auto ms = std::chrono::milliseconds(std::stoll(whole) * 1000 + std::stoll(fraction));
    // Catches "0" and "0.0", and also "0.0009", whose fraction has been cut to "000".
    if (ms.count() <= 0) return std::nullopt;
    return ms;
}

// Compares with ASCII ranges, so the answer does not change with the locale and the bytes of a
// Japanese character are refused. An empty name is refused too, which rules out ".key=1" and
// "Section.=1".
bool isParameterName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

// "HdDmaParams.bankSet=0x10". Names are plain words and the value one line, so that a setting
// reads as exactly one line of a parameter file.
std::optional<ParameterSetting> parseSetting(const std::string& text, int position,
                                             std::string& problem) {
    // The first '=' ends the name, and the dot is looked for only before it, so the value may hold
    // both signs: "A.b=1.5=x" has section A, key b and value "1.5=x". A second dot in the name
    // lands in the key, where isParameterName refuses it.
    std::size_t equals = text.find('=');
    std::string name = text.substr(0, equals);
    std::size_t dot = name.find('.');
    if (equals == std::string::npos || dot == std::string::npos) {
        problem = "--set takes Section.key=value";
        return std::nullopt;
    }
    ParameterSetting s;
    s.section = name.substr(0, dot);
    s.key = name.substr(dot + 1);
    s.value = text.substr(equals + 1);
    s.position = position;
    if (!isParameterName(s.section) || !isParameterName(s.key)) {
        problem =
            "--set takes Section.key=value, the section and the key of letters, digits "
            "and '_' (\"" +
            platform::shownName(name) + "\" is not)";
        return std::nullopt;
    }
    if (platform::hasControlCharacter(s.value)) {
        // Finds the offending byte again to name it in the message. It has to match whatever
        // hasControlCharacter reports, since *c is read without a test for the end. The parameter
        // is unsigned because, where char is signed, the bytes of UTF-8 text from 0x80 up would
        // count as negative and so as below 0x20.
        auto c = std::find_if(s.value.begin(), s.value.end(),
                              [](unsigned char b) { return b < 0x20 || b == 0x7F; });
        problem = "the value of --set " + name + " holds " +
                  (*c == '\t' ? std::string("a tab")
                              : "the control character " + platform::shownName({&*c, 1})) +
                  ": a value is one line of text without control characters";
        return std::nullopt;
    }
    return s;
}

// The same rules as a line of 基板情報's metadata field, so that either holds what the other can.
bool parseMetaField(const std::string& text, CommandLine& cl, std::string& error) {
    // The keys accepted so far are handed to the check along with the new text; that is how a key
    // repeated in a later --meta is found.
    record::RecordMeta earlier;
    for (const auto& m : cl.metadata) earlier.emplace_back(m.key, m.value);
    std::string key(record::metaKeyOf(text));
    switch (record::metaFieldProblem(text, earlier)) {
        case record::MetaProblem::None:
            // The value is everything after the first '=', so "lot=L24-117" stores "L24-117" and a
            // further '=' stays part of the value.
            cl.metadata.push_back({key, text.substr(text.find('=') + 1)});
            return true;
        case record::MetaProblem::NotUtf8:
            error = "the value of --meta is not valid UTF-8";
            return false;
        case record::MetaProblem::BadKey:
            error = "--meta takes KEY=VALUE, KEY of letters, digits, '_', '-' and '.'";
            return false;
        case record::MetaProblem::ControlCharacter:
            error = "--meta " + key + ": the value must be one line without control characters";
            return false;
        case record::MetaProblem::GivenTwice:
            error = "--meta " + key + " given twice";
            return false;
        case record::MetaProblem::TooLong:
            error = "--meta " + key + ": the value is longer than " +
                    std::to_string(record::kMetaValueBytes / 1024) + " KB";
            return false;
    }
    // Each case above returns, so this is reached only by a MetaProblem that has no case. A new
    // one needs its own message above, since error is not set here.
    return false;
}

// Stores one option's value; false with error set when the value is refused.
bool applyOption(CommandLine& cl, const OptionEntry& o, const std::string& value, int position,
                 std::string& error) {
    auto refuse = [&](const std::string& problem) {
        error = problem;
        return false;
    };
    // Flags and single values are simply overwritten, so of a repeated option the last one counts.
    // --set and --meta collect their values in order, and --results does both: it keeps the last
    // folder and the list of all.
    switch (o.id) {
        case kHelpOption:
            cl.help = true;
            return true;
        case kVersion:
            cl.version = true;
            return true;
        case kList:
            cl.list = true;
            return true;
        case kJson:
            cl.json = true;
            return true;
        case kHeadless:
            cl.headless = true;
            return true;
        case kDemo:
            cl.demo = true;
            return true;
        case kContinue:
            cl.continuePolicy = true;
            return true;
        case kSimDefault:
            cl.simDefault = true;
            return true;
        case kNoRecord:
            cl.noRecord = true;
            return true;
        case kHistory:
            cl.history = true;
            return true;
        case kDiagnose:
            cl.diagnose = true;
            return true;
        case kBoard:
            // A board ID with --headless, a serial number otherwise: checked once the mode
            // is known.
            cl.boardText = value;
            // Kept apart from the text so that an empty value still counts as given: "--board="
            // alone selects the board command, and checkModes then asks for the serial number
            // instead of letting the window open.
            cl.boardGiven = true;
            return true;
        case kDb:
            cl.db = value;
            // checkModes needs to know that --db was given, whatever its value, to tell a history
            // from the database from one of a results folder.
            cl.dbGiven = true;
            return true;
        case kSync:
            cl.sync = true;
            return true;
        case kDbUpgrade:
            cl.dbUpgrade = true;
            return true;
        case kFleetReport:
            cl.fleetReport = true;
            return true;
        case kFleetCheck:
            cl.fleetCheck = true;
            return true;
        case kBaseline:
            // Stored as typed, like the time zone, line order, rule set and dates in the cases
            // below: this parser does not look into them.
            cl.baseline = value;
            return true;
        case kTimeZone:
            cl.timeZone = value;
            return true;
        case kLineOrder:
            cl.lineOrder = value;
            return true;
        case kSpcRules:
            cl.spcRules = value;
            return true;
        case kRules:
            cl.rulesFile = value;
            return true;
        case kWatch: {
            auto n = platform::parseStrictUint(value);
            if (!n || *n == 0) return refuse("--watch takes a number of seconds from 1");
            cl.watchSeconds = static_cast<int>(*n);
            return true;
        }
        case kSince:
            cl.since = value;
            return true;
        case kUntil:
            cl.until = value;
            return true;
        case kCount:
            cl.countText = value;
            cl.countGiven = true;
            return true;
        case kParams:
            cl.paramsFile = value;
            return true;
        case kSet: {
            std::string problem;
            auto setting = parseSetting(value, position, problem);
            if (!setting) return refuse(problem);
            cl.settings.push_back(std::move(*setting));
            return true;
        }
        case kSim:
            cl.simFile = value;
            return true;
        case kLibrary:
            // Elsewhere an empty libraryPath means that the option was not given, so an empty
            // value is refused here rather than silently dropped.
            if (value.empty()) return refuse("--library needs a path");
            cl.libraryPath = value;
            return true;
        case kLog:
            cl.logFile = value;
            return true;
        case kReport:
            cl.reportFile = value;
            return true;
        case kSaveRead:
            // Standard output carries the run's log: the memory's bytes would be mixed in.
            if (isStandardStream(value))
                return refuse("--save-read takes a file: - (standard output) carries the log");
            cl.saveReadFile = value;
            return true;
        case kSaveAd:
            if (isStandardStream(value))
                return refuse("--save-ad takes a folder for AD1.dat and AD2.dat, not -");
            cl.saveAdDir = value;
            return true;
        case kNtscFrames: {
            auto n = platform::parseStrictUint(value);
            // Headless, nobody else would ever close the NTSC window.
            if (!n || *n == 0) return refuse("--ntsc-frames takes a number from 1");
            cl.ntscFrames = *n;
            return true;
        }
        case kTimeout: {
            auto limit = parseSeconds(value);
            if (!limit) return refuse("--timeout takes a number of seconds above 0");
            cl.timeLimit = *limit;
            return true;
        }
        case kPlan:
            cl.planFile = value;
            return true;
        case kSerial:
        case kOperator:
        // The three names share one set of checks. The nested conditional below yields the chosen
        // string member itself, not a copy, so the one assignment at its end reaches the right
        // field.
        case kStation: {
            // Checked here, as the record reader checks them: a run's record must be one the
            // database and the history take.
            std::string name = displayName(o);
            if (platform::hasControlCharacter(value))
                return refuse(name + " must be one line without control characters");
            if (record::utf8Length(value) > record::kNameChars)
                return refuse(name + " is longer than " + std::to_string(record::kNameChars) +
                              " characters");
            (o.id == kSerial     ? cl.serial
             : o.id == kOperator ? cl.operatorName
                                 : cl.station) = value;
            return true;
        }
        case kMeta:
            return parseMetaField(value, cl, error);
        case kResults:
            if (isStandardStream(value))
                return refuse("--results takes a folder of run records, not -");
            cl.resultsDir = value;
            // --sync works through this list, and parseCommandLine appends the folders that follow
            // the option as plain arguments.
            cl.resultsDirs.push_back(value);
            return true;
        case kExport:
            // modeOf takes a non-empty exportFormat as the sign that --export was given, and the
            // checks of standard input and of outputs use the same sign.
            if (!record::exportFormatNamed(value))
                return refuse("--export takes junit, csv, html or measurements-csv");
            cl.exportFormat = value;
            return true;
        case kOutput:
            cl.outputFile = value;
            return true;
    }
    // Reached when a row of kOptions has no case above. The option is then refused with a message
    // instead of being accepted without effect.
    return refuse("unhandled option " + displayName(o));
}

// The mode the command line asks for; 0 with error set when it asks for two.
unsigned modeOf(const CommandLine& cl, std::string& error) {
    // Each command is put to ask() in turn, and the first clash fixes the message: --sync --list
    // --history gives "--list and --history are two commands: give one", whatever their order on
    // the command line. The flag twice keeps a third command from overwriting that text.
    unsigned mode = 0;
    bool twice = false;
    auto ask = [&](bool given, unsigned m) {
        if (!given) return;
        if (mode && mode != m && !twice) {
            error =
                std::string(modeName(mode)) + " and " + modeName(m) + " are two commands: give one";
            twice = true;
        }
        mode = m;
    };
    // One call for both flags, as they lead to the same mode: --headless with --demo is not a
    // clash.
    ask(cl.headless || cl.demo, kRunMode);
    ask(cl.list, kListMode);
    ask(cl.history, kHistoryMode);
    ask(!cl.exportFormat.empty(), kExportMode);
    ask(cl.sync, kSyncMode);
    ask(cl.dbUpgrade, kDbUpgradeMode);
    ask(cl.fleetReport, kFleetReportMode);
    ask(cl.fleetCheck, kFleetCheckMode);
    if (twice) return 0;
    // --board is a command only when nothing else is asked for. With --headless it is the board's
    // ID, and with another command, such as --list, the mask check in checkModes refuses it.
    if (!mode && cl.boardGiven) return kBoardLifeMode;
    return mode ? mode : kWindowMode;
}

// An option outside its mode would be ignored: it is refused instead.
bool checkModes(const CommandLine& cl, const std::vector<const OptionEntry*>& given,
                std::string& error) {
    // The mode comes first because all that follows depends on it. modeOf has already set error
    // when it returns 0.
    unsigned mode = modeOf(cl, error);
    if (!mode) return false;
    for (const OptionEntry* o : given) {
        if (o->modes & mode) continue;
        // In the window's mode the command itself is probably what is missing, so the message
        // names those that would fit: --log alone gives "--log only with --headless". With
        // --history it reads "--log does not go with --history".
        if (mode == kWindowMode)
            error = displayName(*o) + " only with " + commandsOf(o->modes);
        else
            error = displayName(*o) + " does not go with " + modeName(mode);
        return false;
    }
    // At this point cl.tests holds all plain arguments, whatever they mean: tests for a run,
    // records for --export, further folders for --sync. In the other modes they have no meaning
    // and are refused.
    if (!cl.tests.empty() && !(mode & (kRunMode | kExportMode | kSyncMode))) {
        error = mode == kWindowMode ? "tests are given only with --headless"
                                    : std::string("no TEST goes with ") + modeName(mode);
        return false;
    }
    // Possible only now that the mode is known, since outside a run the same text is a serial
    // number. parseCommandLine relies on this check when it converts the text to boardId without
    // testing the result.
    if (mode == kRunMode && cl.boardGiven) {
        auto id = platform::parseStrictUint(cl.boardText);
        if (!id || *id > 1) {
            error = "--board takes 0 or 1";
            return false;
        }
    }
    // Plain arguments do not count as folders here: "--sync A" without --results is refused,
    // because they join the list only later.
    if (mode == kSyncMode && cl.resultsDirs.empty()) {
        error = "--sync needs --results DIR";
        return false;
    }
    // The table can tie an option to a mode but not to another option. --station and --since are
    // allowed with --history there, so their need for --db is checked here.
    if (mode == kHistoryMode && !cl.dbGiven && (!cl.since.empty() || !cl.station.empty())) {
        error = "--station and --since go with --history --db";
        return false;
    }
    if (mode == kFleetReportMode && cl.outputFile.empty()) {
        error = "--fleet-report needs -o FILE.html";
        return false;
    }
    if (mode == kBoardLifeMode && cl.boardText.empty()) {
        error = "--board needs a serial number";
        return false;
    }
    if (mode == kExportMode && cl.tests.empty()) {
        error = "--export needs at least one RECORD";
        return false;
    }
    // Standard input holds one record: a second "-" would read it as empty.
    if (mode == kExportMode && std::count(cl.tests.begin(), cl.tests.end(), "-") > 1) {
        error = "--export reads standard input (-) once";
        return false;
    }
    if (!cl.libraryPath.empty() && (cl.simDefault || !cl.simFile.empty())) {
        error = "--library and --sim/--sim-default choose different boards";
        return false;
    }
    return true;
}

// Standard input can be read once: a second reader would take it as empty.
bool checkStandardInput(const CommandLine& cl, std::string& error) {
    // Collects the options that name standard input, in this fixed order, so --plan - --params -
    // is reported as "--params and --plan both ask for it".
    std::vector<std::string> readers;
    for (auto [name, path] :
         {std::pair<const char*, const std::string*>{"--params", &cl.paramsFile},
          {"--plan", &cl.planFile},
          {"--sim", &cl.simFile}})
        if (isStandardStream(*path)) readers.push_back(name);
    // Adds RECORD once however many "-" there are, as checkModes has already refused a second one.
    // With the present table no other reader can be given in export mode, so RECORD stands alone
    // here.
    if (!cl.exportFormat.empty() && std::count(cl.tests.begin(), cl.tests.end(), "-") > 0)
        readers.push_back("RECORD");
    if (readers.size() < 2) return true;
    error = "standard input (-) is read once: " + readers[0] + " and " + readers[1] +
            " both ask for it";
    return false;
}

// An output that is one of the inputs would be read after it was overwritten, or destroy
// it (--export csv in.jsonl -o in.jsonl). The same file under any name, by device and inode.
bool checkOutputsAreNotInputs(const CommandLine& cl, std::string& error) {
    using Named = std::pair<std::string, std::string>;  // option, path
    // Options that were not given are entered with an empty path and skipped in the loops below,
    // so the lists need no conditions of their own.
    std::vector<Named> inputs = {{"--params", cl.paramsFile},
                                 {"--plan", cl.planFile},
                                 {"--sim", cl.simFile},
                                 {"--library", cl.libraryPath}};
    if (!cl.exportFormat.empty())
        for (const auto& r : cl.tests) inputs.push_back({"RECORD", r});
    std::vector<Named> outputs = {{"-o", cl.outputFile},
                                  {"--log", cl.logFile},
                                  {"--report", cl.reportFile},
                                  {"--save-read", cl.saveReadFile}};
    // The option names a folder, so the two files written into it are what is compared. Otherwise
    // --save-ad d --params d/AD1.dat would not be noticed.
    if (!cl.saveAdDir.empty())
        for (const char* name : {"AD1.dat", "AD2.dat"})
            outputs.push_back({"--save-ad", platform::joinPath(cl.saveAdDir, name)});
    // By reference and not const, because "-" is replaced in place: the path /dev/stdin leads to
    // the redirected file, whose identity can then be compared with an output's.
    for (auto& [option, path] : inputs) {
        if (path.empty()) continue;
#ifndef _WIN32
        if (isStandardStream(path)) path = "/dev/stdin";  // a file given with < in.jsonl
#endif
    }
    for (const auto& [outOption, out] : outputs) {
        // An empty path is an option not given, and "-" is standard output: neither names a file
        // to compare.
        if (out.empty() || isStandardStream(out)) continue;
        for (const auto& [inOption, in] : inputs) {
            if (in.empty() || !platform::sameFile(out, in)) continue;
            // Names both options and both paths, turning /dev/stdin back into the "-" that was
            // typed: "-o a.csv is also an input (RECORD -): give another file".
            error = outOption + " " + out + " is also an input (" + inOption + " " +
                    (in == "/dev/stdin" ? std::string("-") : in) + "): give another file";
            return false;
        }
    }
    return true;
}

// getopt_long's table, built from ours.
std::vector<option> longOptions() {
    // The null third member of each entry tells getopt_long to return the id itself instead of
    // storing it through a pointer. -o is left out because it comes from the short option string.
    std::vector<option> table;
    for (const auto& o : kOptions)
        if (o.id != kOutput)
            table.push_back(
                {o.name, o.takesValue ? required_argument : no_argument, nullptr, o.id});
    // getopt_long is given no length: this entry of zeros is what ends its search.
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

}  // namespace

// args comes without the program's name. On failure the result is empty and error holds one line
// for the user. The scan runs on getopt's global variables (optind, optarg, optopt, opterr), so
// two calls must not run at the same time.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args,
                                            std::string& error) {
    // getopt_long wants a mutable argv with the program's name first.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back("zorvanetp");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of storage, so storage must not grow or change from here
    // until the last argument is read: short strings keep their text inside the object, and a
    // reallocation would move it.
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    std::vector<option> table = longOptions();

    CommandLine cl;
    std::vector<const OptionEntry*> given;
    // "-" keeps the arguments in order (TEST and RECORD arguments come back as 1) whatever
    // POSIXLY_CORRECT says; ":" reports a missing value as ':' and prints nothing itself.
    static const char kShortOptions[] = "-:ho:";
    opterr = 0;
    optind = 0;  // a fresh scan: glibc and MinGW-w64 both start over at 0
    for (;;) {
        int c = getopt_long(argc, argv.data(), kShortOptions, table.data(), nullptr);
        if (c == -1) break;
        // Counted with the program's name as 0. For --set A.b=1 as the first arguments, optind is
        // 3 after the scan step and the position is 2; for --set=A.b=1 it is 1.
        int position = optind - 1;  // the argument that held the option's value
        if (c == 1) {
            // A lone "-" also arrives here, since getopt takes it for an ordinary argument. That
            // is how RECORD - gets into the list.
            cl.tests.push_back(optarg);
            continue;
        }
        if (c == '?') {
            std::string arg = argv[optind - 1] ? argv[optind - 1] : "";
            // optopt tells the cases apart: 0 for a long name that is not known, the option's id
            // when a flag was given a value (--json=1), the letter itself for an unknown short
            // option.
            const OptionEntry* o = optopt ? optionWithId(optopt) : nullptr;
            if (optopt == 0)
                error = "unknown option '" + arg.substr(0, arg.find('=')) + "'";
            else if (o && arg.rfind("--" + std::string(o->name) + "=", 0) == 0)
                error = "option '" + displayName(*o) + "' takes no value";
            else
                error = "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
            return std::nullopt;
        }
        // For a missing value getopt_long returns ':' and leaves the option's id in optopt;
        // otherwise the result is the id.
        const OptionEntry* o = optionWithId(c == ':' ? optopt : c);
        if (!o) {
            error = "unknown option '" + std::string(argv[optind - 1]) + "'";
            return std::nullopt;
        }
        if (c == ':') {
            // MinGW-w64's getopt_long says ':' for a value given to an option without one too.
            error = o->takesValue ? displayName(*o) + " needs a value"
                                  : "option '" + displayName(*o) + "' takes no value";
            return std::nullopt;
        }
        // optarg is null for an option without a value, and a std::string must not be built from a
        // null pointer.
        std::string value = o->takesValue && optarg ? optarg : "";
        if (!platform::isValidUtf8(value)) {
            error = "the value of " + displayName(*o) + " is not valid UTF-8";
            return std::nullopt;
        }
        if (!applyOption(cl, *o, value, position, error)) return std::nullopt;
        // Only the table row is kept, for checkModes. That check has to wait for the end of the
        // scan, as the command may come after the options that belong to it.
        given.push_back(o);
    }
    for (int i = optind; i < argc; ++i) cl.tests.push_back(argv[i]);  // after "--"
    // Returns before the mode checks, so --help works beside options that do not fit together. A
    // mistake found during the scan, such as an unknown option, is still refused, and the fields
    // filled in below keep their defaults.
    if (cl.help || cl.version) return cl;
    if (!checkModes(cl, given, error)) return std::nullopt;
    if (cl.history) cl.historySerial = cl.serial;
    // The result is dereferenced without a test, which holds only because checkModes has refused
    // anything but 0 and 1 in this mode.
    if (cl.boardGiven && (cl.headless || cl.demo))
        cl.boardId = static_cast<int>(*platform::parseStrictUint(cl.boardText));
    if (cl.sync) {
        // --results A B C: the folders after the first come as arguments.
        cl.resultsDirs.insert(cl.resultsDirs.end(), cl.tests.begin(), cl.tests.end());
        // The arguments now count as folders: --sync --results A B C gives the list A, B, C, and
        // emptying tests keeps B and C from being taken for tests as well.
        cl.tests.clear();
        // applyOption refuses "-" as the value of --results, but folders given as plain arguments
        // have not passed through it, so the merged list is checked once more.
        if (std::count(cl.resultsDirs.begin(), cl.resultsDirs.end(), "-") > 0) {
            error = "--results takes a folder of run records, not -";
            return std::nullopt;
        }
    }
    if (!checkStandardInput(cl, error) || !checkOutputsAreNotInputs(cl, error)) return std::nullopt;
    return cl;
}
