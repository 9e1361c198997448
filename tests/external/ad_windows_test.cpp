/*
 * Checks the external loop's graph, data window, saves and parameter dialog by what they leave
 * behind: pixels, files, message boxes and stored parameters. In the fixture tests answerWith sets
 * the line, runExternalLoop brings it into the graph dialog's sample store, and the data window
 * and SaveAdFiles take their bytes from there. Answers to file boxes and the driver of a modal
 * dialog have to be set before the action that needs them. The AdPlot tests call PaintAdPlot on a
 * bare surface and need no session.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "boardtests/memory/frame_memory.h"
#include "boardtests/signals/signal_tests.h"
#include "external/external_fixture.h"
#include "platform/ini_file.h"
#include "platform/json.h"

using namespace adwin;

namespace {

// Colours without their alpha byte, as at() returns them.
const uint32_t kWhite = 0xFFFFFF;
const uint32_t kGreen = 0x00FF00;
const uint32_t kBlackPx = 0x000000;
const ui::Rgb kFace{0xEF, 0xEF, 0xEF};

// Takes plot coordinates, with origin as the plot's (0, 0) on the surface. The top byte is masked
// off so that the result compares equal to plain 0xRRGGBB constants.
uint32_t at(const ui::Surface& image, ui::Point origin, int x, int y) {
    return image.pixel(origin.x + x, origin.y + y) & 0xFFFFFF;
}

// True when a pixel of colour c lies within r pixels of (x, y).
bool near(const ui::Surface& image, ui::Point origin, int x, int y, uint32_t c, int r = 1) {
    // Searches a square, not a circle: the default r = 1 looks at nine pixels. Both sides are
    // masked, so colours from pixelOf can be passed as they are.
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if ((image.pixel(origin.x + x + dx, origin.y + y + dy) & 0xFFFFFF) == (c & 0xFFFFFF))
                return true;
    return false;
}

// How many of the points (x, y(x)) for x in [x0, x1) have a white pixel within one pixel.
int whiteAlong(const ui::Surface& image, ui::Point origin, int x0, int x1, double y0,
               double slope) {
    int n = 0;
    // y0 is the height at x = 0, not at x0. With y0 = 188 and the slope -159/512, x = 5 gives
    // 186.4 and looks around row 186.
    for (int x = x0; x < x1; ++x)
        if (near(image, origin, x, static_cast<int>(std::lround(y0 + slope * x)), kWhite)) ++n;
    return n;
}

class AdGraph : public ExternalLoopFixture {
  protected:
    AdGraphDialog& graph() { return s().session().externalLoop().adGraphDialog(); }
    // Returns void because ASSERT_TRUE leaves the function with a plain return.
    void open() {
        s().session().showViewer(3);
        ASSERT_TRUE(graph().isOpen());
    }
    const ui::Surface& plot(int id) { return graph().surface(id); }
};

TEST_F(AdGraph, BeforeAnyLineThePlotHasBackgroundAxesGridGuideAndBandButNoCurve) {
    open();
    EXPECT_EQ(graph().itemText(ToleranceEdit), "5");
    for (int id : {Ad1Plot, Ad2Plot}) {
        const ui::Surface& img = plot(id);
        ui::Point o = graph().plotOrigin(id);
        // These two must stop the test: the checks below read fixed plot positions and rely on the
        // surface reaching that far.
        ASSERT_GE(img.width(), o.x + 543);
        ASSERT_GE(img.height(), o.y + 226);
        // Background inside the plot, away from every line.
        EXPECT_EQ(at(img, o, 25, 150), kBlackPx);
        EXPECT_EQ(at(img, o, 530, 10), kBlackPx);
        // Axes: x axis at y 200 from -10 to 542, y axis at x 0 down to 210, arrow heads.
        EXPECT_TRUE(near(img, o, 300, 200, kWhite));
        EXPECT_TRUE(near(img, o, -9, 200, kWhite));
        EXPECT_TRUE(near(img, o, 0, 100, kWhite));
        EXPECT_TRUE(near(img, o, 0, 209, kWhite));
        EXPECT_TRUE(near(img, o, 3, 3, kWhite));
        EXPECT_TRUE(near(img, o, -3, 3, kWhite));
        EXPECT_TRUE(near(img, o, 539, 197, kWhite));
        EXPECT_TRUE(near(img, o, 539, 203, kWhite));
        // Grid: ten vertical lines at 50 ... 500, nine horizontal ones at 20 ... 180.
        for (int x = 50; x <= 500; x += 50) EXPECT_EQ(at(img, o, x, 10), kGreen) << x;
        for (int y = 20; y <= 180; y += 20) EXPECT_EQ(at(img, o, 25, y), kGreen) << y;
        EXPECT_EQ(at(img, o, 525, 10), kBlackPx);  // no grid line at 550
        // Guide: dotted at y 41 to x 512, then down to the axis.
        int dotted = 0;
        for (int x = 1; x < 512; ++x)
            if (at(img, o, x, 41) == kWhite) ++dotted;
        // Of the 511 columns, more than 100 white ones prove that the guide is there, and fewer
        // than 450 prove that it is dotted and not solid.
        EXPECT_GT(dotted, 100);
        EXPECT_LT(dotted, 450);
        int down = 0;
        for (int y = 42; y < 199; ++y)
            if (at(img, o, 512, y) == kWhite) ++down;
        EXPECT_GT(down, 30);
        EXPECT_EQ(at(img, o, 520, 41), kBlackPx);
        // Band of 12 counts around the ideal ramp, dash-dot: most but not all of the points.
        const double slope = -159.0 / 512.0;
        int upper = whiteAlong(img, o, 5, 505, 188, slope);
        int lower = whiteAlong(img, o, 5, 505, 212, slope);
        // More than half of the 500 columns must be white; the gaps of the dash-dot pattern make
        // up the rest.
        EXPECT_GT(upper, 250);
        EXPECT_GT(lower, 250);
        // No curve colour anywhere.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                uint32_t p = img.pixel(x, y) & 0xFFFFFF;
                // The scan covers the whole surface, margins included. ASSERT ends it at the first
                // coloured pixel instead of reporting thousands.
                ASSERT_NE(p, ui::pixelOf({255, 0, 0}) & 0xFFFFFF);
                ASSERT_NE(p, ui::pixelOf({0, 0, 255}) & 0xFFFFFF);
            }
    }
}

TEST(AdPlot, BandFollowsTheToleranceAtPaintTime) {
    ui::Surface img({600, 260});
    ui::Point o{20, 5};
    const double slope = -159.0 / 512.0;
    // A null sample pointer goes with valid = false: the plot is drawn without a curve.
    PaintAdPlot(img, o, nullptr, false, 10, AdCurvePen(1), kFace);
    EXPECT_GT(whiteAlong(img, o, 5, 505, 175, slope), 250);  // (0, 175) to (512, 16)
    EXPECT_GT(whiteAlong(img, o, 5, 505, 225, slope), 250);  // (0, 225) to (512, 66)
    // The edge belonging to a tolerance of 5 must be absent. A few columns may still match where
    // this path crosses other white lines, such as the guide at row 41.
    EXPECT_LT(whiteAlong(img, o, 5, 505, 188, slope), 50);
    PaintAdPlot(img, o, nullptr, false, 0, AdCurvePen(1), kFace);
    EXPECT_GT(whiteAlong(img, o, 5, 505, 200, slope), 250);  // both on the ideal ramp
}

TEST(AdPlot, CurveSamplesSitAtTwoHundredMinusTheValue) {
    ui::Surface img({600, 260});
    ui::Point o{20, 5};
    // A sample of 70 lands on row 200 - 70 = 130, the last one, 0x9F = 159, on row 41, and the
    // first one, 0, on the x axis at row 200.
    std::vector<uint8_t> samples(512, 70);
    samples[511] = 0x9F;
    samples[0] = 0;
    PaintAdPlot(img, o, samples.data(), true, 5, AdCurvePen(2), kFace);
    EXPECT_TRUE(near(img, o, 330, 130, ui::pixelOf({0, 0, 255})));
    EXPECT_TRUE(near(img, o, 511, 41, ui::pixelOf({0, 0, 255})));
    // The curve starts on the x axis and climbs to row 130 within one sample, so a hit around
    // either of two neighbouring rows is accepted.
    EXPECT_TRUE(near(img, o, 1, 200, ui::pixelOf({0, 0, 255})) ||
                near(img, o, 1, 199, ui::pixelOf({0, 0, 255})));
    // The pointer still holds samples here: the flag alone must suppress the curve, and repainting
    // the same surface must remove the one drawn before.
    PaintAdPlot(img, o, samples.data(), false, 5, AdCurvePen(2), kFace);
    EXPECT_FALSE(near(img, o, 330, 130, ui::pixelOf({0, 0, 255})));
}

TEST_F(AdGraph, ALineDrawsBothCurvesOnArrivalAndARepaintShowsThemAgain) {
    open();
    auto line = IdealLine();
    answerWith(line);
    EXPECT_EQ(runExternalLoop(), 0);
    const int x = 310;
    // The line interleaves the converters, A/D1 in even bytes and A/D2 in odd ones, so A/D1's
    // sample 310 is byte 620. The A/D2 check uses the same row, which needs IdealLine to give both
    // converters nearly the same value there.
    const int y = 200 - line[2 * x];
    EXPECT_TRUE(near(plot(Ad1Plot), graph().plotOrigin(Ad1Plot), x, y, ui::pixelOf({255, 0, 0})));
    EXPECT_TRUE(near(plot(Ad2Plot), graph().plotOrigin(Ad2Plot), x, y, ui::pixelOf({0, 0, 255})));

    // Wiping both surfaces first means that whatever is found afterwards was drawn by repaintNow
    // from the stored samples.
    graph().surface(Ad1Plot).fill(ui::kBlack);
    graph().surface(Ad2Plot).fill(ui::kBlack);
    graph().repaintNow();
    EXPECT_TRUE(near(plot(Ad1Plot), graph().plotOrigin(Ad1Plot), x, y, ui::pixelOf({255, 0, 0})));
    EXPECT_TRUE(near(plot(Ad2Plot), graph().plotOrigin(Ad2Plot), x, y, ui::pixelOf({0, 0, 255})));
    EXPECT_TRUE(near(plot(Ad1Plot), graph().plotOrigin(Ad1Plot), 300, 200, kWhite));

    // Closing releases the store; the next opening starts from zeros without curves.
    graph().userClick(ui::IDOK);
    EXPECT_FALSE(graph().isOpen());
    EXPECT_EQ(graph().samplesValid.load(), 0);
    EXPECT_EQ(graph().ad1Samples, nullptr);
    // Changed while the window is closed, to show that opening reads the current tolerance into
    // the edit field.
    s().session().externalLoop().connectorLoopParams().tolerancePercent = 8;
    open();
    EXPECT_EQ(graph().itemText(ToleranceEdit), "8");
    EXPECT_EQ(graph().ad1Samples[310], 0);
    EXPECT_FALSE(near(plot(Ad1Plot), graph().plotOrigin(Ad1Plot), x, y, ui::pixelOf({255, 0, 0})));
}

TEST_F(AdGraph, ASecondViewerRequestKeepsTheOpenWindowAndItsSamples) {
    answerWith(IdealLine());
    EXPECT_EQ(runExternalLoop(), 0);
    uint8_t* store = graph().ad1Samples.get();
    s().session().showViewer(3);
    // An unchanged pointer together with samplesValid still at 1 shows that the request did not
    // reset the store, as closing and opening again would.
    EXPECT_EQ(graph().ad1Samples.get(), store);
    EXPECT_EQ(graph().samplesValid.load(), 1);
}

// ---- A/D data window and its saves ----

class AdData : public ExternalLoopFixture {
  protected:
    // Initialised while the fixture is constructed, when current_test_info() already names the
    // running test, so each test gets a directory of its own.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("zorvane_ad_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::vector<uint8_t> ad1 = std::vector<uint8_t>(512), ad2 = std::vector<uint8_t>(512);

    void SetUp() override {
        std::filesystem::create_directories(dir);
        for (int i = 0; i < 512; ++i) {
            // Both patterns wrap at 256 and differ from each other, so swapped or shortened files
            // are noticed: ad1[85] is 256 and becomes 0, ad2[256] is -1 and becomes 255.
            ad1[i] = static_cast<uint8_t>(i * 3 + 1);
            ad2[i] = static_cast<uint8_t>(255 - i);
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Opens the data window, presses データ保存 and closes it.
    void save() {
        AdDataDialog data(ad1.data(), ad2.data());
        // The driver acts on the dialog while doModal is running, so it must be in place before
        // that call. It is cleared afterwards so that a later modal dialog does not get the same
        // click.
        h->boxes().modalDriver = [](ui::Dialog& d) { d.userClick(SaveData); };
        data.doModal(&s());
        h->boxes().modalDriver = nullptr;
    }
    static std::vector<uint8_t> contents(const std::filesystem::path& p) {
        // Binary mode and stream buffer iterators keep every byte, whitespace and line ends
        // included. A file that cannot be opened reads as empty.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Besides collecting the proposed names in order, this checks the kind and filter of each file
    // box, so a test that calls it covers those too.
    std::vector<std::string> proposals() {
        std::vector<std::string> out;
        for (const auto& f : h->boxes().fileBoxes()) {
            EXPECT_EQ(f.kind, ui::FileDialogKind::SaveReplacing) << "no overwrite prompt";
            EXPECT_EQ(f.filter, "*.*");
            out.push_back(f.proposed);
        }
        return out;
    }
    std::vector<std::string> boxTexts() {
        std::vector<std::string> out;
        for (const auto& b : h->boxes().boxes()) out.push_back(b.text);
        return out;
    }
};

TEST_F(AdData, ShowsBothDumpsFromAddressZero) {
    AdDataDialog data(ad1.data(), ad2.data());
    std::string dump1, dump2;
    h->boxes().modalDriver = [&](ui::Dialog& d) {
        dump1 = d.itemText(Ad1Dump);
        dump2 = d.itemText(Ad2Dump);
    };
    data.doModal(&s());
    // The driver holds references to dump1 and dump2 and must be gone before they are.
    h->boxes().modalDriver = nullptr;
    EXPECT_EQ(dump1, FormatHexDump(ad1.data(), 512, 0));
    EXPECT_EQ(dump2, FormatHexDump(ad2.data(), 512, 0));
}

TEST_F(AdData, SavesBothFilesAsRawBytesThenTellsTheOperator) {
    // Queued answers are used in order: the first one serves AD1.dat, the second AD2.dat.
    h->boxes().queueFile((dir / "one.dat").string());
    h->boxes().queueFile((dir / "two.dat").string());
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the save. At 2000 bytes it is longer than the 512 saved, and a leftover tail would
    // make the comparison below fail.
    std::ofstream(dir / "two.dat") << std::string(2000, 'x');  // replaced, not prompted
    save();
    EXPECT_EQ(proposals(), (std::vector<std::string>{"AD1.dat", "AD2.dat"}));
    EXPECT_EQ(contents(dir / "one.dat"), ad1);
    EXPECT_EQ(contents(dir / "two.dat"), ad2);
    auto boxes = h->boxes().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "SAVE終了しました。");
    EXPECT_EQ(boxes[0].caption, "ダンプデータSAVE");
    EXPECT_EQ(boxes[0].flags, ui::MB_OK);
}

TEST_F(AdData, CancelPaths) {
    // Cancelling AD1.dat still offers AD2.dat.
    h->boxes().queueFile(std::nullopt);
    h->boxes().queueFile((dir / "two.dat").string());
    save();
    EXPECT_EQ(proposals(), (std::vector<std::string>{"AD1.dat", "AD2.dat"}));
    EXPECT_EQ(contents(dir / "two.dat"), ad2);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"SAVE終了しました。"});
    // Cancelling both still ends with the message.
    h->boxes().clearRecords();
    // Nothing is queued this time, and a file box without an answer counts as cancelled.
    save();
    EXPECT_EQ(proposals().size(), 2u);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"SAVE終了しました。"});
}

TEST_F(AdData, AFileThatCannotBeOpenedEndsTheSave) {
    // The directory "missing" is not created, so opening a file in it fails. The valid second
    // answer would be used if the save went on, but only AD1.dat may be proposed.
    h->boxes().queueFile((dir / "missing" / "one.dat").string());
    h->boxes().queueFile((dir / "two.dat").string());
    save();
    EXPECT_EQ(proposals(), std::vector<std::string>{"AD1.dat"});
    auto boxes = h->boxes().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ファイルのオープンに失敗しました。");
    EXPECT_EQ(boxes[0].caption, "ダンプデータSAVE");
    EXPECT_EQ(boxes[0].flags, ui::MB_OK | ui::MB_ICONSTOP);
    // The same for AD2.dat: no completion message.
    h->boxes().clearRecords();
    // This relies on clearRecords also dropping the unused two.dat answer from above. Otherwise
    // that answer would serve AD1.dat, and the cancel meant for it would go to AD2.dat.
    h->boxes().queueFile(std::nullopt);
    h->boxes().queueFile((dir / "missing" / "two.dat").string());
    save();
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"ファイルのオープンに失敗しました。"});
}

TEST_F(AdData, AFailedWriteIsReportedAndEndsTheSave) {
    // On Linux this device opens normally and refuses each write for lack of space, which
    // separates a failed write from a failed open.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    h->boxes().queueFile(std::string("/dev/full"));
    h->boxes().queueFile((dir / "two.dat").string());
    save();
    EXPECT_EQ(proposals(), std::vector<std::string>{"AD1.dat"});
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"ファイルの書き込みに失敗しました。"});
    // A failed save must not delete its target.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST_F(AdData, TheGraphsButtonShowsTheStoredLine) {
    auto line = IdealLine();
    // Sample 3 of A/D1 is byte 6 of the interleaved line. The odd value marks it, so the last
    // check proves that the store holds this line and not zeros.
    line[2 * 3] = 0xAB;
    answerWith(line);
    EXPECT_EQ(runExternalLoop(), 0);
    std::string dump;
    h->boxes().modalDriver = [&](ui::Dialog& d) { dump = d.itemText(Ad1Dump); };
    s().session().externalLoop().adGraphDialog().userClick(ShowData);
    h->boxes().modalDriver = nullptr;
    EXPECT_EQ(dump,
              FormatHexDump(s().session().externalLoop().adGraphDialog().ad1Samples.get(), 512, 0));
    EXPECT_EQ(s().session().externalLoop().adGraphDialog().ad1Samples[3], 0xAB);
}

TEST_F(AdData, HeadlessSaveWritesTheLastLine) {
    std::string error;
    // No line has been received yet, so the save must refuse and give a reason.
    EXPECT_FALSE(SaveAdFiles(s().session().externalLoop(), dir.string(), error));
    EXPECT_FALSE(error.empty());
    auto line = IdealLine();
    line[0] = 2;
    line[1] = 3;
    answerWith(line);
    EXPECT_EQ(runExternalLoop(), 0);
    ASSERT_TRUE(SaveAdFiles(s().session().externalLoop(), dir.string(), error)) << error;
    auto one = contents(dir / "AD1.dat");
    auto two = contents(dir / "AD2.dat");
    ASSERT_EQ(one.size(), 512u);
    ASSERT_EQ(two.size(), 512u);
    EXPECT_EQ(one[0], 2);
    EXPECT_EQ(two[0], 3);
    // The last A/D1 sample, number 511, is byte 2 * 511 = 1022 of the line.
    EXPECT_EQ(one[511], line[1022]);
    EXPECT_FALSE(SaveAdFiles(s().session().externalLoop(), (dir / "missing").string(), error));
}

// ---- コネクタループバック試験 ----

struct ToleranceEntry {
    const char* text;
    bool accepted;
    // Read only when accepted is true; after a refusal the test expects the earlier tolerance of
    // 7.
    uint32_t stored;
};

class ConnectorLoopDialog : public ExternalLoopFixture,
                            public ::testing::WithParamInterface<ToleranceEntry> {};

TEST_P(ConnectorLoopDialog, ToleranceZeroToTen) {
    const ToleranceEntry& e = GetParam();
    // Both values differ from the defaults of 0 and 5, so the dialog can show them only by reading
    // the stored parameters.
    s().session().externalLoop().connectorLoopParams() = {3, 7};
    ConnectorLoopParamDialog& d = s().session().externalLoop().connectorLoopParamDialog();
    s().setCurrentSelection(mainwin::Catalogue, 5);
    s().userClick(mainwin::Parameters);
    ASSERT_TRUE(d.isOpen());
    EXPECT_EQ(d.currentSelection(BankList), 3);
    EXPECT_EQ(d.itemCount(BankList), 7);
    EXPECT_EQ(d.itemText(ToleranceEdit), "7");
    // The last of the seven entries, which count from 0.
    d.userSelect(BankList, 6);
    d.userType(ToleranceEdit, e.text);
    d.userClick(mainwin::SettingsButton);
    EXPECT_EQ(s().session().externalLoop().connectorLoopParams().bank,
              6);  // taken before the tolerance check
    // A refused entry leaves the old tolerance in place, although the bank from the same click has
    // already been stored.
    EXPECT_EQ(s().session().externalLoop().connectorLoopParams().tolerancePercent,
              e.accepted ? e.stored : 7u);
    auto boxes = h->boxes().boxes();
    if (e.accepted) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "許容誤差の有効値：0-10");
        EXPECT_EQ(boxes[0].caption, "パラメータエラー");
        EXPECT_EQ(boxes[0].flags, ui::MB_OK | ui::MB_ICONSTOP);
    }
    // The settings button leaves the dialog open, and OK closes it even while a refused text is
    // still in the field.
    d.userClick(ui::IDOK);
    EXPECT_FALSE(d.isOpen());
}

// Text is read as a number as far as it goes: "abc" gives 0 and is accepted, " 4x" gives 4. Values
// outside 0 to 10 are refused and not clamped, so "-1" does not become 0.
INSTANTIATE_TEST_SUITE_P(
    ExternalLoop, ConnectorLoopDialog,
    ::testing::Values(ToleranceEntry{"11", false, 0}, ToleranceEntry{"10", true, 10},
                      ToleranceEntry{"0", true, 0}, ToleranceEntry{"abc", true, 0},
                      ToleranceEntry{" 4x", true, 4}, ToleranceEntry{"-1", false, 0}));

TEST_F(ExternalLoopFixture, TypingIntoTheBankListLeavesNoSelection) {
    ConnectorLoopParamDialog& d = s().session().externalLoop().connectorLoopParamDialog();
    d.create(&s());
    d.userType(BankList, "3");
    d.userClick(mainwin::SettingsButton);
    // Typed text does not select the matching entry: the bank is stored as -1, not 3.
    EXPECT_EQ(s().session().externalLoop().connectorLoopParams().bank, -1);
    d.destroy();
}

struct ParamsFile {
    const char* text;
    bool ok;
    // The bank and tolerance expected after loading, for a refused file as well, where they are
    // still the defaults 0 and 5.
    int32_t bank;
    uint32_t tolerance;
    const char* error;  // part of the message
};

class ConnectorLoopParamsFile : public ExternalLoopFixture,
                                public ::testing::WithParamInterface<ParamsFile> {};

TEST_P(ConnectorLoopParamsFile, StoresAsTheDialogWould) {
    const ParamsFile& p = GetParam();
    std::string error;
    auto file = platform::IniFile::parse(p.text, "p.ini", error);
    ASSERT_TRUE(file) << error;
    bool ok = s().session().externalLoop().loadParams(s(), *file, error);
    EXPECT_EQ(ok, p.ok) << error;
    if (p.ok) {
        // A key left unclaimed would mean that the loader did not read it.
        EXPECT_TRUE(file->unclaimed("ConnectorLoopParams").empty());
    } else {
        EXPECT_NE(error.find(p.error), std::string::npos) << error;
    }
    EXPECT_EQ(s().session().externalLoop().connectorLoopParams().bank, p.bank);
    EXPECT_EQ(s().session().externalLoop().connectorLoopParams().tolerancePercent, p.tolerance);
    EXPECT_FALSE(s().session().externalLoop().connectorLoopParamDialog().isOpen());
}

// The tolerance follows the dialog's reading, so "abc" is 0, and 0xA shows that hexadecimal is
// taken too. A file without the section keeps the defaults. Bank 7 is refused because the banks
// end at 6, and that message names the file and line of the entry.
INSTANTIATE_TEST_SUITE_P(
    ExternalLoop, ConnectorLoopParamsFile,
    ::testing::Values(
        ParamsFile{"[ConnectorLoopParams]\nbank = 4\ntolerancePercent = 0xA\n", true, 4, 10, ""},
        ParamsFile{"[ConnectorLoopParams]\ntolerancePercent = abc\n", true, 0, 0, ""},
        ParamsFile{"[Other]\nx = 1\n", true, 0, 5, ""},
        ParamsFile{"[ConnectorLoopParams]\ntolerancePercent = 11\n", false, 0, 5,
                   "許容誤差の有効値：0-10"},
        ParamsFile{"[ConnectorLoopParams]\nbank = 7\n", false, 0, 5, "p.ini:2: bank"}));

TEST_F(ExternalLoopFixture, ReportNamesTheBlockAndItsFields) {
    s().session().externalLoop().connectorLoopParams() = {2, 9};
    platform::Json params = platform::Json::object();
    s().session().externalLoop().reportParams(params);
    std::string text = platform::jsonText(params, false);
    // Spaces and line ends are dropped so that the comparison does not depend on the layout; the
    // order of the fields still counts.
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }),
        text.end());
    EXPECT_EQ(text, R"({"ConnectorLoopParams":{"bank":2,"tolerancePercent":9}})");
}

}  // namespace

namespace {

// Folds the pixels row by row into 64 bits by xor and multiplication, which wraps by design. The
// whole pixel value goes in, including the top byte that at() ignores, so a change in any drawn
// detail is expected to give another hash.
uint64_t pictureHash(const ui::Surface& image) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            h ^= image.pixel(x, y);
            h *= 1099511628211ull;
        }
    return h;
}

// The picture of a passing line as the graph drew it before failing points were ringed.
constexpr uint64_t kPassingPicture[2] = {0xdbc8840dd6dd3eb2ull, 0xb5cdd164de226575ull};

}  // namespace

// A passing line stays the picture it always was; a failing check point gets a red ring
// around its sample.
TEST(AdPlot, AFailingCheckPointIsRingedAndAPassingLineIsUnchanged) {
    std::vector<uint8_t> line(512);
    // Rises from 0 to 159, with line[256] = 256 * 160 / 512 = 80 = 0x50.
    for (int i = 0; i < 512; ++i) line[i] = static_cast<uint8_t>(i * 160 / 512);
    ui::Point o{20, 5};
    for (int converter : {1, 2}) {
        // The surface size and the origin are part of the hashed picture; changing either calls
        // for new values in kPassingPicture.
        ui::Surface passing({600, 260});
        PaintAdPlot(passing, o, line.data(), true, 5, AdCurvePen(converter), kFace);
        EXPECT_EQ(pictureHash(passing), kPassingPicture[converter - 1]) << converter;
    }
    auto failing = line;
    failing[256] = 0x30;  // 0x50 - 0x20: outside the band of 12
    ui::Surface ringed({600, 260});
    // Converter 2 draws in blue, so red pixels can come only from the ring.
    PaintAdPlot(ringed, o, failing.data(), true, 5, AdCurvePen(2), kFace);
    int red = 0;
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx) {
            const double r = std::hypot(dx, dy);
            // Counts red pixels 4.5 to 6.5 away from the sample at row 200 - 48 = 152. That zone,
            // two pixels wide, holds about 69 pixels, so rounding of the circle does not upset the
            // limit of 40.
            if (r >= 4.5 && r <= 6.5 && at(ringed, o, 256 + dx, 200 - 0x30 + dy) == 0xFF0000) ++red;
        }
    EXPECT_GT(red, 40) << "a ring of radius 6 around the failing sample";
    EXPECT_NE(at(ringed, o, 256 + 12, 200 - 0x30), 0xFF0000u) << "and nothing beyond it";
}
