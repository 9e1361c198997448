#pragma once
// The PostgreSQL servers of the database tests. ctest starts one shared server for the whole
// run (tests/fleet/pg_server.sh, named by ZORVANE_TEST_PG_STATE); a test program started by
// hand starts its own. Each test gets a database of its own on it. Tests that kill or stop a
// server start a private one, so the others never notice.
#include <memory>
#include <string>

#include "fleet/connection.h"

namespace fleettest {

// A new empty database on the shared server, dropped when this ends.
class TestDatabase {
  public:
    // migrated: with the schema applied.
    explicit TestDatabase(bool migrated = true);
    ~TestDatabase();
    const std::string& conninfo() const { return conninfo_; }
    // A connection as the server's superuser.
    std::unique_ptr<fleet::Connection> connect() const;
    // The first value of a query's first row ("" when there is no row; the test fails on an
    // error).
    std::string scalar(const std::string& sql) const;

  private:
    std::string name_, conninfo_;
};

// A server of one test, from initdb to removal.
class PrivateServer {
  public:
    PrivateServer();
    ~PrivateServer();
    // As the superuser, to the database "fleet" (with the schema).
    const std::string& conninfo() const { return conninfo_; }
    int port() const { return port_; }
    void signalAll(int signal);  // the postmaster and every process it started
    void restart();              // after SIGKILL: start again on the same port
    std::string scalar(const std::string& sql) const;

  private:
    std::string state_, dir_, bindir_, conninfo_;
    int port_ = 0;
};

std::string scalarOf(const std::string& conninfo, const std::string& sql);

// A fresh empty scratch folder of the running test.
std::string freshScratchDir(const std::string& name);

}  // namespace fleettest
