#pragma once
// The database schema, as numbered migration files of the source tree (migrations/*.sql),
// built into the program.
#include <string>
#include <vector>

#include "fleet/connection.h"

namespace fleet {

struct Migration {
    int version;
    const char* name;
    const char* sql;
};
// In version order.
const std::vector<Migration>& migrations();

// Applies each migration the database has not recorded yet, each in one transaction with its
// row in zorvane_schema_version; two upgrades at once wait for each other. applied names
// those this call applied.
bool upgradeSchema(Connection& db, std::vector<std::string>& applied, std::string& error);

// Fills the measurements of the tests stored before the database kept them, from each test's
// diagnosis and duration, as a record of that time reads: batchTests tests a transaction, from
// where the last batch stopped, so a stop (a signal, a lost connection) loses at most the batch
// under way and the next call goes on from there. filled counts the rows added. Nothing to do
// on a database that has no measurements table yet, or whose filling is done.
bool backfillMeasurements(Connection& db, int batchTests, long long& filled, std::string& error);

// The highest version recorded (0 for a database without the schema), -1 on an error.
int schemaVersion(Connection& db, std::string& error);

}  // namespace fleet
