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

// The highest version recorded (0 for a database without the schema), -1 on an error.
int schemaVersion(Connection& db, std::string& error);

}  // namespace fleet
