/*
 * Turns loaded run records into one text in a chosen format: JUnit XML, a CSV of tests, a CSV of
 * measurements or an HTML report. The exporters read the same helpers for identity, outcome,
 * diagnosis and duration, so a change to a helper shows in each format that uses it. Tests that a
 * stopped run never reached are worked out from its run list and added as skipped entries, except
 * in the measurements CSV. Text from a record is escaped when it is put into the output, by the
 * rule of the place it lands in: element text, attribute or CSV field. Nothing is written to disk
 * here, as the result is returned as a string.
 */
#include "record/record_export.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "boardlib/result_codes.h"
#include "session/catalogue.h"

namespace record {

// Serves both XML and HTML. The apostrophe is written as a number because the named form &apos; is
// not known to older HTML.
std::string escapeMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // Drops the control characters that XML 1.0 does not allow, keeping tab and line
                // breaks. The cast is needed because, where char is signed, the bytes of Japanese
                // text are negative and would otherwise count as below 0x20.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    break;
                // EF BF BE and EF BF BF: the two non-characters XML forbids.
                if (c == '\xEF' && text.substr(i + 1, 1) == "\xBF" && i + 2 < text.size() &&
                    (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
                    // Together with the loop's own step this passes all three bytes of the
                    // character, so no stray half of it is left in the output.
                    i += 2;
                    break;
                }
                out += c;
        }
    }
    return out;
}

namespace {

// Unrun tests of one run listed one by one; a longer rest (a repeat count of thousands) is
// one more entry that counts them.
constexpr std::size_t kUnrunListed = 1000;

// Attribute values keep their line breaks only as character references.
std::string escapeAttribute(std::string_view text) {
    std::string out;
    // Runs over text that is already escaped. The other way round, the '&' of "&#10;" would itself
    // be escaped and the reader would see the reference instead of a line break.
    for (char c : escapeMarkup(text)) {
        if (c == '\n')
            out += "&#10;";
        else if (c == '\r')
            out += "&#13;";
        else if (c == '\t')
            out += "&#9;";
        else
            out += c;
    }
    return out;
}

// "0.010": the C locale's point whatever locale the program runs in.
std::string seconds(double s) {
    // Fixed notation can need over 300 digits for a huge double. Such a value does not fit,
    // to_chars reports an error and the text falls back to "0.000".
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, s, std::chars_format::fixed, 3);
    return ec == std::errc() ? std::string(text, end) : "0.000";
}

// Keeps the low 32 bits of the result, so a negative code shows as its bit pattern: -1 becomes
// "0xFFFFFFFF".
std::string hexOf(const Json& test) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(integer(test, "result")));
    return text;
}

// Decided by the result code itself, while failed and errored go by outcomeOf. Callers that show a
// test ask this first, so a cancelled test is shown as cancelled whatever its outcome.
bool cancelled(const Json& test) { return integer(test, "result") == RESULT_ABORTED; }
bool failed(const Json& test) { return outcomeOf(test) == TestOutcome::Failed; }
bool errored(const Json& test) { return outcomeOf(test) == TestOutcome::Error; }

// A value as a person reads it: a bit mask in hexadecimal, anything else as it is.
std::string displayValue(const Measurement& m) {
    // The range is checked before the cast because converting a double that does not fit in
    // uint32_t is undefined behaviour. A mask outside it is written like any other number.
    if (m.unit == "mask" && m.value >= 0 && m.value <= 0xFFFFFFFF) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(m.value));
        return text;
    }
    return measurementValueText(m.value);
}

// "121 counts 108..132 passed", "0 bytes ..0 passed", "0x00020000 mask", "1.004": a
// measurement as one property's value, its limits written as a plan's [Limits] writes them.
std::string measurementText(const Measurement& m) {
    std::string out = displayValue(m);
    if (!m.unit.empty()) out += " " + m.unit;
    // The status is written only beside a limit. A missing side stays blank, so a low of 108 alone
    // reads "108..".
    if (m.low || m.high) {
        out += " " + (m.low ? measurementValueText(*m.low) : std::string()) + ".." +
               (m.high ? measurementValueText(*m.high) : std::string()) + " " +
               statusName(m.status);
        if (m.limitSource == LimitSource::Plan) out += " (plan)";
    }
    return out;
}

// No limit gives an empty cell, which keeps it apart from a limit of 0.
std::string optionalText(const std::optional<double>& v) {
    return v ? measurementValueText(*v) : std::string();
}

// A test of the run list that the run never reached.
struct Unrun {
    int64_t pass = 0;
    std::string name;
};

// What a stop after a failure, a cancel or an internal error left unrun: the run list's
// entries after the last test that ran, through every pass asked for. Nothing for a run
// that ended well or was interrupted (its end is unknown), or for a record whose tests do
// not follow its run list.
struct UnrunTests {
    std::vector<Unrun> listed;
    uint64_t more = 0;  // beyond the listed ones
    uint64_t total() const { return listed.size() + more; }
};

// Lays the run list end to end, once per pass, and takes what follows the tests that ran. With a
// list of 3, 2 passes and 4 tests run, 6 are planned and entries 4 and 5 are left: pass 2 (4 / 3 +
// 1), the second and third names.
UnrunTests unrunTests(const LoadedRecord& r) {
    UnrunTests out;
    if (!r.closing || text(*r.closing, "status") == "正常終了") return out;
    std::vector<std::string> list;
    if (auto it = r.header.find("runList"); it != r.header.end() && it->is_array())
        for (const auto& item : *it) list.push_back(item.get<std::string>());
    const int64_t passes = integer(r.header, "repeatCount");
    // An empty list must stop here, since the code below divides by its size, and a count of zero
    // or less must not reach the unsigned cast.
    if (list.empty() || passes <= 0) return out;
    const uint64_t planned = static_cast<uint64_t>(passes) * list.size();
    const uint64_t ran = r.tests.size();
    if (ran >= planned) return out;
    // Position k in the plan stands for a fixed pass and name. One test that differs means the
    // record does not follow its list, and then nothing is claimed to be unrun.
    for (uint64_t k = 0; k < ran; ++k) {
        const Json& t = r.tests[k];
        if (integer(t, "pass") != static_cast<int64_t>(k / list.size() + 1) ||
            text(t, "name") != list[k % list.size()])
            return out;
    }
    for (uint64_t k = ran; k < planned; ++k) {
        // Once 1000 are listed the rest is only counted, k being the first one not listed. With
        // 5000 planned and none run, k is 1000 and more is 4000.
        if (out.listed.size() == kUnrunListed) {
            out.more = planned - k;
            break;
        }
        out.listed.push_back({static_cast<int64_t>(k / list.size() + 1), list[k % list.size()]});
    }
    return out;
}

// An unrun test has no entry in the record to take an index from, so it is looked up by name. A
// name not found gives an empty cell instead of a negative number.
std::string catalogueIndexOf(const std::string& name) {
    int index = LookupCatalogue(name);
    return index >= 0 ? std::to_string(index) : std::string();
}

// A closed run gives its own elapsed time, which need not equal the sum of its tests. Only a run
// without a closing line is summed test by test.
double totalSeconds(const LoadedRecord& r) {
    if (r.closing) return number(*r.closing, "elapsedSeconds");
    double sum = 0;
    for (const auto& t : r.tests) sum += number(t, "seconds");
    return sum;
}

int failures(const LoadedRecord& r) {
    int n = 0;
    for (const auto& t : r.tests)
        if (failed(t)) ++n;
    return n;
}

int errorsOf(const LoadedRecord& r) {
    int n = 0;
    for (const auto& t : r.tests)
        if (errored(t)) ++n;
    return n;
}

int cancels(const LoadedRecord& r) {
    int n = 0;
    for (const auto& t : r.tests)
        if (cancelled(t)) ++n;
    return n;
}

// The diagnosis as a person reads it: the lines the program wrote beside it, or for a
// record without them the diagnosis itself on one line.
std::vector<std::string> diagnosisLines(const Json& test) {
    // A diagnosisLines array wins even when it is empty. The raw diagnosis is used only when there
    // is no such array.
    std::vector<std::string> lines;
    if (auto it = test.find("diagnosisLines"); it != test.end() && it->is_array()) {
        for (const auto& l : *it) lines.push_back(l.get<std::string>());
    } else if (auto d = test.find("diagnosis"); d != test.end() && !d->empty()) {
        lines.push_back(platform::jsonText(*d, true));
    }
    return lines;
}

// The end follows the last line as well, so the joined text finishes with a break unless there are
// no lines.
std::string joinLines(const std::vector<std::string>& lines, const char* end) {
    std::string out;
    for (const auto& l : lines) out += l + end;
    return out;
}

// A scalar as text: integers as written, other numbers to three places.
std::string scalarText(const Json& v) {
    // The unsigned test has to come before the integer one, which is true for unsigned numbers
    // too, or values above the int64_t maximum would come out wrong. Null gives an empty text.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number()) return seconds(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    return {};
}

// The parameters as flat name=value pairs ("TargetMemoryParams.size" = "1024").
void flatten(const Json& v, const std::string& prefix,
             std::vector<std::pair<std::string, std::string>>& out) {
    // Goes down to the scalars and builds the name on the way: {"a":{"b":[5,6]}} gives "a.b[0]" =
    // "5" and "a.b[1]" = "6". An empty object or array adds no pair.
    if (v.is_object()) {
        for (const auto& [k, m] : v.items()) flatten(m, prefix.empty() ? k : prefix + "." + k, out);
    } else if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i)
            flatten(v[i], prefix + "[" + std::to_string(i) + "]", out);
    } else {
        out.emplace_back(prefix, scalarText(v));
    }
}

// A record whose header has no meta object gives no pairs, so the exporters need no check of their
// own.
std::vector<std::pair<std::string, std::string>> metaOf(const LoadedRecord& r) {
    std::vector<std::pair<std::string, std::string>> out;
    if (auto it = r.header.find("meta"); it != r.header.end() && it->is_object())
        for (const auto& [k, v] : it->items()) out.emplace_back(k, scalarText(v));
    return out;
}

// The pairs appear under these names, in this order, in both the JUnit properties and the HTML
// identity table, so renaming one changes both outputs.
std::vector<std::pair<std::string, std::string>> identityOf(const LoadedRecord& r) {
    const Json& h = r.header;
    std::string runList;
    if (auto it = h.find("runList"); it != h.end() && it->is_array())
        for (const auto& item : *it) runList += (runList.empty() ? "" : ", ") + scalarText(item);
    // h is const, and operator[] on a const object cannot add a missing key, so contains has to be
    // asked first. The empty object then stands in for a record with no DSP file.
    Json dsp = h.contains("dspFile") ? h["dspFile"] : Json::object();
    std::vector<std::pair<std::string, std::string>> out = {
        {"serial", text(h, "serial")},
        {"operator", text(h, "operator")},
        {"station", text(h, "station")},
        {"boardId", std::to_string(integer(h, "boardId"))},
        {"host", text(h, "host")},
        {"boardLibrary", text(h, "boardLibrary")},
        {"programVersion", text(h, "programVersion")},
        {"runId", text(h, "runId")},
        {"startTime", text(h, "startTime")},
        {"runList", runList},
        {"count", text(h, "count")},
        {"policy", text(h, "policy")},
        {"dspFile", text(dsp, "path")},
        {"dspFileSha256", text(dsp, "sha256")},
        {"verdict", r.verdictText()},
    };
    // The prefix keeps a metadata key such as "serial" from being mixed up with the field of that
    // name above.
    for (const auto& [k, v] : metaOf(r)) out.emplace_back("meta." + k, v);
    return out;
}

std::string suiteName(const LoadedRecord& r) {
    std::string name = "ZorvaneTP board " + std::to_string(integer(r.header, "boardId"));
    if (!text(r.header, "serial").empty()) name += " " + text(r.header, "serial");
    return name + " " + text(r.header, "startTime");
}

bool digits(std::string_view s, std::size_t at, std::size_t n, int low, int high) {
    // The length is checked before any character is read, so a text that is too short is simply
    // not a match.
    if (at + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    return v >= low && v <= high;
}

}  // namespace

std::optional<std::string> junitTimestamp(std::string_view iso) {
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM), as the program writes it; anything
    // else is not a time.
    if (!(digits(iso, 0, 4, 0, 9999) && iso.substr(4, 1) == "-" && digits(iso, 5, 2, 1, 12) &&
          iso.substr(7, 1) == "-" && digits(iso, 8, 2, 1, 31) && iso.substr(10, 1) == "T" &&
          digits(iso, 11, 2, 0, 23) && iso.substr(13, 1) == ":" && digits(iso, 14, 2, 0, 59) &&
          iso.substr(16, 1) == ":" && digits(iso, 17, 2, 0, 60)))
        return std::nullopt;
    // The 19 characters up to the seconds have been checked, so the text is at least this long and
    // the substr calls below cannot throw.
    std::size_t p = 19;
    if (p < iso.size() && iso[p] == '.') {
        ++p;
        std::size_t start = p;
        while (p < iso.size() && iso[p] >= '0' && iso[p] <= '9') ++p;
        // A point has to be followed by at least one digit.
        if (p == start) return std::nullopt;
    }
    std::string_view zone = iso.substr(p);
    // The size is compared first, so the fixed positions of "+HH:MM" are read only when they
    // exist. An empty zone is refused: a time must say its offset.
    bool zoneOk =
        zone == "Z" || (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') &&
                        digits(zone, 1, 2, 0, 23) && zone[3] == ':' && digits(zone, 4, 2, 0, 59));
    if (!zoneOk) return std::nullopt;
    // Without the fraction, which several report tools do not read.
    return std::string(iso.substr(0, 19)) + std::string(zone);
}

// Names are matched exactly, case included. Anything else gives nullopt, which leaves the caller
// to report it.
std::optional<ExportFormat> exportFormatNamed(std::string_view name) {
    if (name == "junit") return ExportFormat::JUnit;
    if (name == "csv") return ExportFormat::Csv;
    if (name == "html") return ExportFormat::Html;
    if (name == "measurements-csv") return ExportFormat::MeasurementsCsv;
    return std::nullopt;
}

// Goes over the records twice, because the root element carries the totals of all suites and is
// written before them. Each total must equal the number of elements written below, so a new kind
// of testcase has to be added to both passes.
std::string junitXml(const std::vector<LoadedRecord>& records) {
    int tests = 0, failedCount = 0, errors = 0;
    uint64_t skipped = 0;
    double time = 0;
    std::vector<UnrunTests> unrun;
    for (const auto& r : records) {
        // Kept per record, in the same order as records, so the second pass uses the very lists
        // that were counted here.
        unrun.push_back(unrunTests(r));
        // The uncounted rest is one testcase in the output and so counts as one. With 1000 listed
        // and 4000 more, this adds 1001 and not 5000.
        const uint64_t rSkipped =
            cancels(r) + unrun.back().listed.size() + (unrun.back().more ? 1 : 0);
        // An interrupted run gets one extra testcase that holds an error, so it adds one here and
        // one to the errors.
        tests += static_cast<int>(r.tests.size() + (r.interrupted() ? 1 : 0) +
                                  unrun.back().listed.size() + (unrun.back().more ? 1 : 0));
        failedCount += failures(r);
        errors += errorsOf(r) + (r.interrupted() ? 1 : 0);
        skipped += rSkipped;
        time += totalSeconds(r);
    }
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<testsuites name=\"ZorvaneTP\" tests=\"" + std::to_string(tests) + "\" failures=\"" +
         std::to_string(failedCount) + "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" +
         std::to_string(skipped) + "\" time=\"" + seconds(time) + "\">\n";
    int id = 0;
    for (std::size_t ri = 0; ri < records.size(); ++ri) {
        const LoadedRecord& r = records[ri];
        const UnrunTests& rest = unrun[ri];
        // The same sums as in the first pass, now for this suite alone.
        const std::size_t restEntries = rest.listed.size() + (rest.more ? 1 : 0);
        const std::size_t rTests = r.tests.size() + (r.interrupted() ? 1 : 0) + restEntries;
        std::string host = text(r.header, "host");
        x += "  <testsuite name=\"" + escapeAttribute(suiteName(r)) +
             "\" package=\"ZorvaneTP\" id=\"" + std::to_string(id++) + "\" tests=\"" +
             std::to_string(rTests) + "\" failures=\"" + std::to_string(failures(r)) +
             "\" errors=\"" + std::to_string(errorsOf(r) + (r.interrupted() ? 1 : 0)) +
             "\" skipped=\"" + std::to_string(cancels(r) + restEntries) + "\" time=\"" +
             seconds(totalSeconds(r)) + "\"";
        // The attribute is left out when the start time cannot be read, rather than written with a
        // value that report tools would reject.
        if (auto stamp = junitTimestamp(text(r.header, "startTime")))
            x += " timestamp=\"" + *stamp + "\"";
        x += " hostname=\"" + escapeAttribute(host.empty() ? "localhost" : host) + "\">\n";
        x += "    <properties>\n";
        // Appends to x directly, so it may be called only while the suite's properties element is
        // open.
        auto property = [&](const std::string& name, const std::string& value) {
            x += "      <property name=\"" + escapeAttribute(name) + "\" value=\"" +
                 escapeAttribute(value) + "\"/>\n";
        };
        for (const auto& [k, v] : identityOf(r)) property(k, v);
        std::vector<std::pair<std::string, std::string>> params;
        // Flattened from an empty prefix. "parameters." is put in front afterwards, which keeps
        // these names apart from the identity's.
        if (auto p = r.header.find("parameters"); p != r.header.end()) flatten(*p, "", params);
        for (const auto& [k, v] : params) property("parameters." + k, v);
        x += "    </properties>\n";
        // Leaves the start tag open, so the caller ends it with "/>" or with ">" and a body. The
        // pass in the name keeps repeats of one test apart, while the classname stays the same for
        // all of them.
        auto testcase = [&](const std::string& name, int64_t pass, const std::string& t) {
            return "    <testcase name=\"" + escapeAttribute(name) + " (pass " +
                   std::to_string(pass) + ")\" classname=\"ZorvaneTP." + escapeAttribute(name) +
                   "\" time=\"" + t + "\"";
        };
        // Collects the log of each test, in order, for the system-out at the end of the suite. A
        // passed test's log appears only there.
        std::string allLog;
        for (const auto& t : r.tests) {
            std::string name = text(t, "name");
            x += testcase(name, integer(t, "pass"), seconds(number(t, "seconds")));
            std::string log = text(t, "log");
            allLog += log;
            // The body is built apart from x because its being empty decides how the start tag is
            // closed.
            std::string inside;
            auto measurements = measurementsOf(t);
            if (!measurements.empty()) {
                inside += "      <properties>\n";
                for (const Measurement& m : measurements)
                    inside += "        <property name=\"" + escapeAttribute(m.name) +
                              "\" value=\"" + escapeAttribute(measurementText(m)) + "\"/>\n";
                inside += "      </properties>\n";
            }
            // Cancelled is asked first, so such a test gets a skipped element and never a failure
            // or error as well.
            if (cancelled(t)) {
                inside += "      <skipped message=\"cancelled (キャンセル)\"/>\n";
            } else if (failed(t) || errored(t)) {
                // failed: the board was measured and found wrong; error: the test could not
                // finish its measurement.
                const char* element = failed(t) ? "failure" : "error";
                std::string code = hexOf(t) + " (" + std::to_string(integer(t, "result")) + ")";
                inside += std::string("      <") + element + " message=\"" +
                          escapeAttribute("result " + code) + "\" type=\"" +
                          escapeAttribute(hexOf(t)) + "\">" + escapeMarkup(log) + "</" + element +
                          ">\n";
            }
            auto lines = diagnosisLines(t);
            if (!lines.empty())
                inside +=
                    "      <system-out>" + escapeMarkup(joinLines(lines, "\n")) + "</system-out>\n";
            // A test with no measurements, problem or diagnosis closes itself as "/>".
            x += inside.empty() ? "/>\n" : ">\n" + inside + "    </testcase>\n";
        }
        // Tests that were not reached follow those that ran, in plan order, with no time spent.
        for (const auto& u : rest.listed)
            x += testcase(u.name, u.pass, "0.000") +
                 ">\n      <skipped message=\"not run (未実行)\"/>\n    </testcase>\n";
        if (rest.more)
            x += "    <testcase name=\"未実行 (残り " + std::to_string(rest.more) +
                 " 件)\" classname=\"ZorvaneTP.run\" time=\"0.000\">\n"
                 "      <skipped message=\"not run (未実行)\"/>\n    </testcase>\n";
        // Gives the broken-off run a visible error of its own, even when every test recorded
        // before the break passed.
        if (r.interrupted()) {
            x += "    <testcase name=\"interrupted\" classname=\"ZorvaneTP.run\" time=\"0.000\">\n"
                 "      <error message=\"the run ended without its closing line\" "
                 "type=\"interrupted\"/>\n    </testcase>\n";
        }
        x += "    <system-out>" + escapeMarkup(allLog) + "</system-out>\n";
        x += "    <system-err></system-err>\n";
        x += "  </testsuite>\n";
    }
    x += "</testsuites>\n";
    return x;
}

// The rows are filled by position, so the three withMeta calls in csvText must each give 18 fields
// in this order. Metadata columns come after them.
const std::vector<std::string> kCsvColumns = {
    "record",  "run start",  "board ID", "serial",      "operator",   "station",
    "pass",    "index",      "name",     "result",      "result hex", "verdict",
    "outcome", "test start", "seconds",  "run verdict", "log",        "diagnosis"};

namespace {

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b". Logs of several lines therefore stay in one cell.
std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string csvText(const std::vector<LoadedRecord>& records) {
    std::string out = "\xEF\xBB\xBF";  // so a spreadsheet reads the Japanese text as UTF-8
    auto row = [&](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) out += ',';
            out += csvField(fields[i]);
        }
        out += "\r\n";
    };
    // A column per meta key of any record, in the order the keys first come.
    std::vector<std::string> metaKeys;
    for (const auto& r : records)
        for (const auto& [k, v] : metaOf(r))
            if (std::find(metaKeys.begin(), metaKeys.end(), k) == metaKeys.end())
                metaKeys.push_back(k);
    std::vector<std::string> header = kCsvColumns;
    for (const auto& k : metaKeys) header.push_back("meta." + k);
    row(header);
    for (const auto& r : records) {
        // Keeps the file name alone, for either kind of path separator. Without one find_last_of
        // gives npos, and npos + 1 wraps to 0, which keeps the whole path.
        std::string file = r.path.substr(r.path.find_last_of("/\\") + 1);
        // One cell per metadata column, blank until filled. With the columns lot and jig, a record
        // that has only jig gives an empty cell and then its value, so the columns stay in line
        // between records.
        std::vector<std::string> meta(metaKeys.size());
        for (const auto& [k, v] : metaOf(r))
            meta[std::find(metaKeys.begin(), metaKeys.end(), k) - metaKeys.begin()] = v;
        // Takes the fields by value because it appends this record's metadata cells to them before
        // writing the row.
        auto withMeta = [&](std::vector<std::string> fields) {
            fields.insert(fields.end(), meta.begin(), meta.end());
            row(fields);
        };
        const std::string runStart = text(r.header, "startTime");
        const std::string board = std::to_string(integer(r.header, "boardId"));
        for (const auto& t : r.tests) {
            // A cancelled test is named as such here, in place of the verdict text in its record.
            std::string verdict = cancelled(t) ? "キャンセル" : text(t, "verdict");
            withMeta({file, runStart, board, text(r.header, "serial"), text(r.header, "operator"),
                      text(r.header, "station"), std::to_string(integer(t, "pass")),
                      std::to_string(integer(t, "index")), text(t, "name"),
                      std::to_string(integer(t, "result")), hexOf(t), verdict,
                      outcomeName(outcomeOf(t)), text(t, "startTime"),
                      seconds(number(t, "seconds")), r.verdictText(), text(t, "log"),
                      joinLines(diagnosisLines(t), "\r\n")});
        }
        UnrunTests rest = unrunTests(r);
        // The result, time, log and diagnosis cells stay empty because the test never ran. A 0
        // there could be taken for a real result.
        for (const auto& u : rest.listed)
            withMeta({file, runStart, board, text(r.header, "serial"), text(r.header, "operator"),
                      text(r.header, "station"), std::to_string(u.pass), catalogueIndexOf(u.name),
                      u.name, "", "", "未実行", "skipped", "", "", r.verdictText(), "", ""});
        // One row stands for all the tests beyond the listed ones. It belongs to no single pass or
        // index, so those cells are empty and the count takes the place of the name.
        if (rest.more)
            withMeta({file, runStart, board, text(r.header, "serial"), text(r.header, "operator"),
                      text(r.header, "station"), "", "",
                      "残り " + std::to_string(rest.more) + " 件", "", "", "未実行", "skipped", "",
                      "", r.verdictText(), "", ""});
    }
    return out;
}

// The row call in measurementsCsvText gives its 17 fields by position in this order. Unlike the
// CSV of tests, it has no operator and no metadata columns.
const std::vector<std::string> kMeasurementCsvColumns = {
    "record", "run start", "board ID",   "serial", "station", "pass",
    "index",  "test",      "outcome",    "name",   "value",   "unit",
    "low",    "high",      "comparison", "status", "limits"};

// Writes one row per measurement, repeating the run and test cells on each so that the rows can be
// sorted and filtered on their own. A test without measurements, and one that never ran, leaves no
// row.
std::string measurementsCsvText(const std::vector<LoadedRecord>& records) {
    // The same byte order mark as in csvText, so that a spreadsheet takes the text as UTF-8.
    std::string out = "\xEF\xBB\xBF";
    auto row = [&](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) out += ',';
            out += csvField(fields[i]);
        }
        out += "\r\n";
    };
    row(kMeasurementCsvColumns);
    for (const auto& r : records) {
        const std::string file = r.path.substr(r.path.find_last_of("/\\") + 1);
        const std::string runStart = text(r.header, "startTime");
        const std::string board = std::to_string(integer(r.header, "boardId"));
        for (const auto& t : r.tests) {
            const std::string pass = std::to_string(integer(t, "pass"));
            const std::string index = std::to_string(integer(t, "index"));
            const std::string outcome = outcomeName(outcomeOf(t));
            // The value is written through measurementValueText even for a mask, without the
            // hexadecimal form that the reports for people use.
            for (const Measurement& m : measurementsOf(t))
                row({file, runStart, board, text(r.header, "serial"), text(r.header, "station"),
                     pass, index, text(t, "name"), outcome, m.name, measurementValueText(m.value),
                     m.unit, optionalText(m.low), optionalText(m.high),
                     comparisonName(m.comparison), statusName(m.status),
                     limitSourceName(m.limitSource)});
        }
    }
    return out;
}

// Builds one page with its style inside, so it can be opened or sent as a single file. Each run is
// a section with its status, identity, table of verdicts and parameters, followed by a section for
// each test that ran.
std::string htmlReport(const std::vector<LoadedRecord>& records) {
    std::string h =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>ZorvaneTP 実行記録</title>\n<style>\n"
        "body{font-family:'IPAGothic','IPAPGothic',sans-serif;margin:1.5em;color:#000}\n"
        "table{border-collapse:collapse;margin:0.5em 0 1em}\n"
        "th,td{border:1px solid #999;padding:2px 8px;text-align:left;vertical-align:top}\n"
        "th{background:#eee}\n"
        ".status{font-weight:bold;text-align:center;font-size:130%;padding:4px 16px;"
        "border:1px solid #999;display:inline-block}\n"
        ".black{color:#000}.red{color:#f00}.grey{color:#888}\n"
        ".outcome-passed{color:#000}.outcome-failed{color:#f00;font-weight:bold}"
        ".outcome-error{color:#c06000;font-weight:bold}.outcome-cancelled{color:#888}"
        ".outcome-skipped{color:#888}\n"
        "pre{background:#f7f7f7;border:1px solid #ddd;padding:4px;white-space:pre-wrap}\n"
        "</style>\n</head>\n<body>\n<h1>ZorvaneTP 実行記録</h1>\n";
    for (const auto& r : records) {
        // Black needs a closing line that says so. A run without one, or with any other colour in
        // it, is shown in red.
        std::string colour =
            r.closing && text(*r.closing, "statusColour") == "black" ? "black" : "red";
        h += "<section class=\"run\">\n<h2>" + escapeMarkup(suiteName(r)) + "</h2>\n";
        h += "<div class=\"status " + colour + "\">" + escapeMarkup(r.verdictText()) + "</div>\n";
        h += "<table class=\"identity\">\n";
        for (const auto& [k, v] : identityOf(r))
            h += "<tr><th>" + escapeMarkup(k) + "</th><td>" + escapeMarkup(v) + "</td></tr>\n";
        // These two rows come from the closing line, so a run that has none simply lacks them.
        if (r.closing) {
            h += "<tr><th>endTime</th><td>" + escapeMarkup(text(*r.closing, "endTime")) +
                 "</td></tr>\n<tr><th>elapsedSeconds</th><td>" +
                 seconds(number(*r.closing, "elapsedSeconds")) + "</td></tr>\n";
        }
        h += "</table>\n<table class=\"verdicts\">\n<tr><th>pass</th><th>index</th><th>name</th>"
             "<th>result</th><th>verdict</th><th>outcome</th><th>seconds</th></tr>\n";
        for (const auto& t : r.tests) {
            // The order decides: a cancelled test is tested for first and turns grey, then any
            // other result that is not zero turns red.
            const char* rowClass = cancelled(t)                ? "grey"
                                   : integer(t, "result") != 0 ? "red"
                                                               : "black";
            std::string verdict = cancelled(t) ? "キャンセル" : text(t, "verdict");
            // The name also completes the class of its cell, "outcome-" and the name, so a new
            // outcome needs a rule in the style block above to get a colour.
            const char* outcome = outcomeName(outcomeOf(t));
            h += std::string("<tr class=\"") + rowClass + "\"><td>" +
                 std::to_string(integer(t, "pass")) + "</td><td>" +
                 std::to_string(integer(t, "index")) + "</td><td>" + escapeMarkup(text(t, "name")) +
                 "</td><td>" + escapeMarkup(hexOf(t)) + "</td><td>" + escapeMarkup(verdict) +
                 "</td><td class=\"outcome-" + outcome + "\">" + outcome + "</td><td>" +
                 seconds(number(t, "seconds")) + "</td></tr>\n";
        }
        // Unrun tests go on in the same table as grey rows, with the seven cells of its heading.
        // Those without a value are written empty to keep the columns in line.
        UnrunTests rest = unrunTests(r);
        for (const auto& u : rest.listed)
            h += "<tr class=\"grey\"><td>" + std::to_string(u.pass) + "</td><td>" +
                 catalogueIndexOf(u.name) + "</td><td>" + escapeMarkup(u.name) +
                 "</td><td></td><td>未実行</td><td class=\"outcome-skipped\">skipped</td>"
                 "<td></td></tr>\n";
        if (rest.more)
            h += "<tr class=\"grey\"><td></td><td></td><td>残り " + std::to_string(rest.more) +
                 " 件</td><td></td><td>未実行</td><td class=\"outcome-skipped\">skipped</td>"
                 "<td></td></tr>\n";
        // The parameters can be many, so they are folded away until the reader opens them.
        h += "</table>\n<details><summary>parameters</summary>\n<table class=\"parameters\">\n";
        std::vector<std::pair<std::string, std::string>> params;
        if (auto p = r.header.find("parameters"); p != r.header.end()) flatten(*p, "", params);
        for (const auto& [k, v] : params)
            h += "<tr><th>" + escapeMarkup(k) + "</th><td>" + escapeMarkup(v) + "</td></tr>\n";
        h += "</table>\n</details>\n";
        // A second walk over the tests that ran, for what does not fit in the table: log,
        // measurements and diagnosis. Unrun tests have none of these and get no section.
        for (const auto& t : r.tests) {
            h += "<section class=\"test\">\n<h3>" + escapeMarkup(text(t, "name")) + " (pass " +
                 std::to_string(integer(t, "pass")) + ")</h3>\n<pre>" +
                 escapeMarkup(text(t, "log")) + "</pre>\n";
            auto measurements = measurementsOf(t);
            // A test that measured nothing gets no table, rather than one with only a heading.
            if (!measurements.empty()) {
                h += "<table class=\"measurements\">\n<tr><th>measurement</th><th>value</th>"
                     "<th>unit</th><th>low</th><th>high</th><th>comparison</th><th>status</th>"
                     "<th>limits</th></tr>\n";
                // The row's colour follows the measurement's own status and not the test's, so the
                // one value out of its limits stands out.
                for (const Measurement& m : measurements)
                    h += std::string("<tr class=\"") + (m.failed() ? "red" : "black") + "\"><td>" +
                         escapeMarkup(m.name) + "</td><td>" + displayValue(m) + "</td><td>" +
                         escapeMarkup(m.unit) + "</td><td>" + optionalText(m.low) + "</td><td>" +
                         optionalText(m.high) + "</td><td>" + comparisonName(m.comparison) +
                         "</td><td>" + statusName(m.status) + "</td><td>" +
                         limitSourceName(m.limitSource) + "</td></tr>\n";
                h += "</table>\n";
            }
            auto lines = diagnosisLines(t);
            if (!lines.empty())
                h += "<section class=\"diagnosis\">\n<h4>診断</h4>\n<pre>" +
                     escapeMarkup(joinLines(lines, "\n")) + "</pre>\n</section>\n";
            h += "</section>\n";
        }
        h += "</section>\n";
    }
    h += "</body>\n</html>\n";
    return h;
}

// The switch has no default, so a compiler can warn when a new format has no case here. The empty
// text below is reached only by a value that is none of the enumerators.
std::string exportRecords(ExportFormat format, const std::vector<LoadedRecord>& records) {
    switch (format) {
        case ExportFormat::JUnit:
            return junitXml(records);
        case ExportFormat::Csv:
            return csvText(records);
        case ExportFormat::Html:
            return htmlReport(records);
        case ExportFormat::MeasurementsCsv:
            return measurementsCsvText(records);
    }
    return {};
}

}  // namespace record
