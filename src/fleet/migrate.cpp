/*
 * Brings a database's schema up to date, one transaction per migration, and reports the version it
 * has reached. A failure undoes only the current migration; earlier ones stay committed and
 * recorded, so a later call continues from there.
 */
#include "fleet/migrate.h"

namespace fleet {

bool upgradeSchema(Connection& db, std::vector<std::string>& applied, std::string& error) {
    for (const auto& m : migrations()) {
        if (!db.exec("BEGIN", error)) return false;
        // The rollback's own message goes to ignored, so error keeps the original cause. On a
        // broken connection no rollback is sent.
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
        // Already recorded: the commit just ends the transaction, which releases the advisory
        // lock.
        if (done->rows() > 0) {
            if (!db.exec("COMMIT", error)) return fail();
            continue;
        }
        if (!db.execScript(m.sql, error)) return fail();
        if (!db.exec("INSERT INTO zorvane_schema_version (version, name) VALUES ($1, $2)",
                     Params().number(static_cast<long long>(m.version)).text(m.name), error) ||
            !db.exec("COMMIT", error))
            return fail();
        applied.push_back(m.name);
    }
    return true;
}

int schemaVersion(Connection& db, std::string& error) {
    // to_regclass gives NULL for a missing table instead of an error, which tells a database
    // without the schema (0) from a failed query (-1).
    auto table = db.exec("SELECT to_regclass('zorvane_schema_version') IS NOT NULL", error);
    if (!table) return -1;
    if (table->value(0, 0) != "t") return 0;
    auto v = db.exec("SELECT coalesce(max(version), 0) FROM zorvane_schema_version", error);
    if (!v) return -1;
    return std::stoi(std::string(v->value(0, 0)));
}

}  // namespace fleet
