#include "app/headless_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include "app/crash_snapshot.h"
#include "app/headless_stop.h"
#include "app/parameter_settings.h"
#include "app/record_commands.h"
#include "app/record_upload.h"
#include "boardlib/result_codes.h"
#include "boardtests/memory/memory_tests.h"
#include "boardtests/signals/signal_tests.h"
#include "plan/plan_file.h"
#include "platform/crash_guard.h"
#include "platform/data_files.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/json.h"
#include "platform/program_version.h"
#include "platform/timing.h"
#include "record/run_record.h"
#include "session/catalogue.h"
#include "session/diagnosis_dialog.h"
#include "session/main_test_dialog.h"
#include "session/run_start.h"
#include "ui/headless_backend.h"
#include "ui/text_log.h"
#include "ui/window_thread.h"
#ifdef _WIN32
#include "boardlib/zorv2ctl_library.h"
#endif

using namespace mainwin;

namespace {

// The log pane's "\r\n" line ends become plain line ends on a terminal.
std::string terminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// A log or report the caller asked for is whole or not there at all: a script must never
// take a cut file for the run's outcome. "-" is standard output, after the run's own lines.
// Said on standard error; false when not written.
// Made a piece at a time: a log of every differing byte of a compare is never held whole.
bool writeOutputStream(const std::string& path, const platform::ContentProducer& produce) {
    if (isStandardStream(path)) {
        bool ok = produce([](std::string_view piece) {
            return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
        });
        if (ok && std::fflush(stdout) == 0) return true;
        std::cerr << "zorvanetp: cannot write standard output\n";
        return false;
    }
    std::string reason;
    if (platform::writeFileReplacingWith(path, produce, &reason)) return true;
    std::cerr << "zorvanetp: cannot write " << path << " (" << reason << ")\n";
    return false;
}

bool writeOutputFile(const std::string& path, const std::string& bytes) {
    return writeOutputStream(
        path, [&bytes](const std::function<bool(std::string_view)>& sink) { return sink(bytes); });
}

// The log pane's text as it stands, a piece at a time.
platform::ContentProducer logContent(const ui::TextLog& log) {
    return [&log, generation = log.snapshot().generation](
               const std::function<bool(std::string_view)>& sink) {
        return log.copyRange(generation, 0, ~std::size_t{0}, sink);
    };
}

// The most of the log a crash report, rendered ahead, carries.
constexpr std::size_t kCrashReportLogBytes = 16u << 20;

int exitStatusFor(RunResult result) {
    switch (result) {
        case RunResult::Passed:
            return 0;
        case RunResult::Failed:
            return 1;
        case RunResult::Cancelled:
            return 2;
        case RunResult::InternalError:
            return 3;
    }
    return 1;
}

std::string colourName(ui::Rgb c) { return c == ui::kRed ? "red" : "black"; }

}  // namespace

std::optional<std::string> catalogueNameOf(const std::string& test) {
    if (auto index = platform::parseStrictUint(test);
        index && test.find_first_not_of("0123456789") == std::string::npos) {
        if (*index < static_cast<uint32_t>(kCatalogueSize))
            return std::string(TestCatalogue[*index].name);
        return std::nullopt;
    }
    for (const auto& entry : TestCatalogue)
        if (test == entry.name) return test;
    return std::nullopt;
}

namespace {

// One headless run, in the order it happens: the test names are resolved, the session is set
// up with its output on the terminal, the plan and parameter files are loaded, the window is
// filled in as an operator would, the run goes, and its outputs are written.
class HeadlessRun {
  public:
    HeadlessRun(const CommandLine& cl, BoardLibrary& board, const std::string& configPath,
                const std::string& boardLibrary)
        : cl_(cl),
          boardLibrary_(boardLibrary),
          board_(board),
          session_(board),
          configPath_(configPath) {}

    int run();

  private:
    bool resolveTests();
    void connectTerminal();
    void setUpSession();
    bool loadPlan();
    bool loadParams();
    bool applySettings();
    void fillInWindow();
    void runAndWait();
    void printSummary();
    // The main window's outcome as the run left it.
    struct Outcome {
        std::string status;
        ui::Rgb colour;
        std::string startTime, endTime, elapsed;
        // A log of its own, where the log pane does not hold what the report must say.
        std::optional<std::string> logText;
        std::optional<int32_t> verdict;  // the session's last verdict when not set
        std::string error;               // why the run could not go, when that was so
    };
    // What the window shows of the run now.
    Outcome currentOutcome();
    int writeOutputs(bool complete, int code);
    // With crashedWith, nothing is written: the report as it stands, marked crashed and
    // listing those finished tests, goes to *crashReport.
    int writeReport(bool complete, int code, const Outcome& outcome,
                    const std::vector<ExecutedTest>* crashedWith = nullptr,
                    std::string* crashReport = nullptr);
    RunStart runStartAsSet();
    // The report the crash guard leaves should the program fault now.
    std::string crashReport(const std::vector<ExecutedTest>& finished);
    int finish(int code);
    void print(const std::string& text);
#ifdef _WIN32
    // The library's calling convention is not the build's: the program ends now, so the
    // run's outputs are left here, as for a board that did not open, with the reason.
    void conventionMismatched(const Zorv2CtlLibrary::ConventionMismatch& found);
#endif

    const CommandLine& cl_;
    const std::string& boardLibrary_;
    BoardLibrary& board_;
    // The boxes' backend comes first and goes last: the session's windows live on it.
    ui::HeadlessBackend boxes_;
    struct RestoreBackend {
        explicit RestoreBackend(ui::HeadlessBackend& boxes) { ui::setBackend(&boxes); }
        ~RestoreBackend() { ui::setBackend(nullptr); }
    } restore_{boxes_};
    // Guards the terminal: the log pane's listener, the boxes and the summary print from
    // whichever thread writes them.
    std::mutex printLock_;
    bool atLineStart_ = true;
    bool printedAny_ = false;
    bool replacedWithoutLineEnd_ = false;
    bool loadingParams_ = false;  // a refused value is reported once, as the load's error
    record::RunRecorder recorder_;
    MainTestDialog session_;
    // Keeps the crash guard's files current as the run goes (the session's run observer).
    std::optional<CrashSnapshot> crashSnapshot_;
    const std::string& configPath_;
    std::vector<std::string> names_;
    plan::Plan plan_;
    bool continuePolicy_ = false;
    std::string startDateTime_;  // when the run command was given
    std::chrono::steady_clock::time_point commandGiven_;
};

int HeadlessRun::run() {
    // First, so that no log of a simulated run passes for a test of hardware.
    if (boardLibrary_ == "simulator")
        std::puts("[シミュレータ] simulated board: no hardware is tested");
    else
        std::printf("board library: %s\n", boardLibrary_.c_str());
    std::fflush(stdout);

    if (!resolveTests()) return kExitUsage;
    connectTerminal();
    setUpSession();
    if (!loadPlan() || !loadParams() || !applySettings()) return finish(kExitUsage);
    fillInWindow();

    crashSnapshot_->refresh();  // opening the board may fault too
    uint64_t runsBefore = session_.session().completedRuns();
    startDateTime_ = platform::formatLocalIsoTime();
    commandGiven_ = std::chrono::steady_clock::now();
    auto started = session_.runCommand();
    if (started == MainTestDialog::RunCommandResult::NoTests ||
        started == MainTestDialog::RunCommandResult::ZeroCount)
        return finish(kExitUsage);
    if (started == MainTestDialog::RunCommandResult::BoardFailed) {
        // The record begun before the open ends as the window does: 異常終了, with what the
        // open answered.
        RunEnd end;
        end.status = session_.itemText(StatusBox);
        end.red = session_.state(StatusBox).color == ui::kRed;
        end.verdict = kBoardOpenFailed;
        end.endTime = platform::formatLocalIsoTime();
        end.elapsedSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - commandGiven_).count();
        crashSnapshot_->closeRecord(end);
    }
    std::optional<HeadlessStop> stop;
    if (started == MainTestDialog::RunCommandResult::Started) {
        // Headless there is no キャンセル button: a signal or the time limit presses it, and
        // closes the image windows whose close alone ends their test's wait, as nobody else
        // would. A second signal ends the program with what it has.
        stop.emplace(
            cl_.timeLimit, cl_.started,
            [&] {
                session_.userClick(Cancel);
                for (int viewer : {kLoopImageViewer, kNtscViewer})
                    if (ui::Dialog* d = session_.session().viewerDialog(viewer); d && d->isOpen())
                        d->userClose();
            },
            [&](int exitStatus) {
                {
                    std::lock_guard guard(printLock_);
                    if (!atLineStart_) print("\n");
                }
                writeOutputs(false, exitStatus);
                crashSnapshot_->closeRecord(false);  // when the run has ended
                std::fflush(nullptr);
                std::_Exit(exitStatus);
            });
        ui::waitPumping([&] { return session_.session().completedRuns() > runsBefore; });
        stop->runEnded();
    }

    printSummary();
    // A board that did not open ran nothing: 異常終了, as the status box says.
    RunResult result = started == MainTestDialog::RunCommandResult::Started
                           ? session_.session().lastRunResult()
                           : RunResult::Failed;
    int code = writeOutputs(true, exitStatusFor(result));
    // A second stop request that met the run's end still ends the program as one.
    if (stop)
        if (int second = stop->finish()) code = second;
    return finish(code);
}

bool HeadlessRun::resolveTests() {
    for (const auto& t : cl_.tests) {
        auto name = catalogueNameOf(t);
        if (!name) {
            std::cerr << "zorvanetp: unknown test \"" << t
                      << "\" (zorvanetp --list shows the catalogue)\n";
            return false;
        }
        names_.push_back(*name);
    }
    return true;
}

void HeadlessRun::print(const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    atLineStart_ = text.back() == '\n';
    printedAny_ = true;
}

// The message boxes and the log pane go to the terminal as they come.
void HeadlessRun::connectTerminal() {
    boxes_.onBox = [this](const ui::HeadlessBackend::Box& box) {
        std::lock_guard guard(printLock_);
        if (loadingParams_) return;
        if ((box.flags & 0xF0) == ui::MB_ICONSTOP) {
            std::cerr << "zorvanetp: " << box.text << "\n";
        } else {
            if (!atLineStart_) print("\n");
            print("[" + box.caption + "] " + box.text + "\n");
        }
    };
    session_.session().logPane().setListener(
        [this](ui::TextLog::Change change, std::string_view text) {
            std::lock_guard guard(printLock_);
            if (change == ui::TextLog::Change::Replace) {
                if (text.empty()) return;
                if (printedAny_) print(atLineStart_ ? "\n" : "\n\n");
            } else if (!atLineStart_ && replacedWithoutLineEnd_) {
                // A message that replaced the log without a line end (a failed image request)
                // keeps its bytes in the log; here the line that follows it, the verdict, starts
                // a line of its own, where scripts look for it.
                print("\n");
            }
            print(terminalText(text));
            replacedWithoutLineEnd_ = change == ui::TextLog::Change::Replace && !atLineStart_;
        });
}

void HeadlessRun::setUpSession() {
    recorder_.resultsDirectory = resultsDirectoryFor(cl_, configPath_);
    recorder_.identity = {cl_.serial, cl_.operatorName, cl_.station};
    for (const auto& m : cl_.metadata) recorder_.meta.emplace_back(m.key, m.value);
    // The record names the board as the run does: a library by its path.
    if (boardLibrary_ != "simulator") recorder_.boardLibrary = boardLibrary_;
    recorder_.onWriteFailure = [this](const std::string& path, const std::string& reason) {
        std::lock_guard guard(printLock_);
        std::cerr << "zorvanetp: the run record cannot be written (" << path << ": " << reason
                  << "); the run goes on without it\n";
    };
    session_.session().setConfigPath(configPath_);
    // What the window would show below its controls (a setting passed over, where the
    // pictures came from) goes to standard error, beside the log on standard output.
    session_.setOperatorNoteHandler([this](const std::string& text) {
        std::lock_guard guard(printLock_);
        std::cerr << "zorvanetp: " << text << "\n";
    });
    recorder_.onLineWritten = recordupload::lineHook();
    // If the program faults, the crash guard leaves the report, marked crashed, and closes
    // the record.
    crashSnapshot_.emplace(
        cl_.noRecord ? nullptr : &recorder_, cl_.reportFile,
        [this](const std::vector<ExecutedTest>& finished) { return crashReport(finished); },
        [this] { return cl_.noRecord ? std::string() : recorder_.lastRecordPath(); });
    session_.session().setRunObserver(&*crashSnapshot_);
    crashSnapshot_->holdEndUntilClosed();
    session_.setBeforeBoardCalls([this] { crashSnapshot_->openRecord(runStartAsSet()); });
#ifdef _WIN32
    if (auto* library = dynamic_cast<Zorv2CtlLibrary*>(&board_))
        library->setConventionMismatchHandler(
            [this](const Zorv2CtlLibrary::ConventionMismatch& found) {
                conventionMismatched(found);
            });
#endif
    session_.create();
    session_.session().ntsc().setNtscFrameLimit(cl_.ntscFrames);
    if (!cl_.dspFilePath.empty() && session_.session().memory().dspFilePath().empty())
        session_.session().memory().setDspFilePath(cl_.dspFilePath);
}

bool HeadlessRun::loadPlan() {
    if (cl_.planFile.empty()) return true;
    std::string error;
    loadingParams_ = true;
    bool ok =
        plan::loadPlan(session_.session(), platform::findDataFile(cl_.planFile), plan_, error);
    loadingParams_ = false;
    if (!ok) {
        std::cerr << "zorvanetp: " << error << "\n";
        return false;
    }
    if (names_.empty()) names_ = plan_.tests;
    return true;
}

bool HeadlessRun::loadParams() {
    if (cl_.paramsFile.empty()) return true;
    std::string error;
    auto file = platform::IniFile::load(platform::findDataFile(cl_.paramsFile), error);
    if (!file) {
        std::cerr << "zorvanetp: " << error << "\n";
        return false;
    }
    loadingParams_ = true;
    bool ok = session_.session().loadParams(*file, error);
    loadingParams_ = false;
    if (ok) error = file->finish();
    if (!ok || !error.empty()) {
        std::cerr << "zorvanetp: " << error << "\n";
        return false;
    }
    return true;
}

// --set, after the plan and the parameter file: the same loader, one argument at a time.
bool HeadlessRun::applySettings() {
    std::string error;
    loadingParams_ = true;
    bool ok = applyParameterSettings(
        cl_.settings,
        [&](platform::IniFile& file, std::string& refusal) {
            return session_.session().loadParams(file, refusal);
        },
        error);
    loadingParams_ = false;
    if (!ok) std::cerr << "zorvanetp: " << error << "\n";
    return ok;
}

// The run list, the count, the board and the policy, as the operator would set them.
void HeadlessRun::fillInWindow() {
    for (const auto& n : names_) session_.addString(RunList, n);
    session_.setItemText(RepeatCount,
                         cl_.countGiven ? cl_.countText : plan_.count.value_or(cl_.countText));
    session_.setCurrentSelection(BoardId, cl_.boardId);
    continuePolicy_ = cl_.continuePolicy || plan_.continuePolicy.value_or(false);
    session_.userClick(continuePolicy_ ? PolicyContinue : PolicyStop);
    session_.session().setPlanLimits(plan_.limits, plan_.limitsDecide);
}

void HeadlessRun::printSummary() {
    std::string status = session_.itemText(StatusBox);
    std::string startTime = session_.itemText(StartTime);
    std::string endTime = session_.itemText(EndTime);
    std::string elapsed = session_.itemText(Elapsed);
    std::lock_guard guard(printLock_);
    if (!atLineStart_) print("\n");
    print(status + "\n");
    print("開始時刻 " + startTime + "  終了時刻 " + endTime + "\n");
    print("所要時間(s) " + elapsed + "\n");
    if (cl_.diagnose) print(DiagnosisText(session_.session().executedTests(), "\n"));
}

// What the run wrote, as files. complete is false when a second stop request ends the
// program while the worker may still be running a test.
int HeadlessRun::writeOutputs(bool complete, int code) {
    // An output that cannot be written ends the program with EX_IOERR, whatever the verdict.
    if (!cl_.logFile.empty() &&
        !writeOutputStream(cl_.logFile, logContent(session_.session().logPane())))
        code = kExitOutputError;
    // Nothing to save fails the run's outcome; a save that cannot be written is an output
    // error like the log's.
    auto saveFailed = [&code](bool hadData) {
        code = hadData ? kExitOutputError : code == 0 ? 1 : code;
    };
    if (complete && !cl_.saveReadFile.empty()) {
        std::string error;
        if (!SaveLastReadResult(session_.session().memory(), cl_.saveReadFile, error)) {
            std::cerr << "zorvanetp: --save-read: " << error << "\n";
            saveFailed(session_.session().memory().targetMemoryReadDone());
        }
    }
    if (complete && !cl_.saveAdDir.empty()) {
        std::string error;
        if (!SaveAdFiles(session_.session().externalLoop(), cl_.saveAdDir, error)) {
            std::cerr << "zorvanetp: --save-ad: " << error << "\n";
            saveFailed(session_.session().externalLoop().adGraphDialog().samplesValid == 1);
        }
    }
    if (cl_.reportFile.empty()) return code;
    return writeReport(complete, code, currentOutcome());
}

// The run as the run command has just taken it, as the worker will tell it.
RunStart HeadlessRun::runStartAsSet() {
    Session& s = session_.session();
    RunStart start;
    start.runList = names_;
    start.countText = session_.itemText(RepeatCount);
    start.repeatCount = s.repeatCount();
    start.abortOnError = s.abortOnError();
    start.boardId = session_.currentSelection(BoardId);
    s.reportParams(start.parameters);
    start.dspFilePath = s.memory().dspFilePath();
    return start;
}

HeadlessRun::Outcome HeadlessRun::currentOutcome() {
    Outcome outcome;
    outcome.status = session_.itemText(StatusBox);
    outcome.colour = session_.state(StatusBox).color;
    outcome.startTime = session_.itemText(StartTime);
    outcome.endTime = session_.itemText(EndTime);
    outcome.elapsed = session_.itemText(Elapsed);
    return outcome;
}

std::string HeadlessRun::crashReport(const std::vector<ExecutedTest>& finished) {
    Outcome outcome = currentOutcome();
    // Whatever the status box said when the fault came (実行中, or a final status before the
    // board's close), the run did not end as that.
    outcome.status = "crashed";
    outcome.colour = ui::kRed;
    std::string text;
    writeReport(false, 0, outcome, &finished, &text);
    return text;
}

int HeadlessRun::writeReport(bool complete, int code, const Outcome& outcome,
                             const std::vector<ExecutedTest>* crashedWith,
                             std::string* crashReport) {
    platform::Json json;
    json["programVersion"] = platform::programVersion();
    json["runList"] = names_;
    json["boardId"] = cl_.boardId;
    json["boardLibrary"] = boardLibrary_;
    json["count"] = session_.itemText(RepeatCount);
    json["repeatCount"] = session_.session().repeatCount();
    json["policy"] = continuePolicy_ ? "継続" : "中止";
    json["recordFile"] = recorder_.lastRecordPath();
    json["recordSeconds"] = platform::jsonMilli(recorder_.secondsSpent());
    json["status"] = outcome.status;
    json["statusColour"] = colourName(outcome.colour);
    if (crashedWith)
        json["crashed"] = true;
    else if (!complete)
        json["interrupted"] = true;
    json["verdict"] = crashedWith       ? platform::kExitCrashed
                      : outcome.verdict ? *outcome.verdict
                                        : session_.session().lastRunVerdict();
    if (!outcome.error.empty()) json["error"] = outcome.error;
    json["startTime"] = outcome.startTime;
    json["endTime"] = outcome.endTime;
    // The clock times above with their date and zone, for tools that read ISO 8601.
    if (!outcome.startTime.empty()) json["startDateTime"] = startDateTime_;
    if (!outcome.endTime.empty()) json["endDateTime"] = platform::formatLocalIsoTime();
    if (auto seconds = platform::parseStrictUint(outcome.elapsed))
        json["elapsedSeconds"] = *seconds;
    else
        json["elapsedSeconds"] = outcome.elapsed;  // not written: the internal error path
    platform::Json& tests = json["tests"] = platform::Json::array();
    std::vector<ExecutedTest> finished;
    if (crashedWith) {
        finished = *crashedWith;
    } else {
        // The worker adds to the list under this lock, also while this runs on a second
        // stop request.
        std::lock_guard guard(session_.session().diagnosisLock());
        finished = session_.session().executedTests();
    }
    for (const auto& t : finished) {
        platform::Json test;
        test["pass"] = t.pass;
        test["index"] = t.catalogueIndex;
        test["name"] = t.name;
        test["result"] = t.result;
        test["verdict"] = t.result == 0 ? "正常" : "異常";
        test["outcome"] = outcomeName(t.outcome);
        test["seconds"] = platform::jsonMilli(t.seconds);
        if (t.catalogueIndex == kTargetMemoryEntry && !t.diagnosis.compares.empty()) {
            // The compare's totals per bank, whatever its log was allowed to show.
            platform::Json& banks = test["compareBanks"] = platform::Json::array();
            for (const auto& bank : t.diagnosis.compares)
                banks.push_back({{"bank", bank.areaIndex},
                                 {"differingBytes", bank.mismatches},
                                 {"loggedBytes", bank.loggedMismatches}});
        }
        if (!t.diagnosis.empty()) test["diagnosis"] = diagnosis::diagnosisJson(t.diagnosis);
        platform::Json& measurements = test["measurements"] = platform::Json::array();
        for (const Measurement& m : t.measurements) measurements.push_back(measurementJson(m));
        tests.push_back(std::move(test));
    }
    platform::Json& parameters = json["parameters"] = platform::Json::object();
    session_.session().reportParams(parameters);
    const ui::TextLog& log = session_.session().logPane();
    if (outcome.logText && !crashReport) {
        json["log"] = *outcome.logText;
        if (!writeOutputFile(cl_.reportFile, platform::jsonText(json, false) + "\n"))
            code = kExitOutputError;
        return code;
    }
    if (crashReport) {
        // Rendered ahead of a fault that may never come, after tests: a log longer than
        // kCrashReportLogBytes (a compare that logs every differing byte) is kept to its
        // first bytes there, with its whole length in "logBytes".
        const ui::TextLog::Snapshot now = log.snapshot();
        std::string head;
        log.copyRange(now.generation, 0, kCrashReportLogBytes, [&](std::string_view piece) {
            head += piece;
            return true;
        });
        json["log"] = std::move(head);
        if (now.bytes > kCrashReportLogBytes) json["logBytes"] = now.bytes;
        *crashReport = platform::jsonText(json, false) + "\n";
        return code;
    }
    // The log goes into the text in place of an empty string, a piece at a time: it is
    // the last member, so its value is the text's last "".
    json["log"] = "";
    const std::string text = platform::jsonText(json, false) + "\n";
    const std::size_t at = text.rfind("\"\"") + 1;
    auto logText = platform::jsonStringContent(logContent(log));
    auto produce = [&](const std::function<bool(std::string_view)>& sink) {
        return sink(std::string_view(text).substr(0, at)) && logText(sink) &&
               sink(std::string_view(text).substr(at));
    };
    if (!writeOutputStream(cl_.reportFile, produce)) code = kExitOutputError;
    return code;
}

#ifdef _WIN32
void HeadlessRun::conventionMismatched(const Zorv2CtlLibrary::ConventionMismatch& found) {
    {
        std::lock_guard guard(printLock_);
        if (!atLineStart_) print("\n");
        std::cerr << "zorvanetp: " << found.line << "\n";
    }
    Outcome outcome = currentOutcome();
    outcome.status = "異常終了";
    outcome.colour = ui::kRed;
    outcome.verdict = kExitConventionMismatch;
    outcome.error = found.line;
    // The log's lines end as the log pane's do.
    outcome.logText.emplace();
    for (std::size_t at = 0; at <= found.message.size();) {
        std::size_t end = std::min(found.message.find('\n', at), found.message.size());
        outcome.logText->append(found.message, at, end - at).append("\r\n");
        at = end + 1;
    }
    if (!cl_.logFile.empty()) writeOutputFile(cl_.logFile, *outcome.logText);
    if (!cl_.reportFile.empty()) writeReport(true, kExitConventionMismatch, outcome);
    RunEnd end;
    end.status = outcome.status;
    end.red = true;
    end.verdict = kExitConventionMismatch;
    end.endTime = platform::formatLocalIsoTime();
    end.elapsedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - commandGiven_).count();
    crashSnapshot_->closeRecord(end);
}
#endif

int HeadlessRun::finish(int code) {
    session_.teardown();
    // The board is closed: the record's closing line says how the run ended.
    crashSnapshot_->closeRecord();
    session_.destroy();
    session_.session().logPane().setListener(nullptr);
    return code;
}

}  // namespace

int runHeadless(const CommandLine& cl, BoardLibrary& board, const std::string& configPath,
                const std::string& boardLibrary) {
    HeadlessRun run(cl, board, configPath, boardLibrary);
    return run.run();
}
