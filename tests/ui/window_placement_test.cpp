// Where windows open, as the operator sees it on screens of several sizes.
#include "ui/window_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <limits>
#include <string>
#include <tuple>

namespace {

using ui::Point;
using ui::ScreenRect;
using ui::Size;

// The last two arguments are a width and a height, not a far corner: rect(804, 225, 400, 300)
// covers x from 804 to 1204 and y from 225 to 525.
ScreenRect rect(int x, int y, int w, int h) { return ScreenRect::at({x, y}, {w, h}); }

// A main window of 800 × 550 at the left edge of a 1600 × 1000 screen, as it first opens.
const ScreenRect kScreen = rect(0, 0, 1600, 1000);
// The top of 225 is (1000 − 550) / 2, the same place the MainWindow cases below expect for a frame
// of this size on this screen.
const ScreenRect kMain = rect(0, 225, 800, 550);
// Its lists and buttons: the upper two thirds.
const std::vector<ScreenRect> kControls = {rect(20, 260, 240, 300), rect(630, 270, 140, 130)};

// A case's description as its test name: "a full column moves on" is AFullColumnMovesOn.
std::string caseName(const char* what) {
    std::string name;
    bool wordStart = true;
    for (const char* p = what; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\'') continue;
        if (!std::isalnum(c)) {
            wordStart = true;
            continue;
        }
        name += static_cast<char>(wordStart ? std::toupper(c) : c);
        wordStart = false;
    }
    return name;
}

// The cases fill this by position, so the order of the fields matters. The first four rectangles
// and lists go into the scene in this same order; the frame is passed beside it.
struct NewWindowCase {
    const char* what;
    ScreenRect screen;
    ScreenRect main;
    // Parts of the main window that must stay usable when no side has room. With a list ending at
    // x = 660 and buttons ending at y = 400, the expected corner is (664, 404): 4 px clear of
    // each.
    std::vector<ScreenRect> keepClear;
    // Windows already placed, which a new one must go around. One of 400 × 300 at (804, 225) sends
    // the next to y = 225 + 300 + 4 = 529. With that taken too, a third would end at 833 + 300 =
    // 1133, below the screen, so the next column starts at 804 + 400 + 4 = 1208.
    std::vector<ScreenRect> open;
    Size frame;
    Point expected;
};

void PrintTo(const NewWindowCase& c, std::ostream* out) { *out << c.what; }

class NewWindow : public ::testing::TestWithParam<NewWindowCase> {};

TEST_P(NewWindow, OpensWhereTheOperatorCanUseBoth) {
    const NewWindowCase& c = GetParam();
    const Point at =
        ui::placeNewWindow({c.screen, c.main, c.keepClear, c.open, {}, {}}, c.frame).at;
    EXPECT_EQ(at, c.expected) << c.what << ": (" << at.x << ", " << at.y << ")";
    EXPECT_TRUE(c.screen.contains(ScreenRect::at(at, c.frame)) ||
                c.frame.width > c.screen.width() || c.frame.height > c.screen.height())
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Placement, NewWindow,
    ::testing::Values(
        NewWindowCase{"the first beside the main window's top",
                      kScreen,
                      kMain,
                      kControls,
                      {},
                      {400, 300},
                      {804, 225}},
        NewWindowCase{"the next below it in the same column",
                      kScreen,
                      kMain,
                      kControls,
                      {rect(804, 225, 400, 300)},
                      {400, 300},
                      {804, 529}},
        NewWindowCase{"a full column moves on to the next",
                      kScreen,
                      kMain,
                      kControls,
                      {rect(804, 225, 400, 300), rect(804, 529, 400, 300)},
                      {300, 300},
                      {1208, 225}},
        NewWindowCase{"a column with room only higher up",
                      kScreen,
                      kMain,
                      kControls,
                      {rect(804, 225, 700, 300), rect(804, 529, 700, 300)},
                      {700, 200},
                      {804, 21}},
        NewWindowCase{"too tall for the main window's top: shifted up to fit",
                      kScreen,
                      kMain,
                      kControls,
                      {},
                      {400, 900},
                      {804, 100}},
        NewWindowCase{"no room to the right: left of the main window",
                      kScreen,
                      rect(700, 225, 800, 550),
                      {},
                      {},
                      {600, 300},
                      {96, 225}},
        NewWindowCase{"a second screen's coordinates",
                      rect(1600, 0, 1600, 1000),
                      rect(1600, 225, 800, 550),
                      {},
                      {},
                      {400, 300},
                      {2404, 225}},
        // The main window centred on a 1600-wide screen leaves 400 px on either side.
        NewWindowCase{"no side has room: between the list and the buttons, below them",
                      kScreen,
                      rect(400, 225, 800, 550),
                      {rect(420, 260, 240, 300), rect(1030, 270, 140, 130)},
                      {},
                      {700, 400},
                      {661, 401}},
        NewWindowCase{"no side has room and the screen is low: beside the buttons, over the "
                      "list between",
                      rect(0, 0, 1280, 600),
                      rect(0, 25, 1000, 550),
                      {rect(20, 60, 240, 300), rect(830, 70, 140, 130)},
                      {},
                      {560, 560},
                      {261, 40}},
        NewWindowCase{"no side has room and nothing to keep clear: cascaded",
                      kScreen,
                      rect(400, 225, 800, 550),
                      {},
                      {},
                      {700, 400},
                      {428, 253}},
        NewWindowCase{"cascaded windows do not sit on one another",
                      kScreen,
                      rect(400, 225, 800, 550),
                      {},
                      {rect(428, 253, 700, 400)},
                      {700, 400},
                      {900, 600}},
        NewWindowCase{"bigger than the screen: its title bar stays on it",
                      rect(0, 0, 640, 480),
                      rect(0, 0, 600, 400),
                      kControls,
                      {},
                      {900, 700},
                      {0, 0}}),
    [](const auto& info) { return caseName(info.param.what); });

struct MainWindowCase {
    const char* what;
    ScreenRect screen;
    Size frame;
    Point expected;
};

void PrintTo(const MainWindowCase& c, std::ostream* out) { *out << c.what; }

class MainWindow : public ::testing::TestWithParam<MainWindowCase> {};

TEST_P(MainWindow, OpensAtTheLeftEdgeVerticallyCentred) {
    const MainWindowCase& c = GetParam();
    EXPECT_EQ(ui::mainWindowPosition(c.screen, c.frame), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Placement, MainWindow,
    ::testing::Values(
        MainWindowCase{"a wide screen", kScreen, {800, 550}, {0, 225}},
        MainWindowCase{
            "a panel along the top and the left", rect(60, 30, 1540, 970), {800, 550}, {60, 240}},
        MainWindowCase{"taller than the screen", rect(0, 0, 1024, 500), {800, 550}, {0, 0}}),
    [](const auto& info) { return caseName(info.param.what); });

TEST(WindowPlaces, AWindowTheOperatorMovedOpensThereAgainAndStaysOnTheScreen) {
    ui::WindowPlaces places;
    const ui::PlacementScene scene{kScreen, kMain, kControls, {}, {}, {}};
    EXPECT_EQ(places.place("1703:診断", scene, {400, 300}).at, (Point{804, 225}));

    places.keep("1703:診断", {30, 40});
    EXPECT_EQ(places.place("1703:診断", scene, {400, 300}).at, (Point{30, 40}));
    EXPECT_EQ(places.place("1704:NTSC", scene, {400, 300}).at, (Point{804, 225})) << "another kind";

    // Moved off what is now the screen (a monitor unplugged): back on it.
    places.keep("1703:診断", {1500, 950});
    EXPECT_EQ(places.place("1703:診断", scene, {400, 300}).at, (Point{1200, 700}));
}

}  // namespace

// The program's own windows on the screens operators have, alone and all together: what a run
// is stopped and watched by is never covered, and the log only where nothing else fits (but
// as much of another window). The
// sizes are the windows' as each backend shows them (client area, and the frame round it),
// measured on Qt's xcb platform under openbox and on Wine's virtual desktop.
namespace {

using ui::InSight;

struct Part {
    InSight need;
    ScreenRect client;  // in the main window's client area
};

struct Window {
    const char* name;
    Size client;
};

struct BackendGeometry {
    const char* name;
    Size mainClient;
    int frameSide, frameTop;  // a frame's border, and its title bar with the border above it
    std::vector<Part> parts;
    std::vector<Window> windows;  // in the order an operator might open them all
};

const BackendGeometry kQt{
    "Qt",
    {689, 509},
    1,
    20,
    {{InSight::Lists, rect(24, 41, 198, 262)},
     {InSight::Lists, rect(231, 70, 63, 23)},
     {InSight::Lists, rect(231, 102, 63, 23)},
     {InSight::Lists, rect(231, 137, 63, 23)},
     {InSight::Lists, rect(231, 171, 63, 23)},
     {InSight::Lists, rect(231, 205, 63, 23)},
     {InSight::Lists, rect(543, 46, 105, 23)},
     {InSight::Always, rect(543, 78, 105, 23)},
     {InSight::Lists, rect(543, 111, 105, 23)},
     {InSight::Lists, rect(543, 141, 105, 23)},
     {InSight::Always, rect(542, 278, 42, 16)},
     {InSight::Always, rect(599, 278, 42, 16)},
     {InSight::Log, rect(35, 336, 458, 148)},
     {InSight::Always, rect(542, 340, 113, 36)},
     {InSight::Always, rect(594, 390, 60, 23)}},
    {{"Target Memory", {441, 280}},
     {"ループ比較パラメータ", {522, 390}},
     {"読み出し結果", {564, 483}},
     {"ループ画像", {964, 626}},
     {"A/D グラフ", {770, 660}},
     {"A/D データ", {579, 471}},
     {"NTSC", {748, 572}},
     {"診断", {750, 358}},
     {"実行履歴", {630, 358}}},
};

// The Win32 windows under Wine: the same client areas in the same font, in thicker frames.
const BackendGeometry kWin32 = [] {
    BackendGeometry b = kQt;
    b.name = "Win32";
    b.frameSide = 3;
    b.frameTop = 22;
    return b;
}();

Size frameOf(const BackendGeometry& b, Size client) {
    return {client.width + 2 * b.frameSide, client.height + b.frameTop + b.frameSide};
}

// The scene with the main window's frame at `mainAt`.
ui::PlacementScene sceneOf(const BackendGeometry& b, const ScreenRect& screen, Point mainAt,
                           const std::vector<ScreenRect>& open) {
    ui::PlacementScene scene;
    scene.screen = screen;
    scene.main = ScreenRect::at(mainAt, frameOf(b, b.mainClient));
    scene.open = open;
    const int dx = mainAt.x + b.frameSide, dy = mainAt.y + b.frameTop;
    for (const Part& p : b.parts)
        ui::addMainWindowPart(
            scene, p.need,
            {p.client.left + dx, p.client.top + dy, p.client.right + dx, p.client.bottom + dy});
    return scene;
}

// A part counts as covered once a window reaches its edge; a window where it meets another.
long long overlapOf(const ScreenRect& w, const std::vector<ScreenRect>& windows) {
    long long area = 0;
    for (const ScreenRect& o : windows) area += w.overlap(o);
    return area;
}

long long coveredBy(const ScreenRect& w, const std::vector<ScreenRect>& parts) {
    long long area = 0;
    for (const ScreenRect& p : parts)
        area += w.overlap({p.left - 1, p.top - 1, p.right + 1, p.bottom + 1});
    return area;
}

// What a window at `r` covers of the three ranks; the other windows count with the log.
using Covered = std::tuple<long long, long long, long long>;
Covered coveredAt(const ui::PlacementScene& s, const ScreenRect& r) {
    return {coveredBy(r, s.neverCover), coveredBy(r, s.keepClear),
            coveredBy(r, s.coverLast) + overlapOf(r, s.open)};
}

// The least a window of this frame could cover, looked for on an 8-pixel grid of the screen.
Covered leastCovered(const ui::PlacementScene& s, Size frame) {
    Covered least{std::numeric_limits<long long>::max(), 0, 0};
    auto steps = [](int from, int to) {
        std::vector<int> v;
        for (int i = from; i < to; i += 8) v.push_back(i);
        v.push_back(std::max(from, to));
        return v;
    };
    for (int x : steps(s.screen.left, s.screen.right - frame.width))
        for (int y : steps(s.screen.top, s.screen.bottom - frame.height))
            least = std::min(least, coveredAt(s, ScreenRect::at({x, y}, frame)));
    return least;
}

struct Opened {
    ScreenRect frame;
    bool mainMoved;
    Covered covered;
};

// Opens the windows one after another as the backend does, each placed as it comes; checks
// each step and says what it came to.
std::vector<Opened> openInTurn(const BackendGeometry& b, const ScreenRect& screen,
                               const std::vector<Window>& windows) {
    std::vector<Opened> result;
    Point mainAt = ui::mainWindowPosition(screen, frameOf(b, b.mainClient));
    std::vector<ScreenRect> open;
    for (const Window& w : windows) {
        const Size frame = frameOf(b, w.client);
        const ui::Placement p = ui::placeNewWindow(sceneOf(b, screen, mainAt, open), frame);
        if (p.mainAt) mainAt = *p.mainAt;
        for (const auto& [i, to] : p.openMoved)
            open[i] = ScreenRect::at(to, {open[i].width(), open[i].height()});
        const ScreenRect placed = ScreenRect::at(p.at, frame);
        const ui::PlacementScene now = sceneOf(b, screen, mainAt, open);
        const std::string where = std::string(b.name) + " " + std::to_string(screen.width()) + "×" +
                                  std::to_string(screen.height()) + ", " + w.name;
        EXPECT_TRUE(screen.contains(placed)) << where;
        EXPECT_TRUE(screen.contains(now.main)) << where << ": the main window left the screen";
        open.push_back(placed);
        for (const ScreenRect& o : open)
            EXPECT_EQ(coveredBy(o, now.neverCover), 0) << where << ": キャンセル, 中止/継続, the "
                                                       << "status or the pass counter is covered";
        const Covered got = coveredAt(now, placed);
        // Where the main window moved, the windows it would lie under were placed after this
        // one, round it: its own place is what is left.
        if (!p.mainAt) {
            EXPECT_LE(got, leastCovered(now, frame))
                << where << ": covers the lists or the log where another place covers less";
        }
        result.push_back({placed,
                          p.mainAt.has_value(),
                          {std::get<0>(got), std::get<1>(got), coveredBy(placed, now.coverLast)}});
    }
    return result;
}

const std::vector<ScreenRect> kScreens = {rect(0, 0, 1280, 800), rect(0, 0, 1366, 768),
                                          rect(0, 0, 1600, 1000), rect(0, 0, 1920, 1080)};

}  // namespace

TEST(PlacementTable, EachWindowAloneLeavesTheRunControlsInSight) {
    for (const BackendGeometry* b : {&kQt, &kWin32})
        for (const ScreenRect& screen : kScreens)
            for (const Window& w : b->windows) {
                const Opened o = openInTurn(*b, screen, {w})[0];
                std::cout << b->name << " " << screen.width() << "×" << screen.height() << " "
                          << w.name << ": at " << o.frame.left << "," << o.frame.top
                          << (o.mainMoved ? " (main window moved)" : "") << " covers lists "
                          << std::get<1>(o.covered) << " px², log " << std::get<2>(o.covered)
                          << " px²\n";
            }
}

TEST(PlacementTable, AllWindowsTogetherLeaveTheRunControlsInSight) {
    for (const BackendGeometry* b : {&kQt, &kWin32})
        for (const ScreenRect& screen : kScreens) {
            const std::vector<Opened> all = openInTurn(*b, screen, b->windows);
            int moves = 0;
            long long lists = 0, log = 0;
            for (const Opened& o : all) {
                moves += o.mainMoved;
                lists += std::get<1>(o.covered);
                log += std::get<2>(o.covered);
            }
            std::cout << b->name << " " << screen.width() << "×" << screen.height()
                      << " all together: main window moved " << moves << "×, lists covered "
                      << lists << " px², log " << log << " px²\n";
        }
}
