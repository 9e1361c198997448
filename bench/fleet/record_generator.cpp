/*
 * Builds synthetic run records, repeatable from a seed, and stores them as files of one JSON
 * object a line. generateRecords spreads the runs evenly over the working hours, gives each a
 * board and a station, and puts a header line, a line for each test and an end line into the
 * record's text. A board with a failed test usually comes back in the next run under the same
 * serial. One random engine serves the runs in program order, while a second, seeded from the
 * board number, fixes the board's own traits. writeRecords then puts each finished text in a file.
 */
#include "record_generator.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "diagnosis/measurement.h"
#include "session/catalogue.h"

namespace fleetgen {

namespace {

// Keys in the order the program writes them.
using json = nlohmann::ordered_json;
// Catalogue indices the synthetic runs treat apart: the external loop test writes the A/D
// fits, the loopback compare and the A/D check fail more often than the others.
constexpr int kTargetMemory = 1;
// These values must stay the tests' positions in TestCatalogue: the same index picks the name
// through catalogueName and the measurements through the switch in generateRecords.
constexpr int kHdDma = 2;
constexpr int kLoopCompare = 3;
constexpr int kLoopImage = 4;
constexpr int kExternalLoop = 5;
constexpr int kNtsc = 6;
constexpr int kAdCheck = 8;
constexpr int kCounters = 13;
constexpr int kScanErrors = 15;
constexpr int kRegister = 16;

// The result codes of a compare that differed, a check point outside its band, and a board
// library error, and the outcome each gives.
constexpr uint32_t kCompareDiffered = 0x20000000u;
constexpr uint32_t kPointOutside = 0x30000000u;
// Each drawn failure starts with this code, and the switch replaces it where a test has a code of
// its own. The outcome is chosen by comparing with it: 0x57 gives "error", the other two give
// "failed".
constexpr uint32_t kLibraryError = 0x57u;

// A compared area's count of differing bytes or words and, where one differed, its first
// offset and stuck bits, as the compares and their diagnosis give them.
void compared(std::vector<Measurement>& out, const std::string& area, bool words, int differing,
              std::mt19937_64& rng) {
    out.push_back(judgedValue(area + (words ? ".differingWords" : ".differingBytes"), differing,
                              words ? "words" : "bytes", std::nullopt, 0.0));
    // An area without differences has its count alone. The draws below happen only for a differing
    // one, so a failure also shifts the random numbers of everything generated after it.
    if (differing <= 0) return;
    // The remainder is taken first, so the offset is a multiple of 4 from 0 to 4092.
    out.push_back(shownValue(area + ".firstDifferingOffset", double(rng() % 1024 * 4), "bytes"));
    out.push_back(shownValue(area + ".stuckAt0Bits", double(1u << (rng() % 8)), "mask"));
    out.push_back(shownValue(area + ".stuckAt1Bits", 0, "mask"));
}

// The remainder lets a plan longer than the catalogue start again at its first entry.
const char* catalogueName(int index) { return TestCatalogue[index % kCatalogueSize].name; }

// The shift by nine hours followed by gmtime_r makes the text independent of the machine's time
// zone. Time 0 with ms 7 gives 1970-01-01T09:00:00.007+09:00; ms must lie in 0 to 999 for the
// padding to give three digits.
std::string iso(std::time_t t, int ms) {
    // Stations keep Japanese local time.
    std::time_t local = t + 9 * 3600;
    std::tm tm{};
    gmtime_r(&local, &tm);
    char text[48];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    return std::string(text) + "." +
           (ms < 10    ? "00"
            : ms < 100 ? "0"
                       : "") +
           std::to_string(ms) + "+09:00";
}

// A random (version 4) UUID from two draws: the literal 4 is the version digit, and 0x8000 over 14
// random bits makes the fourth group begin with 8, 9, a or b. Taking it from the seeded engine
// keeps the run ids repeatable.
std::string uuid(std::mt19937_64& rng) {
    uint64_t a = rng(), b = rng();
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", uint32_t(a >> 32),
                  uint32_t(a >> 16) & 0xffff, uint32_t(a) & 0xfff,
                  0x8000 | (uint32_t(b >> 48) & 0x3fff),
                  static_cast<unsigned long long>(b & 0xffffffffffffull));
    return text;
}

// Expects YYYY-MM-DD, since the fields are cut out by position; std::stoi throws where a field
// holds no number. For 2026-01-01 the result is 2025-12-31 15:00 UTC.
std::time_t dayStart(const std::string& day) {
    std::tm tm{};
    tm.tm_year = std::stoi(day.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(day.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(day.substr(8, 2));
    return timegm(&tm) - 9 * 3600;  // local midnight
}

}  // namespace

std::vector<GeneratedRecord> generateRecords(int count, const GeneratorOptions& o) {
    // Every draw from this engine moves all later ones, so the same options give the same records
    // only while the number and order of draws stay as they are.
    std::mt19937_64 rng(o.seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> normal(0, 1);
    std::vector<GeneratedRecord> out;
    out.reserve(count);
    std::time_t first = dayStart(o.firstDay);
    // Counts working seconds only, 57600 a day. With 2 days and 4 runs, the runs fall at 0, 28800,
    // 57600 and 86400, which the lines below turn into 06:00 and 14:00 of the first day and the
    // same hours of the second.
    double span = o.days * 86400.0 * 16 / 24;  // working hours 06:00-22:00
    int board = 0, retestOf = -1;
    std::string retestSerial;
    for (int i = 0; i < count; ++i) {
        double at = span * i / std::max(1, count);
        int day = static_cast<int>(at / (16 * 3600));
        double inDay = at - day * 16 * 3600.0;
        std::time_t start = first + day * 86400 + 6 * 3600 + static_cast<std::time_t>(inDay);
        int ms = static_cast<int>(rng() % 1000);

        std::string serial;
        int boardNumber;
        // A retest takes the failed board's number and serial and uses up no new number. It can
        // fail and be retested in its turn.
        if (retestOf >= 0) {
            serial = retestSerial;
            boardNumber = retestOf;
            retestOf = -1;
        } else {
            boardNumber = board++;
            char s[24];
            // Numbering begins at 0 in each call. The populate command of fleet_bench_tool finds
            // serials by the text "SN- and inserts its chunk number there, so the prefix must
            // match on both sides.
            std::snprintf(s, sizeof s, "SN-%06d", boardNumber);
            serial = s;
        }
        int lot = boardNumber / o.boardsPerLot;
        // Seeded from the board number alone besides the run seed, so a retest finds the same
        // gains, offsets and weakness however many draws came between.
        std::mt19937_64 boardRng(o.seed * 7919 + boardNumber);
        // Made anew for each record because a normal distribution may hold back a second value; a
        // shared one could hand a retest a value left over from another board.
        std::normal_distribution<double> boardNormal(0, 1);
        // Boards of one lot share this drift of at most 0.08 %, which changes slowly from lot to
        // lot.
        double lotDrift = 0.0008 * std::sin(lot * 0.7);
        double gains[2] = {1.0 + lotDrift + 0.0015 * boardNormal(boardRng),
                           1.0 + lotDrift + 0.0015 * boardNormal(boardRng)};
        double offsets[2] = {0.8 * boardNormal(boardRng), 0.8 * boardNormal(boardRng)};
        bool weakBoard = unit(boardRng) < 0.03;

        char stationName[16];
        std::snprintf(stationName, sizeof stationName, "ST-%02d",
                      static_cast<int>(rng() % o.stations) + 1);
        GeneratedRecord rec;
        rec.serial = serial;
        rec.station = stationName;
        std::tm tm{};
        std::time_t local = start + 9 * 3600;
        gmtime_r(&local, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        // The run's index keeps names apart within one call when two runs start in the same
        // second.
        rec.fileName = std::string(stamp) + "-board0-" + std::to_string(i) + ".jsonl";

        bool formatOne = unit(rng) < o.formatOneShare;
        // Format 1 records go without the run id, the outcomes and the measurements; format 3
        // records have all three.
        json header = {{"record", "header"}, {"format", formatOne ? 1 : 3}};
        if (!formatOne) header["runId"] = uuid(rng);
        // The keys keep their order of insertion, so the order of these calls is the order in the
        // written line.
        header.update({{"program", "ZorvaneTP"},
                       {"programVersion", "1.0"},
                       {"host", std::string("host-") + stationName},
                       {"boardLibrary", "built-in simulator"},
                       {"boardId", 0},
                       {"serial", serial},
                       {"operator", std::string("operator") + std::to_string(rng() % 20)},
                       {"station", stationName},
                       {"startTime", iso(start, ms)}});
        std::vector<int> plan = o.tests;
        if (plan.empty())
            for (int t = 0; t < o.testsPerRun; ++t) plan.push_back(t);
        json runList = json::array();
        for (int t : plan) runList.push_back(catalogueName(t));
        header["runList"] = runList;
        header.update({{"count", "1"},
                       {"repeatCount", 1},
                       {"policy", "継続"},
                       {"parameters",
                        {{"dspFilePath", "/opt/zv2/zv2test.idm"},
                         {"TargetMemoryParams", {{"bankSet", 1}, {"size", 1024}}}}},
                       {"dspFile",
                        {{"path", "/opt/zv2/zv2test.idm"},
                         {"size", 65536},
                         {"sha256", std::string(64, 'a')}}}});
        rec.text = header.dump() + "\n";
        double elapsed = 0;
        uint32_t verdict = 0;
        for (int t : plan) {
            int index = t % kCatalogueSize;
            double seconds = 0.05 + 0.5 * unit(rng);
            // The factors multiply: at a failure rate of 0.01, a weak board fails the loopback
            // compare or the A/D check with a chance of 0.01 * 8 * 2.5 = 0.2.
            bool fail = unit(rng) < o.failureRate * (weakBoard ? 8 : 1) *
                                        (index == kLoopCompare || index == kAdCheck ? 2.5 : 1);
            uint32_t result = fail ? kLibraryError : 0u;
            json test = {
                {"record", "test"}, {"pass", 1}, {"index", index}, {"name", catalogueName(index)}};
            json diagnosis;
            // What each test measures on the simulator with its default parameters (the
            // README's table of measurements).
            std::vector<Measurement> measured;
            const int differing = fail ? 1 + static_cast<int>(rng() % 64) : 0;
            switch (index) {
                case kTargetMemory:
                    compared(measured, "bank0", false, differing, rng);
                    if (fail) result = kCompareDiffered;
                    break;
                case kHdDma:
                    // Differences are put in bank 3 alone; the other six areas report zero.
                    for (int bank = 0; bank < 7; ++bank)
                        compared(measured, "scanBank" + std::to_string(bank), false,
                                 bank == 3 ? differing : 0, rng);
                    if (fail) result = kCompareDiffered;
                    break;
                case kLoopCompare:
                    // Sixteen areas, of which only pass5,6.image2 can differ. The remainder pairs
                    // the last bank with the first, as pass7,0.
                    for (int bank = 0; bank < 8; ++bank)
                        for (int image = 1; image <= 2; ++image)
                            compared(measured,
                                     "pass" + std::to_string(bank) + "," +
                                         std::to_string((bank + 1) % 8) + ".image" +
                                         std::to_string(image),
                                     true, bank == 5 && image == 2 ? differing : 0, rng);
                    if (fail) result = kCompareDiffered;
                    break;
                case kLoopImage:
                case kNtsc:
                    measured.push_back(shownValue("images.received",
                                                  fail ? double(rng() % 3000) : 3500, "images"));
                    measured.push_back(
                        shownValue("images.longestGap", 30 + double(rng() % 40), "ms"));
                    break;
                // This case can turn a drawn pass into a failure, from the gain or from a
                // measurement, but never a failure into a pass.
                case kExternalLoop: {
                    json converters = json::array();
                    for (int c = 0; c < 2; ++c) {
                        double gain = gains[c] + 0.0002 * normal(rng);
                        double offset = offsets[c] + 0.05 * normal(rng);
                        json points = json::array();
                        // Pixel 0 against at most 3, the others against their reference ± 5 %.
                        const int pixels[] = {0, 128, 256, 384, 511};
                        const double references[] = {0, 0x28, 0x50, 0x78, 0xA0};
                        for (int k = 0; k < 5; ++k) {
                            // Offsets within a count of zero: a healthy board's points keep
                            // their band.
                            double ideal = references[k] * gain + 0.3 * offset;
                            double sample = std::max(0.0, std::round(ideal + 0.3 * normal(rng)));
                            // Reference 0x28 is 40, so its band is 38 to 42: a sample of 41 has a
                            // margin of 1, and one of 43 has -1, negative meaning outside.
                            double low = k ? std::floor(references[k] * 0.95) : 0;
                            double high = k ? std::ceil(references[k] * 1.05) : 3;
                            points.push_back({{"pixel", pixels[k]},
                                              {"sample", sample},
                                              {"low", low},
                                              {"high", high},
                                              {"margin", std::min(sample - low, high - sample)}});
                        }
                        // The gain is judged apart from the points, whose bands are wider: a gain
                        // of 1.006 moves the reference of 160 by about one count, well within 152
                        // to 168.
                        if (std::fabs(gain - 1) > 0.005) {
                            fail = true;
                            result = kPointOutside;
                        }
                        converters.push_back({{"converter", c + 1},
                                              {"state", "working"},
                                              {"gain", gain},
                                              {"offsetLsb", offset},
                                              {"maxDeviation", 1.5 + std::fabs(normal(rng))},
                                              {"maxDeviationPixel", int(rng() % 1024)},
                                              {"noiseRms", 0.4 + 0.1 * std::fabs(normal(rng))},
                                              {"checkPoints", points}});
                    }
                    diagnosis = {{"converters", converters}};
                    // The fits' and check points' measurements, as the program takes them from
                    // its diagnosis.
                    appendDiagnosisMeasurements(diagnosis, measured);
                    for (const auto& m : measured)
                        if (m.failed()) {
                            fail = true;
                            result = kPointOutside;
                        }
                    break;
                }
                case kAdCheck:
                    measured.push_back(
                        shownValue("A/D1.readData", double(120 + rng() % 16), "counts"));
                    break;
                case kCounters:
                    measured.push_back(shownValue("counter1", double(rng() % 2048), "counts"));
                    measured.push_back(shownValue("counter2", double(rng() % 2048), "counts"));
                    break;
                case kScanErrors:
                    measured.push_back(shownValue("scanError.notRequested", 0, "images"));
                    measured.push_back(shownValue("scanError.hookBlocked", 0, "images"));
                    break;
                case kRegister:
                    measured.push_back(shownValue("register.readData", 0x1234, ""));
                    break;
                default:
                    break;
            }
            // The test's time, as written (whole milliseconds) and as measured.
            seconds = std::round(seconds * 1000) / 1000;
            measured.push_back(shownValue("duration", seconds, "s"));
            // The run's verdict is the first failing test's code; later failures leave it alone.
            if (fail && verdict == 0) verdict = result;
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", result);
            test.update(
                {{"result", result}, {"resultHex", hex}, {"verdict", fail ? "異常" : "正常"}});
            if (!formatOne)
                test["outcome"] = !fail ? "passed" : result == kLibraryError ? "error" : "failed";
            test.update({{"startTime", iso(start + static_cast<std::time_t>(elapsed), ms)},
                         {"seconds", seconds},
                         {"log", std::string(catalogueName(index)) + " を開始します。\r\n" +
                                     (fail ? "比較エラー: 期待値 0x55 読出し値 0x54\r\n"
                                           : "正常に終了しました。\r\n")}});
            if (!formatOne) {
                // The reference points into test, whose ordered keys lie in a vector, so the list
                // must be filled before another key is added.
                json& list = test["measurements"] = json::array();
                for (const auto& m : measured) list.push_back(measurementJson(m));
            }
            // Only the external loop test fills this; for the others it stays null and the key is
            // left out.
            if (!diagnosis.is_null()) test["diagnosis"] = diagnosis;
            rec.text += test.dump() + "\n";
            elapsed += seconds;
            ++rec.tests;
            if (fail) ++rec.failures;
        }
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", verdict);
        // The end time drops the fraction of the elapsed seconds and adds one, so it falls after
        // the start time of every test, even in a run shorter than a second.
        json end = {{"record", "end"},
                    {"status", verdict ? "異常終了" : "正常終了"},
                    {"statusColour", verdict ? "red" : "black"},
                    {"verdict", verdict},
                    {"verdictHex", hex},
                    {"endTime", iso(start + static_cast<std::time_t>(elapsed) + 1, ms)},
                    {"elapsedSeconds", elapsed}};
        rec.text += end.dump() + "\n";
        // Nine in ten failed boards return in the very next record; the chance is drawn only after
        // a failure.
        if (rec.failures && unit(rng) < 0.9) {
            retestOf = boardNumber;
            retestSerial = serial;
        }
        out.push_back(std::move(rec));
    }
    return out;
}

long writeRecords(const std::string& dir, const std::vector<GeneratedRecord>& records) {
    std::filesystem::create_directories(dir);
    long tests = 0;
    for (const auto& r : records) {
        // Binary mode keeps the line ends as generated. The temporary stream closes at the end of
        // the statement, and a file of the same name is replaced.
        std::ofstream(std::filesystem::path(dir) / r.fileName, std::ios::binary) << r.text;
        tests += r.tests;
    }
    return tests;
}

}  // namespace fleetgen
