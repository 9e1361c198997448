#include "app/headless_run.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include "app/headless_stop.h"
#include "app/record_commands.h"
#include "boardlib/result_codes.h"
#include "boardtests/memory/memory_tests.h"
#include "boardtests/signals/signal_tests.h"
#include "plan/plan_file.h"
#include "platform/data_files.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/json_writer.h"
#include "platform/program_version.h"
#include "record/run_record.h"
#include "session/catalogue.h"
#include "session/diagnosis_dialog.h"
#include "session/main_test_dialog.h"
#include "ui/headless_backend.h"
#include "ui/window_thread.h"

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

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(platform::pathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int exitStatusFor(const std::string& status) {
    if (status == "正常終了") return 0;
    if (status == "異常終了") return 1;
    if (status == "キャンセル") return 2;
    if (status == "中止") return 3;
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

int runHeadless(const CommandLine& cl, BoardLibrary& board, const std::string& configPath,
                const std::string& boardLibrary) {
    // First, so that no log of a simulated run passes for a test of hardware.
    if (boardLibrary == "simulator")
        std::puts("[シミュレータ] simulated board: no hardware is tested");
    else
        std::printf("board library: %s\n", boardLibrary.c_str());
    std::fflush(stdout);

    std::vector<std::string> names;
    for (const auto& t : cl.tests) {
        auto name = catalogueNameOf(t);
        if (!name) {
            std::cerr << "zorvanetp: unknown test \"" << t
                      << "\" (zorvanetp --list shows the catalogue)\n";
            return kExitUsage;
        }
        names.push_back(*name);
    }

    ui::HeadlessBackend boxes;
    ui::setBackend(&boxes);
    struct RestoreBackend {
        ~RestoreBackend() { ui::setBackend(nullptr); }
    } restore;

    std::mutex printLock;
    bool atLineStart = true;
    bool printedAny = false;
    auto print = [&](const std::string& text) {
        if (text.empty()) return;
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        atLineStart = text.back() == '\n';
        printedAny = true;
    };
    bool loadingParams = false;  // a refused value is reported once, as the load's error
    boxes.onBox = [&](const ui::HeadlessBackend::Box& box) {
        std::lock_guard guard(printLock);
        if (loadingParams) return;
        if ((box.flags & 0xF0) == ui::MB_ICONSTOP) {
            std::cerr << "zorvanetp: " << box.text << "\n";
        } else {
            if (!atLineStart) print("\n");
            print("[" + box.caption + "] " + box.text + "\n");
        }
    };

    record::RunRecorder recorder;
    recorder.resultsDirectory = resultsDirectoryFor(cl, configPath);
    recorder.identity = {cl.serial, cl.operatorName, cl.station};
    recorder.onWriteFailure = [&](const std::string& path, const std::string& reason) {
        std::lock_guard guard(printLock);
        std::cerr << "zorvanetp: the run record cannot be written (" << path << ": " << reason
                  << "); the run goes on without it\n";
    };
    MainTestDialog session(board);
    session.configPath = configPath;
    if (!cl.noRecord) session.runObserver = &recorder;
    session.logPane().setListener([&](ui::TextLog::Change change, std::string_view text) {
        std::lock_guard guard(printLock);
        if (change == ui::TextLog::Change::Replace) {
            if (text.empty()) return;
            if (printedAny) print(atLineStart ? "\n" : "\n\n");
        }
        print(terminalText(text));
    });
    session.create();
    session.ntsc.ntscFrameLimit = cl.ntscFrames;
    if (!cl.dspFilePath.empty() && session.memory.dspFilePath.empty())
        session.memory.dspFilePath = cl.dspFilePath;

    auto finish = [&](int code) {
        session.teardown();
        session.destroy();
        session.logPane().setListener(nullptr);
        return code;
    };

    plan::Plan plan;
    if (!cl.planFile.empty()) {
        std::string error;
        loadingParams = true;
        bool ok = plan::loadPlan(session, platform::findDataFile(cl.planFile), plan, error);
        loadingParams = false;
        if (!ok) {
            std::cerr << "zorvanetp: " << error << "\n";
            return finish(kExitUsage);
        }
        if (names.empty()) names = plan.tests;
    }

    if (!cl.paramsFile.empty()) {
        std::string error;
        auto file = platform::IniFile::load(platform::findDataFile(cl.paramsFile), error);
        if (!file) {
            std::cerr << "zorvanetp: " << error << "\n";
            return finish(kExitUsage);
        }
        loadingParams = true;
        bool ok = session.loadParams(*file, error);
        loadingParams = false;
        if (ok) error = file->finish();
        if (!ok || !error.empty()) {
            std::cerr << "zorvanetp: " << error << "\n";
            return finish(kExitUsage);
        }
    }

    for (const auto& n : names) session.addString(RunList, n);
    session.setItemText(RepeatCount,
                        cl.countGiven ? cl.countText : plan.count.value_or(cl.countText));
    session.setCurrentSelection(BoardId, cl.boardId);
    bool continuePolicy = cl.continuePolicy || plan.continuePolicy.value_or(false);
    session.userClick(continuePolicy ? PolicyContinue : PolicyStop);

    // What the run wrote, as files. complete is false when a second stop request ends the
    // program while the worker may still be running a test.
    auto writeOutputs = [&](bool complete, int code) {
        std::string status = session.itemText(StatusBox);
        ui::Rgb colour = session.state(StatusBox).color;
        std::string startTime = session.itemText(StartTime);
        std::string endTime = session.itemText(EndTime);
        std::string elapsed = session.itemText(Elapsed);
        std::string logText = session.logText();
        if (!cl.logFile.empty() && !writeFile(cl.logFile, logText)) {
            std::cerr << "zorvanetp: cannot write " << cl.logFile << "\n";
            code = code == 0 ? 1 : code;
        }
        if (complete && !cl.saveReadFile.empty()) {
            std::string error;
            if (!SaveLastReadResult(session.memory, cl.saveReadFile, error)) {
                std::cerr << "zorvanetp: --save-read: " << error << "\n";
                code = code == 0 ? 1 : code;
            }
        }
        if (complete && !cl.saveAdDir.empty()) {
            std::string error;
            if (!SaveAdFiles(session.externalLoop, cl.saveAdDir, error)) {
                std::cerr << "zorvanetp: --save-ad: " << error << "\n";
                code = code == 0 ? 1 : code;
            }
        }
        if (cl.reportFile.empty()) return code;
        platform::JsonWriter json;
        json.beginObject();
        json.value("programVersion", platform::programVersion());
        json.beginArray("runList");
        for (const auto& n : names) json.value({}, n);
        json.endArray();
        json.value("boardId", int64_t{cl.boardId});
        json.value("boardLibrary", boardLibrary);
        json.value("count", session.itemText(RepeatCount));
        json.value("repeatCount", session.repeatCount);
        json.value("policy", continuePolicy ? "継続" : "中止");
        json.value("recordFile", recorder.lastRecordPath());
        json.value("recordSeconds", recorder.secondsSpent());
        json.value("status", status);
        json.value("statusColour", colourName(colour));
        if (!complete) json.value("interrupted", true);
        json.value("verdict", session.lastRunVerdict);
        json.value("startTime", startTime);
        json.value("endTime", endTime);
        if (auto seconds = platform::parseStrictUint(elapsed))
            json.value("elapsedSeconds", *seconds);
        else
            json.value("elapsedSeconds", elapsed);  // not written: the internal error path
        json.beginArray("tests");
        std::vector<MainTestDialog::ExecutedTest> finished;
        {
            // The worker adds to the list under this lock, also while this runs on a second
            // stop request.
            std::lock_guard guard(session.diagnosisLock);
            finished = session.executedTests;
        }
        for (const auto& t : finished) {
            json.beginObject();
            json.value("pass", t.pass);
            json.value("index", int64_t{t.catalogueIndex});
            json.value("name", t.name);
            json.value("result", t.result);
            json.value("verdict", t.result == 0 ? "正常" : "異常");
            json.value("seconds", t.seconds);
            if (t.catalogueIndex == 1 && !t.diagnosis.compares.empty()) {
                // The compare's totals per bank, whatever its log was allowed to show.
                json.beginArray("compareBanks");
                for (const auto& bank : t.diagnosis.compares) {
                    json.beginObject();
                    json.value("bank", bank.areaIndex);
                    json.value("differingBytes", static_cast<int64_t>(bank.mismatches));
                    json.value("loggedBytes", static_cast<int64_t>(bank.loggedMismatches));
                    json.endObject();
                }
                json.endArray();
            }
            if (!t.diagnosis.empty())
                diagnosis::writeDiagnosisJson(json, "diagnosis", t.diagnosis);
            json.endObject();
        }
        json.endArray();
        json.beginObject("parameters");
        session.reportParams(json);
        json.endObject();
        json.value("log", logText);
        json.endObject();
        if (!writeFile(cl.reportFile, json.text() + "\n")) {
            std::cerr << "zorvanetp: cannot write " << cl.reportFile << "\n";
            code = code == 0 ? 1 : code;
        }
        return code;
    };

    uint64_t runsBefore = session.completedRuns();
    auto started = session.runCommand();
    if (started == MainTestDialog::RunStart::NoTests ||
        started == MainTestDialog::RunStart::ZeroCount)
        return finish(kExitUsage);
    std::optional<HeadlessStop> stop;
    if (started == MainTestDialog::RunStart::Started) {
        // Headless there is no キャンセル button: a signal or the time limit presses it, and
        // closes the image windows whose close alone ends their test's wait, as nobody else
        // would. A second signal ends the program with what it has.
        stop.emplace(
            cl.timeLimit,
            [&] {
                session.userClick(Cancel);
                for (int viewer : {2, 4})
                    if (ui::Dialog* d = session.viewerDialog(viewer); d && d->isOpen())
                        d->userClose();
            },
            [&](int exitStatus) {
                {
                    std::lock_guard guard(printLock);
                    if (!atLineStart) print("\n");
                }
                writeOutputs(false, exitStatus);
                std::fflush(nullptr);
                std::_Exit(exitStatus);
            });
        ui::waitPumping([&] { return session.completedRuns() > runsBefore; });
        stop->runEnded();
    }

    std::string status = session.itemText(StatusBox);
    std::string startTime = session.itemText(StartTime);
    std::string endTime = session.itemText(EndTime);
    std::string elapsed = session.itemText(Elapsed);
    {
        std::lock_guard guard(printLock);
        if (!atLineStart) print("\n");
        print(status + "\n");
        print("開始時刻 " + startTime + "  終了時刻 " + endTime + "\n");
        print("所要時間(s) " + elapsed + "\n");
        if (cl.diagnose) print(DiagnosisText(session.executedTests, "\n"));
    }
    int code = writeOutputs(true, exitStatusFor(status));
    // A second stop request that met the run's end still ends the program as one.
    if (stop)
        if (int second = stop->finish()) code = second;
    return finish(code);
}
