/*
 * Turns the line-per-object text of a run record back into JSON objects and refuses a whole file
 * at its first bad line. loadRecord reads the bytes, parseRecord splits them into lines and sorts
 * these into header, tests and closing, and parseRecordLine checks one line: nesting depth first,
 * then JSON syntax, then the field table of its kind. The checks let a known field be absent, so
 * code that uses a record goes through text, integer and number, which return a fallback.
 * outcomeOf and measurementsOf build on these reads to give older and newer formats one shape.
 */
#include "record/record_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "platform/file_read.h"
#include "platform/files.h"
#include "record/run_record.h"

namespace record {

namespace {

// What a field may hold, and with it which check misfit runs. Outcome and Measurements hand the
// value to the same functions that later read it, so what passes here can be read there.
enum class Type { Text, Integer, Number, Object, TextList, Outcome, Measurements, FileName };

// One rule of a table: the key, the kind of value and its limits. The limits a type does not use
// stay zero and are not looked at.
struct Field {
    const char* key;
    Type type;
    double low = 0, high = 0;  // Integer and Number
    std::size_t chars = 0;     // Text and each item of TextList; 0: any length
};

// A value for each kind of text field: a limit keeps one record from holding a row the
// database's indexes cannot take, and every record of a folder from a shared folder's forgery.
constexpr Field text(const char* key, std::size_t chars) { return {key, Type::Text, 0, 0, chars}; }
// The limit counts for each item; the number of items has none.
constexpr Field list(const char* key, std::size_t chars) {
    return {key, Type::TextList, 0, 0, chars};
}

// A double holds every int32_t exactly, so comparing in double loses nothing at either end of the
// range.
constexpr double kInt32Low = std::numeric_limits<int32_t>::min();
constexpr double kInt32High = std::numeric_limits<int32_t>::max();
// A run of a century is still below this; a bigger figure is damage.
constexpr double kSecondsHigh = 4e9;

// One table per kind of line. A key that is missing from its table is accepted unchecked, so a
// field added to the writer needs a row here before its readers may rely on its type.
const Field kHeaderFields[] = {
    {"format", Type::Integer, 1, kRecordFormat},
    text("runId", kNameChars),
    text("program", kTextChars),
    text("programVersion", kTextChars),
    text("host", kTextChars),
    text("boardLibrary", kTextChars),
    {"boardId", Type::Integer, 0, kInt32High},
    text("serial", kNameChars),
    text("operator", kNameChars),
    text("station", kNameChars),
    text("startTime", kNameChars),
    list("runList", kTextChars),
    text("count", kTextChars),
    {"repeatCount", Type::Integer, kInt32Low, kInt32High},
    text("policy", kTextChars),
    {"parameters", Type::Object},
    {"dspFile", Type::Object},
    {"meta", Type::Object},
};
// The fields without a character limit, such as log and diagnosisLines, are checked for type only.
const Field kTestFields[] = {
    {"pass", Type::Integer, 0, kInt32High},
    {"index", Type::Integer, 0, kInt32High},
    text("name", kTextChars),
    {"result", Type::Integer, kInt32Low, kInt32High},
    text("resultHex", kTextChars),
    text("verdict", kTextChars),
    text("startTime", kNameChars),
    {"seconds", Type::Number, 0, kSecondsHigh},
    {"log", Type::Text},
    // A log kept beside the record: a name in the record's folder, never a path.
    {"logFile", Type::FileName, 0, 0, kNameChars},
    {"logBytes", Type::Integer, 0, 9007199254740992.0},
    {"diagnosis", Type::Object},
    {"diagnosisLines", Type::TextList},
    {"cancelled", Type::Integer, 0, 1},
    {"outcome", Type::Outcome},
    {"measurements", Type::Measurements},
};
// A closing line is held to the same rules; one bad value here refuses the whole record, not just
// its verdict.
const Field kEndFields[] = {
    text("status", kTextChars),
    text("statusColour", kTextChars),
    {"verdict", Type::Integer, kInt32Low, kInt32High},
    text("verdictHex", kTextChars),
    text("endTime", kNameChars),
    {"elapsedSeconds", Type::Number, 0, kSecondsHigh},
    list("unrun", kTextChars),
};

// The first field of the line that is not what the program writes there, or null.
template <std::size_t N>
const Field* misfit(const Json& line, const Field (&fields)[N]) {
    // Goes through the table, not the line, so with several bad fields the one that stands first
    // in the table is reported.
    for (const Field& f : fields) {
        auto it = line.find(f.key);
        // Absent is no misfit: older formats lack some of the fields.
        if (it == line.end()) continue;
        const Json& v = *it;
        switch (f.type) {
            case Type::Text:
                if (!v.is_string()) return &f;
                // Type comes before length: get_ref throws on a value that is not a string.
                if (f.chars && utf8Length(v.get_ref<const std::string&>()) > f.chars) return &f;
                break;
            case Type::Object:
                if (!v.is_object()) return &f;
                break;
            case Type::TextList:
                if (!v.is_array()) return &f;
                for (const auto& item : v)
                    if (!item.is_string() ||
                        (f.chars && utf8Length(item.get_ref<const std::string&>()) > f.chars))
                        return &f;
                break;
            case Type::FileName: {
                if (!v.is_string()) return &f;
                const std::string& name = v.get_ref<const std::string&>();
                // The length of 4 is given so that the NUL counts as one of the forbidden
                // characters; a plain literal would end before it. Without separators, a colon or
                // a leading dot the name can only mean an entry of the folder it is joined to:
                // "run-1.log" passes, "../run-1.log" does not.
                if (utf8Length(name) > f.chars || name.empty() || name.front() == '.' ||
                    name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos ||
                    !name.ends_with(".log"))
                    return &f;
                break;
            }
            case Type::Outcome:
                if (!v.is_string() || !outcomeNamed(v.get_ref<const std::string&>())) return &f;
                break;
            case Type::Measurements: {
                if (!v.is_array()) return &f;
                // Only a target for the trial conversion; the values are read again by
                // measurementsOf.
                Measurement m;
                for (const auto& item : v)
                    if (!measurementFromJson(item, m) || utf8Length(m.name) > kNameChars ||
                        utf8Length(m.unit) > kNameChars)
                        return &f;
                break;
            }
            case Type::Integer:
            case Type::Number: {
                if (!v.is_number()) return &f;
                double d = v.get<double>();
                if (!(d >= f.low && d <= f.high)) return &f;  // NaN fails as well
                // A whole number written as 3.0 passes as an integer, 3.5 does not.
                if (f.type == Type::Integer && d != std::floor(d)) return &f;
                break;
            }
        }
    }
    return nullptr;
}

// Whether the line opens more than kMaxNesting arrays and objects inside each other, counted
// outside strings without parsing: deeper is no record, and parsing it, or anything that
// takes it later, spends a stack on it.
bool nestedTooDeep(std::string_view line) {
    // A stray closing bracket can take the depth below zero. That does no harm to the count, since
    // the parser stops at that bracket with a syntax error.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (inString) {
            // An escape hides the next character: in "a\"[" the inner quote does not end the
            // string, so the bracket after it is not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 64 the 64th open bracket still passes and the 65th refuses the line.
            if (++depth > kMaxNesting) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The first metadata value longer than the record takes, or null.
const char* longMetaValue(const Json& header) {
    // Runs before the table check, so "meta" may still be of another type here; misfit reports
    // that case.
    auto meta = header.find("meta");
    if (meta == header.end() || !meta->is_object()) return nullptr;
    // Keys are measured in characters and values in bytes. Values that are not strings have no
    // limit here.
    for (auto it = meta->begin(); it != meta->end(); ++it)
        if (utf8Length(it.key()) > kNameChars ||
            (it->is_string() && it->get_ref<const std::string&>().size() > kMetaValueBytes))
            return "meta";
    return nullptr;
}

// nlohmann's message without its exception tag: "parse error at line 1, column 7: ...".
std::string parseMessage(const char* what) {
    std::string_view m(what);
    // The tag looks like "[json.exception.parse_error.101] "; a message without one is returned
    // whole.
    if (!m.empty() && m.front() == '[') {
        std::size_t end = m.find("] ");
        if (end != std::string_view::npos) m.remove_prefix(end + 2);
    }
    return std::string(m);
}

}  // namespace

// Returns a copy, so the result outlives the object it was read from.
std::string text(const Json& object, const char* key, std::string fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

int64_t integer(const Json& object, const char* key, int64_t fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return fallback;
    // True for signed and unsigned integers alike. Unsigned ones above the int64_t maximum would
    // wrap to negative numbers, so they give the fallback.
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() &&
            it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return fallback;
        return it->get<int64_t>();
    }
    // A fraction is cut toward zero: 3.7 gives 3 and -3.7 gives -3. The negated comparison below
    // also catches NaN.
    double d = it->get<double>();
    // Only a value the cast can hold: anything else is undefined behaviour in C++.
    if (!(d >= -9.2e18 && d <= 9.2e18)) return fallback;
    return static_cast<int64_t>(d);
}

double number(const Json& object, const char* key, double fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

// The written outcome wins over the result code. A test with neither is judged as result 0.
TestOutcome outcomeOf(const Json& test) {
    if (auto o = outcomeNamed(text(test, "outcome"))) return *o;
    return outcomeOfResult(static_cast<int32_t>(integer(test, "result")));
}

std::vector<Measurement> measurementsOf(const Json& test) {
    std::vector<Measurement> out;
    if (!test.is_object()) return out;
    // A measurements array is final even when it is empty: the older sources below are used only
    // when there is no array.
    if (auto it = test.find("measurements"); it != test.end() && it->is_array()) {
        out.reserve(it->size());
        for (const auto& item : *it) {
            Measurement m;
            // A checked record has no item that fails here, but a test object from elsewhere may;
            // such items are dropped.
            if (measurementFromJson(item, m)) out.push_back(std::move(m));
        }
        return out;
    }
    // Formats 1 and 2: what their diagnosis holds, and the duration.
    if (auto d = test.find("diagnosis"); d != test.end()) appendDiagnosisMeasurements(*d, out);
    if (auto s = test.find("seconds"); s != test.end() && s->is_number())
        out.push_back(shownValue("duration", s->get<double>(), "s"));
    return out;
}

// A closing line without a status reads the same as no closing line at all.
std::string LoadedRecord::verdictText() const {
    if (!closing) return "interrupted";
    return text(*closing, "status", "interrupted");
}

std::vector<std::string> LoadedRecord::failedTests() const {
    // Goes by the result code, not the outcome. The names keep the order of the lines, and a test
    // that failed in several passes is named once for each.
    std::vector<std::string> names;
    for (const auto& t : tests)
        if (integer(t, "result") != 0) names.push_back(text(t, "name"));
    return names;
}

std::size_t utf8Length(std::string_view text) {
    std::size_t n = 0;
    // Counts the bytes that start a character and passes over continuation bytes (binary
    // 10xxxxxx): "é" is C3 A9 and counts 1, "正常" has six bytes and counts 2.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::optional<Json> parseRecordLine(std::string_view line, std::string& error) {
    if (nestedTooDeep(line)) {
        error = "nested deeper than " + std::to_string(kMaxNesting) + " levels";
        return std::nullopt;
    }
    Json value;
    try {
        // Throws on broken JSON and on invalid UTF-8 in strings, so the texts checked below are
        // valid UTF-8.
        value = Json::parse(line);
    } catch (const Json::exception& e) {
        error = parseMessage(e.what());
        return std::nullopt;
    }
    if (!value.is_object()) {
        error = "not an object";
        return std::nullopt;
    }
    // The qualified name picks the reading function, not the table helper of the same name above.
    std::string kind = record::text(value, "record");
    if (kind == "header" && longMetaValue(value)) {
        error = "a \"meta\" value is longer than " + std::to_string(kMetaValueBytes) +
                " bytes or its key longer than " + std::to_string(kNameChars) + " characters";
        return std::nullopt;
    }
    // A line of another kind, or without one, is returned without field checks; parseRecord then
    // passes over it.
    const Field* misfitting = kind == "header" ? misfit(value, kHeaderFields)
                              : kind == "test" ? misfit(value, kTestFields)
                              : kind == "end"  ? misfit(value, kEndFields)
                                               : nullptr;
    if (!misfitting) return value;
    const char* bad = misfitting->key;
    const Json& v = value[bad];
    // misfit says which field failed but not why, so the length is measured again to choose the
    // message. For a list one overlong item is enough, even if another item has the wrong type.
    bool tooLong = misfitting->chars && (v.is_string() || v.is_array()) &&
                   (v.is_string() ? utf8Length(v.get_ref<const std::string&>()) > misfitting->chars
                                  : std::any_of(v.begin(), v.end(), [&](const Json& item) {
                                        return item.is_string() &&
                                               utf8Length(item.get_ref<const std::string&>()) >
                                                   misfitting->chars;
                                    }));
    if (tooLong)
        error = std::string("\"") + bad + "\" is longer than " + std::to_string(misfitting->chars) +
                " characters";
    else if (std::strcmp(bad, "format") == 0 && value["format"].is_number() &&
             value["format"].get<double>() > kRecordFormat)
        error = "record format " + value["format"].dump() + " is newer than this program reads";
    else
        error = std::string("\"") + bad + "\" holds no value this field can have";
    return std::nullopt;
}

std::optional<LoadedRecord> parseRecord(std::string_view text, const std::string& path,
                                        std::string& error) {
    LoadedRecord rec;
    rec.path = path;
    bool haveHeader = false;
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        // Each line end found here completes one line; the search then goes on behind it.
        std::size_t end = text.find('\n', start);
        // Without its line end the line was being written when the run stopped.
        if (end == std::string::npos) break;
        // Empty lines are counted before they are skipped, so the number in an error matches the
        // one an editor shows.
        ++lineNumber;
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        std::string why;
        auto value = parseRecordLine(line, why);
        if (!value) {
            error = path + ":" + std::to_string(lineNumber) + ": " + why;
            return std::nullopt;
        }
        std::string kind = record::text(*value, "record");
        // The first header counts and later ones are ignored, as are tests and an end that come
        // before it. If there are several end lines the last one stands.
        if (kind == "header" && !haveHeader) {
            rec.header = std::move(*value);
            haveHeader = true;
        } else if (kind == "test" && haveHeader) {
            rec.tests.push_back(std::move(*value));
        } else if (kind == "end" && haveHeader) {
            rec.closing = std::move(*value);
        }
    }
    // Also the result for an empty file and for one whose only line has no line end.
    if (!haveHeader) {
        error = path + ": not a run record (no header line)";
        return std::nullopt;
    }
    return rec;
}

std::optional<LoadedRecord> loadRecord(const std::string& path, std::string& error) {
    auto content = platform::readWholeFile(path);
    if (!content) {
        error = path + ": " + platform::cannotBeRead(errno);
        return std::nullopt;
    }
    return parseRecord(*content, path, error);
}

std::vector<LoadedRecord> loadRecords(const std::vector<std::string>& paths,
                                      std::vector<std::string>& problems) {
    std::vector<LoadedRecord> records;
    // One unreadable file does not stop the rest. The result can be shorter than paths, so match
    // records by their path and not by position.
    for (const auto& path : paths) {
        std::string error;
        if (auto rec = loadRecord(path, error))
            records.push_back(std::move(*rec));
        else
            problems.push_back(error);
    }
    return records;
}

std::vector<std::string> recordFiles(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    // A folder that is missing or cannot be opened sets ec, and the loop does not run: the list is
    // empty, without an error. Subfolders are not searched.
    for (std::filesystem::directory_iterator it(platform::pathFromUtf8(dir), ec), end;
         !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".jsonl" && it->is_regular_file(ec))
            files.push_back(platform::utf8FromPath(it->path()));
    // Names begin with the start time, so the name order is the time order.
    std::sort(files.begin(), files.end(), std::greater<>());
    return files;
}

}  // namespace record
