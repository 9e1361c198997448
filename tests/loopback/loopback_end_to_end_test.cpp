// Both loopback tests end to end through the simulated board after a DSP download.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "boardlib/result_codes.h"
#include "loopback/loopback_support.h"
#include "session/hook_dispatch.h"
#include "sim/sim_board.h"
#include "support/scratch.h"

namespace looptest {
namespace {

class LoopbackOnSim : public ::testing::Test {
  protected:
    std::unique_ptr<SimBoard> sim;
    std::unique_ptr<HeadlessSession> h;

    void open(const std::string& scenario = "") {
        std::string path;
        if (!scenario.empty()) {
            path = scratchPath("loopback_e2e.ini");
            std::ofstream(path) << scenario;
        }
        std::string error;
        sim = SimBoard::create(path, error);
        ASSERT_TRUE(sim) << error;
        h = std::make_unique<HeadlessSession>(*sim);
        // The board as the run command opens it, then the DSP program the loops need.
        MainTestDialog& s = h->session();
        uint8_t *area0 = nullptr, *area1 = nullptr;
        uint32_t code = 0;
        BoardHandle handle = sim->BoardOpen(0, ImageNotifyHook, ScanDataFreeHook, DspInterruptHook,
                                            0, &area0, &area1, &code);
        ASSERT_NE(handle, kBoardOpenFailed);
        s.session().attachBoard(handle, area0, area1);
        ASSERT_EQ(sim->BoardDownloadDsp(s.session().boardHandle(),
                                        ZORVANE_SOURCE_DIR "/data/zv2test.idm"),
                  0);
    }
    void TearDown() override {
        h.reset();
        sim.reset();
    }
    MainTestDialog& s() { return h->session(); }
    int32_t runTest(const std::string& name, int limitMs = 120000) {
        h->setRunList({name});
        h->run(limitMs);
        return s().session().executedTests().empty() ? -1
                                                     : s().session().executedTests().back().result;
    }
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos;
             at = text.find(what, at + what.size()))
            ++n;
        return n;
    }
};

TEST_F(LoopbackOnSim, DataCompareWithDefaultsPassesAllSevenPairs) {
    open();
    EXPECT_EQ(runTest(kCompareName), 0) << s().session().logText();
    const std::string log = s().session().logText();
    EXPECT_EQ(count(log, "画像データ(Bank0) コンペア正常\r\n"), 7u);
    EXPECT_EQ(count(log, "画像データ(Bank1) コンペア正常\r\n"), 7u);
    EXPECT_NE(log.find("●走査バンク 6,0実行\r\n"), std::string::npos);
    EXPECT_EQ(log.find("エラー"), std::string::npos) << log;
    EXPECT_EQ(h->status(), "正常終了");
}

TEST_F(LoopbackOnSim, CorruptedImageWordFailsTheCompareAtItsAddress) {
    // The third image is the first of the second pass (banks 1 and 2).
    open("[corrupt]\nimage = 3:0x1000004:0x12345678\n");
    EXPECT_EQ(runTest(kCompareName), RESULT_DATA_MISMATCH);
    const std::string log = s().session().logText();
    EXPECT_NE(log.find("●走査バンク 1,2実行\r\n"), std::string::npos);
    EXPECT_EQ(log.find("●走査バンク 2,3実行"), std::string::npos);
    EXPECT_NE(log.find("画像データ(Bank0) コンペアエラー\r\n"
                       "アドレス=01000004H、正解=80000001H、データ=12345678H\r\n\r\n"),
              std::string::npos)
        << log;
}

TEST_F(LoopbackOnSim, ImageDisplayRotatesTheSevenPictures) {
    open();
    InDirectory here(kImageDir);
    s().session().loopback().loopStreamParams().bankRing = 2;
    s().session().loopback().loopStreamParams().totalImages = 70;
    EXPECT_EQ(runTest(kImageName), 0) << s().session().logText();
    settle(100);
    LoopImageDialog& w = s().session().loopback().loopImageDialog();
    EXPECT_EQ(w.itemText(LoopImageDialog::kTotalId), "70");
    // Turn 1 shows file b + 1 in bank b, turn 2 the second set, file b (file 7 for bank 0).
    std::ifstream file(kImageDir + "/7.bmp", std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    ASSERT_EQ(bytes.size(), 41078u);
    EXPECT_EQ(std::memcmp(w.bankImages[0].data(), bytes.data() + 1078, 40000), 0);
    // Bank 6's last notification may come after the test has ended and is then not counted.
    for (int b = 0; b < 7; ++b) {
        EXPECT_EQ(w.itemText(LoopImageDialog::kCountIds[b]), "5");
        if (b < 6) {
            EXPECT_EQ(s().session().loopback().freeSetCount(b), 2u) << "bank " << b;
        }
    }
    EXPECT_GE(s().session().loopback().freeSetCount(6), 1u);
    EXPECT_EQ(w.itemText(1126), "2");
    // Bank 0's two free notifications set images 5 and 4 ("6.bmp", "5.bmp").
    std::ifstream five(kImageDir + "/5.bmp", std::ios::binary);
    std::vector<uint8_t> five_bytes{std::istreambuf_iterator<char>(five), {}};
    EXPECT_EQ(std::memcmp(s().session().scanBankHostAddress(0), five_bytes.data() + 1078, 40000),
              0);
}

TEST_F(LoopbackOnSim, ImageDisplayWithAZeroCountEndsAfterItsFirstImage) {
    // 設定 derives 0 images to show from a zero count: the first image shown ends the test;
    // with bankLoop 0 every image moves the display on to the next bank.
    // The board goes on looping (it runs a zero count once), and the route stays open until
    // the worker wakes from its wait: on a loaded machine a further image, 12 ms later, may
    // still be shown and counted. The ring itself is checked image by image without a board.
    struct Case {
        int editId;  // RingDepth or BankLoop回数
        uint8_t bankAfter;
    };
    for (const Case c : {Case{1114, 0}, Case{1112, 1}}) {
        open();
        InDirectory here(kImageDir);
        ui::Dialog* d = s().session().parameterDialog(4);
        ASSERT_TRUE(d && d->create(&s()));
        d->userType(c.editId, "0");
        d->userClick(mainwin::SettingsButton);
        d->destroy();
        ASSERT_EQ(s().session().loopback().loopStreamParams().totalImages, 0u);
        EXPECT_EQ(runTest(kImageName, 10000), 0) << c.editId << ": " << s().session().logText();
        settle(100);
        LoopImageDialog& w = s().session().loopback().loopImageDialog();
        const uint32_t shown = w.displayTotal;
        EXPECT_GE(shown, 1u) << c.editId;
        EXPECT_EQ(w.itemText(LoopImageDialog::kTotalId), std::to_string(shown)) << c.editId;
        if (shown == 1) {
            EXPECT_EQ(w.displayBank, c.bankAfter) << c.editId;
            EXPECT_EQ(w.itemText(LoopImageDialog::kCountIds[0]), "1") << c.editId;
        }
        EXPECT_EQ(s().session().logText(), kImageName + " = 正常\r\n");
        TearDown();
    }
}

TEST_F(LoopbackOnSim, ImageDisplayWithDefaultsShowsAll3500Images) {
    open();
    InDirectory here(kImageDir);
    EXPECT_EQ(runTest(kImageName), 0) << s().session().logText();
    settle(100);
    LoopImageDialog& w = s().session().loopback().loopImageDialog();
    EXPECT_EQ(w.itemText(LoopImageDialog::kTotalId), "3500");
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ(w.itemText(LoopImageDialog::kFreeCountIds[b]), "100") << b;
    EXPECT_GE(s().session().loopback().freeSetCount(6), 99u);
    EXPECT_EQ(s().session().logText(), kImageName + " = 正常\r\n");
}

}  // namespace
}  // namespace looptest
