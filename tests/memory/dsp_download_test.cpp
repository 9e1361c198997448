/*
 * Checks the DSP program download at three levels. Against the fake board, the tests force a
 * return code and look at the recorded call and the log text. Against the simulator, real program
 * files are parsed, so the file format and the loaded flag are tested too. The dialog tests follow
 * the path from the edit field to the session's memory settings, where the download tests read it
 * back as their argument.
 */
#include <gtest/gtest.h>

#include "boardtests/memory/memory_tests.h"
#include "memory/memory_fixture.h"

namespace {

using namespace dspdownload;

const std::string kShippedProgram = std::string(ZORVANE_SOURCE_DIR) + "/data/zv2test.idm";

class DspDownloadRun : public FakeBoardSession {};

TEST_F(DspDownloadRun, PathGoesUnchangedAndTheCodeChoosesTheLine) {
    struct Case {
        int32_t code;
        const char* line;
    };
    for (const Case& c : {Case{0, ""}, Case{0x30, "ダウンロード中に障害が発生しました。\r\n"},
                          Case{0x02, "ダウンロードが失敗しました。\r\n"}}) {
        // Calls and log are emptied for each case, because the comparisons below expect exactly
        // one call and exactly one line.
        board.clearCalls();
        s().session().replaceLog("");
        // The forced code must come back unchanged from DspDownloadTest. It also selects the log
        // text: 0 logs nothing, while 0x30 and 0x02 give two different lines.
        board.failOn("BoardDownloadDsp", c.code);
        s().session().memory().setDspFilePath("");
        EXPECT_EQ(DspDownloadTest(s().session(), s().session().memory().dspFilePath()), c.code);
        EXPECT_EQ(board.calls(), (std::vector<BoardCall>{{"BoardDownloadDsp", {}, ""}}))
            << "an empty path is passed too";
        EXPECT_EQ(s().session().logText(), c.line);
    }
}

TEST(DspDownloadOnTheSimulator, ShippedProgramLoadsAndBadFilesAreToldApart) {
    auto board = simBoardWith("");
    ASSERT_TRUE(board);
    HeadlessSession headless(*board);
    MainTestDialog& s = headless.session();
    openSessionBoard(s);
    struct Case {
        std::string path;
        bool wrongFormat;
    };
    // In bad_format.idm the words add up to 1 + 2 = 3 while the END line says 4. The second
    // content error lacks the header line.
    const std::vector<Case> failing = {
        {memoryTestPath("missing.idm"), false},
        {"", false},
        {std::string(ZORVANE_SOURCE_DIR) + "/data", false},  // a directory is no readable file
        {writeTestFile("bad_format.idm", "ZV2DSP 1\n0001 0002\nEND 4\n"), true},  // wrong sum
        {writeTestFile("no_header.idm", "0001\nEND 1\n"), true},
    };
    for (const auto& c : failing) {
        s.session().memory().setDspFilePath(c.path);
        int32_t rc = DspDownloadTest(s.session(), s.session().memory().dspFilePath());
        EXPECT_NE(rc, 0) << c.path;
        // Only a readable file with wrong contents may give 0x30. An unreadable path must fail
        // with some other nonzero code.
        EXPECT_EQ(rc == 0x30, c.wrongFormat) << c.path;
        EXPECT_FALSE(board->dspProgramLoaded()) << c.path;
    }
    // The good file comes after the failing ones, so the flag checks in the loop cannot be upset
    // by an earlier successful load.
    s.session().memory().setDspFilePath(kShippedProgram);
    EXPECT_EQ(DspDownloadTest(s.session(), s.session().memory().dspFilePath()), 0);
    EXPECT_TRUE(board->dspProgramLoaded());
    board->BoardReset(s.session().boardHandle());
    EXPECT_FALSE(board->dspProgramLoaded()) << "a reset drops the DSP program";
}

TEST(DspDownloadOnTheSimulator, ProgramFileLayout) {
    // Words are separated by blanks or line ends, so a line of blanks is an empty line; the
    // END line is the last thing in the file.
    struct Case {
        const char* name;
        const char* text;
        bool accepted;
    };
    // The words are the same in each case and 1 + 2 + 3 = 6 matches the END value, so only the
    // layout decides whether a file is accepted.
    const Case cases[] = {
        {"plain", "ZV2DSP 1\n1 2\n3\nEND 6\n", true},
        {"blank_lines", "ZV2DSP 1\n1\t2\n \t \n\t\n3\r\n  \r\nEND 6\n\n  \n; done\n", true},
        {"word_after_end", "ZV2DSP 1\n1 2\n3\nEND 6\n7\n", false},
        {"junk_after_end", "ZV2DSP 1\n1 2\n3\nEND 6\nrubbish\n", false},
        {"second_end", "ZV2DSP 1\n1 2\n3\nEND 6\nEND 6\n", false},
        {"junk_on_end_line", "ZV2DSP 1\n1 2\n3\nEND 6 x\n", false},
        {"no_end", "ZV2DSP 1\n1 2\n3\n", false},
    };
    auto board = simBoardWith("");
    ASSERT_TRUE(board);
    uint8_t* area0 = nullptr;
    uint8_t* area1 = nullptr;
    uint32_t error = 0;
    // The board is opened directly, without a session, because only the library's verdict on the
    // file matters here. A handle must be greater than 0.
    BoardHandle h = board->BoardOpen(0, nullptr, nullptr, nullptr, 0, &area0, &area1, &error);
    ASSERT_GT(h, 0);
    for (const auto& c : cases) {
        std::string path = writeTestFile(std::string("layout_") + c.name + ".idm", c.text);
        EXPECT_EQ(board->BoardDownloadDsp(h, path) == 0, c.accepted) << c.name;
    }
    board->BoardClose(h);
}

TEST_F(DspDownloadRun, DialogShowsThePathAndClosingStoresTheEdit) {
    s().session().memory().setDspFilePath("/old/prog.idm");
    ui::Dialog* d = s().session().parameterDialog(0);
    ASSERT_EQ(d, &s().session().memory().dspDownloadParamDialog());
    // The second pass opens the dialog on the path stored by the first, so it also shows that
    // create() loads the current setting.
    for (bool closeBox : {false, true}) {
        ASSERT_TRUE(d->create(&s()));
        EXPECT_EQ(d->itemText(Path), s().session().memory().dspFilePath());
        const std::string typed = closeBox ? "typed by close box" : "/new/prog.idm";
        d->userType(Path, typed);
        if (closeBox)
            d->userClose();
        else
            d->userClick(ui::IDOK);
        EXPECT_FALSE(d->isOpen());
        EXPECT_EQ(s().session().memory().dspFilePath(), typed);
    }
}

TEST_F(DspDownloadRun, BrowsePutsTheChosenPathIntoTheEditOnly) {
    s().session().memory().setDspFilePath("/old/prog.idm");
    ui::Dialog* d = s().session().parameterDialog(0);
    ASSERT_TRUE(d->create(&s()));
    d->userClick(Browse);  // cancelled
    EXPECT_EQ(d->itemText(Path), "/old/prog.idm");
    headless.boxes().queueFile(kShippedProgram);
    d->userClick(Browse);
    auto files = headless.boxes().fileBoxes();
    // The cancelled box is recorded as well, so the box that returned the queued file is at index
    // 1.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].kind, ui::FileDialogKind::Open);
    EXPECT_EQ(files[1].proposed, "*.idm");
    EXPECT_EQ(files[1].filter, "*.*");
    EXPECT_EQ(d->itemText(Path), kShippedProgram);
    EXPECT_EQ(s().session().memory().dspFilePath(), "/old/prog.idm") << "stored only on close";
    d->destroy();
}

}  // namespace
