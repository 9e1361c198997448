// The binding of the real board library, tried on the stand-in zorv2sim.dll: every operation
// reaches the simulator with its arguments intact, hooks arrive on the library's own threads,
// and a library that is missing or incomplete is named in one line. Windows only.
#include "boardlib/zorv2ctl_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/windows_text.h"
#include "sim/sim_board.h"
#include "support/scratch.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// Relative paths are resolved against the current folder, because the expected error texts below
// contain absolute paths.
std::string fullPath(const std::string& path) {
    return platform::utf8FromPath(std::filesystem::absolute(platform::pathFromUtf8(path)));
}

std::string standIn() { return fullPath(ZORVANE_STANDIN_DLL); }

// The stand-in reads its scenario when it is loaded; each test loads it afresh.
void useScenario(const std::string& text) {
    // With an empty text no file is written and the variable is set to an empty value, which for
    // _wputenv_s means removing it.
    std::string path;
    if (!text.empty()) {
        path = scratchPath("シナリオ ファイル.ini");
        // The temporary stream is closed at the end of this statement, so the scenario is complete
        // on disk before a library is loaded.
        std::ofstream(platform::pathFromUtf8(path), std::ios::binary | std::ios::trunc) << text;
    }
    // Set through the wide call, so that the Japanese file name does not depend on the code page.
    _wputenv_s(L"ZORVANE_SIM_SCENARIO", platform::wideFromUtf8(path).c_str());
}

// Creates the folder as needed and returns the UTF-8 path of the copy.
std::string copyTo(const std::string& from, const std::string& dir, const std::string& name) {
    std::filesystem::create_directories(platform::pathFromUtf8(dir));
    std::string to = platform::joinPath(dir, name);
    // Removed first: MinGW's copy_file refuses to overwrite even when told to.
    std::filesystem::remove(platform::pathFromUtf8(to));
    std::filesystem::copy_file(platform::pathFromUtf8(from), platform::pathFromUtf8(to));
    return to;
}

// One operation with its arguments and the words it gives back, run on any board.
struct Call {
    // Printed with a mismatch, to tell which operation differed.
    const char* what;
    std::function<std::vector<uint32_t>(BoardLibrary&, BoardHandle)> run;
};

// Each entry packs its return codes and output values into one vector, so a single comparison
// covers both. No expected values are written here: the test runs the same list on two boards and
// asks only that they agree.
std::vector<Call> everyOperation() {
    // Keeps the bits of a negative return code, so that it can stand in the same vector as the
    // register words.
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    return {
        {"write and read a register",
         [u](BoardLibrary& b, BoardHandle h) {
             uint32_t value = 0;
             uint32_t w = u(b.BoardWriteRegister(h, 0x10C, 0xA5A5F00Du));
             uint32_t r = u(b.BoardReadRegister(h, 0x10C, &value));
             return std::vector<uint32_t>{w, r, value};
         }},
        {"a register that is not there",
         [u](BoardLibrary& b, BoardHandle h) {
             // A value other than zero to start with, so that the comparison also shows whether a
             // failed read writes to its output.
             uint32_t value = 0x55;
             return std::vector<uint32_t>{u(b.BoardReadRegister(h, 0x400, &value)), value};
         }},
        {"frame memory round trip, high offset",
         [u](BoardLibrary& b, BoardHandle h) {
             std::vector<uint8_t> out(64), in(64);
             // The pattern runs from 1 to 186 after wrapping at 256 and never hits 0, so the
             // zeroed input buffer cannot match unless the read fills it.
             for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + 1);
             // 0x1FFFFC0 plus 64 is 0x2000000, so this block ends exactly at the 32 MiB mark where
             // the next operation reads.
             uint32_t w = u(b.BoardWriteFrameMemory(h, 3, 0x1FFFFC0, 64, out.data()));
             uint32_t r = u(b.BoardReadFrameMemory(h, 3, 0x1FFFFC0, 64, in.data()));
             return std::vector<uint32_t>{w, r, in == out};
         }},
        {"frame memory beyond a bank",
         [u](BoardLibrary& b, BoardHandle h) {
             uint8_t byte = 0;
             return std::vector<uint32_t>{u(b.BoardReadFrameMemory(h, 0, 0x2000000, 1, &byte))};
         }},
        {"scan error information",
         [u](BoardLibrary& b, BoardHandle h) {
             // The scenario gives the two figures different values, so outputs handed over in the
             // wrong order would show up as a mismatch.
             uint32_t notRequested = 0, blocked = 0;
             uint32_t rc = u(b.BoardGetScanErrorInfo(h, &notRequested, &blocked));
             return std::vector<uint32_t>{rc, notRequested, blocked};
         }},
        {"DSP program, present and missing",
         [u](BoardLibrary& b, BoardHandle h) {
             // A braced list is evaluated from left to right, so the existing program is always
             // downloaded before the missing one is tried.
             return std::vector<uint32_t>{
                 u(b.BoardDownloadDsp(h, ZORVANE_SOURCE_DIR "/data/zv2test.idm")),
                 u(b.BoardDownloadDsp(h, ZORVANE_SOURCE_DIR "/data/no-such.idm"))};
         }},
        {"streaming set-up and stop",
         [u](BoardLibrary& b, BoardHandle h) {
             std::vector<uint32_t> r;
             r.push_back(u(b.BoardSetStreamBuffer(h, 2, 1, 1, 2)));
             r.push_back(u(b.BoardSetScanData(h, 2, 0x1000)));
             r.push_back(u(b.BoardSetScanData(h, 9, 0x1000)));
             r.push_back(u(b.BoardPrepareScan(h, 1, 0, 0, 0)));
             r.push_back(u(b.BoardClearImageRequests(h)));
             // These last two calls add nothing to the result; they are here to be run through the
             // binding, after the set-up they undo.
             b.BoardStopScan(h, 1, 0);
             b.BoardReleaseScanData(h);
             return r;
         }},
        {"reset",
         [u](BoardLibrary& b, BoardHandle h) { return std::vector<uint32_t>{u(b.BoardReset(h))}; }},
        {"a stale handle",
         [u](BoardLibrary& b, BoardHandle h) {
             // Counted from the board's own handle, since the two boards need not give out the
             // same number.
             return std::vector<uint32_t>{u(b.BoardReset(h + 1000))};
         }},
    };
}

constexpr const char* kScenario =
    "[board]\nscanErrorNotRequested = 7\nscanErrorHookBlocked = 0x90000001\n"
    "[fault]\nBoardReset#2 = 0x44\n";

}  // namespace

TEST(Zorv2CtlLibrary, EveryOperationGivesWhatTheSimulatorGives) {
    useScenario(kScenario);
    std::string error;
    auto library = Zorv2CtlLibrary::load(standIn(), error);
    ASSERT_TRUE(library) << error;
    // Compares which file it is and not how the path is spelled.
    EXPECT_TRUE(std::filesystem::equivalent(platform::pathFromUtf8(library->modulePath()),
                                            platform::pathFromUtf8(standIn())));
    EXPECT_TRUE(library->simulated()) << "the stand-in's mark was not found";
    std::string scenarioPath = platform::environmentVariable("ZORVANE_SIM_SCENARIO").value();
    auto simulator = SimBoard::create(scenarioPath, error);
    ASSERT_TRUE(simulator) << error;

    uint8_t *area0 = nullptr, *area1 = nullptr;
    uint32_t openError = 0x99;
    BoardHandle viaLibrary =
        library->BoardOpen(1, nullptr, nullptr, nullptr, 0, &area0, &area1, &openError);
    ASSERT_GT(viaLibrary, 0) << openError;
    EXPECT_NE(area0, nullptr);
    EXPECT_NE(area1, nullptr);
    area0[0x1FFFFFF] = 1;  // the whole 32 MiB area is ours
    // 0x17FFFFF is the last byte of the first 24 MiB, so the second area must be writable at least
    // that far.
    area1[0x17FFFFF] = 1;
    uint32_t otherError = 0;
    // A second open while the first still holds must fail, even for another board number. It
    // reuses the area pointers as outputs, so they are not to be relied on after this.
    EXPECT_EQ(library->BoardOpen(0, nullptr, nullptr, nullptr, 0, &area0, &area1, &otherError),
              kBoardOpenFailed);
    EXPECT_EQ(otherError, SIM_OPEN_ERROR_OTHER_OPEN);

    uint8_t *simArea0 = nullptr, *simArea1 = nullptr;
    // Opens although the library's board is still open: the simulator linked into the test keeps
    // its state apart from the one inside the DLL.
    BoardHandle direct =
        simulator->BoardOpen(1, nullptr, nullptr, nullptr, 0, &simArea0, &simArea1, &openError);
    ASSERT_GT(direct, 0);
    // Run twice: the second reset meets the scripted fault on both boards.
    for (int round = 0; round < 2; ++round)
        for (const auto& call : everyOperation())
            EXPECT_EQ(call.run(*library, viaLibrary), call.run(*simulator, direct))
                << call.what << ", round " << round;
    EXPECT_EQ(library->BoardClose(viaLibrary), 0);
    EXPECT_EQ(simulator->BoardClose(direct), 0);
    // Closing a second time has no fixed expected code here; both boards just have to answer
    // alike.
    EXPECT_EQ(library->BoardClose(viaLibrary), simulator->BoardClose(direct));
}

TEST(Zorv2CtlLibrary, OnlyTheStandInIsTakenForASimulation) {
    // The stand-in's code with the sixteen operations and without its mark: what a real
    // library looks like to the binding.
    std::string error;
    auto library = Zorv2CtlLibrary::load(fullPath(ZORVANE_UNMARKED_DLL), error);
    // The missing mark must not stop the load; it only changes what simulated() answers.
    ASSERT_TRUE(library) << error;
    EXPECT_FALSE(library->simulated());
}

TEST(Zorv2CtlLibrary, LibraryMissingAnOperation) {
    std::string error;
    std::string path = fullPath(ZORVANE_NO_ORDINAL_17_DLL);
    // One operation that cannot be found fails the whole load, and the message gives both its
    // ordinal and its name.
    EXPECT_FALSE(Zorv2CtlLibrary::load(path, error));
    EXPECT_EQ(error,
              "board library " + path + " has no operation at ordinal 17 (BoardWriteFrameMemory)");
}

TEST(Zorv2CtlLibrary, LibraryThatCannotBeLoaded) {
    // Only the folder of this scratch path is used; no file named x is written.
    std::string dir = platform::directoryOf(scratchPath("x"));
    std::string missing = platform::joinPath(dir, "ない フォルダ\\ZORV2CTL.dll");
    std::string notALibrary = platform::joinPath(dir, "ZORV2CTL.dll");
    std::ofstream(platform::pathFromUtf8(notALibrary), std::ios::binary) << "not a library\r\n";

    // The path given to load, and the text its error must start with. What follows comes from the
    // system and may differ between machines, so it is not compared.
    struct Case {
        std::string path, begins;
    };
    std::string exe = platform::executablePath();
    const Case cases[] = {
        {missing, "board library " + fullPath(missing) + " cannot be loaded: "},
        {notALibrary, "board library " + fullPath(notALibrary) + " cannot be loaded: "},
        // Nothing beside the test program, nothing on the search path.
        {"", "board library ZORV2CTL.dll not found beside " + exe +
                 ", in the system folder or on PATH (the current folder is never searched)"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Zorv2CtlLibrary::load(c.path, error)) << c.path;
        // A reverse search limited to position 0 can match only there, which makes this a test for
        // the beginning.
        EXPECT_EQ(error.rfind(c.begins, 0), 0u) << error;
        // After a path a reason must follow the colon, so the error has to be longer than the
        // expected beginning. The search message is complete in itself and may be just as long.
        EXPECT_GT(error.size(), c.path.empty() ? c.begins.size() - 1 : c.begins.size()) << error;
        // System error texts commonly end in a line break, which must not get into the one-line
        // message.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }

    // Given by the build script: the 32-bit stand-in, which this 64-bit program cannot load.
    if (auto other = platform::environmentVariable("ZORVANE_TEST_OTHER_WIDTH_DLL")) {
        std::string error;
        EXPECT_FALSE(Zorv2CtlLibrary::load(*other, error));
        EXPECT_EQ(error, "board library " + fullPath(*other) + " cannot be loaded: it is a " +
                             (sizeof(void*) == 8 ? "32-bit library and this program is 64-bit"
                                                 : "64-bit library and this program is 32-bit") +
                             "; use the program build of the library's width");
    }
}

// Puts blanks and Japanese characters into both the library's path and the DSP program's path. The
// first must always work, while the second depends on the system code page, so the expected result
// is chosen at run time.
TEST(Zorv2CtlLibrary, JapanesePathWithBlanks) {
    useScenario("");
    std::string dir = platform::directoryOf(scratchPath("x"));
    std::string library =
        copyTo(standIn(), platform::joinPath(dir, "ボード ライブラリ"), "ZORV2CTL.dll");
    std::string dsp = copyTo(ZORVANE_SOURCE_DIR "/data/zv2test.idm",
                             platform::joinPath(dir, "DSP プログラム"), "試験 用.idm");
    std::string error;
    auto board = Zorv2CtlLibrary::load(library, error);
    ASSERT_TRUE(board) << error;
    EXPECT_EQ(board->modulePath(), fullPath(library));
    std::vector<std::string> diagnostics;
    // Collects the messages, so that the test can tell a silent success from a refusal that is
    // explained.
    board->setDiagnostics([&](const std::string& text) { diagnostics.push_back(text); });

    uint8_t *area0 = nullptr, *area1 = nullptr;
    uint32_t openError = 0;
    BoardHandle h = board->BoardOpen(0, nullptr, nullptr, nullptr, 0, &area0, &area1, &openError);
    ASSERT_GT(h, 0);
    // The library takes the ANSI code page: Japanese (932) or UTF-8 can say this path.
    const bool expressible = GetACP() == 932 || GetACP() == CP_UTF8;
    // On code page 1252, for example, the path cannot be converted, and the call must return this
    // error and leave one message. On 932 it must return 0 and stay silent.
    EXPECT_EQ(board->BoardDownloadDsp(h, dsp), expressible ? 0 : kErrorNoUnicodeTranslation)
        << "code page " << GetACP();
    if (expressible) {
        EXPECT_TRUE(diagnostics.empty());
    } else {
        // Stops the test when the count is wrong, since the next line reads the first element.
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_EQ(diagnostics[0], "the DSP program path \"" + dsp +
                                      "\" cannot be expressed in the system code page (" +
                                      std::to_string(GetACP()) +
                                      ") that the board library takes; use a path of its "
                                      "characters");
    }
    // An ASCII path works in any code page.
    EXPECT_EQ(board->BoardDownloadDsp(h, ZORVANE_SOURCE_DIR "/data/zv2test.idm"), 0);
    EXPECT_EQ(board->BoardClose(h), 0);
}

namespace {
// The hooks have no context argument: what they saw waits here.
std::atomic<DWORD> interruptThread{0}, imageThread{0};
// Nothing resets these values between tests, so another test that uses the same hooks must clear
// them first.
std::atomic<uint32_t> interruptStatus{0};
std::atomic<const uint8_t*> imageData{nullptr};

// The status is stored before the thread id. The test waits for the id, so once that is no longer
// 0 the status is already there.
int32_t recordInterrupt(uint32_t status) {
    interruptStatus = status;
    interruptThread = GetCurrentThreadId();
    return 0;
}
void recordImage(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t* image) {
    // Keeps the first frame only, so that the thread id and the pointer come from the same call.
    if (imageData.load()) return;
    imageThread = GetCurrentThreadId();
    // Stored last, because the test waits for this pointer and then reads the thread id. The
    // pointer is only checked for null and the image behind it is not read.
    imageData = image;
}

// Polls for at least five seconds, 500 sleeps of 10 ms, before giving up. The closing call counts
// a change made during the last sleep.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}
}  // namespace

// Checks that both hooks are called from a thread other than the one that opened the board. The
// interrupt needs only the open and the scenario, while the image has to be requested.
TEST(Zorv2CtlLibrary, HooksArriveOnTheLibrarysThreads) {
    useScenario("[board]\ndspInterrupt = 0x3F@20\n");
    std::string error;
    auto board = Zorv2CtlLibrary::load(standIn(), error);
    ASSERT_TRUE(board) << error;
    uint8_t *area0 = nullptr, *area1 = nullptr;
    uint32_t openError = 0;
    BoardHandle h =
        board->BoardOpen(0, recordImage, nullptr, recordInterrupt, 0, &area0, &area1, &openError);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(waitFor([] { return interruptThread.load() != 0; }));
    // 0x3F is the status written in the scenario line above, so this shows that it reaches the
    // hook unchanged.
    EXPECT_EQ(interruptStatus.load(), 0x3Fu);
    EXPECT_NE(interruptThread.load(), GetCurrentThreadId());

    // NTSC acquisition answers an image request with a frame from the board's thread.
    ASSERT_EQ(board->BoardWriteRegister(h, 0x108, 3), 0);
    // The request itself returns 0 at once or fails the test; the frame comes later through
    // recordImage, hence the wait that follows.
    ASSERT_EQ(board->BoardRequestImage(h, 0, 0), 0);
    ASSERT_TRUE(waitFor([] { return imageData.load() != nullptr; }));
    EXPECT_NE(imageThread.load(), GetCurrentThreadId());
    EXPECT_EQ(board->BoardClose(h), 0);
}
