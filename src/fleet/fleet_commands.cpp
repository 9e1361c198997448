/*
 * Carries out the database commands: importing record folders once or as a watching service,
 * upgrading the schema, and printing a history or one board's runs. Each command picks a conninfo,
 * opens a connection, does its work through the query and upload functions, and turns the outcome
 * into an exit code. Messages go to stderr with the password masked, results to stdout. The import
 * keeps a map of what was sent from each file, so later passes of a watch read only what was
 * added.
 */
#include "fleet/fleet_commands.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "fleet/command_database.h"
#include "fleet/connection.h"
#include "fleet/conninfo.h"
#include "fleet/migrate.h"
#include "fleet/queries.h"
#include "fleet/record_scan.h"
#include "fleet/upload.h"
#include "platform/files.h"
#include "record/record_reader.h"

namespace fleet {
namespace {

// The handler does no more than set this flag, which is about all a signal handler may do. It is
// read between passes and during the wait, so a pass under way runs to its end first.
volatile std::sig_atomic_t stopWatching = 0;
void onStopSignal(int) { stopWatching = 1; }

std::string shownDatabase(const std::string& conninfo) {
    return conninfo.empty() ? std::string("(PG* environment)") : maskPassword(conninfo);
}

// Why a connection failed: a login the server refused is no server that cannot be reached.
std::string unreachableText(const std::string& conninfo, const std::string& error) {
    // An empty error means that opening worked and the connection failed later; runSync relies on
    // this by starting each pass with an empty string.
    if (error.empty())
        return "the connection to the database " + shownDatabase(conninfo) + " was lost";
    // Depends on the wording at the start of the connection's error; a change there would turn a
    // refused login into "could not be reached".
    if (error.rfind("authentication failed", 0) == 0)
        return "the database " + shownDatabase(conninfo) + " refused the login: " + error;
    return "the database " + shownDatabase(conninfo) + " could not be reached: " + error;
}

// conninfo is filled even when opening fails, as callers need it for later messages. The failure
// is already printed here, so they only return the exit code.
std::unique_ptr<Connection> openDatabase(const DatabaseOptions& o, std::string& conninfo) {
    conninfo = chooseDatabase(o.conninfo, o.conninfoGiven, o.configPath).conninfo;
    std::string error;
    auto db = Connection::open(conninfo, Limits{}, error);
    if (!db) std::cerr << "zorvanetp: " << unreachableText(conninfo, error) << "\n";
    return db;
}

// Dates as the options take them: "2026-12-18", or a time in the records' form.
bool validDate(const std::string& s) {
    // Empty means the option was not given.
    if (s.empty()) return true;
    if (s.size() == 10) return looksLikeIsoTime(s + "T00:00:00");
    return looksLikeIsoTime(s);
}

bool checkDates(std::initializer_list<std::pair<const char*, const std::string*>> dates) {
    for (const auto& [option, value] : dates)
        if (!validDate(*value)) {
            std::cerr << "zorvanetp: " << option << " needs a date YYYY-MM-DD: " << *value << "\n";
            return false;
        }
    return true;
}

// The server's message on one line: libpq ends lines of DETAIL and HINT inside it.
std::string oneLine(const std::string& text) {
    std::string flat;
    for (char ch : text) {
        bool blank = ch == '\n' || ch == '\t' || ch == '\r';
        // Line breaks and tabs become one space, and none at the start: "a\n\tb\n" ends as "a b".
        // Ordinary spaces are kept as they are.
        if (blank && (flat.empty() || flat.back() == ' ')) continue;
        flat += blank ? ' ' : ch;
    }
    while (!flat.empty() && flat.back() == ' ') flat.pop_back();
    return flat;
}

// Returns the exit code so that a command can print and leave in one statement. Masking comes
// before oneLine, because it looks for the conninfo and secrets verbatim and changed blanks would
// hide them.
int databaseError(const std::string& error, const std::string& conninfo) {
    if (isReadOnlyRefusal(error))
        std::cerr << "zorvanetp: the database " << shownDatabase(conninfo)
                  << " is a read-only standby: stations, collectors and --db-upgrade write to "
                     "the primary ("
                  << oneLine(maskedError(error, conninfo)) << ")\n";
    else
        std::cerr << "zorvanetp: database: " << oneLine(maskedError(error, conninfo)) << "\n";
    return kExitUnavailable;
}

// Bounds how many scanned records are held in memory before they are sent.
constexpr std::size_t kRecordsPerBatch = 500;
// Tests a transaction when an upgrade fills the measurements of earlier runs.
constexpr int kBackfillBatch = 2000;

// How far a record was read, as the byte and line where the next scan goes on.
struct Seen {
    uint64_t bytes = 0;
    int lines = 0;
    bool refused = false;  // nothing of it stored: read whole once it changes
};

// One pass over the folders; seen remembers what earlier passes sent, and what they refused.
// False when the database was lost.
bool syncPass(Connection& db, const std::string& conninfo, const std::vector<std::string>& dirs,
              std::map<std::string, Seen>& seen, bool quietWhenNothing) {
    for (const auto& dir : dirs) {
        std::error_code ec;
        // A missing folder is named and skipped, and the others are still imported.
        if (!std::filesystem::is_directory(platform::pathFromUtf8(dir), ec)) {
            std::cerr << "zorvanetp: " << dir << ": no such folder\n";
            continue;
        }
        auto files = record::recordFiles(dir);
        std::vector<ScannedRecord> batch;
        batch.reserve(kRecordsPerBatch);
        UploadCount count;
        long records = 0, problems = 0, refused = 0;
        // Sends the batch and only then notes it in seen. If the upload fails, seen is unchanged
        // and the next pass scans the same records from the same place.
        auto flush = [&] {
            std::vector<const ScannedRecord*> pointers;
            for (const auto& r : batch) pointers.push_back(&r);
            std::string error;
            std::vector<Refusal> refusals;
            if (!uploadRecordsEach(db, pointers, count, refusals, error)) {
                databaseError(error, conninfo);
                return false;
            }
            // The whole batch is noted as stored first, then the refused ones are overwritten
            // below; the other order would lose the refusals.
            for (const auto& r : batch) seen[r.path] = {r.bytesRead, r.linesRead, false};
            for (const auto& f : refusals) {
                std::cerr << "zorvanetp: " << f.record->path
                          << ": the database refused it: " << oneLine(f.reason) << "\n";
                seen[f.record->path] = {f.record->bytesRead, 0, true};
                ++refused;
            }
            // Only now, since the refusals are reported through pointers to records that live in
            // the batch.
            batch.clear();
            return true;
        };
        for (const auto& path : files) {
            uint64_t size = std::filesystem::file_size(platform::pathFromUtf8(path), ec);
            // The file may have gone since the folder was listed.
            if (ec) continue;
            auto known = seen.find(path);
            // Size alone tells whether a record changed. One whose last scan stopped short of the
            // end differs here and is looked at again.
            if (known != seen.end() && known->second.bytes == size) continue;
            ScannedRecord r;
            std::string error;
            Seen from = known != seen.end() && !known->second.refused ? known->second : Seen{};
            if (!scanRecord(path, from.bytes, from.lines, r, error)) {
                std::cerr << "zorvanetp: " << error << "\n";
                if (r.refused) {
                    // Named once: not read again until it changes.
                    seen[path] = {size, 0, true};
                    ++refused;
                } else {
                    // A record whose header is not on the disk yet is looked at again next pass.
                    ++problems;
                }
                continue;
            }
            ++records;
            batch.push_back(std::move(r));
            if (batch.size() >= kRecordsPerBatch && !flush()) return false;
        }
        // Sends the remainder: 1200 records go as two batches of 500 in the loop and 200 here.
        if (!batch.empty() && !flush()) return false;
        // Refusals break the silence, unreadable records alone do not; those were already named on
        // stderr.
        if (quietWhenNothing && count.runs == 0 && count.tests == 0 && refused == 0) continue;
        std::cout << dir << ": " << records << " records read, " << count.runs << " new runs, "
                  << count.tests << " new test lines";
        if (problems) std::cout << ", " << problems << " not readable";
        if (refused) std::cout << ", " << refused << " refused";
        std::cout << std::endl;
    }
    return true;
}

}  // namespace

int runSync(const SyncOptions& o) {
    if (o.resultsDirs.empty()) {
        std::cerr << "zorvanetp: --sync needs --results DIR\n";
        return kExitUsage;
    }
    // Lives as long as the command, across lost connections too. A new start begins empty and
    // reads each record from its first byte.
    std::map<std::string, Seen> seen;
    if (o.watchSeconds <= 0) {
        std::string conninfo;
        auto db = openDatabase(o.db, conninfo);
        if (!db) return kExitUnavailable;
        return syncPass(*db, conninfo, o.resultsDirs, seen, false) ? kExitOk : kExitUnavailable;
    }

    // A service: a server away at the start or later is tried again each pass, said once when
    // it goes and once when it is back; the folders keep everything meanwhile.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    std::string conninfo =
        chooseDatabase(o.db.conninfo, o.db.conninfoGiven, o.db.configPath).conninfo;
    std::unique_ptr<Connection> db;
    bool away = false;
    // passes of 0 means no limit. A pass that failed counts as well, since each continue goes
    // through the increment.
    for (int pass = 0; !stopWatching && (o.passes == 0 || pass < o.passes); ++pass) {
        if (pass > 0) {
            // The wait is cut into tenths of a second, 50 of them for 5 s, so a stop signal is
            // noticed soon instead of after the whole interval.
            for (int tick = 0; tick < o.watchSeconds * 10 && !stopWatching; ++tick)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (stopWatching) break;
        }
        std::string error;
        // A working connection is kept from pass to pass; only a missing or broken one is opened
        // again.
        if (!db || db->broken()) db = Connection::open(conninfo, Limits{}, error);
        // The first pass and the first one after an outage print a line for each folder, even with
        // nothing new. "Back" is reported only after a whole pass succeeded, not as soon as the
        // connection opens.
        if (db && syncPass(*db, conninfo, o.resultsDirs, seen, pass > 0 && !away)) {
            if (away)
                std::cerr << "zorvanetp: the database " << shownDatabase(conninfo)
                          << " is back; the folders are imported again" << std::endl;
            away = false;
            continue;
        }
        if (db && !db->broken()) continue;  // refused, said by the pass; the next pass retries
        if (!away) {
            std::cerr << "zorvanetp: " << unreachableText(conninfo, error)
                      << "; trying again every " << o.watchSeconds << " s" << std::endl;
            away = true;
        }
        // Drops the broken connection, so the next pass opens a new one.
        db.reset();
    }
    // Ending a watch is a success even if the database was away at that moment.
    return kExitOk;
}

int runDbUpgrade(const DatabaseOptions& o) {
    std::string conninfo;
    auto db = openDatabase(o, conninfo);
    if (!db) return kExitUnavailable;
    std::vector<std::string> applied;
    std::string error;
    if (!upgradeSchema(*db, applied, error)) return databaseError(error, conninfo);
    // Printed before the backfill, so the steps that were applied are on record even if filling
    // the measurements fails.
    for (const auto& name : applied) std::cout << "applied " << name << "\n";
    // The runs stored before the measurements were kept get theirs from their diagnosis, a
    // batch a transaction: an upgrade stopped here goes on where it stopped the next time.
    long long filled = 0;
    if (!backfillMeasurements(*db, kBackfillBatch, filled, error))
        return databaseError(error, conninfo);
    if (filled > 0) std::cout << "measurements of earlier runs: " << filled << "\n";
    int version = schemaVersion(*db, error);
    // The remark speaks of schema steps only; it also appears when measurements were filled but no
    // step was due.
    std::cout << "schema version " << version << (applied.empty() ? " (already up to date)" : "")
              << "\n";
    return kExitOk;
}

int runDbHistory(const HistoryOptions& o) {
    // Checked before connecting, so a mistyped date is a usage error even with the server away.
    if (!checkDates({{"--since", &o.since}})) return kExitUsage;
    std::string conninfo;
    auto db = openDatabase(o.db, conninfo);
    if (!db) return kExitUnavailable;
    std::string error;
    auto rows = queryHistory(*db, {o.serial, o.station, o.since}, error);
    if (!rows) return databaseError(error, conninfo);
    std::string out;
    // The output is built whole and written at once. No matching run prints nothing and still
    // counts as success, unlike in runBoard.
    for (const auto& row : *rows) out += historyRowLine(row) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

int runBoard(const BoardOptions& o) {
    std::string conninfo;
    auto db = openDatabase(o.db, conninfo);
    if (!db) return kExitUnavailable;
    std::string error;
    auto runs = queryBoard(*db, o.serial, error);
    if (!runs) return databaseError(error, conninfo);
    std::string out = boardText(o.serial, *runs);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // A board without runs gives a failure code, so a script can tell it from a known one; the
    // text is printed either way.
    return runs->empty() ? kExitFailure : kExitOk;
}

// The helpers above are local to this source file; this and commandDatabaseError make them
// callable from others, with the same messages and exit code.
std::unique_ptr<Connection> openCommandDatabase(const DatabaseOptions& o, std::string& conninfo) {
    return openDatabase(o, conninfo);
}

int commandDatabaseError(const std::string& error, const std::string& conninfo) {
    return databaseError(error, conninfo);
}

}  // namespace fleet
