/*
 * Brings a database's schema up to date, reads its version and fills in measurements for tests
 * stored earlier. upgradeSchema gives each migration its own transaction under an advisory lock.
 * backfillMeasurements walks the tests in key order, batch by batch, and keeps its position in
 * measurements_backfill. Position and inserted rows are committed together, so a failed batch
 * leaves neither behind.
 */
#include "fleet/migrate.h"

#include <cmath>
#include <cstdio>

#include "diagnosis/measurement.h"
#include "platform/json.h"

namespace fleet {

namespace {

// Appends one element to a parameter array in the server's text form.
void arrayItem(std::string& array, std::string_view text, bool quoted) {
    // The array starts as "{", so a size above 1 means an element is already there: "{" becomes
    // "{1", then "{1,2".
    array += array.size() > 1 ? "," : "";
    // Numbers, booleans and NULL go in bare; in quotes, NULL would be read as a four-letter text
    // and not as a null.
    if (!quoted) {
        array += text;
        return;
    }
    array += '"';
    for (char c : text) {
        // Inside quotes these two characters need a backslash: a"b is written "a\"b".
        if (c == '"' || c == '\\') array += '\\';
        array += c;
    }
    array += '"';
}

// Seventeen significant digits bring the same double back when read. An infinity or NaN is written
// as 0.
std::string numberText(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", std::isfinite(v) ? v : 0.0);
    return text;
}

}  // namespace

bool backfillMeasurements(Connection& db, int batchTests, long long& filled, std::string& error) {
    auto present = db.exec("SELECT to_regclass('measurements_backfill') IS NOT NULL", error);
    if (!present) return false;
    // Without the backfill table there is nothing to fill, which counts as success.
    if (present->value(0, 0) != "t") return true;
    for (;;) {
        if (!db.exec("BEGIN", error)) return false;
        // The rollback's own message goes to ignored, so error keeps the reason for the failure. A
        // broken connection is not asked to roll back.
        auto fail = [&] {
            std::string ignored;
            if (!db.broken()) db.exec("ROLLBACK", ignored);
            return false;
        };
        // The row lock keeps two upgrades from filling the same batch.
        auto cursor = db.exec(
            "SELECT run_id, line, run_start, done FROM measurements_backfill FOR UPDATE", error);
        if (!cursor) return fail();
        // The row count is tested first, since value() needs a row. The COMMIT only ends the
        // transaction and frees the row lock, and its outcome is the call's result.
        if (cursor->rows() == 0 || cursor->value(0, 3) == "t")
            return db.exec("COMMIT", error).has_value();
        Params p;
        std::string where;
        if (!cursor->isNull(0, 0)) {
            p.text(cursor->value(0, 0)).number(std::stoll(std::string(cursor->value(0, 1))));
            p.text(cursor->value(0, 2));
            where =
                "WHERE (t.run_id, t.line, t.run_start) > ($1::uuid, $2::integer, "
                "$3::timestamptz) ";
        }
        // In the key's order, which the partitions' primary keys give without a sort.
        auto tests = db.exec(
            "SELECT t.run_id, t.line, t.run_start, t.test_index, t.diagnosis::text, t.seconds, "
            "EXISTS (SELECT FROM measurements m WHERE m.run_id = t.run_id AND m.line = t.line "
            "AND m.run_start = t.run_start) FROM tests t " +
                where + "ORDER BY t.run_id, t.line, t.run_start LIMIT " +
                std::to_string(batchTests),
            p, error);
        if (!tests) return fail();
        // One array for each column of the INSERT, in the order of unnest's arguments. Each
        // measurement must add one element to all twelve, or the values of different rows would
        // mix.
        std::vector<std::string> columns(12, "{");
        long long rows = 0;
        std::vector<Measurement> ms;
        for (int r = 0; r < tests->rows(); ++r) {
            if (tests->value(r, 6) == "t") continue;  // sent with its measurements
            ms.clear();
            if (!tests->isNull(r, 4))
                appendDiagnosisMeasurements(
                    platform::Json::parse(tests->value(r, 4), nullptr, false), ms);
            if (!tests->isNull(r, 5))
                ms.push_back(
                    shownValue("duration", std::stod(std::string(tests->value(r, 5))), "s"));
            for (const Measurement& m : ms) {
                arrayItem(columns[0], tests->value(r, 0), true);
                arrayItem(columns[1], tests->value(r, 2), true);
                arrayItem(columns[2], tests->value(r, 1), false);
                arrayItem(columns[3], tests->value(r, 3), false);
                arrayItem(columns[4], m.name, true);
                arrayItem(columns[5], numberText(m.value), false);
                arrayItem(columns[6], m.unit, true);
                arrayItem(columns[7], m.low ? numberText(*m.low) : "NULL", false);
                arrayItem(columns[8], m.high ? numberText(*m.high) : "NULL", false);
                arrayItem(columns[9], comparisonName(m.comparison), true);
                arrayItem(columns[10], statusName(m.status), true);
                arrayItem(columns[11], "f", false);
                ++rows;
            }
        }
        if (rows > 0) {
            Params arrays;
            for (auto& c : columns) arrays.text(c + "}");
            auto added = db.exec(
                "INSERT INTO measurements (run_id, run_start, line, test_index, name, value, "
                "unit, low, high, comparison, status, plan_limit) SELECT * FROM "
                "unnest($1::uuid[], $2::timestamptz[], $3::integer[], $4::integer[], "
                "$5::text[], $6::double precision[], $7::text[], $8::double precision[], "
                "$9::double precision[], $10::text[], $11::text[], $12::boolean[]) "
                "ON CONFLICT DO NOTHING",
                arrays, error);
            if (!added) return fail();
            // Rows that ON CONFLICT passed over are not in the affected count.
            filled += added->affected();
        }
        // Counts the tests read, including those skipped or without measurements, so the position
        // moves past them too. With batches of 500, reading 500 stores the last key and goes on,
        // while reading 320 marks the work done. If exactly 500 were left, one more batch reads 0
        // and marks it.
        const int n = tests->rows();
        std::optional<Result> moved;
        if (n < batchTests) {
            moved = db.exec("UPDATE measurements_backfill SET done = true", error);
        } else {
            Params last;
            last.text(tests->value(n - 1, 0))
                .number(std::stoll(std::string(tests->value(n - 1, 1))))
                .text(tests->value(n - 1, 2));
            moved = db.exec(
                "UPDATE measurements_backfill SET run_id = $1::uuid, line = $2::integer, "
                "run_start = $3::timestamptz",
                last, error);
        }
        if (!moved || !db.exec("COMMIT", error)) return fail();
        if (n < batchTests) return true;
    }
}

// Stops at the first migration that fails; the earlier ones stay committed and stay named in
// applied.
bool upgradeSchema(Connection& db, std::vector<std::string>& applied, std::string& error) {
    for (const auto& m : migrations()) {
        if (!db.exec("BEGIN", error)) return false;
        auto fail = [&] {
            std::string ignored;
            if (!db.broken()) db.exec("ROLLBACK", ignored);
            return false;
        };
        // Held to the transaction's end: a second upgrade waits, then finds the row.
        if (!db.exec("SELECT pg_advisory_xact_lock(hashtext('zorvane_schema_upgrade'))", error) ||
            !db.exec("CREATE TABLE IF NOT EXISTS zorvane_schema_version (version integer "
                     "PRIMARY KEY, name text NOT NULL, applied_at timestamptz NOT NULL DEFAULT "
                     "now())",
                     error))
            return fail();
        auto done = db.exec("SELECT 1 FROM zorvane_schema_version WHERE version = $1",
                            Params().number(static_cast<long long>(m.version)), error);
        if (!done) return fail();
        // Already recorded: the COMMIT gives the lock back before the next version takes it again.
        if (done->rows() > 0) {
            if (!db.exec("COMMIT", error)) return fail();
            continue;
        }
        // The script runs inside the open transaction, so a migration must not commit or roll back
        // itself; that would release the lock and part its changes from its version row.
        if (!db.execScript(m.sql, error)) return fail();
        if (!db.exec("INSERT INTO zorvane_schema_version (version, name) VALUES ($1, $2)",
                     Params().number(static_cast<long long>(m.version)).text(m.name), error) ||
            !db.exec("COMMIT", error))
            return fail();
        // Named only once the COMMIT has succeeded.
        applied.push_back(m.name);
    }
    return true;
}

int schemaVersion(Connection& db, std::string& error) {
    // to_regclass gives null for a missing table where a plain SELECT would fail, so a database
    // without the schema reads as 0 and not as an error. An empty table also gives 0, through
    // coalesce.
    auto table = db.exec("SELECT to_regclass('zorvane_schema_version') IS NOT NULL", error);
    if (!table) return -1;
    if (table->value(0, 0) != "t") return 0;
    auto v = db.exec("SELECT coalesce(max(version), 0) FROM zorvane_schema_version", error);
    if (!v) return -1;
    return std::stoi(std::string(v->value(0, 0)));
}

}  // namespace fleet
