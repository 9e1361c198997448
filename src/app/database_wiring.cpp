/*
 * Routes database command lines to the fleet library and ties a station's record writing to a
 * background uploader. One entry point picks a single command and hands back its exit status; the
 * other starts the uploader, publishes a line hook and a history source through recordupload, and
 * returns an object whose release undoes all that. A headless run fetches the line hook while
 * setting up its session, so the uploader has to be started before then. Without
 * ZORVANE_WITH_FLEET the same two functions exist, but commands are refused and no uploader
 * starts.
 */
#include "app/database_wiring.h"

#include <cstdlib>
#include <iostream>

#include "app/headless_run.h"
#include "app/record_commands.h"
#include "app/record_upload.h"

#ifdef ZORVANE_WITH_FLEET
#include "fleet/connection.h"
#include "fleet/conninfo.h"
#include "fleet/fleet_commands.h"
#include "fleet/history_queries.h"
#include "fleet/uploader.h"
#endif

namespace {

bool isDatabaseCommand(const CommandLine& cl) {
    // History counts only together with a given database, and a board only outside headless and
    // demo runs, where the same option leaves the run to go ahead.
    return cl.sync || cl.dbUpgrade || cl.fleetReport || cl.fleetCheck ||
           (cl.history && cl.dbGiven) || (cl.boardGiven && !cl.headless && !cl.demo);
}

}  // namespace

#ifdef ZORVANE_WITH_FLEET

bool runDatabaseCommand(const CommandLine& cl, const std::string& configPath, int& exitStatus) {
    if (!isDatabaseCommand(cl)) return false;
    fleet::DatabaseOptions db{cl.db, cl.dbGiven, configPath};
    // The order decides when several flags are set: with both sync and dbUpgrade, only the sync
    // runs.
    if (cl.sync) {
        fleet::SyncOptions o;
        o.db = db;
        o.resultsDirs = cl.resultsDirs;
        o.watchSeconds = cl.watchSeconds;
        exitStatus = fleet::runSync(o);
    } else if (cl.dbUpgrade) {
        exitStatus = fleet::runDbUpgrade(db);
    } else if (cl.fleetReport) {
        exitStatus = fleet::runFleetReport({db, cl.outputFile, cl.since, cl.until, cl.baseline,
                                            cl.timeZone, cl.lineOrder, cl.spcRules});
    } else if (cl.fleetCheck) {
        exitStatus = fleet::runFleetCheck(
            {db, cl.since, cl.until, cl.baseline, cl.timeZone, cl.rulesFile, cl.json});
    } else if (cl.history) {
        exitStatus = fleet::runDbHistory({db, cl.serial, cl.station, cl.since});
    } else {
        // Only the boardGiven clause of isDatabaseCommand can lead here, since the other flags
        // were tested above.
        exitStatus = fleet::runBoard({db, cl.boardText});
    }
    return true;
}

std::shared_ptr<void> startRecordUpload(const CommandLine& cl, const std::string& configPath) {
    if (cl.noRecord) return nullptr;
    auto chosen = fleet::chooseDatabase(cl.db, cl.dbGiven, configPath);
    if (!chosen.configured) return nullptr;
    // Without libpq the station runs as one without a database, its records kept in the
    // results folder for a collector; said once, here, rather than on every attempt.
    std::string missing;
    if (!fleet::Connection::libraryAvailable(missing)) {
        std::cerr << "zorvanetp: " << missing << "; the records stay in the results folder\n";
        return nullptr;
    }
    fleet::UploaderOptions o;
    o.conninfo = chosen.conninfo;
    o.resultsDir = resultsDirectoryFor(cl, configPath);
    o.onUnreachable = [](const std::string& reason) { recordupload::databaseUnreachable(reason); };
    o.onRefused = [](const std::string& file, const std::string& reason) {
        std::cerr << "zorvanetp: the results database refused " << file << ": " << reason
                  << "; it is kept and tried again once it changes\n";
    };
    auto uploader = std::make_shared<fleet::Uploader>(std::move(o));
    uploader->start();
    fleet::Uploader* raw = uploader.get();
    // The hook holds a plain pointer and does not keep the uploader alive, so it must be cleared
    // before the uploader is reset.
    recordupload::setLineHook([raw](const std::string& path) { raw->recordGrew(path); });
    // Asked for by the operator in the window: short waits, the answer or the reason.
    fleet::Limits limits;
    limits.connectTimeout = std::chrono::seconds(3);
    limits.statementTimeout = std::chrono::seconds(5);
    auto history = std::make_shared<fleet::HistoryQueries>(chosen.conninfo, limits);
    recordupload::setHistorySource(
        [history](const std::string& serial, std::vector<std::string>& lines, std::string& error) {
            return history->query(serial, lines, error);
        });
    // The hook goes before the uploader: nothing calls into an ended one.
    return std::shared_ptr<void>(new int(0), [uploader, history](int* p) mutable {
        recordupload::setHistorySource(nullptr);
        history->stop(std::chrono::milliseconds(500));
        recordupload::setLineHook(nullptr);
        uploader.reset();
        delete p;
    });
}

#else

bool runDatabaseCommand(const CommandLine& cl, const std::string&, int& exitStatus) {
    if (!isDatabaseCommand(cl)) return false;
    std::cerr << "zorvanetp: the results database is not part of this build; this station's "
                 "records reach it through a shared folder that a collector imports\n";
    // True is still returned, so the caller sees the command as handled, with a usage error as its
    // result.
    exitStatus = kExitUsage;
    return true;
}

std::shared_ptr<void> startRecordUpload(const CommandLine&, const std::string&) { return nullptr; }

#endif
