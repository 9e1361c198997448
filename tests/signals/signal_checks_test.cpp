/*
 * Runs the signal checks against a fake board and compares three things: the return code, the
 * exact sequence of register calls, and the log text. The D/A and blanking checks share one table
 * of expectations, because they differ in commands and messages but not in flow. The A/D and
 * counter tests also time the calls, to prove the pause between a command and its result. Failure
 * tests make the nth board call fail and expect the check to end there with the board's code.
 * Tests that loop over the fixture's board clear the log, and the calls where they compare them,
 * before each case.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "boardtests/signals/signal_tests.h"
#include "signals/signals_support.h"

using namespace signaltest;

namespace {

class SignalChecks : public FakeBoardSession {};

// ---- The two output checks (D/A and blanking) share their shape ----

struct OutputCheck {
    // Printed by SCOPED_TRACE, since the same assertions run for both checks.
    const char* name;
    int32_t (*run)(MainTestDialog&);
    // Takes selection, text and value for the first output and then for the second. The lambdas
    // regroup them into the parameter block's order, which is both selections, both texts, both
    // values.
    std::function<void(MainTestDialog&, int, const char*, uint32_t, int, const char*, uint32_t)>
        set;
    uint32_t firstCommand, secondCommand;
    const char *firstOk, *secondOk, *firstError, *secondError, *nothingSelected;
};

// The strings are compared byte for byte, so the rows keep their small differences: the blanking
// text for an empty selection ends with a full stop and the D/A one does not.
const OutputCheck kOutputChecks[] = {
    {"D/A",
     [](MainTestDialog& s) {
         return DaCheckTest(s.session(), s.session().signalChecks().daCheckParams());
     },
     [](MainTestDialog& s, int sel1, const char* t1, uint32_t v1, int sel2, const char* t2,
        uint32_t v2) { s.session().signalChecks().daCheckParams() = {sel1, sel2, t1, t2, v1, v2}; },
     13, 14, "D/AC1ライト成功\r\n", "D/AC2ライト成功\r\n", "D/AC1ライトエラー\r\n",
     "D/AC2ライトエラー\r\n", "パラメータが指定されていません\r\n"},
    {"blanking",
     [](MainTestDialog& s) {
         return BlankingCheckTest(s.session(), s.session().signalChecks().blankingParams());
     },
     [](MainTestDialog& s, int sel1, const char* t1, uint32_t v1, int sel2, const char* t2,
        uint32_t v2) {
         s.session().signalChecks().blankingParams() = {sel1, sel2, t1, t2, v1, v2};
     },
     6, 7, "FOライト成功\r\n", "FL0ライト成功\r\n", "FOライトエラー\r\n", "FL0ライトエラー\r\n",
     "パラメータが指定されていません。\r\n"},
};

// The value has to be in DSP_OUTPUT_DATA before the command that uses it is written. Each mailbox
// write is two register calls, so a check with both outputs selected makes eight.
TEST_F(SignalChecks, OutputChecksWriteEachSelectedValueBeforeItsCommandFirstOutputFirst) {
    for (const auto& c : kOutputChecks) {
        SCOPED_TRACE(c.name);
        // Both checks run on the same board and session, so calls and log of the previous row must
        // be dropped before comparing.
        board.clearCalls();
        s().session().replaceLog("");
        c.set(s(), 1, "1ff", 0x1ff, 1, "0x10", 0x10);
        EXPECT_EQ(c.run(s()), 0);
        EXPECT_EQ(board.calls(),
                  mbWrite(DSP_OUTPUT_DATA, 0x1ff) + mbWrite(DSP_COMMAND, c.firstCommand) +
                      mbWrite(DSP_OUTPUT_DATA, 0x10) + mbWrite(DSP_COMMAND, c.secondCommand));
        EXPECT_EQ(s().session().logText(), std::string(c.firstOk) + c.secondOk);
    }
}

// An output is written when it is selected and its text is not empty. The stored value does not
// count: here the first output holds 5 in both cases and is still skipped.
TEST_F(SignalChecks, OutputChecksSkipUnselectedOutputsAndSelectedOnesWithoutText) {
    for (const auto& c : kOutputChecks) {
        SCOPED_TRACE(c.name);
        // First pass: the first output is unselected but has the text "5". Second pass: it is
        // selected but its text is empty. Both must give the same calls and the same single log
        // line.
        for (bool emptyFirstText : {false, true}) {
            board.clearCalls();
            s().session().replaceLog("");
            // Only the second output is written: the first is unselected, or selected without text.
            c.set(s(), emptyFirstText ? 1 : 0, emptyFirstText ? "" : "5", 5, 1, "ffffffff",
                  0xffffffff);
            EXPECT_EQ(c.run(s()), 0);
            EXPECT_EQ(board.calls(),
                      mbWrite(DSP_OUTPUT_DATA, 0xffffffff) + mbWrite(DSP_COMMAND, c.secondCommand));
            EXPECT_EQ(s().session().logText(), c.secondOk);
        }
    }
}

TEST_F(SignalChecks, OutputChecksWithNothingSelectedAreRefusedBeforeAnyBoardAccess) {
    for (const auto& c : kOutputChecks) {
        SCOPED_TRACE(c.name);
        s().session().replaceLog("");
        c.set(s(), 0, "1", 1, 0, "2", 2);
        // The refusal has its own return code, 87, which comes from the check and not from the
        // board. Text and values are filled in on both outputs, so the missing selections alone
        // cause it.
        EXPECT_EQ(c.run(s()), 87);
        EXPECT_EQ(s().session().logText(), c.nothingSelected);
        EXPECT_TRUE(board.calls().empty());
    }
}

TEST_F(SignalChecks, AFailedOutputWriteEndsTheCheckWithTheMailboxAndCheckLines) {
    struct Failure {
        const char* name;
        // With both outputs selected, writes 1-2 carry the first value, 3-4 its command, 5-6 the
        // second value and 7-8 its command. Odd numbers hit the address register 0x90, even ones
        // the data register 0x94, so write 6 is the data half of the second value.
        int nthWrite;  // which BoardWriteRegister fails
        bool second;   // on the second output
        // Equals nthWrite, because these checks make no reads and the failing write is recorded
        // too.
        std::size_t calls;
        const char* mailboxLine;
    };
    const Failure rows[] = {
        {"value, address register", 1, false, 1, "レジスタ書込みエラー(adr = MAC_DSP_ADR_90)\r\n"},
        {"command, data register", 4, false, 4, "レジスタ書込みエラー(adr = MAC_DSP_ADR_94)\r\n"},
        {"second value, data register", 6, true, 6,
         "レジスタ書込みエラー(adr = MAC_DSP_ADR_94)\r\n"},
        {"second command, address register", 7, true, 7,
         "レジスタ書込みエラー(adr = MAC_DSP_ADR_90)\r\n"},
    };
    for (const auto& c : kOutputChecks) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(c.name) + ": " + row.name);
            // A new board and session for each row, so the count up to the failing write and the
            // log both start from nothing.
            FakeBoard fake;
            HeadlessSession hs(fake);
            MainTestDialog& session = hs.session();
            session.session().attachBoard(FakeBoard::kHandle, nullptr, nullptr);
            fake.failOn("BoardWriteRegister", 0x77, row.nthWrite);
            c.set(session, 1, "1", 1, 1, "2", 2);
            EXPECT_EQ(c.run(session), 0x77);
            EXPECT_EQ(fake.calls().size(), row.calls);
            // When the second output fails, the first one has already logged its success, and that
            // line stays in front. The mailbox line comes before the check's own error line.
            std::string expected = row.second
                                       ? std::string(c.firstOk) + row.mailboxLine + c.secondError
                                       : std::string(row.mailboxLine) + c.firstError;
            EXPECT_EQ(session.session().logText(), expected);
        }
    }
}

// ---- A/D and counters ----

// Times of the board calls, to check the pauses between a command and its result.
struct CallClock {
    // One entry per board call in call order. Attached to a board whose call list is empty, index
    // n here is the same call as index n in calls().
    std::vector<std::chrono::steady_clock::time_point> at;
    // The callback keeps a pointer to this clock, so the tests reset afterCall before the clock
    // goes out of scope.
    void attach(FakeBoard& b) {
        b.afterCall = [this](const BoardCall&) { at.push_back(std::chrono::steady_clock::now()); };
    }
    // The cast drops fractions, so 9.9 ms counts as 9 and fails a check for at least 10. Both
    // indexes must be below at.size(), as nothing checks them.
    long msBetween(std::size_t a, std::size_t b) const {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(at[b] - at[a]).count());
    }
};

// The result is logged as lower-case hex without padding: 0x7f gives 7fH and zero gives 0H.
TEST_F(SignalChecks, AdCheckReadsTheResultTenMillisecondsAfterItsCommandAndLogsItInHex) {
    const std::pair<uint32_t, const char*> rows[] = {
        {0x7f, "A/Dリードデータ = 7fH\r\n"},
        {0, "A/Dリードデータ = 0H\r\n"},
        {0xdeadbeef, "A/Dリードデータ = deadbeefH\r\n"},
    };
    for (const auto& [value, line] : rows) {
        board.clearCalls();
        s().session().replaceLog("");
        board.registerValues[0x94] = value;
        CallClock clock;
        clock.attach(board);
        EXPECT_EQ(AdCheckTest(s().session()), 0);
        board.afterCall = nullptr;
        EXPECT_EQ(board.calls(), mbWrite(DSP_COMMAND, 12) + mbRead(DSP_RESULT_DATA));
        EXPECT_EQ(s().session().logText(), line);
        // Calls 0 and 1 are the command's address and data, and calls 2 and 3 read the result, so
        // the pause lies between 1 and 2.
        EXPECT_GE(clock.msBetween(1, 2), 10);
    }
}

// Each read takes the next value of the sequence. The second one, 0x12345, is wider than 11 bits
// and must reach the log whole.
TEST_F(SignalChecks, CounterCheckSetsUpOnceThenReadsCounterOneBeforeCounterTwoUnmasked) {
    board.registerSequence[0x94] = {0x7ff, 0x12345};
    CallClock clock;
    clock.attach(board);
    EXPECT_EQ(CounterCheckTest(s().session()), 0);
    board.afterCall = nullptr;
    EXPECT_EQ(board.calls(), mbWrite(DSP_COMMAND, 19) + mbWrite(DSP_COMMAND, 15) +
                                 mbRead(DSP_RESULT_DATA) + mbWrite(DSP_COMMAND, 16) +
                                 mbRead(DSP_RESULT_DATA));
    EXPECT_EQ(s().session().logText(), "11Bitカウンタ1 = 7ffH\r\n11Bitカウンタ2 = 12345H\r\n");
    // The ten calls are 0-1 for command 19, 2-3 for command 15, 4-5 for the first read, 6-7 for
    // command 16 and 8-9 for the second read. Each pause is measured from a command's data write
    // to the call after it.
    EXPECT_GE(clock.msBetween(1, 2), 10) << "pause after command 19";
    EXPECT_GE(clock.msBetween(3, 4), 10) << "pause after command 15";
    EXPECT_GE(clock.msBetween(7, 8), 10) << "pause after command 16";
}

// ---- Failures of the read checks: only the mailbox line ----

TEST(SignalChecksFailures, ReadChecksEndWithTheLibraryCodeAndOnlyTheMailboxLine) {
    struct Row {
        const char* name;
        int32_t (*run)(TestContext&);
        const char* failOp;
        int nth;
        std::size_t calls;
        const char* log;
    };
    // nth counts calls of failOp alone, while calls counts reads and writes together. For "counter
    // 2 command", the seventh write is the data half of command 16; one read came before it, so it
    // is the eighth call. Counter 1 has been logged by then, as 0H because no register value was
    // set.
    const Row rows[] = {
        {"A/D command", AdCheckTest, "BoardWriteRegister", 1, 1,
         "レジスタ書込みエラー(adr = MAC_DSP_ADR_90)\r\n"},
        {"A/D result", AdCheckTest, "BoardReadRegister", 1, 4,
         "レジスタ読込みエラー(adr = MAC_DSP_ADR_94)\r\n"},
        {"counter setup", CounterCheckTest, "BoardWriteRegister", 2, 2,
         "レジスタ書込みエラー(adr = MAC_DSP_ADR_94)\r\n"},
        {"counter 2 command", CounterCheckTest, "BoardWriteRegister", 7, 8,
         "11Bitカウンタ1 = 0H\r\nレジスタ書込みエラー(adr = MAC_DSP_ADR_94)\r\n"},
        {"counter 2 result", CounterCheckTest, "BoardReadRegister", 2, 10,
         "11Bitカウンタ1 = 0H\r\nレジスタ読込みエラー(adr = MAC_DSP_ADR_94)\r\n"},
        {"power sync result", PowerSyncCheckTest, "BoardReadRegister", 1, 4,
         "レジスタ読込みエラー(adr = MAC_DSP_ADR_94)\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeBoard fake;
        HeadlessSession hs(fake);
        hs.session().session().attachBoard(FakeBoard::kHandle, nullptr, nullptr);
        fake.failOn(row.failOp, 0x66, row.nth);
        EXPECT_EQ(row.run(hs.session().session()), 0x66);
        EXPECT_EQ(fake.calls().size(), row.calls);
        EXPECT_EQ(hs.session().session().logText(), row.log);
    }
}

// ---- Synchronisation ----

TEST_F(SignalChecks, PowerSyncCheckJudgesBitZeroOnly) {
    const std::pair<uint32_t, const char*> rows[] = {
        {0x3, "電源同期信号は、ONです\r\n"},
        {0x2, "電源同期信号は、OFFです\r\n"},
        {0x1, "電源同期信号は、ONです\r\n"},
        {0xfffffffe, "電源同期信号は、OFFです\r\n"},
    };
    for (const auto& [value, line] : rows) {
        board.clearCalls();
        s().session().replaceLog("");
        board.registerValues[0x94] = value;
        EXPECT_EQ(PowerSyncCheckTest(s().session()), 0);
        EXPECT_EQ(board.calls(), mbWrite(DSP_COMMAND, 5) + mbRead(DSP_RESULT_DATA));
        EXPECT_EQ(s().session().logText(), line);
    }
}

// The sense is inverted: a set bit 7 means OFF. 0x100 has higher bits set but bit 7 clear, so it
// reads as ON, which a plain test against zero would get wrong.
TEST_F(SignalChecks, SyncInputCheckReadsThePortAtOnceAndJudgesBitSevenSetAsOff) {
    const std::pair<uint32_t, const char*> rows[] = {
        {0x80, "基板同期信号のDIPSWは、OFFです\r\n"},
        {0x7f, "基板同期信号のDIPSWは、ONです\r\n"},
        {0xff, "基板同期信号のDIPSWは、OFFです\r\n"},
        {0x100, "基板同期信号のDIPSWは、ONです\r\n"},
    };
    for (const auto& [value, line] : rows) {
        board.clearCalls();
        s().session().replaceLog("");
        board.registerValues[0x94] = value;
        EXPECT_EQ(SyncInputCheckTest(s().session()), 0);
        // The exact list also fixes the order: the 0x7FE5 write comes first, then command 2, and
        // the port is read last.
        EXPECT_EQ(board.calls(), (Calls{writeReg(0x90, 0x80006010), writeReg(0x94, 0x7FE5),
                                        writeReg(0x90, 0x80006000), writeReg(0x94, 2),
                                        writeReg(0x90, 0x80006014), readReg(0x94)}));
        EXPECT_EQ(s().session().logText(), line);
    }
}

TEST_F(SignalChecks, SyncOutputCheckWritesTheLedValueThenCommandOne) {
    struct Row {
        int32_t ledOn;
        uint32_t v;
        const char* line;
    };
    // Just the value 1 switches the LED on. The row with 2 writes 0 and logs OFF, so ledOn is not
    // treated as "any non-zero value".
    const Row rows[] = {
        {1, 0x40, "治具ボードのSYNC OUT LEDがONであることを確認してください\r\n"},
        {0, 0, "治具ボードのSYNC OUT LEDがOFFであることを確認してください\r\n"},
        {2, 0, "治具ボードのSYNC OUT LEDがOFFであることを確認してください\r\n"},
    };
    // Has to come before the loop, which overwrites the parameter in its first pass.
    EXPECT_EQ(s().session().signalChecks().syncOutParams().ledOn, 1) << "default";
    for (const auto& row : rows) {
        board.clearCalls();
        s().session().replaceLog("");
        s().session().signalChecks().syncOutParams().ledOn = row.ledOn;
        EXPECT_EQ(SyncOutputCheckTest(s().session(), s().session().signalChecks().syncOutParams()),
                  0);
        EXPECT_EQ(board.calls(), (Calls{writeReg(0x90, 0x80006010), writeReg(0x94, 0x7FE5),
                                        writeReg(0x90, 0x80006012), writeReg(0x94, row.v),
                                        writeReg(0x90, 0x80006000), writeReg(0x94, 1)}));
        EXPECT_EQ(s().session().logText(), row.line);
    }
}

// Unlike the A/D, counter and power sync checks, these two leave the log empty on a failed access,
// so the return code is the only sign of it.
TEST(SignalChecksFailures, SyncChecksStopSilentlyAtTheFirstFailingRegisterAccess) {
    struct Row {
        int32_t (*run)(MainTestDialog&);
        const char* failOp;
        int nth;
    };
    // Kept in named pointers so that the trace below can tell the two checks apart by comparing
    // row.run.
    int32_t (*const syncOutput)(MainTestDialog&) = [](MainTestDialog& s) {
        return SyncOutputCheckTest(s.session(), s.session().signalChecks().syncOutParams());
    };
    int32_t (*const syncInput)(MainTestDialog&) = [](MainTestDialog& s) {
        return SyncInputCheckTest(s.session());
    };
    std::vector<Row> rows;
    // Covers each register access of both checks: the output check makes six writes, the input
    // check five writes and then one read.
    for (int n = 1; n <= 6; ++n) rows.push_back({syncOutput, "BoardWriteRegister", n});
    for (int n = 1; n <= 5; ++n) rows.push_back({syncInput, "BoardWriteRegister", n});
    rows.push_back({syncInput, "BoardReadRegister", 1});
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.run == syncOutput ? "output " : "input ") + row.failOp + " #" +
                     std::to_string(row.nth));
        FakeBoard fake;
        HeadlessSession hs(fake);
        hs.session().session().attachBoard(FakeBoard::kHandle, nullptr, nullptr);
        fake.failOn(row.failOp, 0x55, row.nth);
        EXPECT_EQ(row.run(hs.session()), 0x55);
        EXPECT_EQ(hs.session().session().logText(), "");
        // The input check's read is its sixth call, after five writes. In the other rows the calls
        // are all writes, so the count equals the number of the failing one.
        std::size_t expectedCalls =
            std::string(row.failOp) == "BoardReadRegister" ? 6u : static_cast<std::size_t>(row.nth);
        EXPECT_EQ(fake.calls().size(), expectedCalls);
    }
}

}  // namespace
