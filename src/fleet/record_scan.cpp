/*
 * Turns a run's record, one JSON object on each line, into a ScannedRecord. The path and text
 * variants only provide the stream; scanRecordStream does the work. It reads the header on every
 * call, then may jump to the place an earlier scan reported in bytesRead and linesRead, so a
 * growing file can be read in steps. Only lines that have their line end are taken. A call that
 * resumes returns just the tests after that place.
 */
#include "fleet/record_scan.h"

#include <cctype>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "boardlib/test_outcome.h"
#include "platform/files.h"
#include "platform/json.h"
#include "record/record_reader.h"
#include "record/sha256.h"

namespace fleet {
namespace {

using json = platform::Json;

// Neither text columns nor jsonb hold a NUL character: such a character (only ever in typed
// text) reads as U+FFFD there; the header column keeps the line exactly.
std::string withoutNul(std::string s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // The three bytes are U+FFFD in UTF-8, so the text grows by two bytes for each NUL.
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

// Changes string values in place, going down through nested arrays and objects.
void dropNul(json& j) {
    if (j.is_string()) {
        auto& s = j.get_ref<std::string&>();
        if (s.find('\0') != std::string::npos) s = withoutNul(s);
    } else if (j.is_structured()) {
        for (auto& item : j) dropNul(item);
    }
}

// A missing key and a value of another type both give "", which the caller cannot tell from an
// empty string.
std::string str(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? withoutNul(it->get<std::string>())
                                                 : std::string();
}

// An empty result keeps "no number given" apart from a real 0.
std::optional<double> num(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Only what the type holds: a cast of a value outside it is undefined, and the reader
// refuses the fields it knows out of their range already. Anything else reads as 0.
template <typename T = long long>
T integer(const json& object, const char* key) {
    // A double holds the limits of a 32-bit type exactly, but the largest long long would round up
    // to a value outside the type, so the wide case stops at 9.2e18.
    constexpr bool small = sizeof(T) < sizeof(long long);
    constexpr double low = small ? double(std::numeric_limits<T>::min()) : -9.2e18;
    constexpr double high = small ? double(std::numeric_limits<T>::max()) : 9.2e18;
    auto n = num(object, key);
    // Written as a negated range so that a NaN fails it too. For an int, 3e9 gives 0, and 2.7 is
    // cut to 2.
    if (!n || !(*n >= low && *n <= high)) return 0;
    return static_cast<T>(*n);
}

// Takes a copy, so the caller's JSON keeps its NULs. Invalid UTF-8 is replaced, where the default
// handling would throw.
std::string jsonText(json j) {
    dropNul(j);
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Checks the shape only: 36 characters, hyphens in four fixed places, hexadecimal digits of either
// case elsewhere.
bool isUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// One measurement of a format 3 line; false for an item that is not one (left out).
bool readMeasurement(const json& item, Measurement& m) {
    if (!item.is_object()) return false;
    auto value = num(item, "value");
    m = Measurement();
    m.name = str(item, "name");
    // Name and value are required; unit and limits may be missing.
    if (m.name.empty() || !value) return false;
    m.value = *value;
    m.unit = str(item, "unit");
    m.low = num(item, "low");
    m.high = num(item, "high");
    // A missing word takes its default, but one that is present and unknown drops the whole item.
    // A word that is not a string reads as "" and is looked up like any other.
    auto c = comparisonNamed(item.contains("comparison") ? str(item, "comparison") : "LOG");
    auto s = statusNamed(item.contains("status") ? str(item, "status") : "none");
    auto l = limitSourceNamed(item.contains("limits") ? str(item, "limits") : "none");
    if (!c || !s || !l) return false;
    m.comparison = *c;
    m.status = *s;
    m.limitSource = *l;
    return true;
}

void readTest(const json& j, int line, ScannedTest& t) {
    t.line = line;
    t.pass = integer(j, "pass");
    t.index = integer<int>(j, "index");
    t.name = str(j, "name");
    t.result = integer(j, "result");
    t.verdict = str(j, "verdict");
    t.startTime = str(j, "startTime");
    // A time of the wrong shape is emptied, and the test itself is kept.
    if (!looksLikeIsoTime(t.startTime)) t.startTime.clear();
    t.seconds = num(j, "seconds");
    // The log keeps every byte, NUL included: it goes to a bytea column.
    auto log = j.find("log");
    if (log != j.end() && log->is_string()) t.log = log->get<std::string>();
    auto d = j.find("diagnosis");
    if (d != j.end() && d->is_object()) {
        t.diagnosis = jsonText(*d);
        auto converters = d->find("converters");
        if (converters != d->end() && converters->is_array()) {
            for (const auto& c : *converters) {
                if (!c.is_object()) continue;
                // A figure the diagnosis does not give stays empty and does not become 0.
                ConverterFitRow fit;
                fit.converter = integer<int>(c, "converter");
                fit.state = str(c, "state");
                fit.gain = num(c, "gain");
                fit.offsetLsb = num(c, "offsetLsb");
                fit.noiseRms = num(c, "noiseRms");
                t.fits.push_back(fit);
            }
        }
    }
    auto outcome = outcomeNamed(str(j, "outcome"));
    // A known outcome name is used first; without one, the outcome comes from the result, cut to
    // 32 bits.
    t.outcome = outcomeName(outcome ? *outcome : outcomeOfResult(static_cast<int32_t>(t.result)));
    // An empty array counts as present, so such a test gets no measurements from its diagnosis or
    // duration.
    auto measurements = j.find("measurements");
    if (measurements != j.end() && measurements->is_array()) {
        t.measurements.reserve(measurements->size());
        // Moved from and used again: readMeasurement resets it before filling it.
        Measurement m;
        for (const auto& item : *measurements)
            if (readMeasurement(item, m)) t.measurements.push_back(std::move(m));
    } else {
        // Formats 1 and 2: the check points and fits their diagnosis holds, and the duration.
        if (!t.diagnosis.empty())
            appendDiagnosisMeasurements(platform::Json::parse(t.diagnosis, nullptr, false),
                                        t.measurements);
        if (t.seconds) t.measurements.push_back(shownValue("duration", *t.seconds, "s"));
    }
}

bool readHeader(const std::string& line, ScannedRecord& r, std::string& error) {
    // What the record reader refuses, the database refuses too, for the same reason.
    std::string why;
    auto parsed = record::parseRecordLine(line, why);
    if (!parsed) {
        error = r.path + ":1: " + why;
        // Only a line the parser rejects sets this; a missing header or start time gives an error
        // without it.
        r.refused = true;
        return false;
    }
    json h = std::move(*parsed);
    if (!h.is_object() || str(h, "record") != "header") {
        error = r.path + ": no header line";
        return false;
    }
    r.headerLine = line;
    r.format = integer<int>(h, "format");
    std::string runId = str(h, "runId");
    for (char& c : runId) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The id was put in lower case first, so one run spelled in capitals does not become a second
    // one. Anything that is not a UUID is replaced by an id made from the header line, the same on
    // every scan of that line.
    r.runId = isUuid(runId) ? runId : identityOfHeader(line);
    r.startTime = str(h, "startTime");
    if (!looksLikeIsoTime(r.startTime)) {
        error = r.path + ": the header has no start time";
        return false;
    }
    r.serial = str(h, "serial");
    r.operatorName = str(h, "operator");
    r.station = str(h, "station");
    r.host = str(h, "host");
    r.programVersion = str(h, "programVersion");
    r.boardLibrary = str(h, "boardLibrary");
    r.boardId = integer<int>(h, "boardId");
    if (auto dsp = h.find("dspFile"); dsp != h.end() && dsp->is_object()) {
        r.dspPath = str(*dsp, "path");
        r.dspSha256 = str(*dsp, "sha256");
        // Set only when the header holds a number, because integer() alone would turn a missing
        // size into 0.
        if (num(*dsp, "size")) r.dspSize = integer(*dsp, "size");
    }
    if (auto list = h.find("runList"); list != h.end() && list->is_array())
        for (const auto& n : *list)
            if (n.is_string()) r.runList.push_back(withoutNul(n.get<std::string>()));
    r.countText = str(h, "count");
    r.repeatCount = integer<int>(h, "repeatCount");
    r.policy = str(h, "policy");
    if (auto p = h.find("parameters"); p != h.end() && p->is_object()) r.parameters = jsonText(*p);
    return true;
}

}  // namespace

bool looksLikeIsoTime(const std::string& t) {
    // YYYY-MM-DDTHH:MM:SS at least; the rest (fraction, offset) the server checks.
    const char* shape = "dddd-dd-ddTdd:dd:dd";
    // The first 19 characters must fit the shape, digit for digit. Ranges are not looked at, so a
    // month of 13 passes here.
    if (t.size() < 19 || t.size() > 40) return false;
    for (std::size_t i = 0; i < 19; ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(t[i]));
        if (shape[i] == 'd' ? !digit : t[i] != shape[i]) return false;
    }
    for (std::size_t i = 19; i < t.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(t[i])) && t[i] != '.' && t[i] != '+' &&
            t[i] != '-' && t[i] != ':' && t[i] != 'Z')
            return false;
    return true;
}

// Uses the first 32 hexadecimal digits of the hash, cut 8-4-4-4-12 as a UUID is written. Equal
// header lines give equal ids.
std::string identityOfHeader(const std::string& headerLine) {
    std::string hex = record::sha256Hex(headerLine.data(), headerLine.size());
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

bool scanRecord(const std::string& path, uint64_t fromByte, int fromLine, ScannedRecord& r,
                std::string& error) {
    // Binary mode keeps offsets equal to the file's real bytes, with no line end translation on
    // Windows.
    std::ifstream in(platform::pathFromUtf8(path), std::ios::binary);
    if (!in) {
        r = ScannedRecord();
        error = path + ": cannot be read";
        return false;
    }
    return scanRecordStream(in, path, fromByte, fromLine, r, error);
}

bool scanRecordText(const std::string& text, const std::string& path, ScannedRecord& r,
                    std::string& error) {
    std::istringstream in(text);
    return scanRecordStream(in, path, 0, 0, r, error);
}

bool scanRecordStream(std::istream& in, const std::string& path, uint64_t fromByte, int fromLine,
                      ScannedRecord& r, std::string& error) {
    r = ScannedRecord();
    r.path = path;
    std::string line;
    // Reaching the end of the stream means the header has no line end yet, so even a readable one
    // is not accepted.
    if (!std::getline(in, line) || in.eof()) {
        error = path + ": no header line";
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!readHeader(line, r, error)) return false;
    uint64_t offset = static_cast<uint64_t>(in.tellg());
    int number = 1;
    if (fromLine > 1 && fromByte > offset) {
        in.seekg(static_cast<std::streamoff>(fromByte));
        offset = fromByte;
        number = fromLine;
    }
    r.bytesRead = offset;
    r.linesRead = number;
    while (std::getline(in, line)) {
        if (in.eof()) break;  // no line end yet: still being written, or cut off by a crash
        // Adds one for the line feed that getline removed, and counts before the carriage return
        // is dropped: "abc" with CR and LF is 5 bytes.
        offset += line.size() + 1;
        ++number;
        r.bytesRead = offset;
        r.linesRead = number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string why;
        auto parsed = record::parseRecordLine(line, why);
        if (!parsed) {
            error = path + ":" + std::to_string(number) + ": " + why;
            r.refused = true;
            return false;
        }
        json& j = *parsed;
        // Lines of other kinds are passed over, though they count in the position.
        std::string kind = str(j, "record");
        if (kind == "test") {
            r.tests.emplace_back();
            readTest(j, number, r.tests.back());
        } else if (kind == "end") {
            ScannedClosing c;
            c.status = str(j, "status");
            c.statusColour = str(j, "statusColour");
            c.verdict = integer(j, "verdict");
            c.endTime = str(j, "endTime");
            if (!looksLikeIsoTime(c.endTime)) c.endTime.clear();
            c.elapsedSeconds = num(j, "elapsedSeconds");
            // A later end line replaces an earlier one.
            r.closing = c;
        }
    }
    // Also reached when no end line was found, so success does not mean the run was closed.
    return true;
}

}  // namespace fleet
