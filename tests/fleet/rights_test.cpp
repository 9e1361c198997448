// Rights by row against a real server: every kind of write as a station on its own and on
// another station's rows, as a collector and as a reader, each with the answer it must get.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fleet_server.h"

namespace {

using namespace fleettest;

// The first character of an id becomes part of the serial in runInsert, so kOpenA and kClosedA are
// two runs of SN-a and kNew is a run of SN-d. The setup does not store kNew, which leaves it free
// for the cases to insert.
const char* const kOpenA = "a0000000-0000-4000-8000-000000000001";
const char* const kClosedA = "a0000000-0000-4000-8000-000000000002";
const char* const kOpenB = "b0000000-0000-4000-8000-000000000001";
const char* const kOpenC = "c0000000-0000-4000-8000-000000000001";
const char* const kNew = "d0000000-0000-4000-8000-000000000001";

// An open run has interrupted true and no status; a closed one has interrupted false and the
// passing status. Truncating to the hour gives runs inserted within one hour the same start_time,
// so run_id has to tell them apart.
std::string runInsert(const std::string& id, const std::string& station, bool closed = false) {
    return "INSERT INTO runs (run_id, start_time, start_text, serial, operator, station, host, "
           "program_version, board_library, board_id, run_list, count_text, repeat_count, policy, "
           "header, record_format, interrupted, status) VALUES ('" +
           id + "', date_trunc('hour', now()), 'x', 'SN-" + id.substr(0, 1) + "', 'op', '" +
           station + "', 'h', 'v', 'b', 0, '{}', '1', 1, 'p', '{}', 2, " +
           (closed ? "false, '正常終了'" : "true, NULL") + ")";
}

// A test row carries its run's start time as well as its id. The subquery reads it back because
// runInsert leaves the value to the server's clock, and it runs with the rights of the role that
// does the insert.
std::string startOf(const std::string& id) {
    return "(SELECT start_time FROM runs WHERE run_id = '" + id + "')";
}

std::string testInsert(const std::string& id, int line = 9) {
    return "INSERT INTO tests (run_id, run_start, line, pass, test_index, name, result, "
           "verdict, log) VALUES ('" +
           id + "', " + startOf(id) + ", " + std::to_string(line) + ", 0, 0, 't', 0, 'ok', '')";
}

std::string fitInsert(const std::string& id) {
    return "INSERT INTO converter_fits (run_id, run_start, line, converter, state) VALUES ('" + id +
           "', " + startOf(id) + ", 2, 0, 'fitted')";
}

// The WHERE clause names only the id, not whether the run is open or whose it is. That a closed
// run or another station's run gives 0 rows is therefore the database's doing.
std::string closeRun(const std::string& id) {
    return "UPDATE runs SET interrupted = false, status = '正常終了', verdict = 0, end_time = "
           "now() WHERE run_id = '" +
           id + "'";
}

TEST(FleetRights, EveryWriteOfEveryRoleOnOwnAndOthersRows) {
    TestDatabase database;
    // The window of months as a new database has it.
    database.scalar("UPDATE zorvane_settings SET months_back = 13, months_ahead = 1");
    // PostgreSQL roles belong to the whole server and not to one database, so the process id keeps
    // two test processes on one server from creating the same names.
    std::string tag = std::to_string(getpid());
    std::string stationA = "rights_a_" + tag, stationB = "rights_b_" + tag,
                collector = "rights_c_" + tag, reader = "rights_r_" + tag;
    database.scalar("CREATE ROLE " + stationA + " LOGIN IN ROLE zorvane_station");
    database.scalar("CREATE ROLE " + stationB + " LOGIN IN ROLE zorvane_station");
    database.scalar("CREATE ROLE " + collector + " LOGIN IN ROLE zorvane_collector");
    database.scalar("CREATE ROLE " + reader + " LOGIN IN ROLE zorvane_reader");
    // The collector is entered twice, so it may write for both C1 and C2, but not for A.
    database.scalar("INSERT INTO zorvane_logins VALUES ('" + stationA + "', 'A'), ('" + stationB +
                    "', 'B'), ('" + collector + "', 'C1'), ('" + collector + "', 'C2')");
    database.scalar("SELECT zorvane_ensure_month(now())");
    database.scalar(runInsert(kOpenA, "A"));
    database.scalar(runInsert(kClosedA, "A", true));
    database.scalar(runInsert(kOpenB, "B"));
    database.scalar(runInsert(kOpenC, "C1"));
    database.scalar(testInsert(kOpenA, 2));

    // "" : done (an UPDATE changed a row); "0 rows": done and changed nothing; else a part of
    // the refusal.
    const char* const kDenied = "permission denied";
    const char* const kPolicy = "row-level security";
    const char* const kNone = "0 rows";
    struct Case {
        const std::string* who;
        std::string sql;
        std::string answer;
    };
    // The refusals arise in different ways. A missing privilege on a table, column or function is
    // "permission denied", whatever the rows. Rows that a policy hides are passed over by an
    // UPDATE without an error, hence 0 rows. A new row that fails a policy's check is an error, as
    // when status and verdict are set while interrupted stays true.
    const Case cases[] = {
        {&stationA, runInsert(kNew, "A"), ""},
        {&stationA, runInsert(kNew, "A", true), ""},
        {&stationA, runInsert(kNew, "B"), kPolicy},
        {&stationA, testInsert(kOpenA), ""},
        {&stationA, testInsert(kClosedA), kPolicy},
        {&stationA, testInsert(kOpenB), kPolicy},
        {&stationA, testInsert(kOpenA, 2) + " ON CONFLICT DO NOTHING", kNone},
        {&stationA, fitInsert(kOpenA), ""},
        {&stationA, fitInsert(kOpenB), kPolicy},
        {&stationA, runInsert(kNew, "A") + "; " + testInsert(kNew), ""},
        {&stationA, closeRun(kOpenA), ""},
        {&stationA, closeRun(kClosedA), kNone},
        {&stationA, closeRun(kOpenB), kNone},
        {&stationA, closeRun(kOpenA) + "; " + closeRun(kOpenA), kNone},
        {&stationA, "UPDATE runs SET status = 'x' WHERE run_id = '" + std::string(kOpenA) + "'",
         kPolicy},
        {&stationA, "UPDATE runs SET status = '正常終了', verdict = 0", kPolicy},
        {&stationA, "UPDATE runs SET serial = 'x'", kDenied},
        {&stationA, "UPDATE runs SET station = 'B'", kDenied},
        {&stationA, "UPDATE tests SET log = ''::bytea", kDenied},
        {&stationA, "DELETE FROM runs", kDenied},
        {&stationA, "DELETE FROM tests", kDenied},
        {&stationA, "TRUNCATE runs", kDenied},
        {&stationA, "UPDATE boards SET first_passed = true", kDenied},
        {&stationA, "INSERT INTO boards VALUES ('SN-x', now(), gen_random_uuid(), 'A', true)",
         kDenied},
        {&stationA, "INSERT INTO board_runs VALUES ('SN-x', now(), gen_random_uuid())", kDenied},
        {&stationA, "INSERT INTO zorvane_logins VALUES (current_user, 'B')", kDenied},
        {&stationA, "UPDATE zorvane_settings SET months_ahead = 100", kDenied},
        {&stationA, "SELECT zorvane_ensure_month(now())", ""},
        {&stationA, "SELECT zorvane_ensure_month(now() + interval '1 month')", ""},
        {&stationA, "SELECT zorvane_ensure_month(now() - interval '13 months')", ""},
        {&stationA, "SELECT zorvane_ensure_month('2030-05-01')", "not one this database takes"},
        {&stationA, "SELECT zorvane_ensure_month(now() - interval '15 months')",
         "not one this database takes"},
        {&stationA, "SELECT zorvane_ensure_month(now() + interval '2 months')",
         "not one this database takes"},
        {&stationA, "SELECT zorvane_guard_run_rows('runs')", kDenied},
        {&stationA, "CREATE TABLE mine (x int)", kDenied},
        {&stationB, closeRun(kOpenA), kNone},
        {&stationB, testInsert(kOpenA), kPolicy},
        {&stationB, closeRun(kOpenB), ""},
        {&collector, runInsert(kNew, "C1"), ""},
        {&collector, runInsert(kNew, "C2"), ""},
        {&collector, runInsert(kNew, "A"), kPolicy},
        {&collector, testInsert(kOpenC), ""},
        {&collector, testInsert(kOpenA), kPolicy},
        {&collector, closeRun(kOpenC), ""},
        {&collector, closeRun(kOpenA), kNone},
        {&collector, "UPDATE boards SET first_passed = true", kDenied},
        {&collector, "DELETE FROM runs", kDenied},
        {&collector, "SELECT zorvane_ensure_month(now())", ""},
        {&reader, "SELECT count(*) FROM runs", ""},
        {&reader, "SELECT count(*) FROM boards", ""},
        {&reader, runInsert(kNew, "A"), kDenied},
        {&reader, testInsert(kOpenA), kDenied},
        {&reader, closeRun(kOpenA), kDenied},
        {&reader, "UPDATE boards SET first_passed = true", kDenied},
        {&reader, "SELECT zorvane_ensure_month(now())", kDenied},
    };
    for (const auto& c : cases) {
        std::string error;
        auto db = fleet::Connection::open(database.conninfo() + " user=" + *c.who, {}, error);
        ASSERT_TRUE(db) << error;
        // Each case alone: its transaction is rolled back.
        ASSERT_TRUE(db->exec("BEGIN", error)) << error;
        std::string answer;
        std::size_t from = 0;
        // Statements are split at "; " and run one by one, up to the first that is refused or
        // changes nothing. When a close is sent twice, the first leaves answer empty and the
        // second finds no open run, which gives 0 rows. After the last statement from lies beyond
        // the end and the loop stops.
        while (from < c.sql.size() && answer.empty()) {
            std::size_t end = c.sql.find("; ", from);
            if (end == std::string::npos) end = c.sql.size();
            std::string one = c.sql.substr(from, end - from);
            from = end + 2;
            auto result = db->exec(one, error);
            // A refusal gives the server's message. The row count matters only for UPDATE and
            // INSERT, so a SELECT that succeeds leaves the answer empty however many rows it
            // returns.
            if (!result)
                answer = error;
            else if ((one.rfind("UPDATE", 0) == 0 || one.rfind("INSERT", 0) == 0) &&
                     result->affected() == 0)
                answer = kNone;
        }
        // Success and 0 rows must match exactly; a refusal only has to contain the expected words,
        // as the server's message has more around them.
        if (c.answer.empty() || c.answer == kNone)
            EXPECT_EQ(answer, c.answer) << *c.who << ": " << c.sql;
        else
            EXPECT_NE(answer.find(c.answer), std::string::npos)
                << *c.who << ": " << c.sql << ": " << answer;
        std::string ignored;
        // This also ends a transaction that a refused statement has aborted. It takes kNew out
        // again, so the next case can insert the same id.
        db->exec("ROLLBACK", ignored);
    }

    // Nothing above stayed; the boards follow the runs stored, whoever stores them.
    EXPECT_EQ(database.scalar("SELECT count(*) FROM runs"), "4");
    std::string error;
    auto a = fleet::Connection::open(database.conninfo() + " user=" + stationA, {}, error);
    ASSERT_TRUE(a) << error;
    // There is no BEGIN here, so the insert is committed at once and the other connection sees it.
    ASSERT_TRUE(a->exec(runInsert(kNew, "A"), error)) << error;
    // Stations were denied writes to boards above, so the database itself makes this row when the
    // run is stored. first_passed is null until the run closes, which coalesce shows as open.
    EXPECT_EQ(database.scalar("SELECT first_station || ' ' || coalesce(first_passed::text, 'open') "
                              "FROM boards WHERE serial = 'SN-d'"),
              "A open");
    ASSERT_TRUE(a->exec(closeRun(kNew), error)) << error;
    EXPECT_EQ(database.scalar("SELECT first_passed FROM boards WHERE serial = 'SN-d'"), "t");
    EXPECT_EQ(database.scalar("SELECT count(*) FROM board_runs WHERE serial = 'SN-d'"), "1");

    a.reset();
    for (const auto* role : {&stationA, &stationB, &collector, &reader}) {
        // DROP ROLE fails while a role still holds privileges or owns objects in the database, so
        // DROP OWNED goes first.
        database.scalar("DROP OWNED BY " + *role);
        database.scalar("DROP ROLE " + *role);
    }
}

}  // namespace
