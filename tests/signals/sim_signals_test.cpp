/*
 * Tests the simulated board's signal side at two levels. The SimSignals tests act as the host:
 * SimDriver sends DSP commands through the two mailbox registers, and the words read back and the
 * jig's state are compared with what the scenario text sets. The SignalsEndToEnd tests run the
 * named checks in a headless session over the same simulator and compare its log, and in places
 * the status and the jig. Commands take effect only after the DSP program is downloaded, so tests
 * that leave the download out expect zeros.
 */
#include "sim/sim_signals.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "boardtests/signals/signal_tests.h"
#include "signals/signals_support.h"
#include "sim/sim_board.h"
#include "support/scratch.h"

using namespace signaltest;

namespace {

// The path is joined by literal concatenation, so ZORVANE_SOURCE_DIR has to be defined as a string
// literal.
const std::string kDspFile = ZORVANE_SOURCE_DIR "/data/zv2test.idm";

std::string writeScenario(const std::string& text) {
    std::string path = scratchPath("signals_scenario.ini");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is handed on.
    std::ofstream(path) << text;
    return path;
}

// Empty text writes no scenario file, which leaves the simulator on its defaults. For a bad
// scenario the result is null and error holds the message.
std::unique_ptr<SimBoard> simWith(const std::string& text, std::string& error) {
    return SimBoard::create(text.empty() ? "" : writeScenario(text), error);
}

// Drives the simulated DSP through the mailbox registers as the checks do.
struct SimDriver {
    // Held by reference: the board must outlive the driver, so tests declare the board first.
    SimBoard& board;
    BoardHandle handle = 0;

    explicit SimDriver(SimBoard& b) : board(b) {
        uint8_t *a0 = nullptr, *a1 = nullptr;
        uint32_t err = 0;
        handle = board.BoardOpen(0, nullptr, nullptr, nullptr, 0, &a0, &a1, &err);
    }
    // A test may close the board itself; the check keeps the destructor from closing it a second
    // time.
    ~SimDriver() {
        if (board.isOpen()) board.BoardClose(handle);
    }
    bool download() { return board.BoardDownloadDsp(handle, kDspFile) == 0; }
    // The address goes to 0x90 before the data goes to 0x94, because the data lands at whatever
    // address was set last.
    void write(uint32_t address, uint32_t value) {
        board.BoardWriteRegister(handle, 0x90, address);
        board.BoardWriteRegister(handle, 0x94, value);
    }
    uint32_t read(uint32_t address) {
        // Starts as a value no test expects, so a read that stores nothing cannot pass for a word
        // of 0.
        uint32_t v = 0xBAD;
        board.BoardWriteRegister(handle, 0x90, address);
        board.BoardReadRegister(handle, 0x94, &v);
        return v;
    }
    // Reads the result straight after the command with no polling, so the simulator must have
    // finished the command when the register write returns.
    uint32_t command(uint32_t code) {
        write(DSP_COMMAND, code);
        return read(DSP_RESULT_DATA);
    }
    // The value must be in place before the command that consumes it. One output is two mailbox
    // writes, hence four register writes.
    void output(uint32_t code, uint32_t value) {
        write(DSP_OUTPUT_DATA, value);
        write(DSP_COMMAND, code);
    }
    // A port read answers in its own word, DSP_PORT_READ_DATA, and not in DSP_RESULT_DATA, so
    // command() cannot be used here.
    uint32_t portRead() {
        write(DSP_PORT_ADDRESS, SYNC_PORT);
        write(DSP_COMMAND, DSP_CMD_PORT_READ);
        return read(DSP_PORT_READ_DATA);
    }
    void portWrite(uint32_t value) {
        write(DSP_PORT_ADDRESS, SYNC_PORT);
        write(DSP_PORT_WRITE_DATA, value);
        write(DSP_COMMAND, DSP_CMD_PORT_WRITE);
    }
};

TEST(SimSignals, OutputsHoldTheirValuesAndTheLoopbackFeedsTheAdCheck) {
    std::string error;
    auto sim = simWith("", error);
    ASSERT_TRUE(sim) << error;
    SimDriver d(*sim);
    ASSERT_TRUE(d.download());

    // Each output gets a different value, so a command routed to the wrong output shows up.
    // 0x12345678 also shows that DAC2 keeps all 32 bits.
    d.output(DSP_CMD_DAC1_WRITE, 0xC000);
    d.output(DSP_CMD_DAC2_WRITE, 0x12345678);
    d.output(DSP_CMD_BLANK_FO, 1);
    d.output(DSP_CMD_BLANK_FL0, 0xabc);
    // Bit 0x40 of the sync port lights the SYNC OUT LED.
    d.portWrite(0x40);
    auto j = sim->jig().jigState();
    EXPECT_EQ(j.dac1, 0xC000u);
    EXPECT_EQ(j.dac2, 0x12345678u);
    EXPECT_EQ(j.fo, 1u);
    EXPECT_EQ(j.fl0, 0xabcu);
    EXPECT_TRUE(j.syncOutLed);
    EXPECT_EQ(sim->jig().jigSummary(),
              "治具: SYNC OUT LED ON  D/AC1=c000H  D/AC2=12345678H  FO=1H  FL0=abcH  DIPSW ON");

    // The loopback: 0x8000 is zero volts, the external loop ramp's top 0xFFC0 reads 0x9f.
    const std::pair<uint32_t, uint32_t> loop[] = {{0xC000, 0x50}, {0x8000, 0},    {0x7FFF, 0},
                                                  {0, 0},         {0xFFC0, 0x9f}, {0xA000, 0x28},
                                                  {0x1C000, 0x50}};
    for (const auto& [dac, ad] : loop) {
        // The rows fit a straight line of 0x50 counts per 0x4000 steps above 0x8000, fraction
        // dropped: 0xFFC0 is 32704 steps up, 32704 * 80 / 16384 = 159.6, read as 0x9f. At 0x8000
        // and below the reading is 0. 0x1C000 reads like 0xC000, as only the low 16 bits count.
        d.output(DSP_CMD_DAC1_WRITE, dac);
        EXPECT_EQ(d.command(DSP_CMD_AD_READ), ad) << std::hex << dac;
    }

    // The LED has to be dark before the next step, or a wrongly decoded write of 0x40 would go
    // unnoticed.
    d.portWrite(0);
    EXPECT_FALSE(sim->jig().jigState().syncOutLed);
    // Other port addresses are not decoded.
    d.write(DSP_PORT_ADDRESS, 0x1234);
    // Written out by hand because portWrite() sets the address to SYNC_PORT itself.
    d.write(DSP_PORT_WRITE_DATA, 0x40);
    d.write(DSP_COMMAND, DSP_CMD_PORT_WRITE);
    EXPECT_FALSE(sim->jig().jigState().syncOutLed);
}

TEST(SimSignals, ResetAndCloseClearTheOutputsAndTheProgram) {
    std::string error;
    auto sim = simWith("", error);
    ASSERT_TRUE(sim) << error;
    // A failed ASSERT inside this lambda leaves only the lambda, not the test that calls it.
    auto drive = [&](SimDriver& d) {
        ASSERT_TRUE(d.download());
        d.output(DSP_CMD_DAC1_WRITE, 0xC000);
        d.output(DSP_CMD_DAC2_WRITE, 0x9000);
        d.output(DSP_CMD_BLANK_FO, 3);
        d.output(DSP_CMD_BLANK_FL0, 4);
        d.portWrite(0x40);
        // Proves the outputs were really set, so that the zeros found afterwards mean something.
        ASSERT_EQ(sim->jig().jigState().fl0, 4u);
    };
    auto cleared = [&] {
        auto j = sim->jig().jigState();
        EXPECT_EQ(std::tuple(j.dac1, j.dac2, j.fo, j.fl0, j.syncOutLed),
                  std::tuple(0u, 0u, 0u, 0u, false));
    };
    SimDriver d(*sim);
    drive(d);
    ASSERT_EQ(sim->BoardReset(d.handle), 0);
    cleared();
    // Without its program the DSP ignores commands and its words read 0.
    d.output(DSP_CMD_DAC1_WRITE, 0xC000);
    EXPECT_EQ(sim->jig().jigState().dac1, 0u);
    EXPECT_EQ(d.command(DSP_CMD_AD_READ), 0u);

    // The reset dropped the program but left the board open, so the same handle is used and
    // drive() downloads again.
    drive(d);
    ASSERT_EQ(sim->BoardClose(d.handle), 0);
    cleared();
}

TEST(SimSignals, WithoutADownloadCommandsAreIgnoredAndResultsReadZero) {
    std::string error;
    // These inputs would read as non-zero if the program ran (the switch at off gives 0x80), so
    // each 0 below comes from the missing download.
    auto sim =
        simWith("[board]\nadValue = 0x7f\ndipSwitch = off\npowerSync = on\ncounter1 = 5\n", error);
    ASSERT_TRUE(sim) << error;
    SimDriver d(*sim);
    d.output(DSP_CMD_DAC2_WRITE, 0x9000);
    d.portWrite(0x40);
    EXPECT_EQ(sim->jig().jigState().dac2, 0u);
    EXPECT_FALSE(sim->jig().jigState().syncOutLed);
    for (uint32_t code : {DSP_CMD_AD_READ, DSP_CMD_POWER_SYNC, DSP_CMD_COUNTER1_READ})
        EXPECT_EQ(d.command(code), 0u);
    EXPECT_EQ(d.portRead(), 0u);
}

TEST(SimSignals, InputsFollowTheJigAndTheScenario) {
    std::string error;
    {
        auto sim = simWith("", error);
        SimDriver d(*sim);
        ASSERT_TRUE(d.download());
        EXPECT_EQ(d.portRead(), 0u) << "the DIP switch is ON by default";
        // The mains square wave: both levels, read at whatever times a loaded machine allows.
        std::set<uint32_t> seen;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Stops as soon as both levels have been seen; the two seconds are only the limit for a
        // signal that never changes.
        while (seen.size() < 2 && std::chrono::steady_clock::now() < until) {
            seen.insert(d.command(DSP_CMD_POWER_SYNC));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        EXPECT_EQ(seen, (std::set<uint32_t>{0, 1}));
        // Free-running counters restarted by the setup command.
        d.write(DSP_COMMAND, DSP_CMD_COUNTER_SETUP);
        // The sleep lasts at least 30 ms, which gives the lower bound for counter 1. Counter 2 is
        // read later and must still be smaller, so it has to count more slowly.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        uint32_t c1 = d.command(DSP_CMD_COUNTER1_READ);
        uint32_t c2 = d.command(DSP_CMD_COUNTER2_READ);
        EXPECT_GE(c1, 30u);
        EXPECT_LE(c1, 0x7ffu);
        EXPECT_GE(c2, 3u);
        EXPECT_LT(c2, c1);
        // Restarted: counter 1 counts no more milliseconds than have passed since the setup.
        const auto restart = std::chrono::steady_clock::now();
        d.write(DSP_COMMAND, DSP_CMD_COUNTER_SETUP);
        const uint32_t again = d.command(DSP_CMD_COUNTER1_READ);
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - restart);
        // The clock is read before the setup and after the counter, so the span covers the whole
        // count. The cast drops fractions, which the 1 makes up for: 4.9 ms becomes 4, and a count
        // of 5 still passes.
        EXPECT_LE(again, static_cast<uint32_t>(since.count()) + 1);
    }
    {
        auto sim = simWith(
            "[board]\ndipSwitch = OFF\npowerSync = on\nadValue = 0x7f\ncounter1 = 0x7ff\ncounter2 "
            "= 3\n",
            error);
        ASSERT_TRUE(sim) << error;
        SimDriver d(*sim);
        ASSERT_TRUE(d.download());
        // The switch shows inverted in bit 0x80: off reads 0x80, on reads 0.
        EXPECT_EQ(d.portRead(), 0x80u);
        // Repeated reads show that a fixed level does not toggle.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d.command(DSP_CMD_POWER_SYNC), 1u);
        d.output(DSP_CMD_DAC1_WRITE, 0xC000);
        EXPECT_EQ(d.command(DSP_CMD_AD_READ), 0x7fu) << "a fixed A/D value wins over the loopback";
        EXPECT_EQ(d.command(DSP_CMD_COUNTER1_READ), 0x7ffu);
        EXPECT_EQ(d.command(DSP_CMD_COUNTER2_READ), 3u);
        EXPECT_NE(sim->jig().jigSummary().find("DIPSW OFF"), std::string::npos);
    }
    {
        auto sim = simWith("[board]\npowerSync = off\n", error);
        SimDriver d(*sim);
        ASSERT_TRUE(d.download());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d.command(DSP_CMD_POWER_SYNC), 0u);
    }
}

TEST(SimSignals, BadScenarioValuesNameTheLine) {
    const std::pair<const char*, const char*> rows[] = {
        {"[board]\ndipSwitch = maybe\n", ":2: dipSwitch takes on or off"},
        {"[board]\n\npowerSync = 50Hz\n", ":3: powerSync takes on, off or toggle"},
        {"[board]\nadValue = x\n", ":2: adValue takes a number"},
        {"[board]\ncounter1 = 0x800\n", ":2: counter1 takes a number from 0 to 0x7FF"},
        {"[board]\ncounter2 = -1\n", ":2: counter2 takes a number from 0 to 0x7FF"},
    };
    for (const auto& [text, problem] : rows) {
        SCOPED_TRACE(text);
        // Declared inside the loop so that a message from an earlier row cannot satisfy a later
        // one.
        std::string error;
        EXPECT_FALSE(simWith(text, error));
        EXPECT_NE(error.find(problem), std::string::npos) << error;
    }
}

// ---- End to end: the checks over the simulated board ----

class SignalsEndToEnd : public ::testing::Test {
  protected:
    std::unique_ptr<SimBoard> makeSim(const std::string& scenario) {
        std::string error;
        auto sim = simWith(scenario, error);
        // ASSERT needs a function returning void, so a failure is only recorded here and the null
        // pointer is still returned.
        EXPECT_TRUE(sim) << error;
        return sim;
    }
    // The output values appear both as hex text and as numbers, and the two forms have to be kept
    // in step.
    static void setParams(MainTestDialog& s) {
        s.session().memory().setDspFilePath(kDspFile);
        s.session().signalChecks().daCheckParams() = {1, 1, "c000", "8000", 0xc000, 0x8000};
        s.session().signalChecks().blankingParams() = {1, 1, "1", "0", 1, 0};
    }
    // The order matters: it is the run order, the expected log follows it, and the A/D check reads
    // back what the D/A check put out.
    static const std::vector<std::string>& checks() {
        static const std::vector<std::string> names = {"D/A確認",
                                                       "A/D確認",
                                                       "電源同期信号確認",
                                                       "基板同期信号入力確認",
                                                       "基板同期信号出力確認",
                                                       "ブランキング出力確認",
                                                       "11Bitカウンタ確認"};
        return names;
    }
};

TEST_F(SignalsEndToEnd, EveryCheckEndsNormallyAfterADownload) {
    auto sim =
        makeSim("[board]\ndipSwitch = off\npowerSync = on\ncounter1 = 0x123\ncounter2 = 0x7ff\n");
    // Declared after the simulator, so the session is destroyed while the board it refers to still
    // exists.
    HeadlessSession h(*sim);
    setParams(h.session());
    std::vector<std::string> list = {"DSPダウンロード"};
    list.insert(list.end(), checks().begin(), checks().end());
    h.setRunList(list);
    h.run();
    EXPECT_EQ(h.status(), "正常終了");
    // The scenario sets no adValue, so 50H is the loopback of the c000 that the D/A check left on
    // D/AC1.
    EXPECT_EQ(h.session().session().logText(),
              "DSPダウンロード = 正常\r\n"
              "D/AC1ライト成功\r\nD/AC2ライト成功\r\nD/A確認 = 正常\r\n"
              "A/Dリードデータ = 50H\r\nA/D確認 = 正常\r\n"
              "電源同期信号は、ONです\r\n電源同期信号確認 = 正常\r\n"
              "基板同期信号のDIPSWは、OFFです\r\n基板同期信号入力確認 = 正常\r\n"
              "治具ボードのSYNC OUT LEDがONであることを確認してください\r\n基板同期信号出力確認 = "
              "正常\r\n"
              "FOライト成功\r\nFL0ライト成功\r\nブランキング出力確認 = 正常\r\n"
              "11Bitカウンタ1 = 123H\r\n11Bitカウンタ2 = 7ffH\r\n11Bitカウンタ確認 = 正常\r\n");
    // The outputs are still set after the run; a reset or close would have cleared them.
    auto j = sim->jig().jigState();
    EXPECT_EQ(std::tuple(j.dac1, j.dac2, j.fo, j.fl0, j.syncOutLed),
              std::tuple(0xc000u, 0x8000u, 1u, 0u, true));
}

TEST_F(SignalsEndToEnd, WithoutTheDownloadTheChecksReadZeros) {
    auto sim = makeSim("[board]\ndipSwitch = off\npowerSync = on\nadValue = 0x7f\n");
    HeadlessSession h(*sim);
    setParams(h.session());
    h.setRunList({"A/D確認", "電源同期信号確認", "基板同期信号入力確認", "11Bitカウンタ確認",
                  "基板同期信号出力確認"});
    h.run();
    // A check that reads zeros still ends normally, since it reports the level it found: 0 is OFF
    // for the power sync but ON for the DIP switch.
    EXPECT_EQ(h.session().session().logText(),
              "A/Dリードデータ = 0H\r\nA/D確認 = 正常\r\n"
              "電源同期信号は、OFFです\r\n電源同期信号確認 = 正常\r\n"
              "基板同期信号のDIPSWは、ONです\r\n基板同期信号入力確認 = 正常\r\n"
              "11Bitカウンタ1 = 0H\r\n11Bitカウンタ2 = 0H\r\n11Bitカウンタ確認 = 正常\r\n"
              "治具ボードのSYNC OUT LEDがONであることを確認してください\r\n基板同期信号出力確認 = "
              "正常\r\n");
    // The log asks the operator to look at the LED either way, so only the jig state tells that
    // the command had no effect.
    EXPECT_FALSE(sim->jig().jigState().syncOutLed) << "the LED stays dark without the program";
}

TEST_F(SignalsEndToEnd, MailboxFaultsOfTheSimulatorReachTheLog) {
    auto sim = makeSim("[fault]\nBoardWriteRegister@0x94#2 = 0x21\n");
    HeadlessSession h(*sim);
    setParams(h.session());
    h.setRunList({"DSPダウンロード", "D/A確認"});
    h.run();
    EXPECT_EQ(h.status(), "異常終了");
    // The fault hits a write belonging to D/AC1. No D/AC2 line follows, so the check gives up at
    // the first failed write.
    EXPECT_EQ(h.session().session().logText(),
              "DSPダウンロード = 正常\r\nレジスタ書込みエラー(adr = "
              "MAC_DSP_ADR_94)\r\nD/AC1ライトエラー\r\n"
              "D/A確認 = 異常\r\n");
}

}  // namespace
