#pragma once
// Connection strings as the operator gives them, and as the program shows them.
#include <string>

namespace fleet {

// The conninfo with its password replaced by "****", in either form libpq takes
// ("host=h password=x" or "postgresql://user:x@h/db?password=x").
std::string maskPassword(const std::string& conninfo);

// The error text libpq gave, with any conninfo password in it masked as well.
std::string maskedError(const std::string& error, const std::string& conninfo);

// Which database a command uses: --db when given, else [DATABASE] CONNINFO= of the
// configuration file, else "" (libpq's PG* variables and ~/.pgpass). configured tells whether
// a database was named at all (--db, the key, or PGHOST, PGSERVICE or PGDATABASE): a station
// without one uploads nothing.
struct ChosenDatabase {
    std::string conninfo;
    bool configured = false;
};
ChosenDatabase chooseDatabase(const std::string& dbOption, bool dbGiven,
                              const std::string& configPath);

}  // namespace fleet
