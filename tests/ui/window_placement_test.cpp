// Where windows open, as the operator sees it on screens of several sizes.
#include "ui/window_placement.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using ui::Point;
using ui::ScreenRect;
using ui::Size;

ScreenRect rect(int x, int y, int w, int h) { return ScreenRect::at({x, y}, {w, h}); }

// A main window of 800 × 550 at the left edge of a 1600 × 1000 screen, as it first opens.
const ScreenRect kScreen = rect(0, 0, 1600, 1000);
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

struct NewWindowCase {
    const char* what;
    ScreenRect screen;
    ScreenRect main;
    std::vector<ScreenRect> keepClear;
    std::vector<ScreenRect> open;
    Size frame;
    Point expected;
};

void PrintTo(const NewWindowCase& c, std::ostream* out) { *out << c.what; }

class NewWindow : public ::testing::TestWithParam<NewWindowCase> {};

TEST_P(NewWindow, OpensWhereTheOperatorCanUseBoth) {
    const NewWindowCase& c = GetParam();
    const Point at = ui::newWindowPosition({c.screen, c.main, c.keepClear, c.open}, c.frame);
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
                      {664, 404}},
        NewWindowCase{"no side has room and the screen is low: beside the buttons, over the "
                      "list between",
                      rect(0, 0, 1280, 600),
                      rect(0, 25, 1000, 550),
                      {rect(20, 60, 240, 300), rect(830, 70, 140, 130)},
                      {},
                      {560, 560},
                      {264, 40}},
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
    const ui::PlacementScene scene{kScreen, kMain, kControls, {}};
    EXPECT_EQ(places.place("1703:診断", scene, {400, 300}), (Point{804, 225}));

    places.keep("1703:診断", {30, 40});
    EXPECT_EQ(places.place("1703:診断", scene, {400, 300}), (Point{30, 40}));
    EXPECT_EQ(places.place("1704:NTSC", scene, {400, 300}), (Point{804, 225})) << "another kind";

    // Moved off what is now the screen (a monitor unplugged): back on it.
    places.keep("1703:診断", {1500, 950});
    EXPECT_EQ(places.place("1703:診断", scene, {400, 300}), (Point{1200, 700}));
}

}  // namespace
