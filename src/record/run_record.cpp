/*
 * Writes a run to a file of JSON lines while it is going on. runStarted creates the file and
 * writes the header, testEnded adds a line for each test and puts a big log into a file of its
 * own, and runEnded adds the closing line and closes the file. RecordFile syncs a line before it
 * counts it as written and cuts a failed one off again, so the file keeps whole lines. The first
 * failure sets failed_, which turns the later calls of that run into no-ops until the next
 * runStarted.
 */
#include "record/run_record.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "diagnosis/diagnosis.h"
#include "platform/append_file.h"
#include "platform/files.h"
#include "platform/program_version.h"
#include "platform/timing.h"
#include "platform/user_folders.h"
#include "record/sha256.h"
#include "session/run_start.h"
#include "ui/window_thread.h"

namespace record {

namespace {

using platform::closeFile;
using platform::syncData;
using platform::syncFolder;
using platform::writeSome;

// Adds the time of its scope to a total.
class Stopwatch {
  public:
    // Holds a reference, so the total has to outlive the scope being timed.
    explicit Stopwatch(std::atomic<double>& total) : total_(total) {}
    ~Stopwatch() {
        // One writer (the worker), so a load and a store add without a lost update.
        total_.store(
            total_.load(std::memory_order_relaxed) +
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(),
            std::memory_order_relaxed);
    }

  private:
    std::atomic<double>& total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The cast shows a negative code by its bits: -1 becomes "0xFFFFFFFF".
std::string hex32(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(value));
    return text;
}

// "2026-12-18T15:47:20.125+09:00" -> "20261218-154720"
std::string fileStamp(const std::string& iso) {
    std::string stamp;
    // The first 19 characters reach to the seconds; the fraction and the zone offset behind them
    // would add digits to the name.
    for (std::size_t i = 0; i < iso.size() && i < 19; ++i) {
        char c = iso[i];
        if (c >= '0' && c <= '9') stamp += c;
        if (stamp.size() == 8 && c == 'T') stamp += '-';
    }
    return stamp;
}

}  // namespace

// Sixteen random bytes in the text form of a version 4 UUID: 36 characters, lower case.
std::string newRunId() {
    uint8_t bits[16];
    // glibc draws from getrandom(), MinGW from rand_s(): both the system's own source.
    std::random_device source;
    // Each draw gives 32 bits, so four of them fill the array.
    for (int i = 0; i < 16; i += 4) {
        uint32_t word = source();
        std::memcpy(bits + i, &word, 4);
    }
    bits[6] = static_cast<uint8_t>((bits[6] & 0x0F) | 0x40);  // version 4
    bits[8] = static_cast<uint8_t>((bits[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char digits[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += digits[bits[i] >> 4];
        id += digits[bits[i] & 0x0F];
    }
    return id;
}

std::string defaultResultsDirectory() {
    auto folder = platform::userDataFolder();
    // Without a user folder the path is relative, so it depends on the working directory.
    return folder ? platform::joinPath(*folder, "results") : "results";
}

RecordFile::~RecordFile() { close(); }

// Resetting fd_ makes a second call do nothing, which matters because the failure paths, create
// and the destructor may each call it.
void RecordFile::close() {
    if (fd_ >= 0) closeFile(fd_);
    fd_ = -1;
}

bool RecordFile::create(const std::string& dir, const std::string& isoStart, int boardId,
                        std::string& error) {
    close();
    std::error_code ec;
    std::filesystem::create_directories(platform::pathFromUtf8(dir), ec);
    // The folder's own reason (a read-only file system, say): the open would only add that
    // the folder is not there.
    if (ec) {
        // In the C library's words on both systems (Windows would give the ANSI code page's).
        error = std::generic_category().message(ec.default_error_condition().value());
        return false;
    }
    std::string base =
        platform::joinPath(dir, fileStamp(isoStart) + "-board" + std::to_string(boardId));
    // The first try has no number: "20261218-154720-board3.jsonl", then
    // "20261218-154720-board3-2.jsonl" and so on up to 999. Only a name already taken leads to
    // another try; any other error ends the loop with errno still set for the message below.
    for (int n = 1; n < 1000; ++n) {
        path_ = base;
        if (n > 1) path_.append("-").append(std::to_string(n));
        path_ += ".jsonl";
        fd_ = platform::createForAppend(path_);
        written_ = 0;
        if (fd_ >= 0) break;
        if (errno != EEXIST) break;
    }
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    // On POSIX systems syncing a file need not save its name in the folder, so the folder is
    // synced too.
    syncFolder(dir);
    return true;
}

bool RecordFile::writeLine(const std::string& line, std::string& error) {
    if (fd_ < 0) {
        error = "not open";
        return false;
    }
    // The line end goes out with the line because it marks the line as complete: parseRecord
    // ignores a last line without one.
    std::string bytes = line + "\n";
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // May take only part of the bytes, so the loop goes on from where it stopped; an
        // interrupted call is simply repeated.
        long n = writeSome(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes would repeat for ever, so it is treated as a full disk. The
        // message is made before dropCutLine, whose own calls may change errno.
        if (n <= 0) {
            error = std::strerror(n < 0 ? errno : ENOSPC);
            dropCutLine();
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (syncData(fd_) != 0) {
        error = std::strerror(errno);
        dropCutLine();
        return false;
    }
    // Counted only once the whole line is synced, since dropCutLine cuts the file back to this
    // length.
    written_ += bytes.size();
    return true;
}

void RecordFile::dropCutLine() {
    close();
    // A reader would take a cut last line for a damaged record, and a file without its whole
    // header for one that is no record at all: only whole lines stay, and no header, no file.
    std::error_code ec;
    // With 900 bytes written and 40 of the next line on disk, the file goes back to 900. An error
    // here is ignored, so the caller still reports the one that started it.
    if (written_ == 0)
        std::filesystem::remove(platform::pathFromUtf8(path_), ec);
    else
        std::filesystem::resize_file(platform::pathFromUtf8(path_), written_, ec);
}

void writeTestFields(platform::Json& json, const ExecutedTest& t) {
    json["record"] = "test";
    json["pass"] = t.pass;
    json["index"] = t.catalogueIndex;
    json["name"] = t.name;
    json["result"] = t.result;
    json["resultHex"] = hex32(t.result);
    // Depends on the result code alone; the outcome is stored separately.
    json["verdict"] = t.result == 0 ? "正常" : "異常";
    json["outcome"] = outcomeName(t.outcome);
    json["startTime"] = t.startTime;
    json["seconds"] = platform::jsonMilli(t.seconds);
    json["log"] = t.log;
    // Written even when empty, which tells measurementsOf not to look for values in the diagnosis.
    platform::Json& measurements = json["measurements"] = platform::Json::array();
    for (const Measurement& m : t.measurements) measurements.push_back(measurementJson(m));
    if (!t.diagnosis.empty()) {
        json["diagnosis"] = diagnosis::diagnosisJson(t.diagnosis);
        // The lines a person reads, as the 診断 window shows them, so that every export
        // shows the same words whatever program reads the record.
        json["diagnosisLines"] = diagnosis::describeDiagnosis(t.diagnosis);
    }
}

std::string headerLine(const RunStart& start, const Identity& sharedIdentity,
                       const std::string& boardLibrary, const std::string& isoStart,
                       const RecordMeta& meta) {
    // The copy is taken in one step on the thread that changes the identity, so the three fields
    // below belong together.
    Identity identity;
    // The identity dialog writes it on the window thread.
    ui::runOnWindowThread([&] { identity = sharedIdentity; });
    platform::Json json;
    json["record"] = "header";
    json["format"] = kRecordFormat;
    json["runId"] = newRunId();
    json["program"] = "ZorvaneTP";
    json["programVersion"] = platform::programVersion();
    json["host"] = platform::hostName();
    json["boardLibrary"] = boardLibrary;
    json["boardId"] = start.boardId;
    json["serial"] = identity.serial;
    json["operator"] = identity.operatorName;
    json["station"] = identity.station;
    json["startTime"] = isoStart;
    json["runList"] = start.runList;
    json["count"] = start.countText;
    json["repeatCount"] = start.repeatCount;
    json["policy"] = start.abortOnError ? "中止" : "継続";
    json["parameters"] = start.parameters;
    platform::Json dsp;
    dsp["path"] = start.dspFilePath;
    // A file that cannot be digested gives null for size and hash, and the run is still recorded.
    // The reader accepts this because it checks only that dspFile is an object.
    if (auto digest = digestFile(start.dspFilePath)) {
        dsp["size"] = digest->size;
        dsp["sha256"] = digest->sha256;
    } else {
        dsp["size"] = nullptr;
        dsp["sha256"] = nullptr;
    }
    json["dspFile"] = std::move(dsp);
    if (!meta.empty()) {
        platform::Json object = platform::Json::object();
        for (const auto& [key, value] : meta) object[key] = value;
        json["meta"] = std::move(object);
    }
    return platform::jsonText(json, true);
}

void RunRecorder::write(const std::string& line) {
    if (failed_) return;
    std::string error;
    if (!file_.writeLine(line, error)) {
        // Set before the callback, so the recorder is already stopped when the listener hears of
        // the failure.
        failed_ = true;
        file_.close();
        if (onWriteFailure) onWriteFailure(file_.path(), error);
        return;
    }
    if (onLineWritten) onLineWritten(file_.path());
}

void RunRecorder::runStarted(const RunStart& run) {
    Stopwatch watch(secondsSpent_);
    failed_ = false;
    // Taken once, so the file name and the header's startTime agree.
    std::string start = platform::formatLocalIsoTime();
    std::string error;
    if (!file_.create(resultsDirectory, start, run.boardId, error)) {
        failed_ = true;
        // Names the folder, because no record file exists yet.
        if (onWriteFailure) onWriteFailure(resultsDirectory, error);
        return;
    }
    lastPath_ = file_.path();
    // Starts again for each record, as the names of the log files are numbered from it.
    testLines_ = 0;
    write(headerLine(run, identity, boardLibrary, start, meta));
    if (failed_) lastPath_.clear();  // removed: a record without its header is none
}

std::string besideLogName(const std::string& recordPath, int testLine) {
    std::string stem = platform::utf8FromPath(platform::pathFromUtf8(recordPath).stem());
    return stem + "-" + std::to_string(testLine) + ".log";
}

bool RunRecorder::writeBesideLog(const TestEnd& end, const std::string& path) {
    // Takes the error number as a value, since closing and removing may change errno. It gives up
    // the whole record, not just this log; the lines already written stay.
    auto fail = [&](int error) {
        failed_ = true;
        file_.close();
        std::error_code ec;
        std::filesystem::remove(platform::pathFromUtf8(path), ec);
        if (onWriteFailure) onWriteFailure(path, std::strerror(error));
        return false;
    };
    int fd = platform::createForAppend(path);
    if (fd < 0) return fail(errno);
    int error = 0;
    // Returning false tells the source to stop. The cause is kept in error, because readLog's own
    // result is not looked at.
    auto sink = [&](std::string_view piece) {
        while (!piece.empty()) {
            long n = writeSome(fd, piece.data(), piece.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : ENOSPC;
                return false;
            }
            piece.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    };
    // An emptied log pane leaves the log as far as it was read: what the test wrote before.
    if (end.readLog)
        end.readLog(sink);
    else
        sink(end.test.log);
    // A failed write keeps its own error and skips the sync, but the file is closed either way.
    if (error == 0 && syncData(fd) != 0) error = errno;
    closeFile(fd);
    return error == 0 || fail(error);
}

void RunRecorder::testEnded(const TestEnd& end) {
    if (failed_) return;
    Stopwatch watch(secondsSpent_);
    const ExecutedTest& t = end.test;
    const std::size_t logBytes = end.readLog ? end.logBytes : t.log.size();
    // Counted before anything is written, so the first test is 1 and a log's number matches its
    // test's place in the record.
    ++testLines_;
    platform::Json json;
    writeTestFields(json, t);
    // A log leaves the line when it is too big by itself, or when it is bigger than the head and
    // would take the record past its budget. Once the budget is used up, logs no bigger than the
    // head still stay in their lines.
    if (logBytes > kLogInLineBytes ||
        (logBytes > kLogHeadBytes && file_.written() + logBytes > kRecordLogBudget)) {
        const std::string name = besideLogName(file_.path(), testLines_);
        const std::string dir =
            platform::utf8FromPath(platform::pathFromUtf8(file_.path()).parent_path());
        // The log file comes first, so no line in the record names a log that could not be stored.
        if (!writeBesideLog(end, platform::joinPath(dir, name))) return;
        // The head ends after a line end where one is near, and never inside a character.
        std::size_t head = std::min(t.log.size(), kLogHeadBytes);
        if (head < t.log.size()) {
            // With a head of 1000 bytes, a line end at position 960 keeps 961 bytes. One at 300
            // lies in the first half and would lose too much, so the cut stays at 1000 or moves
            // back to the start of the character there.
            std::size_t lineEnd = t.log.rfind('\n', head - 1);
            if (lineEnd != std::string::npos && lineEnd >= head / 2)
                head = lineEnd + 1;
            else
                while (head > 0 && (static_cast<unsigned char>(t.log[head]) & 0xC0) == 0x80) --head;
        }
        // Replaces the full text that writeTestFields put in; logBytes gives the size of the whole
        // log.
        json["log"] = t.log.substr(0, head);
        json["logFile"] = name;
        json["logBytes"] = logBytes;
    }
    write(platform::jsonText(json, true));
}

void RunRecorder::runEnded(const RunEnd& end) {
    // After a failure no closing line is written, so the record reads as interrupted.
    if (failed_) return;
    Stopwatch watch(secondsSpent_);
    platform::Json json;
    json["record"] = "end";
    json["status"] = end.status;
    json["statusColour"] = end.red ? "red" : "black";
    json["verdict"] = end.verdict;
    json["verdictHex"] = hex32(end.verdict);
    json["endTime"] = end.endTime;
    json["elapsedSeconds"] = platform::jsonMilli(end.elapsedSeconds);
    write(platform::jsonText(json, true));
    // Closed before the callback, so the listener finds a finished file. failed_ is tested again
    // because the write just above may have set it.
    file_.close();
    if (!failed_ && onRecordClosed) onRecordClosed(lastPath_);
}

}  // namespace record
