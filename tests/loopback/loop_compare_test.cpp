// The loopback data compare test against the recording fake board.
#include <gtest/gtest.h>

#include <regex>

#include "boardlib/result_codes.h"
#include "loopback/loopback_support.h"

namespace looptest {
namespace {

// Collects the bank pair of every pass line, in log order: "●走査バンク 6,0実行" gives "6,0". The regex
// is a named local because sregex_iterator keeps a pointer to it, so it must outlive the loop.
std::vector<std::string> passLines(const std::string& log) {
    std::vector<std::string> out;
    std::regex line("●走査バンク (\\d),(\\d)実行\r\n");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it)
        out.push_back((*it)[1].str() + "," + (*it)[2].str());
    return out;
}

// Removes the "HH:MM:SS " of the time lines so logs compare exactly.
std::string withoutTimes(const std::string& log) {
    // The arrow belongs to the match, so "12:34:56 <-- スキャン起動" becomes "T <-- スキャン起動", while a
    // time without an arrow after it would stay and break an exact comparison.
    return std::regex_replace(log, std::regex("\\d\\d:\\d\\d:\\d\\d <-- "), "T <-- ");
}

// Fixture for whole runs of the compare test. A check that passes zeroes the delivered image in
// place, so the buffers are members that outlive the start handler, and a constant copy of the
// pattern restores them before each pass.
class LoopCompare : public LoopSession {
  protected:
    std::vector<uint8_t> first = compareImage(), second = compareImage();
    const std::vector<uint8_t> pattern = compareImage();

    // Every pass gets two good images unless a test changes them.
    void SetUp() override {
        LoopSession::SetUp();
        // Both buffers are refilled at every start, not once in SetUp: a run over all banks makes
        // seven passes, and from the second on the buffers would otherwise hold the zeros left by
        // the check before. Tests that need damaged, missing or extra images replace this handler.
        onLoopStart = [this](int) {
            first = pattern;
            second = pattern;
            image(first.data());
            image(second.data());
        };
    }
    // Limits the run to a single pass over startBank and its successor. The successor wraps after
    // bank 6, so onePass(6) scans banks 6 and 0.
    void onePass(int startBank) {
        s().session().loopback().loopCompareParams().allBanks = 0;
        s().session().loopback().loopCompareParams().startBank = startBank;
    }
};

TEST_F(LoopCompare, AllBanksRunsTheSevenPairsInOrderAndPasses) {
    EXPECT_EQ(runTest(kCompareName), 0);
    EXPECT_EQ(passLines(log()),
              (std::vector<std::string>{"0,1", "1,2", "2,3", "3,4", "4,5", "5,6", "6,0"}));
    std::vector<uint32_t> streamBanks;
    for (const auto& c : board.callsOf("BoardSetStreamBuffer")) streamBanks.push_back(c.args[0]);
    // One call per pass, whose first argument is the first bank of the pair; the successor does
    // not get a call of its own.
    EXPECT_EQ(streamBanks, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(h->status(), "正常終了");
}

// The pass's state and route are set before the loop command, so a board that delivers both
// images before the command returns loses none of them.
TEST_F(LoopCompare, ABoardThatAnswersInsideTheStartCommandLosesNoImage) {
    answerInsideStartCommand = true;
    s().session().loopback().setLoopCompareTimeoutMs(2000);  // a lost image ends the pass soon
    EXPECT_EQ(runTest(kCompareName), 0);
    EXPECT_EQ(passLines(log()),
              (std::vector<std::string>{"0,1", "1,2", "2,3", "3,4", "4,5", "5,6", "6,0"}));
    EXPECT_EQ(log().find("タイムアウトエラー"), std::string::npos);
    EXPECT_EQ(s().session().loopback().loopCompareActive(), 0);
}

TEST_F(LoopCompare, AFailureInTheThirdPassEndsTheTestWithItsCode) {
    // failOn takes the operation, the code to return and then which call returns it: here the
    // third call gives 5. The case tables below hold these last two the other way round, nth
    // before code.
    board.failOn("BoardSetStreamBuffer", 5, 3);
    EXPECT_EQ(runTest(kCompareName), 5);
    EXPECT_EQ(passLines(log()), (std::vector<std::string>{"0,1", "1,2", "2,3"}));
    EXPECT_NE(log().find("●走査バンク 2,3実行\r\n"), std::string::npos);
    EXPECT_TRUE(
        log().ends_with("Stream Buffer情報セットエラー\r\n" + kCompareName + " = 異常\r\n"));
    // The failing call is recorded too, so three calls mean that the third pass was tried and no
    // fourth one began.
    EXPECT_EQ(board.callsOf("BoardSetStreamBuffer").size(), 3u);
}

// Pins the complete call sequence of one pass, order included. Bank 6 is chosen because its
// successor wraps to 0, and because the two banks lie in different memory areas.
TEST_F(LoopCompare, OnePassFromBankSixMakesTheseCallsAndLogsTheseLines) {
    onePass(6);
    EXPECT_EQ(runTest(kCompareName), 0);

    Calls expected;
    // Clearing covers 32 steps of 1 MB, from offset 0 to 0x1F00000, which is the 0x2000000 bytes
    // of one image. These banks 0 and 1 are the image memories of the two received images, not the
    // scan banks 6 and 0.
    for (uint32_t bank : {0u, 1u})
        for (uint32_t i = 0; i < 32; ++i)
            expected.push_back(call("BoardWriteFrameMemory", {bank, i * 0x100000, 0x100000}));
    expected.push_back(call("BoardSetStreamBuffer", {6, 2, 2, 2}));
    // Both banks are set once and then queued once more. The numbers 1 to 4 of these calls are
    // what SetCase::nth counts.
    for (uint32_t bank : {6u, 0u, 6u, 0u})
        expected.push_back(call("BoardSetScanData", {bank, 0x800000}));
    // Each mbWrite adds two register writes, so these eight parameters take writes 1 to 16. Adding
    // or removing one shifts the write numbers used by the LoopCompareSteps cases.
    append(expected, mbWrite(DSP_LOOP_PIXELS, 1024));
    append(expected, mbWrite(DSP_LOOP_LINES, 2048));
    append(expected, mbWrite(DSP_LOOP_WIDTH, 1));
    append(expected, mbWrite(DSP_LOOP_BANK, 6));
    append(expected, mbWrite(DSP_LOOP_RING_DEPTH, 2));
    append(expected, mbWrite(DSP_LOOP_BANK_LOOP, 2));
    append(expected, mbWrite(DSP_LOOP_BANK_RING, 2));
    append(expected, mbWrite(DSP_LOOP_WAIT, 800));
    for (uint32_t off : {0x44u, 0x88u, 0x114u}) expected.push_back(writeReg(off, 0x10001000));
    expected.push_back(writeReg(0x50, 0));
    expected.push_back(writeReg(0x54, 0x800000));
    expected.push_back(call("BoardClearImageRequests"));
    // Two requests, one for each image of the pass, are placed before the start command, since the
    // board may deliver while that command is still running.
    expected.push_back(call("BoardRequestImage", {0, 0}));
    expected.push_back(call("BoardRequestImage", {0, 0}));
    expected.push_back(call("BoardPrepareScan", {2, 1, 2, 0}));
    append(expected, mbWrite(DSP_COMMAND, 3));
    EXPECT_EQ(callsAfterOpen(), expected);

    // The Bank0 and Bank1 of these lines stand for the first and second image, whichever scan
    // banks the pass uses.
    EXPECT_EQ(withoutTimes(log()),
              "●走査バンク 6,0実行\r\n"
              "T <-- 画像メモリ(SDRAM)クリア開始\r\n"
              "T <-- 画像メモリ(SDRAM)クリア終了\r\n"
              "T <-- スキャン起動\r\n"
              "T <-- 画像データ１枚目(Bank0)通知\r\n"
              "T <-- 画像データ２枚目(Bank1)通知\r\n"
              "画像データ(Bank0) コンペア正常\r\n"
              "画像データ(Bank1) コンペア正常\r\n"
              "\r\n" +
                  kCompareName + " = 正常\r\n");

    // The pattern of bank 6 (area 1 at 16 MB) and bank 0 (area 0 at 0), and both images cleared.
    uint32_t w;
    // Area 1 begins with bank 4, so bank 6 lies 2 * 0x800000 = 0x1000000 into it. Word 0x1FFFFF is
    // the last of its 8 MB and holds its own index, without the top bit because bank 6 is the
    // first of the pair.
    std::memcpy(&w, board.area1.data() + 0x1000000 + 4 * 0x1FFFFF, 4);
    EXPECT_EQ(w, 0x1FFFFFu);
    // The top bit marks the second bank of the pair, not a particular bank number: bank 0 carries
    // it here because it follows bank 6.
    std::memcpy(&w, board.area0.data() + 4 * 5, 4);
    EXPECT_EQ(w, 0x80000005u);
    EXPECT_EQ(std::count(first.begin(), first.end(), 0), static_cast<long>(first.size()));
    EXPECT_EQ(std::count(second.begin(), second.end(), 0), static_cast<long>(second.size()));
    EXPECT_EQ(s().session().loopback().loopCompareActive(), 0);
    EXPECT_TRUE(s().session().loopback().captureBuffersMade());
}

// One failing BoardSetScanData call. The code the board returns and the result expected of the
// test are separate fields because 0x72 is accepted for some calls and then the test returns 0.
struct SetCase {
    const char* name;
    int nth;  // which BoardSetScanData call of the pass fails
    int32_t code;
    int32_t result;
    // Ending of the log before the verdict line; null when the pass is expected to succeed in
    // spite of the code.
    const char* line;
};

class LoopCompareSets : public LoopCompare, public ::testing::WithParamInterface<SetCase> {};

// In the first round any of the tried codes ends the pass, 0x72 included. In the second round 0x72
// is tolerated and another code still fails. With start bank 3 the calls go to banks 3, 4, 3, 4,
// so call 4 failing with 5 names bank 4 in its line.
TEST_P(LoopCompareSets, QueuedSetRules) {
    const SetCase& c = GetParam();
    onePass(3);
    board.failOn("BoardSetScanData", c.code, c.nth);
    EXPECT_EQ(runTest(kCompareName), c.result);
    if (c.line) {
        EXPECT_TRUE(log().ends_with(std::string(c.line) + kCompareName + " = 異常\r\n")) << log();
        // A refused set must end the pass before the scan is prepared.
        EXPECT_TRUE(board.callsOf("BoardPrepareScan").empty());
    } else {
        // The good line of the second image comes last in a pass, so finding it shows that the
        // tolerated code did not cut the pass short.
        EXPECT_NE(log().find("画像データ(Bank1) コンペア正常\r\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopCompareSets,
    ::testing::Values(
        SetCase{"FirstSetOfBank0x72Fails", 1, 0x72, 0x72, "走査データセットエラー(BankNo = 3)\r\n"},
        SetCase{"FirstSetOfSuccessorFails", 2, 7, 7, "走査データセットエラー(BankNo = 4)\r\n"},
        SetCase{"SecondSetMayReturn0x72", 3, 0x72, 0, nullptr},
        SetCase{"SecondSetOfSuccessorMayReturn0x72", 4, 0x72, 0, nullptr},
        SetCase{"SecondSetOtherCodeFails", 4, 5, 5, "走査データQUINGエラー(BankNo=4)\r\n"}),
    [](const auto& info) { return info.param.name; });

// One failing step of a pass. There is no separate result field as in SetCase, because these steps
// hand the board's code back unchanged.
struct StepCase {
    const char* name;
    const char* op;
    int nth;
    int32_t code;
    const char* line;
};

class LoopCompareSteps : public LoopCompare, public ::testing::WithParamInterface<StepCase> {};

// Only the end of the log is compared, as the lines before it depend on how far the pass came.
// BoardPrepareScan has two cases because its code selects the message: 0x80 is reported as a FIFO
// initialisation error, 5 as a general preparation failure.
TEST_P(LoopCompareSteps, FailingStepLogsItsLineAndReturnsTheCode) {
    const StepCase& c = GetParam();
    onePass(0);
    board.failOn(c.op, c.code, c.nth);
    EXPECT_EQ(runTest(kCompareName), c.code);
    EXPECT_TRUE(log().ends_with(std::string(c.line) + kCompareName + " = 異常\r\n")) << log();
}

// Register writes after the 8 mailbox pairs: 0x44 is write 17, 0x114 write 19, 0x54 write 21;
// the start command's data word is write 23.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoopCompareSteps,
    ::testing::Values(
        StepCase{"StreamBuffer", "BoardSetStreamBuffer", 1, 9, "Stream Buffer情報セットエラー\r\n"},
        StepCase{"RegisterHUdtcsr", "BoardWriteRegister", 17, 4,
                 "レジスタライトが失敗しました。(MAC H-UDTCSR)\r\n"},
        StepCase{"RegisterDioLUdtcsr", "BoardWriteRegister", 19, 4,
                 "レジスタライトが失敗しました。(DIO L-UDTCSR)\r\n"},
        StepCase{"RegisterLDdtcsr", "BoardWriteRegister", 21, 4,
                 "レジスタライトが失敗しました。(MAC L-DDTCSR)\r\n"},
        StepCase{"ClearRequests", "BoardClearImageRequests", 1, 3,
                 "画像データ取得要求クリアが失敗しました。\r\n"},
        StepCase{"FifoInit", "BoardPrepareScan", 1, 0x80,
                 "走査FIFO初期化エラーが発生しました。\r\n"},
        StepCase{"PrepareOther", "BoardPrepareScan", 1, 5, "Scan起動準備が失敗しました。\r\n"},
        StepCase{"StartCommand", "BoardWriteRegister", 23, 6,
                 "レジスタ書込みエラー(adr = MAC_DSP_ADR_94)\r\n基板内ループ起動エラー\r\n"}),
    [](const auto& info) { return info.param.name; });

// The message replaces the log instead of being appended, so the bank and clearing lines written
// earlier are gone. It has no line break of its own, hence the verdict follows on the same line.
TEST_F(LoopCompare, FailingImageRequestLeavesOnlyItsMessage) {
    onePass(0);
    board.failOn("BoardRequestImage", 0x33, 2);
    EXPECT_EQ(runTest(kCompareName), 0x33);
    EXPECT_EQ(log(), "画像データ取得要求が失敗しました。" + kCompareName + " = 異常\r\n");
}

// An image is four blocks of 8 MB, and the low bits of the pattern start again at each. Byte
// 0x800004 is word 0x200001, the second of block B, so the expected value is 1 and not 0x200001.
TEST_F(LoopCompare, DifferenceInBlockBOfTheFirstImage) {
    onePass(0);
    onLoopStart = [this](int) {
        first = pattern;
        second = pattern;
        uint32_t bad = 0xDEADBEEF;
        std::memcpy(first.data() + 0x800004, &bad, 4);
        second[0] = 0x55;  // never examined
        image(first.data());
        image(second.data());
    };
    EXPECT_EQ(runTest(kCompareName), RESULT_DATA_MISMATCH);
    EXPECT_NE(log().find("画像データ(Bank0) コンペアエラー\r\n"
                         "アドレス=00800004H、正解=00000001H、データ=deadbeefH\r\n\r\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(log().find("コンペア正常"), std::string::npos);
    // This is the low byte of word 0x200002, whose pattern value is 2; a cleared image would give
    // 0.
    EXPECT_EQ(first[0x800008], 2) << "a failed check clears nothing";
}

// The log names the first difference only; the diagnosis counts every differing word of both
// images, the first one included, and keeps where they lie.
TEST_F(LoopCompare, DiagnosisCountsEveryDifferingWordOfBothImages) {
    onePass(0);
    const uint32_t firstBad[] = {0x800004, 0x800010, 0x1FFFFFC};
    onLoopStart = [&](int) {
        first = pattern;
        second = pattern;
        // Flipping a bit guarantees a difference at each address, and the same bit in all three
        // words makes the expected wrongBits simply 0x01.
        for (uint32_t at : firstBad) first[at] ^= 0x01;
        second[0x400000] ^= 0x80;
        image(first.data());
        image(second.data());
    };
    EXPECT_EQ(runTest(kCompareName), RESULT_DATA_MISMATCH);
    // Asserted rather than expected, because back() on an empty list is undefined; the size check
    // on compares guards its indexing in the same way.
    ASSERT_EQ(s().session().executedTests().size(), 1u);
    const auto& compares = s().session().executedTests().back().diagnosis.compares;
    ASSERT_EQ(compares.size(), 2u);
    EXPECT_EQ(compares[0].mismatches, 3u);
    EXPECT_EQ(compares[0].firstAddress, 0x800004u);
    EXPECT_EQ(compares[0].lastAddress, 0x1FFFFFCu);
    EXPECT_EQ(compares[0].wrongBits, 0x01u);
    EXPECT_EQ(compares[0].loggedMismatches, 1u) << "the log shows the first image's first word";
    EXPECT_EQ(compares[1].mismatches, 1u);
    EXPECT_EQ(compares[1].firstAddress, 0x400000u);
    // The second image has a differing word, yet none of it is logged: the log stops at the first
    // image's error while the diagnosis goes on counting.
    EXPECT_EQ(compares[1].loggedMismatches, 0u);
}

TEST_F(LoopCompare, DifferenceAtTheStartOfBlockCOfTheSecondImage) {
    onePass(0);
    onLoopStart = [this](int) {
        first = pattern;
        second = pattern;
        // Words are little-endian, so byte 3 holds the top bit. Word 0x1000000 / 4 = 0x400000 is
        // the first one to have that bit, with the low bits back at 0.
        second[0x1000000 + 3] = 0;  // 0x80000000 becomes 0
        image(first.data());
        image(second.data());
    };
    EXPECT_EQ(runTest(kCompareName), RESULT_DATA_MISMATCH);
    EXPECT_NE(log().find("画像データ(Bank0) コンペア正常\r\n"
                         "画像データ(Bank1) コンペアエラー\r\n"
                         "アドレス=01000000H、正解=80000000H、データ=00000000H\r\n"),
              std::string::npos)
        << log();
}

TEST_F(LoopCompare, AThirdImageInThePassIsIgnored) {
    onePass(0);
    // Full size and wrong throughout, so that checking it would certainly fail the pass. It is
    // declared outside the handler because the handler captures it by reference and the test looks
    // at it after the run.
    std::vector<uint8_t> third(0x2000000, 0xFF);
    onLoopStart = [&](int) {
        first = pattern;
        second = pattern;
        image(first.data());
        image(second.data());
        image(third.data());
    };
    EXPECT_EQ(runTest(kCompareName), 0);
    EXPECT_EQ(log().find("コンペアエラー"), std::string::npos) << log();
    EXPECT_EQ(third[0], 0xFF) << "the third image is neither checked nor cleared";
}

// Calls the check directly, without a board. The delivered 819200 bytes are all correct, so the
// first difference is word 204800, just past them: expected 204800, found 0 as in cleared memory.
TEST(LoopCompareCheck, ShortImagesAreNeverReadPastWhatWasDelivered) {
    // 100 lines at the 8192-byte pitch: everything beyond counts as cleared memory.
    std::vector<uint8_t> small(100 * 8192);
    for (uint32_t k = 0; k < small.size() / 4; ++k) {
        uint32_t w = LoopCompareExpectedWord(k);
        std::memcpy(small.data() + k * 4, &w, 4);
    }
    uint32_t address = 0, expected = 0, found = 0;
    ASSERT_TRUE(FindLoopCompareMismatch(small.data(), static_cast<uint32_t>(small.size()), address,
                                        expected, found));
    EXPECT_EQ(address, 100u * 8192);
    EXPECT_EQ(expected, 100u * 8192 / 4);
    EXPECT_EQ(found, 0u);

    std::vector<uint8_t> full = compareImage();
    EXPECT_FALSE(FindLoopCompareMismatch(full.data(), 0x2000000, address, expected, found));
    full[0x1FFFFFC] ^= 1;  // the very last word
    ASSERT_TRUE(FindLoopCompareMismatch(full.data(), 0x2000000, address, expected, found));
    EXPECT_EQ(address, 0x1FFFFFCu);
    // Word 0x7FFFFF is the last of block D: its index within the block is 0x1FFFFF, and the second
    // half of the image adds the top bit.
    EXPECT_EQ(expected, 0x801FFFFFu);
}

TEST_F(LoopCompare, NoResultInTimeIsATimeOut) {
    onePass(0);
    s().session().loopback().setLoopCompareTimeoutMs(50);
    // Without a handler the start command brings no image, so the wait runs out after the 50 ms
    // set above.
    onLoopStart = nullptr;
    EXPECT_EQ(runTest(kCompareName), RESULT_TIMEOUT);
    EXPECT_TRUE(log().ends_with("タイムアウトエラー\r\n\r\n" + kCompareName + " = 異常\r\n"))
        << log();
    EXPECT_EQ(s().session().loopback().loopCompareActive(), 0);
}

TEST_F(LoopCompare, CancelDuringTheWaitStopsTheScanAndAborts) {
    onePass(0);
    onLoopStart = [this](int) {
        // The constant pattern itself can be delivered here because a lone image is not checked,
        // and therefore not cleared either.
        image(pattern.data());  // one image only: the pass waits
        ui::postToWindowThread([this] { s().userClick(mainwin::Cancel); });
    };
    EXPECT_EQ(runTest(kCompareName), RESULT_ABORTED);
    // The log goes from the notification of the first image straight to the verdict: an abort adds
    // no error line, unlike a time-out.
    EXPECT_TRUE(log().ends_with("通知\r\n\r\n" + kCompareName + " = 異常\r\n")) << log();
    EXPECT_EQ(board.callsOf("BoardStopScan"), (Calls{call("BoardStopScan", {1, 0})}));
    EXPECT_EQ(s().session().loopback().loopCompareActive(), 0);
    EXPECT_EQ(h->status(), "キャンセル");
}

// The pattern written to a scan bank must end with the bank's 8 MB, whatever size is set. 0x800006
// bytes would reach 6 bytes into bank 1, so the last word of bank 0 and the first of bank 1 are
// examined. The outcome of the run itself is not checked.
TEST_F(LoopCompare, OversizedScanDataStaysInsideTheBankArea) {
    onePass(0);
    s().session().loopback().loopCompareParams().hdDmaSize =
        0x800006;  // above the 8 MB area and not a multiple of 4
    onLoopStart = [this](int) {
        first = pattern;
        second = pattern;
        image(first.data());
        image(second.data());
    };
    runTest(kCompareName);
    // Bank 1 is the successor, so its own pattern starts there: word 0 is 0x80000000.
    uint32_t w;
    std::memcpy(&w, board.area0.data() + 0x7FFFFC, 4);
    EXPECT_EQ(w, 0x1FFFFFu) << "bank 0's last word";
    std::memcpy(&w, board.area0.data() + 0x800000, 4);
    EXPECT_EQ(w, 0x80000000u) << "bank 1's pattern, not bank 0's overflow";
    // The limit applies to filling the memory; the board still receives the size as it was
    // entered.
    EXPECT_EQ(board.callsOf("BoardSetScanData").front(), call("BoardSetScanData", {0, 0x800006}));
}

TEST_F(LoopCompare, FreeNotificationSetsTheBankAgainOnlyWhileAPassWaits) {
    freeBank(2);
    EXPECT_TRUE(board.callsOf("BoardSetScanData").empty()) << "no test waiting: nothing happens";
    onePass(0);
    // The pass makes four sets of its own before the start, so the two notifications sent by the
    // handler cause calls 5 and 6. The earlier freeBank(2) made no call and does not shift the
    // count.
    board.failOn("BoardSetScanData", 0x72, 5);
    board.failOn("BoardSetScanData", 5, 6);
    onLoopStart = [this](int) {
        // Both notifications come before the images, while the pass is still waiting; after the
        // second image there would be no wait left to answer in.
        freeBank(1);  // 0x72: silent
        freeBank(0);  // 5: a line, the pass goes on
        first = pattern;
        second = pattern;
        image(first.data());
        image(second.data());
    };
    EXPECT_EQ(runTest(kCompareName), 0);
    auto sets = board.callsOf("BoardSetScanData");
    ASSERT_EQ(sets.size(), 6u);
    EXPECT_EQ(sets[4], call("BoardSetScanData", {1, 0x800000}));
    EXPECT_EQ(sets[5], call("BoardSetScanData", {0, 0x800000}));
    EXPECT_NE(log().find("走査データセットエラー(BankID = 0)\r\n"), std::string::npos);
    EXPECT_EQ(log().find("走査データセットエラー(BankID = 1)"), std::string::npos);
}

// Checks how the edits are read and when values are stored. The size edit 1118 is hexadecimal and
// the line count 1116 decimal.
TEST_F(LoopCompare, ParameterDialogShowsAndStoresTheBlock) {
    auto& d = s().session().loopback().loopCompareParamDialog();
    ASSERT_EQ(s().session().parameterDialog(3), &d);
    d.create(&s());
    EXPECT_EQ(d.itemText(1118), "800000");
    EXPECT_EQ(d.itemText(1116), "4096");
    EXPECT_EQ(d.itemText(1109), "800");
    EXPECT_TRUE(d.isChecked(1063));
    // The start bank choice has a meaning only for a single pair, so it is disabled while all
    // banks are selected.
    EXPECT_FALSE(d.isItemEnabled(1102));
    EXPECT_EQ(d.itemText(1051), "16Bit");

    d.userClick(1063);  // stored at once, without 設定
    EXPECT_EQ(s().session().loopback().loopCompareParams().allBanks, 0);
    EXPECT_TRUE(d.isItemEnabled(1102));

    // Text is read up to the first character that does not fit: "1000" gives 0x1000, "12x" gives
    // 12, and "abc" in a decimal edit gives 0.
    d.userType(1118, "1000");
    d.userType(1116, "abc");
    d.userType(1112, "12x");
    d.userSelect(1102, 5);
    d.userSelect(1051, 2);
    EXPECT_EQ(s().session().loopback().loopCompareParams().hdDmaSize, 0x800000u)
        << "nothing stored before 設定";
    d.userClick(1035);
    EXPECT_EQ(s().session().loopback().loopCompareParams().hdDmaSize, 0x1000u);
    EXPECT_EQ(s().session().loopback().loopCompareParams().linesMac, 0u);
    EXPECT_EQ(s().session().loopback().loopCompareParams().bankLoop, 12u);
    EXPECT_EQ(s().session().loopback().loopCompareParams().startBank, 5);
    EXPECT_EQ(s().session().loopback().loopCompareParams().bitUnit, 2);

    d.userType(1113, "99");
    d.userClick(1);  // 閉じる stores nothing
    EXPECT_FALSE(d.isOpen());
    EXPECT_EQ(s().session().loopback().loopCompareParams().bankRing, 2u);
}

}  // namespace
}  // namespace looptest
