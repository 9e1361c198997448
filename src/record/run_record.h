#pragma once
// The run record: one JSON Lines file per run in the results folder, written as the run goes.
// A header before the first test, a line per executed test as it ends, a closing line; each
// line reaches the disk before the next test starts, so a crash loses at most the test under
// way, and a record without its closing line is an interrupted run.
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "session/run_observer.h"

namespace record {

// 3: each test line carries its outcome and its measurements. 2: the header carries a runId.
// Readers take formats 1 and 2 as well (no runId; measurements from the diagnosis).
inline constexpr int kRecordFormat = 3;

// A new run identity: 128 bits from the system's random source, as a version-4 UUID
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower case).
std::string newRunId();

// Who and what a run is for; goes into every following record.
struct Identity {
    std::string serial, operatorName, station;
};

// Free-form facts for the record (lot number, fixture, work order): KEY=VALUE pairs in the
// order given; the header's "meta" object and every export carry them.
using RecordMeta = std::vector<std::pair<std::string, std::string>>;

// $XDG_DATA_HOME/zorvanetp/results ($XDG_DATA_HOME defaults to ~/.local/share); on Windows
// %LOCALAPPDATA%\ZorvaneTP\results.
std::string defaultResultsDirectory();

// An append-only file whose every line is on the disk when writeLine returns.
class RecordFile {
  public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // A new file in dir (created if missing) named "YYYYMMDD-HHMMSS-boardN.jsonl" after the
    // run's start, with "-2", "-3"... when that name is taken. False with error set.
    bool create(const std::string& dir, const std::string& isoStart, int boardId,
                std::string& error);
    // One line, synced. On failure the file is closed with its whole lines only, and removed
    // when it has none (its header could not be written).
    bool writeLine(const std::string& line, std::string& error);
    void close();
    const std::string& path() const { return path_; }
    bool isOpen() const { return fd_ >= 0; }
    std::size_t written() const { return written_; }

  private:
    void dropCutLine();

    int fd_ = -1;
    std::string path_;
    std::size_t written_ = 0;  // bytes of the whole lines on the disk
};

// The test line's fields; kept apart so other per-test facts can join it in one place.
void writeTestFields(platform::Json& json, const ExecutedTest& test);

// A record must stay readable (a reader takes at most 16 MiB of a file): a test's log goes into
// a file of its own beside the record when it is longer than kLogInLineBytes, or longer than
// kLogHeadBytes and would take the record past kRecordLogBudget (short logs stay in their lines
// however long the run, so a run of many passes makes no file per test). Its line then holds
// the log's first kLogHeadBytes (cut at a line end where there is one), the file's name
// ("logFile", the record's name with "-N.log" for its Nth test line) and the log's length
// ("logBytes").
inline constexpr std::size_t kLogInLineBytes = 1u << 20;
inline constexpr std::size_t kRecordLogBudget = 8u << 20;
inline constexpr std::size_t kLogHeadBytes = 64u << 10;
// The file beside the record at recordPath that holds its testLine'th test's log.
std::string besideLogName(const std::string& recordPath, int testLine);

// Keeps the record of every run of a session. A write that fails (full or read-only disk)
// never stops the run: the record is abandoned and onWriteFailure is told once per run.
class RunRecorder : public RunObserver {
  public:
    std::string resultsDirectory = defaultResultsDirectory();
    std::string boardLibrary = "built-in simulator";
    // Read on the worker at each run's start; set it on the window thread between runs.
    Identity identity;
    RecordMeta meta;
    // Worker thread: path of the record (or the folder) and the system's reason.
    std::function<void(const std::string& path, const std::string& reason)> onWriteFailure;
    // Worker thread: the record of a run is complete (closing line written).
    std::function<void(const std::string& path)> onRecordClosed;
    // Worker thread: a line of the record is on the disk (the results database's uploader).
    std::function<void(const std::string& path)> onLineWritten;

    void runStarted(const RunStart& start) override;
    void testEnded(const TestEnd& end) override;
    void runEnded(const RunEnd& end) override;

    const std::string& lastRecordPath() const { return lastPath_; }
    // Time the worker spent on the record (building, writing and syncing its lines).
    // Any thread: a second stop request writes the report while the worker may still run.
    double secondsSpent() const { return secondsSpent_.load(std::memory_order_relaxed); }

  private:
    void write(const std::string& line);
    // Writes the log into its file beside the record: false (the record failed) if it cannot.
    bool writeBesideLog(const TestEnd& end, const std::string& path);
    RecordFile file_;
    int testLines_ = 0;
    bool failed_ = false;
    std::string lastPath_;
    std::atomic<double> secondsSpent_ = 0;  // written by the worker alone
};

// The header's fields for a run about to start (exposed for the benchmark and tests).
std::string headerLine(const RunStart& start, const Identity& identity,
                       const std::string& boardLibrary, const std::string& isoStart,
                       const RecordMeta& meta = {});

}  // namespace record
