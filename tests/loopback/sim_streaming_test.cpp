// The simulated streaming engine on its own: the scan data queue, the loop, the images it
// cuts and the notifications it gives.
#include "sim/sim_streaming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "boardlib/dsp_mailbox.h"
#include "sim/sim_board.h"
#include "support/scratch.h"

namespace {

// The hooks are plain functions: they report into this recorder.
struct Recorder {
    // Guards the vectors below: the hooks may fill them from the running loop while the test polls
    // imageCount().
    std::mutex lock;
    std::vector<std::vector<uint8_t>> images;  // the first `keep` bytes of each image
    std::vector<uint32_t> firstArgs;
    std::vector<uint32_t> freed;
    // clear() leaves this as it is, so a test that reads image bytes sets it before start() and no
    // larger than the capture behind the image pointer.
    std::size_t keep = 0;
    void clear() {
        std::lock_guard g(lock);
        images.clear();
        firstArgs.clear();
        freed.clear();
    }
    std::size_t imageCount() {
        std::lock_guard g(lock);
        return images.size();
    }
};
Recorder rec;

// Copies the bytes during the call, so the checks work on the recorder's own memory and not on the
// engine's buffer.
void recordImage(uint32_t a1, uint32_t, uint32_t, uint32_t, const uint8_t* image) {
    std::lock_guard g(rec.lock);
    rec.images.emplace_back(image, image + rec.keep);
    rec.firstArgs.push_back(a1);
}
void recordFree(uint32_t bank) {
    std::lock_guard g(rec.lock);
    rec.freed.push_back(bank);
}

class SimStream : public ::testing::Test {
  protected:
    std::unique_ptr<SimBoard> board;
    BoardHandle h = 0;
    uint8_t* area0 = nullptr;
    uint8_t* area1 = nullptr;

    void open(const std::string& scenario = "") {
        std::string error;
        std::string path;
        if (!scenario.empty()) {
            path = scratchPath("sim_streaming_scenario.ini");
            std::ofstream(path) << scenario;
        }
        // Without a scenario the path stays empty and the simulator runs with its defaults.
        board = SimBoard::create(path, error);
        ASSERT_TRUE(board) << error;
        uint32_t code = 0;
        h = board->BoardOpen(0, recordImage, recordFree, nullptr, 0, &area0, &area1, &code);
        ASSERT_NE(h, kBoardOpenFailed);
        ASSERT_EQ(board->BoardDownloadDsp(h, ZORVANE_SOURCE_DIR "/data/zv2test.idm"), 0);
        // The recorder is global and outlives the fixture, so results of an earlier test are
        // dropped here.
        rec.clear();
    }
    void TearDown() override {
        if (board && h) board->BoardClose(h);
    }
    // The DSP address goes out first, because the value written next belongs to the address set
    // last.
    void mailbox(uint32_t address, uint32_t value) {
        board->BoardWriteRegister(h, MAC_DSP_ADR_90, address);
        board->BoardWriteRegister(h, MAC_DSP_ADR_94, value);
    }
    // A loop of ringDepth banks from bank 0, images of `lines` lines of `pixels` 16-bit samples.
    void start(uint32_t ringDepth, uint32_t bankLoop, uint32_t bankRing, uint32_t lines,
               uint32_t pixels, uint32_t window, uint32_t dspLines = 0, uint32_t wait = 0) {
        // Lines sit in the upper 16 bits and pixels in the lower 16: 3 lines of 100 pixels give
        // 0x00030064.
        board->BoardWriteRegister(h, 0x114, (lines << 16) | pixels);
        board->BoardWriteRegister(h, 0x50, 0);
        // The tests pass the byte count of their queued sets as the window, so the stream runs
        // from one bank straight into the next.
        board->BoardWriteRegister(h, 0x54, window);
        mailbox(DSP_LOOP_BANK, 0);
        mailbox(DSP_LOOP_RING_DEPTH, ringDepth);
        mailbox(DSP_LOOP_BANK_LOOP, bankLoop);
        mailbox(DSP_LOOP_BANK_RING, bankRing);
        mailbox(DSP_LOOP_LINES, dspLines);
        mailbox(DSP_LOOP_WAIT, wait);
        board->BoardPrepareScan(h, 2, 1, 2, 0);
        // The command starts the loop and must stay last: registers, mailbox values and the
        // prepared scan have to be in place by then.
        mailbox(DSP_COMMAND, DSP_CMD_INTERNAL_LOOP);
    }
    bool waitLoopEnd(int ms = 5000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (board->streaming().loopRunning() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Asks again after the deadline, so a loop that ended during the last sleep still counts
        // as ended.
        return !board->streaming().loopRunning();
    }
    void fillBank(uint32_t bank, uint32_t bytes, uint8_t seed) {
        uint8_t* area = (bank < 4 ? area0 : area1) + (bank % 4) * 0x800000;
        for (uint32_t i = 0; i < bytes; ++i) area[i] = static_cast<uint8_t>(seed + i * 7);
    }
};

TEST_F(SimStream, EachBankTakesAFirstAndOneQueuedSet) {
    open();
    EXPECT_EQ(board->BoardSetStreamBuffer(h, 0, 1, 1, 1), 0);
    EXPECT_EQ(board->BoardSetScanData(h, 4, 64), 0);
    EXPECT_EQ(board->BoardSetScanData(h, 4, 64), 0);
    EXPECT_EQ(board->BoardSetScanData(h, 4, 64), BOARD_ERROR_SCAN_DATA_QUEUED)
        << "both slots are taken";
    EXPECT_EQ(board->streaming().queuedSets(4), 2u);
    EXPECT_EQ(board->BoardSetScanData(h, 5, 64), 0) << "banks queue on their own";
    // Empties bank 4 in the engine, which is why the same call that was refused above succeeds
    // below.
    EXPECT_EQ(board->BoardSetStreamBuffer(h, 0, 1, 1, 1), 0);
    EXPECT_EQ(board->streaming().queuedSets(4), 0u)
        << "a new stream buffer setting discards the old data";
    EXPECT_EQ(board->BoardSetScanData(h, 4, 64), 0);
}

TEST_F(SimStream, LoopCutsTheStreamIntoImagesAtTheLinePitch) {
    open();
    // The last three arguments repeat the bankLoop, bankRing and ringDepth that start() gets
    // below.
    board->BoardSetStreamBuffer(h, 0, 1, 2, 2);
    fillBank(0, 1000, 1);
    fillBank(1, 1000, 100);
    ASSERT_EQ(board->BoardSetScanData(h, 0, 1000), 0);
    fillBank(0, 1000, 50);  // a set is a snapshot: this second content is queued behind it
    ASSERT_EQ(board->BoardSetScanData(h, 0, 1000), 0);
    ASSERT_EQ(board->BoardSetScanData(h, 1, 1000), 0);
    // The loop delivers 2 rings of 2 banks of 1000 bytes, 4000 in all. At 600 bytes an image that
    // makes 6 images with 400 bytes left over, so 4 requests leave 2 images unasked for.
    for (int i = 0; i < 4; ++i) board->BoardRequestImage(h, 0, 0);
    // Room for the three captured lines at their pitch of 8192 bytes, although a line carries just
    // 200 bytes of data.
    rec.keep = 3 * 8192;
    start(2, 1, 2, 3, 100, 1000);  // images of 3 lines of 200 bytes
    ASSERT_TRUE(waitLoopEnd());

    // The stream: bank 0 (first set), bank 1, bank 0 (queued set), bank 1 again (nothing queued).
    std::vector<uint8_t> stream;
    for (int seed : {1, 100, 50, 100})
        for (uint32_t i = 0; i < 1000; ++i) stream.push_back(static_cast<uint8_t>(seed + i * 7));
    std::lock_guard g(rec.lock);
    ASSERT_EQ(rec.images.size(), 4u) << "six images were made, four were requested";
    for (std::size_t k = 0; k < rec.images.size(); ++k) {
        EXPECT_EQ(rec.firstArgs[k], k + 1);
        for (uint32_t r = 0; r < 3; ++r)
            EXPECT_EQ(std::memcmp(rec.images[k].data() + r * 8192,
                                  stream.data() + k * 600 + r * 200, 200),
                      0)
                << "image " << k << " line " << r;
        EXPECT_EQ(rec.images[k][200], 0) << "the rest of a line's pitch stays clear";
    }
    // A bank is reported free once per pass, in the order the stream used it.
    EXPECT_EQ(rec.freed, (std::vector<uint32_t>{0, 1, 0, 1}));
    uint32_t notRequested = 0, blocked = 0;
    board->BoardGetScanErrorInfo(h, &notRequested, &blocked);
    EXPECT_EQ(notRequested, 2u);
}

TEST_F(SimStream, SnapshotBuffersAreReusedWithoutMixingSets) {
    open();
    // Two passes of a test: the second reuses the first's buffers, one of them too small.
    board->BoardSetStreamBuffer(h, 0, 1, 2, 2);
    fillBank(0, 1000, 1);
    ASSERT_EQ(board->BoardSetScanData(h, 0, 1000), 0);
    ASSERT_EQ(board->BoardSetScanData(h, 0, 1000), 0);
    board->BoardReleaseScanData(h);
    EXPECT_EQ(board->streaming().keptSetBytes(), 2000u);

    board->BoardSetStreamBuffer(h, 0, 1, 2, 2);
    fillBank(0, 2000, 9);
    ASSERT_EQ(board->BoardSetScanData(h, 0, 2000), 0);
    fillBank(1, 500, 77);
    ASSERT_EQ(board->BoardSetScanData(h, 1, 500), 0);
    fillBank(0, 2000, 30);
    ASSERT_EQ(board->BoardSetScanData(h, 0, 2000), 0);
    EXPECT_EQ(board->streaming().keptSetBytes(), 2000u + 1000u + 2000u)
        << "the free 1000-byte buffer that cannot take 2000 bytes is let go";
    for (int i = 0; i < 10; ++i) board->BoardRequestImage(h, 0, 0);
    rec.keep = 500;
    start(2, 1, 2, 1, 250, 2000);  // images of one line of 500 bytes
    ASSERT_TRUE(waitLoopEnd());

    // Bank 0's first set, bank 1, bank 0's queued set, bank 1 again.
    std::vector<uint8_t> stream;
    for (auto [seed, bytes] : {std::pair{9, 2000}, {77, 500}, {30, 2000}, {77, 500}})
        for (int i = 0; i < bytes; ++i) stream.push_back(static_cast<uint8_t>(seed + i * 7));
    std::lock_guard g(rec.lock);
    ASSERT_EQ(rec.images.size(), 10u);
    for (std::size_t k = 0; k < rec.images.size(); ++k)
        EXPECT_EQ(std::memcmp(rec.images[k].data(), stream.data() + k * 500, 500), 0)
            << "image " << k;
}

TEST_F(SimStream, StopScanEndsThePacedLoopAtOnce) {
    open();
    board->BoardSetStreamBuffer(h, 0, 1, 1000, 1);
    fillBank(0, 400, 3);
    board->BoardSetScanData(h, 0, 400);
    for (int i = 0; i < 100; ++i) board->BoardRequestImage(h, 0, 0);
    rec.keep = 16;
    start(1, 1, 1000, 1, 200, 400, 100, 5000);  // one image every 20 ms
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (rec.imageCount() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(rec.imageCount(), 2u);
    const std::size_t atStop = rec.imageCount();
    board->BoardStopScan(h, 1, 0);
    // Unstopped, the loop would run for 20 s more, an image every 20 ms: it ends having cut
    // at most the image under way when the stop came, and one that may have come between the
    // count and the call, however slowly the machine ran it.
    ASSERT_TRUE(waitLoopEnd());
    std::size_t after = rec.imageCount();
    EXPECT_LE(after, atStop + 2);
    // A new stream buffer setting joins the loop's thread: nothing came after its end.
    board->BoardSetStreamBuffer(h, 0, 1, 1, 1);
    EXPECT_EQ(rec.imageCount(), after);
}

TEST_F(SimStream, LoopsTheBoardCannotRunNeverStart) {
    open();
    board->BoardSetStreamBuffer(h, 0, 1, 1, 1);
    board->BoardSetScanData(h, 0, 100);
    start(1, 1, 1, 0, 100, 100);  // no lines
    EXPECT_FALSE(board->streaming().loopRunning());
    // 4096 lines of 8192 bytes fill 0x2000000 bytes exactly, so this is one line too many.
    start(1, 1, 1, 4097, 4096, 100);  // 4097 lines of 8192 bytes exceed the capture memory
    EXPECT_FALSE(board->streaming().loopRunning());
    // Also catches a loop that started and ended before loopRunning() was asked.
    EXPECT_EQ(board->streaming().imagesProduced(), 0u);
}

TEST_F(SimStream, CorruptImageWordsReachTheNamedImageOnly) {
    // An item reads image:byte offset:value, and images count from 1, so image 2 is images[1]
    // below.
    open("[corrupt]\nimage = 2:8:0xdeadbeef\n");
    board->BoardSetStreamBuffer(h, 0, 1, 1, 1);
    fillBank(0, 1200, 0);
    board->BoardSetScanData(h, 0, 1200);
    for (int i = 0; i < 3; ++i) board->BoardRequestImage(h, 0, 0);
    rec.keep = 16;
    start(1, 1, 1, 1, 200, 1200);  // three images of 400 bytes
    ASSERT_TRUE(waitLoopEnd());
    std::lock_guard g(rec.lock);
    ASSERT_EQ(rec.images.size(), 3u);
    uint32_t w;
    std::memcpy(&w, rec.images[1].data() + 8, 4);
    EXPECT_EQ(w, 0xdeadbeefu);
    // Untouched, these bytes are 8 * 7 = 0x38, then 0x3F, 0x46 and 0x4D, so they can't match the
    // planted word by chance.
    std::memcpy(&w, rec.images[0].data() + 8, 4);
    EXPECT_NE(w, 0xdeadbeefu);
}

TEST(SimStreamScenario, BadImageItemsAreRefusedWithTheirLine) {
    // In turn: image 0 although counting starts at 1, an offset that is no multiple of 4, an
    // offset just past 32 MB, a missing value, no number at all, and a value wider than 32 bits.
    for (const char* value : {"0:0:1", "1:3:1", "1:0x2000000:1", "1:0", "x", "1:0:0x100000000"}) {
        std::string path = scratchPath("sim_streaming_bad.ini");
        std::ofstream(path) << "[corrupt]\nimage = " << value << "\n";
        std::string error;
        EXPECT_FALSE(SimBoard::create(path, error)) << value;
        EXPECT_NE(error.find(":2: image item"), std::string::npos) << error;
    }
}

}  // namespace
