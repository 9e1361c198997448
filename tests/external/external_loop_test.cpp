/*
 * Runs the external loop test end to end against a fake board and checks the D/A ramp it writes,
 * the board calls it makes, its judgement of the returned A/D line, and how it ends on a failed
 * step, time-out, cancel or closed graph. Most cases set session parameters, arm a reply with
 * answerWith, run the test by name, then compare result code, log text and recorded calls. The
 * reply must be armed before the run, because the fake delivers it from inside the register write
 * that carries start command 4. The cancel and close cases arm no line, which holds the test in
 * its wait while they act.
 */
#include <gtest/gtest.h>

#include "boardlib/result_codes.h"
#include "boardtests/signals/signal_tests.h"
#include "external/external_fixture.h"

using namespace mainwin;

namespace {

// The runner appends one of these verdicts after the lines the test itself logged, so the
// comparisons below take the form "own lines, then verdict". A direct call of ExternalLoopTest
// logs no verdict.
const std::string kFailVerdict = std::string(kExternalLoopName) + " = 異常\r\n";
const std::string kPassVerdict = std::string(kExternalLoopName) + " = 正常\r\n";

// One sample placed at one check point. The cases pin the band as a share of the 8-bit scale, cut
// to whole counts, and not of the reference: 5 % gives 12, so reference 0x28 accepts 0x1C to 0x34
// (28 to 52), 10 % gives 25 and 20 % gives 51. Pixel 0 has a fixed limit of 3 counts instead: 4
// fails at both 5 % and 10 %, and 3 passes even at 0 %.
struct PointCase {
    int converter;  // 1 or 2
    int pixel;
    int sample;
    uint32_t tolerance;
    bool passes;
    const char* line;  // the line when it fails
};

class CheckPoints : public ExternalLoopFixture, public ::testing::WithParamInterface<PointCase> {};

TEST_P(CheckPoints, InclusiveBandAndZeroLevel) {
    const PointCase& c = GetParam();
    // The tolerance is a session parameter, so it has to be in place before runExternalLoop starts
    // the test.
    s().session().externalLoop().connectorLoopParams().tolerancePercent = c.tolerance;
    auto line = IdealLine();
    if (c.tolerance == 0) {
        // Exact references everywhere else, so only the point under test can fail.
        line[2 * 128] = line[2 * 128 + 1] = 0x28;
        line[2 * 256] = line[2 * 256 + 1] = 0x50;
        line[2 * 384] = line[2 * 384 + 1] = 0x78;
        line[2 * 511] = line[2 * 511 + 1] = 0xA0;
    }
    // The converters' bytes alternate, A/D1 at the even offset and A/D2 at the odd one: converter
    // 2 at pixel 128 is byte 2 * 128 + 1 = 257.
    line[2 * c.pixel + (c.converter - 1)] = static_cast<uint8_t>(c.sample);
    answerWith(line);
    int32_t result = runExternalLoop();
    if (c.passes) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(s().session().logText(), kPassVerdict);
    } else {
        EXPECT_EQ(result, RESULT_OUT_OF_TOLERANCE);
        EXPECT_EQ(s().session().logText(), std::string(c.line) + kFailVerdict);
    }
}

// Many cases sit on the two sides of a limit, so a change from an inclusive to an exclusive
// comparison shows up. The log prints samples as lowercase hex without leading zeros: 4 appears as
// 4H and 40 + 52 = 92 as 5cH.
INSTANTIATE_TEST_SUITE_P(
    ExternalLoop, CheckPoints,
    ::testing::Values(
        PointCase{1, 128, 0x1C, 5, true, ""},
        PointCase{1, 128, 0x1B, 5, false,
                  "A/D1 許容誤差オーバー：Pixelポイント=128、A/D値生データ=1bH、基準値=28H\r\n"},
        PointCase{2, 128, 0x34, 5, true, ""},
        PointCase{2, 128, 0x35, 5, false,
                  "A/D2 許容誤差オーバー：Pixelポイント=128、A/D値生データ=35H、基準値=28H\r\n"},
        PointCase{1, 128, 0x1a, 5, false,
                  "A/D1 許容誤差オーバー：Pixelポイント=128、A/D値生データ=1aH、基準値=28H\r\n"},
        PointCase{1, 0, 3, 5, true, ""},
        PointCase{2, 0, 4, 5, false,
                  "A/D2 許容誤差オーバー：Pixelポイント=0、A/D値生データ=4H、基準値=0H\r\n"},
        PointCase{1, 0, 4, 10, false,
                  "A/D1 許容誤差オーバー：Pixelポイント=0、A/D値生データ=4H、基準値=0H\r\n"},
        PointCase{1, 0, 3, 0, true, ""}, PointCase{1, 256, 0x50, 0, true, ""},
        PointCase{1, 256, 0x51, 0, false,
                  "A/D1 許容誤差オーバー：Pixelポイント=256、A/D値生データ=51H、基準値=50H\r\n"},
        PointCase{2, 511, 0x9F, 0, false,
                  "A/D2 許容誤差オーバー：Pixelポイント=511、A/D値生データ=9fH、基準値=a0H\r\n"},
        PointCase{2, 384, 0x78 + 25, 10, true, ""},
        PointCase{2, 384, 0x78 + 26, 10, false,
                  "A/D2 許容誤差オーバー：Pixelポイント=384、A/D値生データ=92H、基準値=78H\r\n"},
        // 20 % only comes from the configuration file: band 51 is wider than the reference 40.
        PointCase{1, 128, 0, 20, true, ""}, PointCase{1, 128, 40 + 51, 20, true, ""},
        PointCase{1, 128, 40 + 52, 20, false,
                  "A/D1 許容誤差オーバー：Pixelポイント=128、A/D値生データ=5cH、基準値=28H\r\n"},
        // A percentage beyond 32 bits' worth of band must not wrap to a narrow one.
        PointCase{2, 511, 0, 0xFFFFFFFF, true, ""}));

// Reports go by pixel first and by converter within a pixel. The faults are set here in a
// different order, with 511 before 384 and A/D2 before A/D1 at 128, and a failing point must not
// stop the later ones from being checked.
TEST_F(ExternalLoopFixture, EveryFailingPointIsReportedInOrder) {
    auto line = IdealLine();
    line[0] = 9;               // A/D1 pixel 0
    line[1] = 5;               // A/D2 pixel 0
    line[2 * 128 + 1] = 0xFF;  // A/D2 at 128
    line[2 * 128] = 0;         // A/D1 at 128
    line[2 * 511 + 1] = 0;     // A/D2 at 511
    line[2 * 384] = 0x10;      // A/D1 at 384
    answerWith(line);
    EXPECT_EQ(runExternalLoop(), RESULT_OUT_OF_TOLERANCE);
    EXPECT_EQ(s().session().logText(),
              "A/D1 許容誤差オーバー：Pixelポイント=0、A/D値生データ=9H、基準値=0H\r\n"
              "A/D2 許容誤差オーバー：Pixelポイント=0、A/D値生データ=5H、基準値=0H\r\n"
              "A/D1 許容誤差オーバー：Pixelポイント=128、A/D値生データ=0H、基準値=28H\r\n"
              "A/D2 許容誤差オーバー：Pixelポイント=128、A/D値生データ=ffH、基準値=28H\r\n"
              "A/D1 許容誤差オーバー：Pixelポイント=384、A/D値生データ=10H、基準値=78H\r\n"
              "A/D2 許容誤差オーバー：Pixelポイント=511、A/D値生データ=0H、基準値=a0H\r\n" +
                  kFailVerdict);
    EXPECT_EQ(h->status(), "異常終了");
}

TEST_F(ExternalLoopFixture, CallsRampAndStoredSamplesOfAPassingRun) {
    s().session().externalLoop().connectorLoopParams().bank = 5;
    auto line = IdealLine();
    // Pixel 7 is not a check point, so a value far from the ideal 2 does not spoil the pass.
    line[2 * 7] = 0x11;  // a mark to find in the store
    answerWith(line);
    EXPECT_EQ(runExternalLoop(), 0);
    EXPECT_EQ(h->status(), "正常終了");

    // The ramp is 512 pixels of 4 bytes, hence 2048 bytes of scan data for bank 5.
    std::vector<BoardCall> expected = {
        {"BoardSetStreamBuffer", {5, 1, 1, 1}, {}},
        {"BoardSetScanData", {5, 2048}, {}},
    };
    // Each operand takes two writes, its address to MAC_DSP_ADR_90 and then its value to
    // MAC_DSP_ADR_94. The value write names no operand itself, so the pair must stay in this
    // order. Eight pairs make register writes 1 to 16, which the nth counts of the step failures
    // rely on.
    const std::pair<uint32_t, uint32_t> operands[] = {
        {DSP_LOOP_PIXELS, 512},  {DSP_LOOP_LINES, 1},      {DSP_LOOP_WIDTH, 1},
        {DSP_LOOP_BANK, 5},      {DSP_LOOP_RING_DEPTH, 1}, {DSP_LOOP_BANK_LOOP, 1},
        {DSP_LOOP_BANK_RING, 1}, {DSP_LOOP_WAIT, 16000}};
    for (auto [address, value] : operands) {
        expected.push_back({"BoardWriteRegister", {MAC_DSP_ADR_90, address}, {}});
        expected.push_back({"BoardWriteRegister", {MAC_DSP_ADR_94, value}, {}});
    }
    // 0x10200 holds 1 in its upper half and 0x200 = 512 in its lower half, matching one line of
    // 512 pixels. 0x800 is 2048, the size also passed to BoardSetScanData.
    for (auto [offset, value] : {std::pair<uint32_t, uint32_t>{0x44, 0x10200},
                                 {0x88, 0x10200},
                                 {0x114, 0x10200},
                                 {0x50, 0},
                                 {0x54, 0x800}})
        expected.push_back({"BoardWriteRegister", {offset, value}, {}});
    // Old requests are cleared and a new one queued before the start command, so a request is
    // already pending when the line comes back.
    expected.push_back({"BoardClearImageRequests", {}, {}});
    expected.push_back({"BoardRequestImage", {0, 0}, {}});
    expected.push_back({"BoardPrepareScan", {2, 0, 2, 1}, {}});
    expected.push_back({"BoardWriteRegister", {MAC_DSP_ADR_90, DSP_COMMAND}, {}});
    expected.push_back({"BoardWriteRegister", {MAC_DSP_ADR_94, 4}, {}});
    auto calls = board.calls();
    // The comparison below starts at begin() + 1, which needs at least one recorded call.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().op, "BoardOpen");
    // No stop and no release after the line: the scan data stays registered.
    EXPECT_EQ(std::vector<BoardCall>(calls.begin() + 1, calls.end()), expected);

    // Scan bank 5 lies in the second area at 8 MiB.
    const uint8_t* ramp = board.area1.data() + 0x800000;
    // Each pixel holds the same 16-bit word twice, low byte first. The word climbs by 64 from
    // 0x8000, so pixel 511 gets 0x8000 + 32704 = 0xFFC0; one more step would overflow 16 bits.
    for (int i : {0, 1, 255, 511}) {
        uint16_t word = static_cast<uint16_t>(0x8000 + 64 * i);
        EXPECT_EQ(ramp[4 * i], word & 0xFF) << i;
        EXPECT_EQ(ramp[4 * i + 1], word >> 8) << i;
        EXPECT_EQ(ramp[4 * i + 2], word & 0xFF) << i;
        EXPECT_EQ(ramp[4 * i + 3], word >> 8) << i;
    }
    EXPECT_EQ(s().session().externalLoop().adGraphDialog().samplesValid.load(), 1);
    // The interleaved line is split into one store per converter: the mark shows up in A/D1 only,
    // while A/D2 keeps its ideal value at the same pixel.
    EXPECT_EQ(s().session().externalLoop().adGraphDialog().ad1Samples[7], 0x11);
    EXPECT_EQ(s().session().externalLoop().adGraphDialog().ad2Samples[7], line[2 * 7 + 1]);
    EXPECT_EQ(s().session().externalLoop().adGraphDialog().ad1Samples[511], line[2 * 511]);
}

// Makes the nth call of one board operation return the given code, counting from 1. Register
// writes 17 to 21 are the five that follow the operands, 22 selects DSP_COMMAND and 23 sends its
// value. For BoardPrepareScan the code also selects the text: 0x80 has a line of its own, 0x81
// gets the general one.
struct StepFailure {
    const char* op;
    int nth;
    int32_t code;
    std::string log;  // before the verdict line
};

class ExternalLoopSteps : public ExternalLoopFixture,
                          public ::testing::WithParamInterface<StepFailure> {};

TEST_P(ExternalLoopSteps, AFailingStepEndsTheTestWithItsLineAndCode) {
    const StepFailure& f = GetParam();
    board.failOn(f.op, f.code, f.nth);
    // With a good line armed, a test that ignored the failed step would return 0 instead of
    // running into the time-out, and the result check would catch it.
    answerWith(IdealLine());
    EXPECT_EQ(runExternalLoop(), f.code);
    EXPECT_EQ(s().session().logText(), f.log + kFailVerdict);
    EXPECT_EQ(s().session().externalLoop().externalLoopActive(), 0);
}

// Register writes: 16 for the loop operands (address and data each), then 0x44 is the 17th.
INSTANTIATE_TEST_SUITE_P(
    ExternalLoop, ExternalLoopSteps,
    ::testing::Values(
        StepFailure{"BoardSetStreamBuffer", 1, 0x33, "Stream Buffer情報セットエラー\r\n"},
        StepFailure{"BoardSetScanData", 1, 0x34, "走査データセットエラー(BankNo=0)\r\n"},
        StepFailure{"BoardWriteRegister", 17, 0x35,
                    "レジスタライトが失敗しました。(MAC H-UDTCSR)\r\n"},
        StepFailure{"BoardWriteRegister", 18, 0x36,
                    "レジスタライトが失敗しました。(MAC L-UDTCSR)\r\n"},
        StepFailure{"BoardWriteRegister", 19, 0x37,
                    "レジスタライトが失敗しました。(DIO L-UDTCSR)\r\n"},
        StepFailure{"BoardWriteRegister", 20, 0x38,
                    "レジスタライトが失敗しました。(MAC L-DDOASR)\r\n"},
        StepFailure{"BoardWriteRegister", 21, 0x39,
                    "レジスタライトが失敗しました。(MAC L-DDTCSR)\r\n"},
        StepFailure{"BoardClearImageRequests", 1, 0x3A,
                    "画像データ取得要求クリアが失敗しました。\r\n"},
        StepFailure{"BoardRequestImage", 1, 0x3B, "画像データ取得要求が失敗しました。"},
        StepFailure{"BoardPrepareScan", 1, 0x80, "走査FIFO初期化エラーが発生しました。\r\n"},
        StepFailure{"BoardPrepareScan", 1, 0x81, "Scan起動準備が失敗しました。\r\n"},
        StepFailure{"BoardWriteRegister", 23, 0x3C,
                    "レジスタ書込みエラー(adr = MAC_DSP_ADR_94)\r\n基板外ループ起動エラー\r\n"}));

// A failed operand write is only logged and the run goes on to its normal judgement, whereas a
// failure in the five register writes after the operands ends the test with that code.
TEST_F(ExternalLoopFixture, AFailedOperandWriteDoesNotEndTheTest) {
    board.failOn("BoardWriteRegister", 0x40, 4);  // the data word of DSP_LOOP_LINES
    answerWith(IdealLine());
    EXPECT_EQ(runExternalLoop(), 0);
    EXPECT_EQ(s().session().logText(),
              "レジスタ書込みエラー(adr = MAC_DSP_ADR_94)\r\n" + kPassVerdict);
}

// Bank 6 runs in the simulator test, so 7 is the first value refused at the upper end. The log
// holds a single message in the second round too, because each run starts with a fresh log.
TEST_F(ExternalLoopFixture, ABankOutsideTheListIsRefusedBeforeAnyBoardCall) {
    for (int32_t bank : {-1, 7}) {
        board.clearCalls();
        s().session().externalLoop().connectorLoopParams().bank = bank;
        answerWith(IdealLine());
        EXPECT_EQ(runExternalLoop(), RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(s().session().logText(), "実行バンクの指定が不正です。(BankNo=" +
                                               std::to_string(bank) + ")\r\n" + kFailVerdict);
        // Opening the board belongs to the run itself, so BoardOpen is the one call tolerated
        // here.
        for (const auto& call : board.calls()) EXPECT_EQ(call.op, "BoardOpen") << call;
    }
}

TEST_F(ExternalLoopFixture, NoLineWithinTenSecondsIsATimeOut) {
    answerWith(std::nullopt);
    EXPECT_EQ(runExternalLoop(), RESULT_TIMEOUT);
    EXPECT_EQ(s().session().logText(), "タイムアウトエラー\r\n" + kFailVerdict);
    // The bound sits slightly under ten seconds to leave room for timer granularity.
    EXPECT_GE(s().session().executedTests()[0].seconds, 9.9);
    EXPECT_EQ(s().session().externalLoop().externalLoopActive(), 0);
}

// Cancel has to end the wait early, well inside the ten second limit, and it stops the scan on the
// board, which the passing run does not do.
TEST_F(ExternalLoopFixture, CancelDuringTheWaitStopsTheScanAndAborts) {
    answerWith(std::nullopt);
    startAndWaitForTheLoop();
    s().cancelCommand();
    ASSERT_TRUE(h->waitForEnd(5000));
    EXPECT_EQ(s().session().executedTests()[0].result, RESULT_ABORTED);
    EXPECT_EQ(h->status(), "キャンセル");
    EXPECT_EQ(board.callsOf("BoardStopScan"),
              (std::vector<BoardCall>{{"BoardStopScan", {2, 0}, {}}}));
    // No line arrived, so no check point may have been judged.
    EXPECT_EQ(s().session().logText().find("許容誤差"), std::string::npos);
}

TEST_F(ExternalLoopFixture, ClosingTheGraphDuringTheWaitEndsByTimeOutWithoutTouchingTheStore) {
    answerWith(std::nullopt);
    startAndWaitForTheLoop();
    s().session().externalLoop().adGraphDialog().userClose();
    EXPECT_FALSE(s().session().externalLoop().adGraphDialog().isOpen());
    EXPECT_EQ(s().session().externalLoop().externalLoopActive(), 0);
    // A line that still arrives is routed nowhere, and the handler itself finds no store.
    auto line = IdealLine();
    board.imageHook(0, 512, 1, 2, line.data());
    s().session().externalLoop().ExternalLoopImageHandler(0, 512, 1, 2, line.data());
    // Closing the graph clears the active flag but does not end the test, which still waits out
    // its ten seconds; this limit must therefore stay above that.
    ASSERT_TRUE(h->waitForEnd(15000));
    EXPECT_EQ(s().session().executedTests()[0].result, RESULT_TIMEOUT);
    EXPECT_EQ(s().session().logText(), "タイムアウトエラー\r\n" + kFailVerdict);
    EXPECT_EQ(s().session().externalLoop().adGraphDialog().samplesValid.load(), 0);
}

// Calls the test function directly with the done event taken out of the session. It must return
// before its first board step.
TEST_F(ExternalLoopFixture, MissingEventsAreAnInternalError) {
    auto done = s().session().swapTestDoneEvent(nullptr);
    EXPECT_EQ(ExternalLoopTest(s().session(), s().session().externalLoop()), RESULT_EVENT_MISSING);
    EXPECT_EQ(s().session().logText(), "内部エラーが発生しました。\r\n");
    // The event goes back before the fixture tears the session down.
    s().session().swapTestDoneEvent(std::move(done));
    EXPECT_TRUE(board.callsOf("BoardSetStreamBuffer").empty());
}

}  // namespace
