#include "fleet/upload.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/append_file.h"
#include "platform/files.h"

namespace fleet {
namespace {

// Placeholders "($1,$2,...),(...)" for rows of `columns` values; only counts go into the text.
std::string placeholders(std::size_t rows, std::size_t columns,
                         const std::vector<std::string>& casts) {
    // Numbers run on through all rows: two rows of two columns with the casts uuid and none give
    // ($1::uuid,$2),($3::uuid,$4). casts needs an entry for each column, empty for no cast.
    std::string s;
    std::size_t n = 1;
    for (std::size_t r = 0; r < rows; ++r) {
        s += r ? ",(" : "(";
        for (std::size_t c = 0; c < columns; ++c) {
            if (c) s += ',';
            s += '$' + std::to_string(n++);
            if (!casts[c].empty()) s += "::" + casts[c];
        }
        s += ')';
    }
    return s;
}

// An array literal for a text[] parameter.
std::string textArray(const std::vector<std::string>& items) {
    // Each item is quoted and its quotes and backslashes escaped, so commas, braces and the word
    // NULL inside it stay plain text. An empty list gives {}.
    std::string s = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) s += ',';
        s += '"';
        for (char c : items[i]) {
            if (c == '"' || c == '\\') s += '\\';
            s += c;
        }
        s += '"';
    }
    return s + "}";
}

Params& optionalNumber(Params& p, const std::optional<double>& v) {
    return v ? p.number(*v) : p.null();
}
// Empty text becomes NULL, which timestamp and JSON columns need because an empty string does not
// cast to either.
Params& optionalText(Params& p, const std::string& v) { return v.empty() ? p.null() : p.text(v); }

// One cast per column of kRunInsert, in its order; runParams must add its 26 values in that order
// too. A new column belongs at the same place in all three.
const std::vector<std::string> kRunCasts = {"uuid",
                                            "timestamptz",
                                            "",
                                            "",
                                            "",
                                            "",
                                            "",
                                            "",
                                            "",
                                            "integer",
                                            "",
                                            "bigint",
                                            "",
                                            "text[]",
                                            "",
                                            "integer",
                                            "",
                                            "jsonb",
                                            "json",
                                            "integer",
                                            "boolean",
                                            "timestamptz",
                                            "double precision",
                                            "",
                                            "",
                                            "bigint"};
const char* const kRunInsert =
    "INSERT INTO runs (run_id, start_time, start_text, serial, operator, station, host, "
    "program_version, board_library, board_id, dsp_path, dsp_size, dsp_sha256, run_list, "
    "count_text, repeat_count, policy, parameters, header, record_format, interrupted, end_time, "
    "elapsed_seconds, status, status_colour, verdict) VALUES ";
// The closing line arrives once: a run changes only from interrupted to ended.
const std::vector<std::string> kCloseCasts = {
    "uuid", "timestamptz", "timestamptz", "double precision", "text", "text", "bigint"};
// The VALUES list stands on its own here and takes no types from runs, so kCloseCasts names a type
// for each of the seven columns, text included.
const char* const kRunClose =
    "UPDATE runs SET interrupted = false, end_time = v.end_time, "
    "elapsed_seconds = v.elapsed_seconds, status = v.status, status_colour = v.status_colour, "
    "verdict = v.verdict, uploaded_at = now() FROM (VALUES ";
// The interrupted condition makes this a one-time change: a run already stored as ended, such as
// one just inserted together with its closing line, is left alone.
const char* const kRunCloseWhere =
    ") AS v (run_id, start_time, end_time, elapsed_seconds, status, status_colour, verdict) "
    "WHERE runs.run_id = v.run_id AND runs.start_time = v.start_time AND runs.interrupted";

// Rows stored already are left out before the insert: a closed run takes no row, not even
// one that would only conflict, so a collector sending a stored record again must not propose
// them. ON CONFLICT still settles two collectors sending the same lines at once. The checks
// are scalar subqueries so that each row is looked up through the key: as a join, the planner,
// knowing nothing of the arrays' length, reads every partition of the table.
const char* const kTestInsert =
    "INSERT INTO tests (run_id, run_start, line, pass, test_index, name, result, verdict, "
    "start_time, seconds, log, diagnosis, outcome) SELECT * FROM unnest($1::uuid[], "
    "$2::timestamptz[], $3::integer[], $4::bigint[], $5::integer[], $6::text[], $7::bigint[], "
    "$8::text[], $9::timestamptz[], $10::double precision[], $11::bytea[], $12::jsonb[], "
    "$13::text[]) AS u (run_id, run_start, line) WHERE (SELECT true FROM tests t WHERE "
    "t.run_id = u.run_id AND t.line = u.line AND t.run_start = u.run_start LIMIT 1) IS NULL "
    "ON CONFLICT DO NOTHING";
// A test's measurements go with the test line that this transaction stored: a test stored
// before (a record sent again) has its measurements already, or, stored by a program of the
// time before them, gets them from --db-upgrade's filling.
const char* const kMeasurementInsert =
    "INSERT INTO measurements (run_id, run_start, line, test_index, name, value, unit, low, "
    "high, comparison, status, plan_limit) SELECT * FROM unnest($1::uuid[], $2::timestamptz[], "
    "$3::integer[], $4::integer[], $5::text[], $6::double precision[], $7::text[], "
    "$8::double precision[], $9::double precision[], $10::text[], $11::text[], $12::boolean[]) "
    "AS u (run_id, run_start, line) WHERE (SELECT t.xmin = pg_current_xact_id()::xid FROM "
    "tests t WHERE t.run_id = u.run_id AND t.line = u.line AND t.run_start = u.run_start "
    "LIMIT 1) ON CONFLICT DO NOTHING";
const char* const kFitInsert =
    "INSERT INTO converter_fits (run_id, run_start, line, converter, state, gain, offset_lsb, "
    "noise_rms) SELECT * FROM unnest($1::uuid[], $2::timestamptz[], $3::integer[], "
    "$4::integer[], $5::text[], $6::double precision[], $7::double precision[], "
    "$8::double precision[]) AS u (run_id, run_start, line, converter) WHERE (SELECT true "
    "FROM converter_fits f WHERE f.run_id = u.run_id AND f.line = u.line AND "
    "f.converter = u.converter AND f.run_start = u.run_start LIMIT 1) IS NULL "
    "ON CONFLICT DO NOTHING";

// Array parameters, one per column, in the server's array text form.
class ColumnArrays {
  public:
    // A row is one value per column, in column order, followed by endRow(). Each call appends to
    // the next column, so a value left out shifts the rest of the row; null() keeps the place.
    explicit ColumnArrays(std::size_t columns) : columns_(columns) { clear(); }
    ColumnArrays& text(std::string_view v) {
        std::string& a = next();
        a += '"';
        for (char c : v) {
            if (c == '"' || c == '\\') a += '\\';
            a += c;
        }
        a += '"';
        return *this;
    }
    ColumnArrays& null() {
        // Without quotes this is the array form of a missing value, while text("NULL") is quoted
        // and stays a word.
        next() += "NULL";
        return *this;
    }
    ColumnArrays& number(long long v) {
        next() += std::to_string(v);
        return *this;
    }
    ColumnArrays& number(int v) { return number(static_cast<long long>(v)); }
    ColumnArrays& number(double v) {
        char buffer[40];
        // Seventeen significant digits are enough for a double to read back as the same value.
        std::snprintf(buffer, sizeof buffer, "%.17g", v);
        next() += buffer;
        return *this;
    }
    ColumnArrays& optionalNumber(const std::optional<double>& v) { return v ? number(*v) : null(); }
    ColumnArrays& optionalText(const std::string& v) { return v.empty() ? null() : text(v); }
    // bytea in hex, any byte.
    ColumnArrays& bytes(std::string_view v) {
        static const char* digits = "0123456789abcdef";
        std::string& a = next();
        // Appends a quote, two backslashes and an x. The array parser removes one backslash, and
        // bytea input then sees its hex prefix; a byte of 175 follows as "af".
        a += "\"\\\\x";
        for (unsigned char c : v) {
            a += digits[c >> 4];
            a += digits[c & 15];
        }
        a += '"';
        return *this;
    }
    void endRow() {
        column_ = 0;
        ++rows_;
    }
    std::size_t rows() const { return rows_; }
    Params params() const {
        Params p;
        // The closing brace goes on a copy, so the arrays themselves stay open for more rows.
        for (const auto& a : arrays_) p.text(a + "}");
        return p;
    }
    void clear() {
        arrays_.assign(columns_, "{");
        rows_ = column_ = 0;
    }

  private:
    std::string& next() {
        std::string& a = arrays_[column_++];
        // Length 1 is the opening brace alone, so the first value gets no comma. This works
        // because no value is appended as nothing: even an empty text adds two quotes.
        if (a.size() > 1) a += ',';
        return a;
    }
    std::size_t columns_, rows_ = 0, column_ = 0;
    std::vector<std::string> arrays_;
};

constexpr std::size_t kRowsPerArray = 5000;
// A run takes 26 parameters, so 500 rows make 13000, below the 65535 that one PostgreSQL statement
// can carry. Array statements need one parameter per column however many rows they hold.
constexpr std::size_t kRowsPerStatement = 500;
// Checked after a row is added, so a statement can pass this by the size of its last row.
constexpr std::size_t kBytesPerStatement = 16 << 20;

void appendMeasurementRow(ColumnArrays& rows, const std::string& runId, const std::string& runStart,
                          int line, int testIndex, const Measurement& m) {
    rows.text(runId).text(runStart).number(line).number(testIndex).text(m.name);
    // A value the server cannot take as a number (the records never hold one) goes as 0.
    rows.number(std::isfinite(m.value) ? m.value : 0.0).text(m.unit);
    rows.optionalNumber(m.low).optionalNumber(m.high).text(comparisonName(m.comparison));
    rows.text(statusName(m.status)).text(m.limitSource == LimitSource::Plan ? "t" : "f");
    rows.endRow();
}

void runParams(Params& p, const ScannedRecord& r) {
    // The start time goes in twice: once cast to a timestamp, once as the text the record wrote.
    p.text(r.runId).text(r.startTime).text(r.startTime).text(r.serial).text(r.operatorName);
    p.text(r.station).text(r.host).text(r.programVersion).text(r.boardLibrary);
    p.number(static_cast<long long>(r.boardId));
    optionalText(p, r.dspPath);
    r.dspSize ? p.number(*r.dspSize) : p.null();
    optionalText(p, r.dspSha256);
    p.text(textArray(r.runList)).text(r.countText).number(static_cast<long long>(r.repeatCount));
    p.text(r.policy);
    optionalText(p, r.parameters);
    p.text(r.headerLine).number(static_cast<long long>(r.format));
    // A record without a closing line is stored as interrupted, the state kRunClose looks for when
    // a later scan brings that line.
    p.boolean(!r.closing.has_value());
    if (r.closing) {
        optionalText(p, r.closing->endTime);
        optionalNumber(p, r.closing->elapsedSeconds);
        p.text(r.closing->status).text(r.closing->statusColour).number(r.closing->verdict);
    } else {
        // Five NULLs take the places of the closing values; with fewer, the next run's values
        // would slip into the wrong placeholders.
        p.null().null().null().null().null();
    }
}

}  // namespace

bool uploadRecords(Connection& db, const std::vector<const ScannedRecord*>& given,
                   UploadCount& count, std::string& error) {
    // A record copied into two folders is one run; one statement may not touch a row twice.
    std::map<std::string, const ScannedRecord*> byId;
    for (const auto* r : given) {
        auto& slot = byId[r->runId];
        if (!slot || r->linesRead > slot->linesRead) slot = r;
    }
    std::vector<const ScannedRecord*> records;
    for (auto& [id, r] : byId) records.push_back(r);
    if (records.empty()) return true;

    if (!db.exec("BEGIN", error)) return false;
    auto fail = [&] {
        std::string ignored;
        if (!db.broken()) db.exec("ROLLBACK", ignored);
        return false;
    };
    // Each month the batch starts in gets its partitions; months are cut in UTC, so the
    // server works them out.
    std::vector<std::string> starts;
    for (const auto* r : records) starts.push_back(r->startTime);
    if (!db.exec(
            "SELECT zorvane_ensure_month(m) FROM (SELECT DISTINCT date_trunc('month', t AT "
            "TIME ZONE 'UTC') AT TIME ZONE 'UTC' AS m FROM unnest($1::timestamptz[]) t) months",
            Params().text(textArray(starts)), error))
        return fail();
    UploadCount added;
    for (std::size_t i = 0; i < records.size(); i += kRowsPerStatement) {
        std::size_t n = std::min(kRowsPerStatement, records.size() - i);
        Params p;
        for (std::size_t k = 0; k < n; ++k) runParams(p, *records[i + k]);
        auto result =
            db.exec(std::string(kRunInsert) + placeholders(n, kRunCasts.size(), kRunCasts) +
                        " ON CONFLICT DO NOTHING",
                    p, error);
        if (!result) return fail();
        added.runs += result->affected();
        Params closing;
        std::size_t closed = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const auto& r = *records[i + k];
            if (!r.closing) continue;
            closing.text(r.runId).text(r.startTime);
            optionalText(closing, r.closing->endTime);
            optionalNumber(closing, r.closing->elapsedSeconds);
            closing.text(r.closing->status)
                .text(r.closing->statusColour)
                .number(r.closing->verdict);
            ++closed;
        }
        if (closed &&
            !db.exec(std::string(kRunClose) +
                         placeholders(closed, kCloseCasts.size(), kCloseCasts) + kRunCloseWhere,
                     closing, error))
            return fail();
    }

    // The boards and their index of runs the database keeps itself, from the runs stored.

    // Tests go as one array per column: one short statement for thousands of rows, which
    // the server parses and plans once.
    ColumnArrays tests(13), fits(8), measurements(12);
    std::size_t bytes = 0;
    auto flush = [&](ColumnArrays& columns, const char* sql, bool counted) {
        if (columns.rows() == 0) return true;
        auto result = db.exec(sql, columns.params(), error);
        if (!result) return false;
        if (counted) added.tests += result->affected();
        columns.clear();
        return true;
    };
    for (const auto* r : records) {
        for (const auto& t : r->tests) {
            tests.text(r->runId).text(r->startTime).number(t.line).number(t.pass);
            tests.number(t.index).text(t.name).number(t.result).text(t.verdict);
            tests.optionalText(t.startTime).optionalNumber(t.seconds).bytes(t.log);
            tests.optionalText(t.diagnosis).text(t.outcome).endRow();
            bytes += 2 * t.log.size() + t.diagnosis.size() + 200;
            if ((tests.rows() >= kRowsPerArray || bytes >= kBytesPerStatement)) {
                if (!flush(tests, kTestInsert, true)) return fail();
                bytes = 0;
            }
            for (const auto& f : t.fits) {
                fits.text(r->runId).text(r->startTime).number(t.line).number(f.converter);
                fits.text(f.state).optionalNumber(f.gain).optionalNumber(f.offsetLsb);
                fits.optionalNumber(f.noiseRms).endRow();
                if (fits.rows() >= kRowsPerArray && !flush(fits, kFitInsert, false)) return fail();
            }
            for (const auto& m : t.measurements) {
                appendMeasurementRow(measurements, r->runId, r->startTime, t.line, t.index, m);
                // Their test lines first: a measurement goes in only beside its test.
                if (measurements.rows() >= kRowsPerArray &&
                    (!flush(tests, kTestInsert, true) ||
                     !flush(measurements, kMeasurementInsert, false)))
                    return fail();
            }
        }
    }
    if (!flush(tests, kTestInsert, true) || !flush(fits, kFitInsert, false) ||
        !flush(measurements, kMeasurementInsert, false))
        return fail();
    if (!db.exec("COMMIT", error)) return fail();
    count.runs += added.runs;
    count.tests += added.tests;
    return true;
}

bool isReadOnlyRefusal(const std::string& error) {
    return error.find("read-only transaction") != std::string::npos ||
           error.find("during recovery") != std::string::npos;
}

bool uploadRecordsEach(Connection& db, const std::vector<const ScannedRecord*>& records,
                       UploadCount& count, std::vector<Refusal>& refused, std::string& error) {
    if (uploadRecords(db, records, count, error)) return true;
    if (db.broken() || isReadOnlyRefusal(error)) return false;
    // The server answered but would not take the batch: each record alone finds the ones it
    // refuses, and every other record is stored.
    for (const auto* r : records) {
        std::string why;
        if (uploadRecords(db, {r}, count, why)) continue;
        if (db.broken()) {
            error = why;
            return false;
        }
        refused.push_back({r, why});
    }
    return true;
}

UploadLedger::UploadLedger(std::string dir)
    : dir_(std::move(dir)), path_(platform::joinPath(dir_, kLedgerFileName)) {}

void UploadLedger::load() {
    entries_.clear();
    std::ifstream in(platform::pathFromUtf8(path_), std::ios::binary);
    std::string line;
    // "bytes lines name" per record; a damaged line is a record to send again.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Entry e;
        std::string name;
        if (line.rfind("refused ", 0) == 0) {
            std::size_t tab = line.find('\t');
            if (tab == std::string::npos || !(fields.ignore(8) >> e.bytes)) continue;
            std::size_t reason = static_cast<std::size_t>(fields.tellg()) + 1;
            if (reason > tab) continue;
            e.refused = line.substr(reason, tab - reason);
            if (e.refused.empty()) e.refused = "refused";
            name = line.substr(tab + 1);
            if (!name.empty()) entries_[name] = e;
            continue;
        }
        if (fields >> e.bytes >> e.lines && std::getline(fields >> std::ws, name) && !name.empty())
            entries_[name] = e;
    }
}

UploadLedger::Entry UploadLedger::entry(const std::string& fileName) const {
    auto it = entries_.find(fileName);
    // An unknown file gets a default Entry, the same answer as for a damaged line.
    return it == entries_.end() ? Entry{} : it->second;
}

// Changes memory alone; the file follows with save().
void UploadLedger::set(const std::string& fileName, const Entry& e) { entries_[fileName] = e; }

bool UploadLedger::save(std::string& error) {
    std::string text;
    for (const auto& [name, e] : entries_) {
        if (e.refused.empty()) {
            text += std::to_string(e.bytes) + " " + std::to_string(e.lines) + " " + name + "\n";
            continue;
        }
        // The reason on the line, with no tab or line end of its own.
        std::string reason = e.refused;
        for (char& c : reason)
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        text += "refused " + std::to_string(e.bytes) + " " + reason + "\t" + name + "\n";
    }
    if (!platform::replaceDurably(path_, text)) {
        error = path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace fleet
