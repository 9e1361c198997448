/*
 * Gives tests throwaway databases on a real PostgreSQL server, which a shell script starts and
 * stops and describes in a state file of key=value lines. One server is shared by the whole
 * process; each TestDatabase creates a uniquely named database on it, migrates it on request and
 * drops it in its destructor. PrivateServer has a server to itself, so that a test can signal its
 * processes and then restart it on the same folder. Setup problems are recorded as test failures
 * and not thrown, and an empty conninfo_ means that no database was created.
 */
#include "fleet_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "fleet/migrate.h"
#include "support/scratch.h"

namespace fleettest {
namespace {

const std::string kScript = ZORVANE_SOURCE_DIR "/tests/fleet/pg_server.sh";

// Splits at the first equals sign only, because a value such as the connection string holds more
// of them: CONNINFO=host=x port=5 gives host=x port=5. A file that cannot be opened gives an empty
// map.
std::map<std::string, std::string> readState(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

bool startServer(const std::string& state) {
    std::string command =
        "bash '" + kScript + "' start '" + state + "' " + std::to_string(getpid());
    return std::system(command.c_str()) == 0;
}

// The shared server: ctest's, or one of this test program's own.
const std::string& sharedConninfo() {
    // Worked out once for the process. A failed start leaves an empty string that is kept, so
    // later tests fail at once instead of trying again.
    static const std::string conninfo = [] {
        std::string state;
        if (const char* given = std::getenv("ZORVANE_TEST_PG_STATE")) state = given;
        if (state.empty() || !std::filesystem::exists(state)) {
            state = ZORVANE_BINARY_DIR "/scratch/fleet-own-server-" + std::to_string(getpid());
            if (!startServer(state)) return std::string();
            std::atexit([] {
                // atexit takes a plain function, so the lambda can capture nothing and builds the
                // path anew from the process id.
                std::string s =
                    ZORVANE_BINARY_DIR "/scratch/fleet-own-server-" + std::to_string(getpid());
                std::system(("bash '" + kScript + "' stop '" + s + "'").c_str());
            });
        }
        return readState(state)["CONNINFO"];
    }();
    return conninfo;
}

std::string uniqueName() {
    // The counter separates names within the process, the process id those of programs running in
    // parallel.
    static std::atomic<int> counter{0};
    std::random_device random;
    return "fleet_t" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
           std::to_string(random() % 100000);
}

std::string withDatabase(const std::string& conninfo, const std::string& db) {
    return conninfo + " dbname=" + db;
}

void migrate(const std::string& conninfo) {
    std::string error;
    auto db = fleet::Connection::open(conninfo, {}, error);
    ASSERT_TRUE(db) << error;
    std::vector<std::string> applied;
    ASSERT_TRUE(fleet::upgradeSchema(*db, applied, error)) << error;
    // The fixtures' records are of fixed dates, which grow older than the months a database
    // takes by default; the tests of that window set it back.
    ASSERT_TRUE(
        db->exec("UPDATE zorvane_settings SET months_back = 1200, months_ahead = 1200", error))
        << error;
}

}  // namespace

// Opens a connection of its own for each call. A failure is recorded in the running test; both a
// failed statement and one without rows give an empty string.
std::string scalarOf(const std::string& conninfo, const std::string& sql) {
    std::string error;
    auto db = fleet::Connection::open(conninfo, {}, error);
    EXPECT_TRUE(db) << error;
    if (!db) return "<no connection>";
    auto r = db->exec(sql, error);
    EXPECT_TRUE(r) << sql << ": " << error;
    if (!r || r->rows() == 0) return "";
    return std::string(r->value(0, 0));
}

TestDatabase::TestDatabase(bool migrated) : name_(uniqueName()) {
    const std::string& server = sharedConninfo();
    if (server.empty()) {
        ADD_FAILURE() << "no PostgreSQL server for the tests (see tests/fleet/pg_server.sh)";
        return;
    }
    scalarOf(server, "CREATE DATABASE " + name_);
    conninfo_ = withDatabase(server, name_);
    if (migrated) migrate(conninfo_);
}

TestDatabase::~TestDatabase() {
    // Sent over the shared server's own connection string, since a database cannot be dropped from
    // a session inside it. FORCE ends sessions still open there.
    if (!conninfo_.empty()) scalarOf(sharedConninfo(), "DROP DATABASE " + name_ + " WITH (FORCE)");
}

std::unique_ptr<fleet::Connection> TestDatabase::connect() const {
    std::string error;
    auto db = fleet::Connection::open(conninfo_, {}, error);
    EXPECT_TRUE(db) << error;
    return db;
}

std::string TestDatabase::scalar(const std::string& sql) const { return scalarOf(conninfo_, sql); }

PrivateServer::PrivateServer() {
    state_ = scratchPath("private-server.state");
    if (!startServer(state_)) {
        ADD_FAILURE() << "the private server did not start";
        return;
    }
    auto values = readState(state_);
    dir_ = values["DIR"];
    bindir_ = values["BINDIR"];
    port_ = std::atoi(values["PORT"].c_str());
    scalarOf(values["CONNINFO"], "CREATE DATABASE fleet");
    conninfo_ = withDatabase(values["CONNINFO"], "fleet");
    migrate(conninfo_);
}

PrivateServer::~PrivateServer() {
    // A stopped process cannot react to the stop command, so the processes are continued first.
    signalAll(SIGCONT);
    std::system(("bash '" + kScript + "' stop '" + state_ + "'").c_str());
}

void PrivateServer::signalAll(int signal) {
    std::ifstream pidFile(dir_ + "/data/postmaster.pid");
    pid_t postmaster = 0;
    if (!(pidFile >> postmaster) || postmaster <= 0) return;
    // The ids are gathered before the first signal goes out: children of a killed postmaster get
    // another parent and would no longer be found by it.
    std::vector<pid_t> pids = {postmaster};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string all;
        if (!std::getline(stat, all)) continue;
        // pid (comm) state ppid ...: comm may hold blanks, so read after the last ')'.
        auto close = all.rfind(')');
        if (close == std::string::npos) continue;
        char state;
        int parent = 0;
        if (std::sscanf(all.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == postmaster)
            pids.push_back(std::atoi(entry.path().filename().c_str()));
    }
    for (pid_t pid : pids) ::kill(pid, signal);
}

void PrivateServer::restart() {
    // The killed processes must be gone before the server may start on the same folder.
    for (int i = 0; i < 100; ++i) {
        std::ifstream pidFile(dir_ + "/data/postmaster.pid");
        pid_t pid = 0;
        // Signal 0 only asks whether the process exists. 100 rounds of 50 ms sleep 5 seconds at
        // most.
        if (!(pidFile >> pid) || ::kill(pid, 0) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // pg_ctl refuses to run as root.
    std::string as =
        getuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups -- " : "";
    // The same folder and port as before keep conninfo_ valid.
    std::string command = as + bindir_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ +
                          "/server.log -w -t 30 -o \"-p " + std::to_string(port_) +
                          " -c listen_addresses=127.0.0.1 -c unix_socket_directories=" + dir_ +
                          " -c fsync=off\" start >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the server did not start again";
}

std::string PrivateServer::scalar(const std::string& sql) const { return scalarOf(conninfo_, sql); }

// Removes what an earlier run left, so no old records are synced.
std::string freshScratchDir(const std::string& name) {
    std::string dir = scratchPath(name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace fleettest
