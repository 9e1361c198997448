#pragma once
// The database as every command opens it and names its errors, for the commands kept in
// files of their own.
#include <memory>
#include <string>

#include "fleet/connection.h"
#include "fleet/fleet_commands.h"

namespace fleet {

// nullptr after saying on standard error that the database cannot be reached.
std::unique_ptr<Connection> openCommandDatabase(const DatabaseOptions& options,
                                                std::string& conninfo);
// Says what the database answered (password masked); returns the status of that.
int commandDatabaseError(const std::string& error, const std::string& conninfo);

}  // namespace fleet
