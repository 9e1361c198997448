#pragma once
// Where windows open, as pure geometry: the backends measure the screen and the windows, these
// functions say where a window goes, and the backend moves it there. Both backends follow the
// same rules this way: the main window opens where it leaves the most room beside it; a new
// window opens beside the main window while the screen has room, else where it covers the
// fewest of the main window's controls the operator works with; a window the operator moved
// opens again where they put it, for as long as the program runs.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/surface.h"

namespace ui {

class Dialog;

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

// What a new window finds on the screen. All rectangles are window frames, title bar included.
struct PlacementScene {
    ScreenRect screen;  // the free area of the main window's screen (no task bar or panels)
    ScreenRect main;    // the main window
    // The parts of the main window the operator works with (its buttons and lists): where a
    // window cannot open beside the main window, it covers these last.
    std::vector<ScreenRect> keepClear;
    std::vector<ScreenRect> open;  // the program's other windows on screen
};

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
// covers the least of the main window's controls, then of the other windows, nearest the
// cascade point below and right of the main window's corner.
Point newWindowPosition(const PlacementScene& scene, Size frame);

// The places the operator moved windows to, by kind of window, for as long as the program
// runs. A window left where it was placed is not kept: it is placed afresh next time.
class WindowPlaces {
  public:
    // The kind of a dialog's window: its template.
    static std::string key(const Dialog& dialog);

    // Where a window of this kind opens: where the operator last left one, else as
    // newWindowPosition says.
    Point place(const std::string& key, const PlacementScene& scene, Size frame) const;
    // A window the operator moved closes at `at`.
    void keep(const std::string& key, Point at) { kept_[key] = at; }
    std::optional<Point> kept(const std::string& key) const;

  private:
    std::map<std::string, Point> kept_;
};

}  // namespace ui
