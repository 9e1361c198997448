// The results database against a real server: schema, storing records, roles, the collector.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fleet/conninfo.h"
#include "fleet/fleet_commands.h"
#include "fleet/migrate.h"
#include "fleet/queries.h"
#include "fleet/record_scan.h"
#include "fleet/upload.h"
#include "fleet_server.h"
#include "record/record_reader.h"
#include "record/sha256.h"
#include "record_generator.h"
#include "record_lines.h"

namespace {

using namespace fleettest;

// Each line gets a newline, the last included, so the file holds only complete lines. Binary mode
// keeps the bytes as given, and an existing file of that name is replaced, which the roles test
// uses to make its record grow.
std::string writeRecord(const std::string& dir, const std::string& name,
                        const std::vector<std::string>& lines) {
    std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines) out << l << "\n";
    return path;
}

fleet::SyncOptions syncOf(const std::string& conninfo, std::vector<std::string> dirs) {
    fleet::SyncOptions o;
    o.db.conninfo = conninfo;
    o.db.conninfoGiven = true;
    o.resultsDirs = std::move(dirs);
    return o;
}

TEST(FleetSchema, MigrationOnAnEmptyDatabaseThenAgainChangesNothing) {
    // Passing false leaves the migrations out, so the version starts at 0 with no schema in place.
    TestDatabase empty(false);
    auto db = empty.connect();
    std::string error;
    EXPECT_EQ(fleet::schemaVersion(*db, error), 0);
    std::vector<std::string> applied;
    ASSERT_TRUE(fleet::upgradeSchema(*db, applied, error)) << error;
    // Every migration built into the program, in its order.
    std::vector<std::string> every;
    for (const auto& m : fleet::migrations()) every.push_back(m.name);
    EXPECT_EQ(applied, every);
    EXPECT_EQ(every.front(), "0001_schema");
    // Names of ordinary tables (r), partitioned tables (p), indexes (i) and partitioned indexes
    // (I), folded into one sorted string so that a single comparison shows any that the second
    // upgrade added or dropped.
    std::string tables =
        "SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class WHERE "
        "relnamespace = 'public'::regnamespace AND relkind IN ('r', 'p', 'i', 'I')";
    std::string before = empty.scalar(tables);
    applied.clear();
    ASSERT_TRUE(fleet::upgradeSchema(*db, applied, error)) << error;
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(empty.scalar(tables), before);
    EXPECT_EQ(empty.scalar("SELECT count(*) FROM zorvane_schema_version"),
              std::to_string(every.size()));
    EXPECT_EQ(fleet::schemaVersion(*db, error), fleet::migrations().back().version);
    EXPECT_EQ(empty.scalar("SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class "
                           "WHERE relkind = 'p'"),
              "converter_fits,measurements,runs,tests");
    // Every index the queries need, on the partitioned tables.
    for (const char* index : {"runs_serial", "runs_station_time", "runs_start",
                              "tests_name_verdict", "tests_start", "measurements_name_test_start"})
        EXPECT_EQ(empty.scalar(std::string("SELECT to_regclass('") + index + "') IS NOT NULL"), "t")
            << index;
}

// A run's identity comes from the record's content, not from its file name or folder. The three
// summary lines show it: folder a brings 2 runs with 2 + 1 test lines, the copy in b is read but
// adds nothing, and a second sync of a reads 2 again and adds 0.
TEST(FleetUpload, TheSameRecordTwiceAndInTwoFoldersIsStoredOnce) {
    TestDatabase database;
    std::string a = freshScratchDir("a"), b = freshScratchDir("b");
    RunLines run;
    std::vector<std::string> lines = {
        headerLine(run), testLine(0, "DSPダウンロード", 0, "ok\r\n"),
        testLine(5, "基板外ループ試験(D/A, A/D部確認)", 0x57, "NG\r\n",
                 converterDiagnosis(1.001, 0.5, 0.998, -0.25)),
        endLine(false)};
    writeRecord(a, "20261218-154720-board0.jsonl", lines);
    writeRecord(b, "copy-of-it.jsonl", lines);
    // A format-1 record has no runId: its header line's digest is its identity.
    RunLines old;
    // With no runId the line is written as format 1. Its text is kept in oldHeader because the
    // digest below must cover exactly the bytes in the file, without the newline that writeRecord
    // adds.
    old.runId = "";
    old.startTime = "2026-11-02T09:00:00.000+09:00";
    std::string oldHeader = headerLine(old);
    writeRecord(a, "20261102-090000-board0.jsonl",
                {oldHeader, testLine(0, "DSPダウンロード", 0, "ok\r\n"), endLine(true)});

    testing::internal::CaptureStdout();
    EXPECT_EQ(fleet::runSync(syncOf(database.conninfo(), {a, b})), 0);
    EXPECT_EQ(fleet::runSync(syncOf(database.conninfo(), {a})), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, a + ": 2 records read, 2 new runs, 3 new test lines\n" + b +
                       ": 1 records read, 0 new runs, 0 new test lines\n" + a +
                       ": 2 records read, 0 new runs, 0 new test lines\n");
    EXPECT_EQ(database.scalar("SELECT count(*) FROM runs"), "2");
    EXPECT_EQ(database.scalar("SELECT count(*) FROM tests"), "3");
    EXPECT_EQ(database.scalar("SELECT count(*) FROM converter_fits"), "2");
    std::string digest = record::sha256Hex(oldHeader.data(), oldHeader.size());
    // A uuid has 128 bits, which is 32 hex digits, so the first half of the 64-digit SHA-256
    // becomes the run_id. The dashes of the uuid text are taken out before comparing.
    EXPECT_EQ(
        database.scalar("SELECT replace(run_id::text, '-', '') FROM runs WHERE record_format = 1"),
        digest.substr(0, 32));
    EXPECT_EQ(database.scalar("SELECT run_id FROM runs WHERE record_format = 2"), run.runId);
    EXPECT_EQ(database.scalar("SELECT gain FROM converter_fits WHERE converter = 1"), "1.001");
    EXPECT_EQ(database.scalar("SELECT diagnosis->'converters'->1->>'offsetLsb' FROM tests WHERE "
                              "line = 3"),
              "-0.25");
}

// Follows one record through three uploads. The first scan starts at byte 0; the second goes on
// from the bytes and lines the first one counted; the third starts over and must add nothing,
// because what is stored is recognised again.
TEST(FleetUpload, ARecordThatGrewAddsItsNewLinesAndItsEndOnly) {
    TestDatabase database;
    std::string dir = freshScratchDir("results");
    RunLines run;
    std::string path =
        writeRecord(dir, "r.jsonl", {headerLine(run), testLine(0, "DSPダウンロード", 0, "a")});
    // The run goes on: one more line, and a line still being written.
    auto db = database.connect();
    fleet::ScannedRecord first, second;
    std::string error;
    ASSERT_TRUE(fleet::scanRecord(path, 0, 0, first, error)) << error;
    fleet::UploadCount count;
    ASSERT_TRUE(fleet::uploadRecords(*db, {&first}, count, error)) << error;
    // No end line has been seen yet, so the run counts as interrupted until a later upload brings
    // one.
    EXPECT_EQ(database.scalar("SELECT interrupted FROM runs"), "t");
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << testLine(7, "D/A確認", 0, "b") << "\n"
            << endLine(true) << "\n"
            << "{\"record\":\"te";
    }
    // The first scan took 2 lines, so the appended test must be numbered 3 although it is the
    // first line this scan sees. The half-written line has no newline and must not make the scan
    // fail.
    ASSERT_TRUE(fleet::scanRecord(path, first.bytesRead, first.linesRead, second, error)) << error;
    ASSERT_EQ(second.tests.size(), 1u);
    EXPECT_EQ(second.tests[0].line, 3);
    ASSERT_TRUE(fleet::uploadRecords(*db, {&second}, count, error)) << error;
    // And the whole record once more, as a collector that knows nothing would send it.
    fleet::ScannedRecord whole;
    ASSERT_TRUE(fleet::scanRecord(path, 0, 0, whole, error)) << error;
    ASSERT_TRUE(fleet::uploadRecords(*db, {&whole}, count, error)) << error;
    // The count is not reset between the uploads, so it is the sum of all three: 1 run and 1 test,
    // then 1 test, then nothing.
    EXPECT_EQ(count.runs, 1);
    EXPECT_EQ(count.tests, 2);
    EXPECT_EQ(
        database.scalar("SELECT string_agg(line || ':' || name, ',' ORDER BY line) FROM tests"),
        "2:DSPダウンロード,3:D/A確認");
    EXPECT_EQ(
        database.scalar("SELECT interrupted::text || ' ' || status || ' ' || verdict FROM runs"),
        "false 正常終了 0");
}

// The text must come back unchanged whatever it holds: SQL quotes and comment marks, backslashes,
// dollar quotes, format signs, tabs and non-ASCII letters. Text pasted into a statement would
// break on the first quote of the serial.
TEST(FleetUpload, HostileTextIsStoredExactly) {
    TestDatabase database;
    std::string dir = freshScratchDir("results");
    RunLines run;
    run.serial = "'); DROP TABLE runs; --";
    run.operatorName = "O'Brien \"the\" \\ 田中 $1 %s";
    run.station = "ステーション'\t;";
    // The NUL is added as a char because a string literal would be cut at an embedded NUL when
    // turned into a std::string. The log column is bytea, as a text value in PostgreSQL cannot
    // hold that byte.
    std::string log = std::string("before NUL") + '\0' + "after NUL ' \" \\ $$ 検査ログ\r\n";
    std::string big;
    while (big.size() < 100 * 1024) big += "0123456789 画像データ比較 ';-- \r\n";
    writeRecord(dir, "hostile.jsonl",
                {headerLine(run), testLine(0, "DSPダウンロード", 0, log),
                 testLine(1, "Target Memoryアクセス試験", 1, big), endLine(false)});
    testing::internal::CaptureStdout();
    EXPECT_EQ(fleet::runSync(syncOf(database.conninfo(), {dir})), 0);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(database.scalar("SELECT to_regclass('runs') IS NOT NULL"), "t");
    EXPECT_EQ(database.scalar("SELECT serial FROM runs"), run.serial);
    EXPECT_EQ(database.scalar("SELECT operator FROM runs"), run.operatorName);
    EXPECT_EQ(database.scalar("SELECT station FROM runs"), run.station);
    EXPECT_EQ(database.scalar("SELECT header::text FROM runs"), headerLine(run));
    // bytea comes back as hex: compare the bytes.
    auto hex = [](const std::string& s) {
        // Mirrors the server's hex output: a backslash and x, then two lowercase digits for each
        // byte. The bytes are read as unsigned char because a negative char would index outside
        // digits; 0xE6, for instance, gives e (14) and 6.
        static const char* digits = "0123456789abcdef";
        std::string h = "\\x";
        for (unsigned char c : s) {
            h += digits[c >> 4];
            h += digits[c & 15];
        }
        return h;
    };
    EXPECT_EQ(database.scalar("SELECT log FROM tests WHERE line = 2"), hex(log));
    EXPECT_EQ(database.scalar("SELECT log FROM tests WHERE line = 3"), hex(big));
    EXPECT_EQ(database.scalar("SELECT length(log) FROM tests WHERE line = 3"),
              std::to_string(big.size()));
}

TEST(FleetRoles, TheStationCannotDeleteAndTheReaderCannotWrite) {
    TestDatabase database;
    // Login roles join the group roles the migration made, as the README shows.
    std::string station = "station_" + std::to_string(getpid());
    // Roles belong to the whole server and not to one database, so the process id keeps test
    // programs running side by side from using the same name.
    std::string reader = "reader_" + std::to_string(getpid());
    database.scalar("CREATE ROLE " + station + " LOGIN IN ROLE zorvane_station");
    database.scalar("CREATE ROLE " + reader + " LOGIN IN ROLE zorvane_reader");
    database.scalar("INSERT INTO zorvane_logins VALUES ('" + station + "', '" + RunLines().station +
                    "')");
    std::string asStation = database.conninfo() + " user=" + station;
    std::string asReader = database.conninfo() + " user=" + reader;

    std::string dir = freshScratchDir("results");
    RunLines run;
    run.startTime = "2027-03-04T10:00:00.000+09:00";  // a month without partitions yet
    writeRecord(dir, "r.jsonl", {headerLine(run), testLine(0, "DSPダウンロード", 0, "ok")});
    testing::internal::CaptureStdout();
    EXPECT_EQ(fleet::runSync(syncOf(asStation, {dir})), 0);
    // The same record with its end line added. Storing it as the station fills in the run's
    // status, which shows that the role can complete a run, while the cases below expect a direct
    // UPDATE of the serial to be refused.
    writeRecord(dir, "r.jsonl",
                {headerLine(run), testLine(0, "DSPダウンロード", 0, "ok"), endLine(true)});
    EXPECT_EQ(fleet::runSync(syncOf(asStation, {dir})), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(database.scalar("SELECT status FROM runs"), "正常終了");

    struct Case {
        const std::string* who;
        const char* sql;
        bool allowed;
    };
    const Case cases[] = {
        {&station, "SELECT count(*) FROM runs", true},
        {&station, "DELETE FROM tests", false},
        {&station, "DELETE FROM runs", false},
        {&station, "TRUNCATE runs", false},
        {&station, "DROP TABLE runs", false},
        {&station, "CREATE TABLE mine (x int)", false},
        {&station, "UPDATE runs SET serial = 'x'", false},
        {&station, "UPDATE tests SET log = ''::bytea", false},
        {&station, "ALTER TABLE runs ADD COLUMN x int", false},
        {&reader, "SELECT count(*) FROM tests", true},
        {&reader, "INSERT INTO runs (run_id, start_time) VALUES (gen_random_uuid(), now())", false},
        {&reader, "UPDATE runs SET status = 'x'", false},
        {&reader, "DELETE FROM runs", false},
        {&reader, "SELECT zorvane_ensure_month(now())", false},
        {&reader, "CREATE TABLE mine (x int)", false},
    };
    for (const auto& c : cases) {
        std::string error;
        // A new connection for each case, so no state of a failed statement reaches the next one.
        auto db = fleet::Connection::open(*c.who == station ? asStation : asReader, {}, error);
        ASSERT_TRUE(db) << error;
        bool ran = db->exec(c.sql, error).has_value();
        EXPECT_EQ(ran, c.allowed) << *c.who << ": " << c.sql << ": " << error;
        // A refusal counts only when it is about rights: a typing error or a missing table would
        // fail as well and prove nothing. DROP and ALTER by a role that does not own the table
        // give the second wording.
        if (!c.allowed) {
            EXPECT_TRUE(error.find("permission denied") != std::string::npos ||
                        error.find("must be owner") != std::string::npos)
                << c.sql << ": " << error;
        }
    }
    EXPECT_EQ(database.scalar("SELECT count(*) FROM tests"), "1");
    // PostgreSQL will not drop a role that still has privileges in a database, so those go first.
    // The roles would outlive the TestDatabase, whose destructor drops only the database.
    database.scalar("DROP OWNED BY " + station + ", " + reader);
    scalarOf(database.conninfo(), "DROP ROLE " + station);
    scalarOf(database.conninfo(), "DROP ROLE " + reader);
}

TEST(FleetCollector, ImportsAFolderOfTenThousandRecords) {
    TestDatabase database;
    std::string dir = freshScratchDir("results");
    fleetgen::GeneratorOptions options;
    options.testsPerRun = 6;
    auto records = fleetgen::generateRecords(10000, options);
    long tests = fleetgen::writeRecords(dir, records);
    // A record cut off by a crash before its header was on the disk is named, not fatal.
    std::ofstream(dir + "/20261231-235959-board0.jsonl") << "{\"record\":\"hea";

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(fleet::runSync(syncOf(database.conninfo(), {dir})), 0);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    // The folder has 10001 files and 10000 records are read; the one without a header is counted
    // apart, named on stderr, and leaves the exit status 0.
    EXPECT_EQ(out, dir + ": 10000 records read, 10000 new runs, " + std::to_string(tests) +
                       " new test lines, 1 not readable\n");
    EXPECT_EQ(err, "zorvanetp: " + dir + "/20261231-235959-board0.jsonl: no header line\n");
    EXPECT_EQ(database.scalar("SELECT count(*) FROM runs"), "10000");
    EXPECT_EQ(database.scalar("SELECT count(*) FROM tests"), std::to_string(tests));
    EXPECT_EQ(database.scalar("SELECT count(DISTINCT serial) FROM runs"), std::to_string([&] {
                  std::set<std::string> s;
                  for (const auto& r : records) s.insert(r.serial);
                  return s.size();
              }()));
    // October and November, whose first morning is still September in UTC.
    EXPECT_EQ(
        database.scalar("SELECT count(*) FROM pg_inherits WHERE inhparent = 'runs'::regclass"),
        "3");
}

// One record of each kind of poison among twelve good ones: every good one is stored, each
// poison is named once, and the import ends well.
TEST(FleetCollector, APoisonedFolderStoresEveryGoodRecordAndNamesEachPoisonOnce) {
    TestDatabase database;
    // The good records' month has its partitions; then the window as a new database has it.
    database.scalar("SELECT zorvane_ensure_month('" + RunLines().startTime + "')");
    // The fixture's migrate() sets both limits to 1200 months, which would let 2031-05 in; the
    // narrower window is what makes p-month.jsonl a poison.
    database.scalar("UPDATE zorvane_settings SET months_back = 13, months_ahead = 1");
    std::string dir = freshScratchDir("results");
    long tests = 0;
    for (int k = 0; k < 12; ++k) {
        RunLines run;
        char digits[16];
        // Twelve digits fill the last group of the uuid, so k = 11 ends in 000000000011; with the
        // closing NUL that takes 13 of the 16 bytes.
        std::snprintf(digits, sizeof digits, "%012d", k);
        run.runId = std::string("f0000000-0000-4000-8000-") + digits;
        run.serial = "SN-" + std::to_string(k);
        std::vector<std::string> lines = {headerLine(run)};
        for (int i = 0; i < 3; ++i) lines.push_back(testLine(i, "test", 0, "ok"));
        lines.push_back(endLine(true));
        tests += 3;
        writeRecord(dir, "good-" + std::to_string(k) + ".jsonl", lines);
    }
    RunLines poison;
    // One digit short: poisoned() appends the last one, so each bad record has its own run id and
    // cannot be mistaken for a repeat of another.
    poison.runId = "e0000000-0000-4000-8000-00000000000";
    auto poisoned = [&](char last) {
        RunLines p = poison;
        p.runId += last;
        return p;
    };
    std::string deep = std::string(50000, '[') + std::string(50000, ']');
    writeRecord(dir, "p-deep.jsonl",
                {headerLine(poisoned('1')),
                 "{\"record\":\"test\",\"pass\":0,\"index\":0,"
                 "\"name\":\"t\",\"result\":0,\"verdict\":\"ok\","
                 "\"log\":\"\",\"x\":" +
                     deep + "}"});
    RunLines longSerial = poisoned('2');
    longSerial.serial = std::string(2 << 20, 'S');
    writeRecord(dir, "p-long.jsonl", {headerLine(longSerial)});
    RunLines future = poisoned('3');
    future.startTime = "2031-05-01T10:00:00.000+09:00";  // a month the database does not take
    // This file reads without an error and is refused only when it reaches the database, so its
    // message has no line number.
    writeRecord(dir, "p-month.jsonl", {headerLine(future), testLine(0, "t", 0, "ok")});
    std::string notUtf8 = headerLine(poisoned('4'));
    // The bytes FF and FE occur nowhere in valid UTF-8. The replaced text has to be in the default
    // header: if find failed, replace would throw std::out_of_range.
    notUtf8.replace(notUtf8.find("山田"), std::string("山田").size(), "\xff\xfe");
    writeRecord(dir, "p-utf8.jsonl", {notUtf8});
    writeRecord(dir, "p-range.jsonl",
                {headerLine(poisoned('5')),
                 "{\"record\":\"test\",\"pass\":0,\"index\":0,\"name\":\"t\",\"result\":1e300,"
                 "\"verdict\":\"ok\",\"log\":\"\"}"});

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(fleet::runSync(syncOf(database.conninfo(), {dir})), fleet::kExitOk);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    // The 13 read are the 12 good records plus p-month.jsonl; the other four fail while being
    // read. Those four and the database's refusal add up to 5 refused, and the 12 good runs bring
    // 36 test lines.
    EXPECT_EQ(out, dir + ": 13 records read, 12 new runs, " + std::to_string(tests) +
                       " new test lines, 5 refused\n");
    struct Poison {
        const char* file;
        const char* named;
    };
    const Poison poisons[] = {
        {"p-deep.jsonl:2: ", "nested deeper than 64 levels"},
        {"p-long.jsonl:1: ", "\"serial\" is longer than 128 characters"},
        {"p-month.jsonl: ", "the database refused it: ERROR:  the month 2031-05 is not one"},
        {"p-utf8.jsonl:1: ", "UTF-8"},
        {"p-range.jsonl:2: ", "\"result\" holds no value this field can have"},
    };
    for (const auto& p : poisons) {
        // The first hit is found, then the search goes on one character later, where no second hit
        // may turn up. Cutting at the next newline makes sure that the reason stands on the same
        // line as the file.
        std::size_t at = err.find(p.file);
        ASSERT_NE(at, std::string::npos) << p.file << " in " << err.substr(0, 2000);
        EXPECT_EQ(err.find(p.file, at + 1), std::string::npos) << p.file << " named twice";
        std::string line = err.substr(at, err.find('\n', at) - at);
        EXPECT_NE(line.find(p.named), std::string::npos) << line.substr(0, 300);
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err.substr(0, 2000);
    EXPECT_EQ(database.scalar("SELECT count(*) FROM runs"), "12");
    EXPECT_EQ(database.scalar("SELECT count(*) FROM tests"), std::to_string(tests));
    // The history refuses what the importer refuses, for the same reason.
    std::string why;
    EXPECT_FALSE(record::loadRecord(dir + "/p-range.jsonl", why));
    EXPECT_EQ(why, dir + "/p-range.jsonl:2: \"result\" holds no value this field can have");
    EXPECT_FALSE(record::loadRecord(dir + "/p-deep.jsonl", why));
    EXPECT_EQ(why, dir + "/p-deep.jsonl:2: nested deeper than 64 levels");
}

TEST(FleetConninfo, PasswordsAreMaskedInEitherForm) {
    struct Case {
        const char* given;
        const char* shown;
    };
    // The forms covered include keyword strings with and without blanks round the equals sign, a
    // quoted value with an escaped quote, and URIs with the password before the @ or in the query.
    // An unquoted value with a blank in it is masked up to the next keyword, or to the end when
    // none follows, so no tail of it stays visible. Strings without a password come back
    // unchanged.
    const Case cases[] = {
        {"host=db user=st password=s3cret dbname=fleet",
         "host=db user=st password=**** dbname=fleet"},
        {"host=db password = 'it\\'s a secret' port=5432", "host=db password = **** port=5432"},
        {"postgresql://st:s3cret@db:5432/fleet", "postgresql://st:****@db:5432/fleet"},
        {"postgres://st@db/fleet?sslmode=require&password=s3cret",
         "postgres://st@db/fleet?sslmode=require&password=****"},
        {"host=db password=Pa55 Tail user=st", "host=db password=**** user=st"},
        {"host=db password=Pa55 Tail More", "host=db password=****"},
        {"host=db password='Pa55 Tail' user=st", "host=db password=**** user=st"},
        {"password = Pa55 Tail port = 5432", "password = **** port = 5432"},
        {"host=db user=st", "host=db user=st"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fleet::maskPassword(c.given), c.shown) << c.given;
}

TEST(FleetConninfo, AFailedConnectionNamesNoPassword) {
    // Nothing listens on port 1: the error comes at once, and must not carry the secret.
    std::string conninfo = "host=127.0.0.1 port=1 user=st password=TopSecret42 connect_timeout=2";
    std::string error;
    auto db = fleet::Connection::open(conninfo, {}, error);
    EXPECT_FALSE(db);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("TopSecret42"), std::string::npos) << error;
    testing::internal::CaptureStderr();
    fleet::DatabaseOptions o;
    o.conninfo = conninfo;
    o.conninfoGiven = true;
    EXPECT_EQ(fleet::runDbUpgrade(o), fleet::kExitUnavailable);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("TopSecret42"), std::string::npos) << err;
    // The masked form must be present too, so this also fails if the connection string is left out
    // of the message altogether.
    EXPECT_NE(err.find("password=****"), std::string::npos) << err;
}

}  // namespace

// A format 3 line's measurements go in as written, a format 2 line's from its diagnosis; each
// test's outcome beside its verdict.
TEST(FleetUpload, MeasurementsAndOutcomesOfEveryFormat) {
    TestDatabase database;
    std::string dir = freshScratchDir("results");
    RunLines run;
    std::string three = testLine(13, "11Bitカウンタ確認", 0x40000000, "");
    three.insert(
        three.size() - 1,
        R"(,"outcome":"failed","measurements":[{"name":"counter1","value":10,"unit":"counts","comparison":"LOG","status":"none"},)"
        R"({"name":"A/D1.gain","value":1.08,"unit":"","low":0.97,"high":1.03,"comparison":"GELE","status":"failed","limits":"plan"}])");
    writeRecord(dir, "r.jsonl",
                {headerLine(run),
                 testLine(5, "基板外ループ試験(D/A, A/D部確認)", 0x30000000, "NG\r\n",
                          converterDiagnosis(1.001, 0.5, 0.998, -0.25)),
                 testLine(14, "リセット", 5, ""), three, endLine(false)});
    EXPECT_EQ(fleet::runSync(syncOf(database.conninfo(), {dir})), 0);
    EXPECT_EQ(database.scalar("SELECT string_agg(line || ':' || outcome, ',' ORDER BY line) "
                              "FROM tests"),
              "2:failed,3:error,4:failed");
    EXPECT_EQ(database.scalar("SELECT string_agg(name || '=' || value, ',' ORDER BY name) FROM "
                              "measurements WHERE line = 2 AND name LIKE 'A/D_.gain'"),
              "A/D1.gain=1.001,A/D2.gain=0.998");
    // The limits are kept out of this query: joining a NULL with || makes the whole result NULL,
    // and this measurement has no low or high.
    EXPECT_EQ(database.scalar("SELECT test_index || ' ' || unit || ' ' || status || ' ' || "
                              "comparison || ' ' || plan_limit FROM measurements WHERE line = 4 "
                              "AND name = 'counter1'"),
              "13 counts none LOG false");
    EXPECT_EQ(database.scalar("SELECT low || '..' || high || ' ' || status || ' ' || plan_limit "
                              "FROM measurements WHERE line = 4 AND name = 'A/D1.gain'"),
              "0.97..1.03 failed true");
    EXPECT_EQ(database.scalar("SELECT string_agg(name, ',') FROM measurements WHERE line = 3"),
              "duration");
    // --board names a failing test's measurements outside their limits.
    auto db = database.connect();
    std::string error;
    auto runs = fleet::queryBoard(*db, run.serial, error);
    ASSERT_TRUE(runs) << error;
    const std::string text = fleet::boardText(run.serial, *runs);
    EXPECT_NE(text.find("    異常  11Bitカウンタ確認  0x40000000\n"
                        "          A/D1.gain = 1.08  (0.97..1.03 plan)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("counter1"), std::string::npos) << text;
}

// The runs stored before the measurements were kept get them from their diagnosis; a filling
// stopped after some batches goes on from there and stores nothing twice.
TEST(FleetSchema, MeasurementsOfEarlierRunsAreFilledInBatchesAndGoOnAfterAStop) {
    TestDatabase database;
    std::string dir = freshScratchDir("results");
    for (int k = 0; k < 5; ++k) {
        RunLines run;
        // The letters a to e are hex digits, so the uuid stays valid, and each run gets an id of
        // its own that sorts in the order of k.
        run.runId[0] = static_cast<char>('a' + k);
        run.serial = "SN-" + std::to_string(k);
        writeRecord(dir, "r" + std::to_string(k) + ".jsonl",
                    {headerLine(run),
                     testLine(5, "基板外ループ試験(D/A, A/D部確認)", 0, "",
                              converterDiagnosis(1.0 + k / 1000.0, 0.5, 0.998, -0.25)),
                     testLine(14, "リセット", 0, ""), endLine(true)});
    }
    EXPECT_EQ(fleet::runSync(syncOf(database.conninfo(), {dir})), 0);
    // The total number of rows and the number of tests that have some, as the importer stored
    // them. The filling must arrive at the same pair in the end.
    const std::string all = database.scalar(
        "SELECT count(*) || ' ' || count(DISTINCT (run_id, line)) FROM "
        "measurements");
    // As a database of the time held them: the tests, and no measurements yet.
    auto db = database.connect();
    std::string error;
    ASSERT_TRUE(db->exec("DELETE FROM measurements", error)) << error;
    ASSERT_TRUE(db->exec("UPDATE measurements_backfill SET done = false", error)) << error;
    // A filling stopped after the first batches: the cursor stands after the fourth test.
    ASSERT_TRUE(
        db->exec("WITH first AS (SELECT run_id, line, run_start FROM tests ORDER BY "
                 "run_id, line, run_start LIMIT 4) INSERT INTO measurements SELECT "
                 "run_id, run_start, line, 0, 'duration', 0, 's', NULL, NULL, 'LOG', "
                 "'none', false FROM first",
                 error))
        << error;
    // OFFSET 3 skips three, so this is the fourth test, and both statements need the same ORDER BY
    // for it to be the last one filled above. With two tests a run, the cursor stands at the end
    // of the second run. The planted durations of 0 mark the tests already filled.
    ASSERT_TRUE(
        db->exec("UPDATE measurements_backfill b SET run_id = t.run_id, line = t.line, "
                 "run_start = t.run_start FROM (SELECT run_id, line, run_start FROM "
                 "tests ORDER BY run_id, line, run_start OFFSET 3 LIMIT 1) t",
                 error))
        << error;
    long long filled = 0;
    // Six of the ten tests lie past the cursor and get their measurements here. A filling that
    // replaced the rows of the first four would lose their 0 markers.
    ASSERT_TRUE(fleet::backfillMeasurements(*db, 2, filled, error)) << error;
    EXPECT_EQ(database.scalar("SELECT done FROM measurements_backfill"), "t");
    // The four tests before the cursor keep what the stopped filling gave them.
    EXPECT_EQ(database.scalar("SELECT count(*) FROM measurements WHERE value = 0 AND name = "
                              "'duration'"),
              "4");
    EXPECT_EQ(database.scalar("SELECT count(DISTINCT (run_id, line)) FROM measurements"), "10");
    long long again = 0;
    ASSERT_TRUE(fleet::backfillMeasurements(*db, 2, again, error)) << error;
    EXPECT_EQ(again, 0);
    // Started over from the beginning, it adds only what the stopped batches left out.
    ASSERT_TRUE(db->exec("DELETE FROM measurements WHERE value = 0 AND name = 'duration'", error));
    // A cursor of NULL stands for the beginning. The first four tests have no rows now and the
    // other six do, so the filling passes both kinds and must add rows only for the four.
    ASSERT_TRUE(
        db->exec("UPDATE measurements_backfill SET done = false, run_id = NULL, line = "
                 "NULL, run_start = NULL",
                 error));
    ASSERT_TRUE(fleet::backfillMeasurements(*db, 3, again, error)) << error;
    EXPECT_EQ(database.scalar("SELECT count(*) || ' ' || count(DISTINCT (run_id, line)) FROM "
                              "measurements"),
              all);
    // The gains are 1.0 + k / 1000 for k = 0 to 4, so each run's own diagnosis was used. DISTINCT
    // would hide repeated rows; the count above is what rules them out.
    EXPECT_EQ(database.scalar("SELECT string_agg(DISTINCT value::text, ',') FROM measurements "
                              "WHERE name = 'A/D1.gain'"),
              "1,1.001,1.002,1.003,1.004");
}
