/*
 * Chooses a window's screen position by trying a finite list of candidate positions, as plain
 * pixel geometry. newWindowPosition first asks besideMain for a spot clear of the main window and
 * the open ones, and only when there is none takes the least harmful overlap from overMain.
 * WindowPlaces::place goes ahead of both: a position kept under the dialog's key wins, clamped to
 * the present screen. Apart from those kept positions there is no state, so the scene passed in
 * must describe the screen as it is now.
 */
#include "ui/window_placement.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <tuple>

#include "ui/dialog.h"

namespace ui {

namespace {

// The nearest position to `at` that keeps the frame on the screen; the top left corner wins
// where the frame is bigger than the screen, so that its title bar stays reachable.
Point clampToScreen(Point at, Size frame, const ScreenRect& screen) {
    // The max has to come last: a frame 1200 wide on a screen from 0 to 1000 first gets -200, then
    // 0.
    at.x = std::max(screen.left, std::min(at.x, screen.right - frame.width));
    at.y = std::max(screen.top, std::min(at.y, screen.bottom - frame.height));
    return at;
}

ScreenRect grown(const ScreenRect& r, int by) {
    return {r.left - by, r.top - by, r.right + by, r.bottom + by};
}

std::optional<Point> besideMain(const PlacementScene& scene, Size frame) {
    std::vector<ScreenRect> taken{scene.main};
    taken.insert(taken.end(), scene.open.begin(), scene.open.end());
    auto freeAt = [&](Point at) {
        const ScreenRect r = ScreenRect::at(at, frame);
        if (!scene.screen.contains(r)) return false;
        // A distance of exactly the gap is free: a window ending at 500 grows to 504, and a frame
        // starting at 504 does not intersect it because right edges are exclusive.
        for (const ScreenRect& t : taken)
            if (grown(t, kWindowGap).intersects(r)) return false;
        return true;
    };
    const ScreenRect& main = scene.main;
    // Columns right of the main window, nearest first, then left of it, nearest first.
    std::vector<int> right{main.right + kWindowGap}, left{main.left - kWindowGap - frame.width};
    for (const ScreenRect& t : scene.open) {
        // A window that shares part of the main window's horizontal span offers no column, but
        // still blocks spots through taken.
        if (t.left >= main.right) right.push_back(t.right + kWindowGap);
        if (t.right <= main.left) left.push_back(t.left - kWindowGap - frame.width);
    }
    std::sort(right.begin(), right.end());
    std::sort(left.begin(), left.end(), std::greater<>());
    std::vector<int> columns = right;
    columns.insert(columns.end(), left.begin(), left.end());
    // Each column from the main window's top down, below the windows already there; then
    // wherever it fits higher up.
    std::vector<int> rows;
    for (const ScreenRect& t : taken)
        if (t.bottom >= main.top) rows.push_back(t.bottom + kWindowGap);
    std::sort(rows.begin(), rows.end());
    rows.insert(rows.begin(), main.top);
    std::vector<int> higher{scene.screen.top, scene.screen.bottom - frame.height};
    for (const ScreenRect& t : taken) higher.push_back(t.top - kWindowGap - frame.height);
    std::sort(higher.begin(), higher.end(), std::greater<>());
    for (int y : higher)
        if (y < main.top) rows.push_back(y);
    // Columns form the outer loop, so a nearer column is tried at every height before a farther
    // one.
    for (int x : columns)
        for (int y : rows)
            if (freeAt({x, y})) return Point{x, y};
    return std::nullopt;
}

Point overMain(const PlacementScene& scene, Size frame) {
    const ScreenRect& main = scene.main;
    const int n = static_cast<int>(scene.open.size()) + 1;
    // With two windows open n is 3, so the cascade point lies 84 pixels right of and below the
    // main window's corner before clamping.
    const Point cascade = clampToScreen({main.left + kCascadeStep * n, main.top + kCascadeStep * n},
                                        frame, scene.screen);
    std::vector<int> xs{cascade.x, scene.screen.left, scene.screen.right - frame.width, main.left,
                        main.right - frame.width};
    std::vector<int> ys{cascade.y, scene.screen.top, scene.screen.bottom - frame.height, main.top,
                        main.bottom - frame.height};
    for (const ScreenRect& k : scene.keepClear) {
        xs.push_back(k.right + kWindowGap);
        xs.push_back(k.left - kWindowGap - frame.width);
        ys.push_back(k.bottom + kWindowGap);
        ys.push_back(k.top - kWindowGap - frame.height);
    }
    for (const ScreenRect& t : scene.open) {
        xs.push_back(t.left + kCascadeStep);
        ys.push_back(t.top + kCascadeStep);
        xs.push_back(t.right + kWindowGap);
        ys.push_back(t.bottom + kWindowGap);
    }
    using Score = std::tuple<long long, long long, long long>;
    Score best{std::numeric_limits<long long>::max(), 0, 0};
    Point chosen = cascade;
    for (int x : xs)
        for (int y : ys) {
            // Candidates may lie off the screen, so each is scored where clamping really puts it.
            const Point at = clampToScreen({x, y}, frame, scene.screen);
            const ScreenRect r = ScreenRect::at(at, frame);
            long long controls = 0, windows = 0;
            for (const ScreenRect& k : scene.keepClear) controls += r.overlap(grown(k, 1));
            for (const ScreenRect& t : scene.open) windows += r.overlap(t);
            const long long dx = at.x - cascade.x, dy = at.y - cascade.y;
            // Tuples compare from the left: one pixel over a control outweighs any area over other
            // windows, and distance only breaks ties between those.
            const Score score{controls, windows, dx * dx + dy * dy};
            if (score < best) {
                best = score;
                chosen = at;
            }
        }
    return chosen;
}

}  // namespace

long long ScreenRect::overlap(const ScreenRect& r) const {
    const long long w = std::min(right, r.right) - std::max(left, r.left);
    const long long h = std::min(bottom, r.bottom) - std::max(top, r.top);
    // Both sides must be positive: rectangles apart in both directions would otherwise seem to
    // overlap, as -10 times -20 is 200.
    return w > 0 && h > 0 ? w * h : 0;
}

Point mainWindowPosition(const ScreenRect& screen, Size frame) {
    return clampToScreen({screen.left, screen.top + (screen.height() - frame.height) / 2}, frame,
                         screen);
}

Point newWindowPosition(const PlacementScene& scene, Size frame) {
    if (auto beside = besideMain(scene, frame)) return *beside;
    return overMain(scene, frame);
}

std::string WindowPlaces::key(const Dialog& dialog) {
    // The title is the template's, so dialogs made from the same template share one kept place.
    const DialogTemplate& t = dialog.dialogTemplate();
    return std::to_string(t.templateId) + ':' + t.title;
}

Point WindowPlaces::place(const std::string& key, const PlacementScene& scene, Size frame) const {
    // Kept on the screen, should the screen have shrunk since.
    if (auto at = kept(key)) return clampToScreen(*at, frame, scene.screen);
    return newWindowPosition(scene, frame);
}

std::optional<Point> WindowPlaces::kept(const std::string& key) const {
    auto it = kept_.find(key);
    if (it == kept_.end()) return std::nullopt;
    return it->second;
}

}  // namespace ui
