// The loopback image display test, its handler, the free notification answer, the loop
// image window and the streaming parameter dialog, against the recording fake board.
#include <gtest/gtest.h>

#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "boardlib/result_codes.h"
#include "diagnosis/diagnosis.h"
#include "loopback/loopback_support.h"
#include "platform/data_files.h"
#include "platform/ini_file.h"
#include "platform/numeric_edit.h"
#include "support/scratch.h"

namespace looptest {
namespace {

namespace fs = std::filesystem;

// A received image of the default geometry whose 40000 picture bytes all hold `value`.
std::vector<uint8_t> receivedImage(uint8_t value) {
    std::vector<uint8_t> image(100 * 8192, 0xEE);  // the bytes past each line's 400 are never shown
    for (uint32_t r = 0; r < 100; ++r) std::memset(image.data() + r * 8192, value, 400);
    return image;
}

std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class LoopImage : public LoopSession {
  protected:
    LoopImageDialog& window() { return s().session().loopback().loopImageDialog(); }

    // The state LoopImageTest sets up before the handler runs, for calling it directly.
    void prepareHandler(uint32_t startBank, uint32_t ringDepth, uint32_t bankLoop,
                        uint32_t bankRing) {
        s().session().attachBoard(FakeBoard::kHandle, board.area0.data(), board.area1.data());
        if (!window().isOpen()) s().session().showViewer(2);
        LoopStreamParams& p = s().session().loopback().loopStreamParams();
        p.startBank = startBank;
        p.ringDepth = ringDepth;
        p.bankLoop = bankLoop;
        p.bankRing = bankRing;
        p.endBank = startBank + ringDepth <= 7 ? startBank + ringDepth : 7;
        p.totalImages = ringDepth * bankLoop * bankRing;
        s().session().loopback().loopImagePalette() = platform::ZeroBuffer::allocate(1024);
        for (int i = 0; i < 256; ++i)
            s().session().loopback().loopImagePalette().data()[i * 4 + 2] =
                static_cast<uint8_t>(i);  // red = index
        window().displayRepeat = 1;
        window().displayBank = static_cast<uint8_t>(startBank);
        window().displayTotal = 0;
    }
};

struct RingCase {
    const char* name;
    uint32_t startBank, ringDepth, bankLoop;
    std::vector<int> banks;   // display bank of each successive image
    std::vector<int> counts;  // count shown for it
};

class DisplayRing : public LoopImage, public ::testing::WithParamInterface<RingCase> {};

TEST_P(DisplayRing, BanksAndCountsOfSuccessiveImages) {
    const RingCase& c = GetParam();
    prepareHandler(c.startBank, c.ringDepth, c.bankLoop, 1000);
    auto img = receivedImage(7);
    std::vector<int> banks, counts;
    for (std::size_t i = 0; i < c.banks.size(); ++i) {
        banks.push_back(window().displayBank);
        counts.push_back(window().displayRepeat);
        s().session().loopback().OnLoopImage(0, 0, 0, 0, img.data());
    }
    EXPECT_EQ(banks, c.banks);
    EXPECT_EQ(counts, c.counts);
    settle();
    EXPECT_EQ(window().itemText(LoopImageDialog::kTotalId), std::to_string(c.banks.size()));
    EXPECT_EQ(window().itemText(LoopImageDialog::kCountIds[c.banks.back()]),
              std::to_string(c.counts.back()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayRing,
    ::testing::Values(RingCase{"Defaults",
                               0,
                               7,
                               5,
                               {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2},
                               {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1}},
                      RingCase{
                          "Start2Depth3", 2, 3, 1, {2, 3, 4, 2, 3, 4, 2}, {1, 1, 1, 1, 1, 1, 1}},
                      RingCase{"Start3Depth7",
                               3,
                               7,
                               1,
                               {3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0},
                               {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
                      RingCase{"Start5Depth4", 5, 4, 1, {5, 6, 5, 6, 5}, {1, 1, 1, 1, 1}},
                      RingCase{"BankLoop0", 0, 7, 0, {0, 1, 2, 3}, {1, 1, 1, 1}}),
    [](const auto& info) { return info.param.name; });

TEST_F(LoopImage, RepeatCounterIsEightBitsWide) {
    prepareHandler(4, 3, 300, 10);
    auto img = receivedImage(1);
    for (int i = 0; i < 256; ++i) s().session().loopback().OnLoopImage(0, 0, 0, 0, img.data());
    EXPECT_EQ(window().displayRepeat, 1)
        << "255 + 1 wraps to 0, then counts on: 256 images later it is 1 again";
    EXPECT_EQ(window().displayBank, 4)
        << "never reaches bankLoop 300, so the display stays on its first bank";
}

TEST_F(LoopImage, HandlerDrawsWithTheFileColourTableAndKeepsThePicture) {
    prepareHandler(0, 7, 5, 100);
    auto img = receivedImage(0x40);
    img[99 * 8192 + 203] =
        0x41;  // the second half of line 99 is the top row of the bottom-up picture
    s().session().loopback().OnLoopImage(0, 0, 0, 0, img.data());
    settle();
    const ui::Surface& pic = window().surface(LoopImageDialog::kPictureIds[0]);
    EXPECT_EQ(((pic.pixel(10, 100) >> 16) & 0xFF), 0x40);
    EXPECT_EQ(((pic.pixel(3, 0) >> 16) & 0xFF), 0x41);
    EXPECT_EQ(window().bankImages[0].data()[99 * 400 + 203], 0x41);
    EXPECT_EQ(board.callsOf("BoardRequestImage").size(), 1u) << "each image asks for the next";
    EXPECT_EQ(window().itemText(1007), "1");

    // A repaint draws from the kept pictures with its own table: value 1 white, the rest black.
    window().bankImages[0].data()[0] = 1;  // bottom-left pixel
    window().onPaint();                    // the window uncovered
    EXPECT_EQ(pic.pixel(0, 199), ui::pixelOf({255, 255, 255}));
    EXPECT_EQ(pic.pixel(10, 100), ui::pixelOf({0, 0, 0}));
}

TEST_F(LoopImage, LastImageEndsTheWaitAndZeroDepthEndsAtTheFirst) {
    prepareHandler(0, 0, 5, 100);  // totalImages 0
    s().session().testDoneEvent()->reset();
    s().session().notifyResult() = 99;
    auto img = receivedImage(2);
    s().session().loopback().OnLoopImage(0, 0, 0, 0, img.data());
    EXPECT_EQ(s().session().notifyResult(), 0);
    EXPECT_TRUE(s().session().testDoneEvent()->isSet());
}

TEST_F(LoopImage, FailingRequestReplacesTheLogAndShowsNothing) {
    prepareHandler(0, 7, 5, 100);
    s().session().appendLog("earlier\r\n");
    board.failOn("BoardRequestImage", 9);
    auto img = receivedImage(3);
    s().session().loopback().OnLoopImage(0, 0, 0, 0, img.data());
    settle();
    EXPECT_EQ(s().session().logText(), "画像データ取得要求が失敗しました。");
    EXPECT_EQ(window().displayTotal, 0u);
    EXPECT_EQ(window().itemText(1007), "");
}

TEST(LoopImageRotation, TableOfImagesSetOnFreeNotification) {
    const int table[7][7] = {{5, 4, 3, 2, 1, 0, 6}, {6, 5, 4, 3, 2, 1, 0}, {0, 6, 5, 4, 3, 2, 1},
                             {1, 0, 6, 5, 4, 3, 2}, {2, 1, 0, 6, 5, 4, 3}, {3, 2, 1, 0, 6, 5, 4},
                             {4, 3, 2, 1, 0, 6, 5}};
    for (uint32_t b = 0; b < 7; ++b)
        for (uint32_t k = 0; k < 7; ++k)
            EXPECT_EQ(LoopImageRotation(b, k), static_cast<uint32_t>(table[b][k])) << b << "," << k;
}

TEST_F(LoopImage, FreeNotificationsRotateTheImagesOfEachBank) {
    prepareHandler(0, 7, 5, 100);
    for (uint32_t i = 0; i < 7; ++i) {
        s().session().loopback().loopImageSource(i) = platform::ZeroBuffer::allocate(40000);
        std::memset(s().session().loopback().loopImageSource(i).data(), static_cast<int>(i), 40000);
    }
    s().session().loopback().setStreamLdDma(s().session().loopback().streamLdDmaSize(), 0x100);
    s().session().loopback().loopStreamParams().hdDmaSize = 0x1234;
    s().session().loopback().routeLoopImages();
    std::vector<int> bank0, bank3;
    for (int n = 0; n < 8; ++n) {
        freeBank(0);
        bank0.push_back(s().session().scanBankHostAddress(0)[0x100]);
        if (n < 2) {
            freeBank(3);
            bank3.push_back(s().session().scanBankHostAddress(3)[0x100 + 39999]);
        }
    }
    EXPECT_EQ(bank0, (std::vector<int>{5, 4, 3, 2, 1, 0, 6, 5}));
    EXPECT_EQ(bank3, (std::vector<int>{1, 0}));
    EXPECT_EQ(s().session().loopback().freeSetCount(0), 8u);
    EXPECT_EQ(board.callsOf("BoardSetScanData").back(), call("BoardSetScanData", {0, 0x1234}));
    EXPECT_EQ(board.callsOf("BoardSetScanData").size(), 10u);
    settle();
    EXPECT_EQ(window().itemText(1126), "8");
    EXPECT_EQ(window().itemText(1122), "2");

    board.clearCalls();
    freeBank(9);  // no such bank: nothing at all
    EXPECT_TRUE(board.calls().empty());
    s().session().loopback().stopLoopImages();
    freeBank(0);
    EXPECT_TRUE(board.calls().empty()) << "no test waiting";
    EXPECT_EQ(s().session().loopback().freeSetCount(0), 8u);
}

TEST_F(LoopImage, ImagesNeverLeaveTheBankAreaAtLargeOffsets) {
    prepareHandler(0, 7, 5, 100);
    s().session().loopback().loopImageSource(5) = platform::ZeroBuffer::allocate(40000);
    std::memset(s().session().loopback().loopImageSource(5).data(), 0x77, 40000);
    s().session().loopback().setStreamLdDma(s().session().loopback().streamLdDmaSize(),
                                            0x800000 - 10);
    s().session().loopback().routeLoopImages();
    freeBank(0);  // bank 0's first notification sets image 5
    EXPECT_EQ(s().session().scanBankHostAddress(0)[0x7FFFFF], 0x77);
    EXPECT_EQ(s().session().scanBankHostAddress(1)[0], 0) << "bank 1's area is untouched";
}

class LoopImageRun : public LoopImage {
  protected:
    std::vector<uint8_t> received = receivedImage(1);
    void SetUp() override {
        LoopImage::SetUp();
        LoopStreamParams& p = s().session().loopback().loopStreamParams();
        p.bankLoop = 1;
        p.ringDepth = 7;
        p.bankRing = 1;
        p.totalImages = 7;
    }
};

// The flow and the route are set before the loop command, so a board that delivers every
// image before the command returns loses none of them.
TEST_F(LoopImageRun, ABoardThatAnswersInsideTheStartCommandLosesNoImage) {
    InDirectory here(kImageDir);
    answerInsideStartCommand = true;
    onLoopStart = [this](int) {
        for (int i = 0; i < 7; ++i) image(received.data());
    };
    EXPECT_EQ(runTest(kImageName, 10000), 0);
    EXPECT_EQ(log(), kImageName + " = 正常\r\n");
    EXPECT_EQ(s().session().loopback().loopImageActive(), 0);
}

TEST_F(LoopImageRun, PlacesTheSevenFilesShowsEveryImageAndPasses) {
    InDirectory here(kImageDir);
    onLoopStart = [this](int) {
        for (int i = 0; i < 7; ++i) image(received.data());
    };
    EXPECT_EQ(runTest(kImageName), 0);
    EXPECT_EQ(log(), kImageName + " = 正常\r\n");
    settle();
    EXPECT_EQ(window().itemText(LoopImageDialog::kTotalId), "7");
    for (int b = 0; b < 7; ++b) EXPECT_EQ(window().itemText(LoopImageDialog::kCountIds[b]), "1");

    // First set: bank b holds file b + 1; the second set then places file b (file 7 for bank 0).
    auto file7 = fileBytes(kImageDir + "/7.bmp");
    auto file3 = fileBytes(kImageDir + "/3.bmp");
    ASSERT_EQ(file7.size(), 41078u);
    EXPECT_EQ(std::memcmp(s().session().scanBankHostAddress(0), file7.data() + 1078, 40000), 0);
    EXPECT_EQ(std::memcmp(s().session().scanBankHostAddress(3), file3.data() + 1078, 40000), 0);
    EXPECT_EQ(board.callsOf("BoardSetScanData").size(), 14u);
    EXPECT_EQ(board.callsOf("BoardPrepareScan"), (Calls{call("BoardPrepareScan", {2, 1, 2, 0})}));
    EXPECT_FALSE(s().session().loopback().loopImagePalette()) << "the test frees its buffers";
    EXPECT_EQ(s().session().loopback().loopImageActive(), 0);
}

// The shipped pictures are in a data folder, as for an installed program: they must never fill
// in for a file missing from the working folder.
class LoopImageThirdFile : public LoopImageRun, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        LoopImageRun::SetUp();
        platform::setDataDirectories({kImageDir});
    }
    void TearDown() override {
        platform::setDataDirectories({});
        LoopImageRun::TearDown();
    }
};

TEST_P(LoopImageThirdFile, NotARegularFileStopsAfterTheFirstTwo) {
    const std::string third = GetParam();
    fs::path dir = fs::path(scratchPath("loop_3_" + third));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(kImageDir + "/1.bmp", dir / "1.bmp");
    fs::copy_file(kImageDir + "/2.bmp", dir / "2.bmp");
    for (int i = 4; i <= 7; ++i)
        fs::copy_file(kImageDir + "/" + std::to_string(i) + ".bmp",
                      dir / (std::to_string(i) + ".bmp"));
    if (third == "directory") fs::create_directories(dir / "3.bmp");
#ifndef _WIN32
    // Opening a FIFO must not wait for a writer that never comes.
    if (third == "fifo") {
        ASSERT_EQ(::mkfifo((dir / "3.bmp").c_str(), 0600), 0);
    }
#endif
    std::memset(board.area0.data() + 0x1000000, 0xAB, 16);  // bank 2 keeps what it had
    InDirectory here(dir);
    EXPECT_EQ(runTest(kImageName, 10000), 2);
    EXPECT_EQ(log(), "3.bmpファイルが開けませんでした。\r\n" + kImageName + " = 異常\r\n");
    EXPECT_EQ(board.callsOf("BoardSetStreamBuffer").size(), 1u);
    EXPECT_TRUE(board.callsOf("BoardSetScanData").empty());
    auto file2 = fileBytes(dir / "2.bmp");
    EXPECT_EQ(std::memcmp(s().session().scanBankHostAddress(1), file2.data() + 1078, 40000), 0);
    EXPECT_EQ(s().session().scanBankHostAddress(2)[0], 0xAB);
    EXPECT_EQ(s().statusLine(), "") << "the pictures came from the working folder";
}

INSTANTIATE_TEST_SUITE_P(MissingDirectoryOrFifo, LoopImageThirdFile,
#ifdef _WIN32
                         ::testing::Values("missing", "directory"));
#else
                         ::testing::Values("missing", "directory", "fifo"));
#endif

TEST_F(LoopImageRun, WithNoPictureInTheWorkingFolderTheShippedSetIsTakenAndNamed) {
    platform::setDataDirectories({scratchPath("no_pictures_here"), kImageDir});
    fs::path empty = fs::path(scratchPath("loop_no_pictures"));
    fs::remove_all(empty);
    fs::create_directories(empty);
    InDirectory here(empty);
    onLoopStart = [this](int) {
        for (int i = 0; i < 7; ++i) image(received.data());
    };
    EXPECT_EQ(runTest(kImageName), 0);
    platform::setDataDirectories({});
    EXPECT_EQ(log(), kImageName + " = 正常\r\n");
    EXPECT_EQ(s().statusLine(),
              "作業フォルダに 1.bmp～7.bmp がないため " + kImageDir + " から読み込みました");
    auto file7 = fileBytes(kImageDir + "/7.bmp");
    EXPECT_EQ(std::memcmp(s().session().scanBankHostAddress(0), file7.data() + 1078, 40000), 0);
}

// The scan error counters are read by スキャンエラー情報表示 alone (a library may clear them
// when read); a streaming test's diagnosis takes that reading when it comes later in its run.
TEST_F(LoopImageRun, ImageFlowTakesTheCountersOnlyFromTheScanErrorEntry) {
    InDirectory here(kImageDir);
    onLoopStart = [this](int) {
        for (int i = 0; i < 7; ++i) image(received.data());
    };
    board.scanErrorNotRequested = 3;
    board.scanErrorHookBlocked = 4;
    struct Case {
        std::vector<std::string> runList;
        std::size_t reads;
        std::string tail;  // how the image line of the loop test's diagnosis ends
    };
    const Case cases[] = {
        {{kImageName}, 0, "  未通知数 未読出し (スキャンエラー情報表示なし)"},
        {{"スキャンエラー情報表示", kImageName},
         1,
         "  未通知数 未読出し (スキャンエラー情報表示なし)"},
        {{kImageName, "スキャンエラー情報表示"}, 1, "  未通知 (要求なし 3, Hookブロック 4)"},
    };
    for (const auto& c : cases) {
        board.clearCalls();
        h->setRunList(c.runList);
        h->run(60000);
        joinBoardThreads();
        ASSERT_EQ(s().session().executedTests().size(), c.runList.size());
        EXPECT_EQ(board.callsOf("BoardGetScanErrorInfo").size(), c.reads) << c.runList.size();
        const auto& executed = c.runList[0] == kImageName ? s().session().executedTests().front()
                                                          : s().session().executedTests().back();
        auto lines = diagnosis::describeDiagnosis(executed.diagnosis);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].size() > c.tail.size() &&
                    lines[0].compare(lines[0].size() - c.tail.size(), c.tail.size(), c.tail) == 0)
            << lines[0];
    }
}

TEST_F(LoopImageRun, CancelDuringTheWaitStopsTheScan) {
    InDirectory here(kImageDir);
    onLoopStart = [this](int) {
        image(received.data());
        ui::postToWindowThread([this] { s().userClick(mainwin::Cancel); });
    };
    EXPECT_EQ(runTest(kImageName), RESULT_ABORTED);
    EXPECT_EQ(log(), kImageName + " = 異常\r\n");
    EXPECT_EQ(board.callsOf("BoardStopScan"), (Calls{call("BoardStopScan", {1, 0})}));
    EXPECT_EQ(s().session().loopback().loopImageActive(), 0);
}

TEST_F(LoopImageRun, ClosingTheWindowDuringTheTestStopsTheDisplayAndTheTestWaitsForCancel) {
    InDirectory here(kImageDir);
    std::atomic<bool> closed{false};
    onLoopStart = [&](int) {
        image(received.data());
        // The operator closes the window while images keep coming.
        std::thread closer([&] {
            ui::postToWindowThread([&] {
                window().userClick(1);
                closed = true;
            });
        });
        for (int i = 0; i < 200 && !closed; ++i) image(received.data());
        closer.join();
        while (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 20; ++i) image(received.data());  // dropped: the window is gone
        freeBank(2);                                          // ignored: the flag is clear
        ui::postToWindowThread([this] { s().userClick(mainwin::Cancel); });
    };
    s().session().loopback().loopStreamParams().totalImages = 1000000;
    // The test waited for キャンセル: one that ended with its window would have passed.
    EXPECT_EQ(runTest(kImageName), RESULT_ABORTED);
    EXPECT_FALSE(window().isOpen());
    // キャンセル found the flag clear; the test itself stops the loop once, so no stale image
    // reaches the next test.
    EXPECT_EQ(board.callsOf("BoardStopScan"),
              (std::vector<BoardCall>{{"BoardStopScan", {1, 0}, {}}}));
    uint32_t shown = window().displayTotal;
    EXPECT_GE(shown, 1u);
    EXPECT_LE(shown, 202u);
    EXPECT_FALSE(window().bankImages[0]) << "closing frees the pictures";

    // Reopening starts from black pictures and empty edits.
    s().session().showViewer(2);
    EXPECT_EQ(window().itemText(LoopImageDialog::kTotalId), "");
    EXPECT_EQ(window().displayTotal, 0u);
    EXPECT_EQ(window().surface(1023).pixel(5, 5), ui::pixelOf({0, 0, 0}));
}

struct StreamDialogCase {
    const char* name;
    const char* size;     // edit 1031
    const char* offset;   // edit 1029
    const char* message;  // null: stored
};

class StreamDialogChecks : public LoopImage,
                           public ::testing::WithParamInterface<StreamDialogCase> {};

TEST_P(StreamDialogChecks, RangeChecksStoreNothingOnRefusal) {
    const auto& c = GetParam();
    auto& d = s().session().loopback().loopStreamParamDialog();
    ASSERT_EQ(s().session().parameterDialog(4), &d);
    d.create(&s());
    d.userType(1031, c.size);
    d.userType(1029, c.offset);
    d.userType(1112, "9");
    h->boxes().clearRecords();
    d.userClick(1035);
    auto boxes = h->boxes().boxes();
    if (c.message) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].caption, "パラメータエラー");
        EXPECT_EQ(boxes[0].flags, ui::MB_OK | ui::MB_ICONSTOP);
        EXPECT_EQ(s().session().loopback().loopStreamParams().bankLoop, 5u)
            << "not even the valid values";
        EXPECT_EQ(s().session().loopback().streamLdDmaSize(), 40000u);
        EXPECT_EQ(d.itemText(1031), c.size) << "the typed text stays";
    } else {
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(s().session().loopback().loopStreamParams().bankLoop, 9u);
        EXPECT_EQ(s().session().loopback().streamLdDmaSize(),
                  platform::parseNumericEdit(c.size, 16));
        EXPECT_EQ(s().session().loopback().streamLdDmaOffset(),
                  platform::parseNumericEdit(c.offset, 16));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamDialogChecks,
    ::testing::Values(StreamDialogCase{"SizeTooLarge", "800001", "0", "サイズエラーです。"},
                      StreamDialogCase{"SizeAtLimit", "800000", "800000", nullptr},
                      StreamDialogCase{"OffsetTooLarge", "9c40", "800001",
                                       "オフセットエラーです。"},
                      StreamDialogCase{"BothTooLarge", "900000", "900000", "サイズエラーです。"}),
    [](const auto& info) { return info.param.name; });

TEST_F(LoopImage, StreamDialogShowsDefaultsAndDerivesEndBankAndTotal) {
    auto& d = s().session().loopback().loopStreamParamDialog();
    d.create(&s());
    std::vector<std::string> shown;
    for (int id : {1116, 1115, 1117, 1111, 1118, 1031, 1029, 1112, 1109, 1113, 1114, 1119})
        shown.push_back(d.itemText(id));
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "100", "200", "100", "100", "9c40", "9c40", "0", "5",
                         std::to_string(s().session().loopback().clkoutWait()), "100", "7", "0"}));
    EXPECT_EQ(d.itemText(1051), "16Bit");

    struct Row {
        const char *start, *depth, *loop, *ring;
        uint32_t endBank, total;
    };
    for (const Row& r : {Row{"2", "3", "5", "100", 5, 1500}, Row{"5", "4", "5", "100", 7, 2000},
                         Row{"0", "7", "5", "100", 7, 3500}, Row{"0", "0", "5", "100", 0, 0},
                         Row{"3", "65536", "65536", "1", 7, 0}}) {
        d.userType(1119, r.start);
        d.userType(1114, r.depth);
        d.userType(1112, r.loop);
        d.userType(1113, r.ring);
        d.userClick(1035);
        EXPECT_EQ(s().session().loopback().loopStreamParams().endBank, r.endBank)
            << r.start << "+" << r.depth;
        EXPECT_EQ(s().session().loopback().loopStreamParams().totalImages, r.total)
            << r.depth << "x" << r.loop << "x" << r.ring;
    }
    d.userType(1112, "12q");
    d.userType(1118, "1f4");
    d.userType(1116, "zz");
    d.userType(1109, "2500");
    d.userClick(1035);
    EXPECT_EQ(s().session().loopback().loopStreamParams().bankLoop, 12u);
    EXPECT_EQ(s().session().loopback().loopStreamParams().hdDmaSize, 500u);
    EXPECT_EQ(s().session().loopback().loopStreamParams().linesMac, 0u);
    EXPECT_EQ(s().session().loopback().clkoutWait(), 2500u);
}

}  // namespace
}  // namespace looptest

namespace looptest {
namespace {

TEST_F(LoopImage, ParameterFileStoresThroughTheDialogs) {
    std::string error;
    auto file = platform::IniFile::parse(
        "[LoopCompareParams]\nallBanks = 0\nstartBank = 6\nhdDmaSize = 0x1000\n"
        "[LoopStreamParams]\nstartBank = 2\nringDepth = 3\nbankRing = 0x10\n"
        "[MainTestDialog]\nclkoutWait = 1500\nstreamLdDmaOffset = 0x100\n",
        "params.ini", error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(s().session().loopback().loadParams(s(), *file, error)) << error;
    EXPECT_EQ(file->finish(), "");
    EXPECT_EQ(s().session().loopback().loopCompareParams().allBanks, 0);
    EXPECT_EQ(s().session().loopback().loopCompareParams().startBank, 6);
    EXPECT_EQ(s().session().loopback().loopCompareParams().hdDmaSize, 0x1000u);
    EXPECT_EQ(s().session().loopback().loopStreamParams().endBank, 5u);
    EXPECT_EQ(s().session().loopback().loopStreamParams().totalImages, 3u * 5 * 16);
    EXPECT_EQ(s().session().loopback().clkoutWait(), 1500u);
    EXPECT_EQ(s().session().loopback().streamLdDmaOffset(), 0x100u);
    EXPECT_FALSE(s().session().loopback().loopStreamParamDialog().isOpen())
        << "a dialog opened for the file is closed again";

    struct Refused {
        const char* text;
        const char* error;
    };
    for (const Refused& r :
         {Refused{"[MainTestDialog]\nstreamLdDmaSize = 0x800001\n",
                  "params.ini:2: サイズエラーです。"},
          Refused{
              "[LoopStreamParams]\nbankLoop = 1\n[MainTestDialog]\nstreamLdDmaOffset = 9000000\n",
              "params.ini:4: オフセットエラーです。"},
          Refused{"[LoopCompareParams]\nbitUnit = 3\n", "params.ini:2: bitUnit takes 0 to 2"},
          Refused{"[LoopCompareParams]\nlinesMac = many\n",
                  "params.ini:2: linesMac takes a number"}}) {
        auto bad = platform::IniFile::parse(r.text, "params.ini", error);
        ASSERT_TRUE(bad);
        error.clear();
        EXPECT_FALSE(s().session().loopback().loadParams(s(), *bad, error)) << r.text;
        EXPECT_EQ(error, r.error);
    }
    EXPECT_EQ(s().session().loopback().streamLdDmaOffset(), 0x100u)
        << "a refused file stores nothing of that dialog";
}

}  // namespace
}  // namespace looptest
