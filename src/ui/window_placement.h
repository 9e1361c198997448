#pragma once
// Where windows open, as pure geometry: the backends measure the screen and the windows, these
// functions say where a window goes, and the backend moves it there. Both backends follow the
// same rules this way: the main window opens where it leaves the most room beside it; a new
// window opens beside the main window while the screen has room, else where it covers the
// least of what the operator needs of the main window during a run, in the order of that
// need; where even the controls a run is stopped and watched by would be covered, the main
// window moves to a screen edge to make room; a window the operator moved opens again where
// they put it, for as long as the program runs.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/dialog.h"
#include "ui/surface.h"

namespace ui {

// A rectangle on the screen in pixels; right and bottom lie one past its last pixel.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;

    static ScreenRect at(Point topLeft, Size size) {
        return {topLeft.x, topLeft.y, topLeft.x + size.width, topLeft.y + size.height};
    }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    Point topLeft() const { return {left, top}; }
    bool contains(const ScreenRect& r) const {
        return r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
    }
    bool intersects(const ScreenRect& r) const {
        return r.left < right && left < r.right && r.top < bottom && top < r.bottom;
    }
    // The area both cover, 0 where they do not meet.
    long long overlap(const ScreenRect& r) const;
    bool operator==(const ScreenRect&) const = default;
};

// What a new window finds on the screen. The windows are frames, title bar included; the
// main window's parts are the rectangles of its controls.
struct PlacementScene {
    ScreenRect screen;  // the free area of the main window's screen (no task bar or panels)
    ScreenRect main;    // the main window
    // What the operator needs of the main window, most first: what a run is stopped and
    // watched by (never covered, the main window moves first); then its lists and buttons;
    // then its log. A window covers each only where it cannot leave it and those before free;
    // the log no sooner than as much of another window.
    std::vector<ScreenRect> keepClear;   // the lists and buttons
    std::vector<ScreenRect> open;        // the program's other windows on screen
    std::vector<ScreenRect> neverCover;  // what a run is stopped and watched by
    std::vector<ScreenRect> coverLast;   // the log
};

// Where a new window goes, and where the main window moves to make room for it, if it must,
// with the windows open already that would cover it there (by their index in the scene).
struct Placement {
    Point at;
    std::optional<Point> mainAt;
    std::vector<std::pair<std::size_t, Point>> openMoved;
    bool operator==(const Placement&) const = default;
};

// Adds a control of the main window to the scene's parts, by how much the operator needs it.
void addMainWindowPart(PlacementScene& scene, InSight need, const ScreenRect& control);

// Space kept between windows placed side by side.
inline constexpr int kWindowGap = 4;
// How far each cascaded window sits from the one before.
inline constexpr int kCascadeStep = 28;

// Where the main window first opens: at the left edge of the screen, vertically centred, so
// that the room beside it is one column as wide as the screen allows.
Point mainWindowPosition(const ScreenRect& screen, Size frame);

// Where a new window of this frame size opens: beside the main window (columns to its right,
// then to its left, each filled from the main window's top down, then above it) without
// touching any window already there; where no column has room, wherever on the screen it
// covers the least of the main window's parts in their order of need, the log and the other
// windows counting alike, nearest the cascade point below and right of the main window's
// corner. Where every such place covers one of `neverCover`, the main
// window moves to the screen edge where the window, and those open already, cover least; an
// open window the main window would then lie under is placed afresh, after the new one.
Placement placeNewWindow(const PlacementScene& scene, Size frame);

// The places the operator moved windows to, by kind of window, for as long as the program
// runs. A window left where it was placed is not kept: it is placed afresh next time.
class WindowPlaces {
  public:
    // The kind of a dialog's window: its template.
    static std::string key(const Dialog& dialog);

    // Where a window of this kind opens: where the operator last left one, else as
    // placeNewWindow says.
    Placement place(const std::string& key, const PlacementScene& scene, Size frame) const;
    // A window the operator moved closes at `at`.
    void keep(const std::string& key, Point at) { kept_[key] = at; }
    std::optional<Point> kept(const std::string& key) const;

  private:
    std::map<std::string, Point> kept_;
};

}  // namespace ui
