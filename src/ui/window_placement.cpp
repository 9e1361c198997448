#include "ui/window_placement.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <tuple>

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

ScreenRect moved(const ScreenRect& r, int dx, int dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// What a place costs, compared in this order: the areas it covers of what a run is stopped
// and watched by, of the lists and buttons, of the log and the other windows together (a
// window hidden wholly under a new one is no better than a covered log), then how far it
// lies from where the window is first looked for.
using Cost = std::tuple<long long, long long, long long, long long>;

long long covered(const ScreenRect& r, const std::vector<ScreenRect>& parts) {
    long long area = 0;
    // A part is covered once a window reaches its edge: keep one pixel round it.
    for (const ScreenRect& p : parts) area += r.overlap(grown(p, 1));
    return area;
}

Cost costOf(const PlacementScene& scene, const ScreenRect& r, long long distance) {
    long long windows = 0;
    for (const ScreenRect& t : scene.open) windows += r.overlap(t);
    return {covered(r, scene.neverCover), covered(r, scene.keepClear),
            covered(r, scene.coverLast) + windows, distance};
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

// The least costly place on the screen, looked for at every edge of what it may cover.
Point overMain(const PlacementScene& scene, Size frame) {
    const ScreenRect& main = scene.main;
    const int n = static_cast<int>(scene.open.size()) + 1;
    const Point cascade = clampToScreen({main.left + kCascadeStep * n, main.top + kCascadeStep * n},
                                        frame, scene.screen);
    std::vector<int> xs{cascade.x,
                        scene.screen.left,
                        scene.screen.right - frame.width,
                        main.left,
                        main.right - frame.width,
                        main.right + kWindowGap,
                        main.left - kWindowGap - frame.width};
    std::vector<int> ys{cascade.y, scene.screen.top, scene.screen.bottom - frame.height, main.top,
                        main.bottom - frame.height};
    // What the window covers changes only where one of its edges meets one of another's: the
    // least lies at such a meeting in each direction.
    auto addEdges = [&](const ScreenRect& r) {
        xs.insert(xs.end(), {r.left, r.right, r.left - frame.width, r.right - frame.width});
        ys.insert(ys.end(), {r.top, r.bottom, r.top - frame.height, r.bottom - frame.height});
    };
    for (const auto* parts : {&scene.neverCover, &scene.keepClear, &scene.coverLast})
        for (const ScreenRect& k : *parts) {
            addEdges(grown(k, 1));
            xs.push_back(k.right + kWindowGap);
            xs.push_back(k.left - kWindowGap - frame.width);
            ys.push_back(k.bottom + kWindowGap);
            ys.push_back(k.top - kWindowGap - frame.height);
        }
    for (const ScreenRect& t : scene.open) {
        addEdges(t);
        xs.push_back(t.left + kCascadeStep);
        ys.push_back(t.top + kCascadeStep);
        xs.push_back(t.right + kWindowGap);
        ys.push_back(t.bottom + kWindowGap);
        xs.push_back(t.left - kWindowGap - frame.width);
        ys.push_back(t.top - kWindowGap - frame.height);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    Cost best{std::numeric_limits<long long>::max(), 0, 0, 0};
    Point chosen = cascade;
    for (int x : xs)
        for (int y : ys) {
            const Point at = clampToScreen({x, y}, frame, scene.screen);
            const long long dx = at.x - cascade.x, dy = at.y - cascade.y;
            const Cost cost = costOf(scene, ScreenRect::at(at, frame), dx * dx + dy * dy);
            if (cost < best) {
                best = cost;
                chosen = at;
            }
        }
    return chosen;
}

Point placeBeside(const PlacementScene& scene, Size frame) {
    if (auto beside = besideMain(scene, frame)) return *beside;
    return overMain(scene, frame);
}

// What the new window at `at` and the windows open already cover of the main window's parts:
// the windows open already count once the main window moves under them.
Cost totalCost(const PlacementScene& scene, Point at, Size frame, long long distance) {
    Cost cost = costOf(scene, ScreenRect::at(at, frame), distance);
    for (const ScreenRect& t : scene.open) {
        std::get<0>(cost) += covered(t, scene.neverCover);
        std::get<1>(cost) += covered(t, scene.keepClear);
        std::get<2>(cost) += covered(t, scene.coverLast);
    }
    return cost;
}

PlacementScene withMainAt(const PlacementScene& scene, Point at) {
    const int dx = at.x - scene.main.left, dy = at.y - scene.main.top;
    PlacementScene s = scene;
    s.main = moved(s.main, dx, dy);
    for (auto* parts : {&s.neverCover, &s.keepClear, &s.coverLast})
        for (ScreenRect& r : *parts) r = moved(r, dx, dy);
    return s;
}

}  // namespace

long long ScreenRect::overlap(const ScreenRect& r) const {
    const long long w = std::min(right, r.right) - std::max(left, r.left);
    const long long h = std::min(bottom, r.bottom) - std::max(top, r.top);
    // Both sides must be positive: rectangles apart in both directions would otherwise seem to
    // overlap, as -10 times -20 is 200.
    return w > 0 && h > 0 ? w * h : 0;
}

void addMainWindowPart(PlacementScene& scene, InSight need, const ScreenRect& control) {
    switch (need) {
        case InSight::Always:
            scene.neverCover.push_back(control);
            break;
        case InSight::Lists:
            scene.keepClear.push_back(control);
            break;
        case InSight::Log:
            scene.coverLast.push_back(control);
            break;
        case InSight::NotNeeded:
            break;
    }
}

Point mainWindowPosition(const ScreenRect& screen, Size frame) {
    return clampToScreen({screen.left, screen.top + (screen.height() - frame.height) / 2}, frame,
                         screen);
}

Placement placeNewWindow(const PlacementScene& scene, Size frame) {
    const Point at = placeBeside(scene, frame);
    Cost best = totalCost(scene, at, frame, 0);
    Placement chosen{at, std::nullopt, {}};
    if (std::get<0>(best) == 0) return chosen;
    // Make room: the main window moves to a screen edge, beside or above or below where it
    // is, and the new window goes where it then fits best. The move itself counts last, the
    // shortest winning.
    const Size mainSize{scene.main.width(), scene.main.height()};
    const int xs[] = {scene.screen.left, scene.screen.right - mainSize.width, scene.main.left};
    const int ys[] = {scene.main.top, scene.screen.top, scene.screen.bottom - mainSize.height};
    for (int x : xs)
        for (int y : ys) {
            const Point mainAt = clampToScreen({x, y}, mainSize, scene.screen);
            if (mainAt == scene.main.topLeft()) continue;
            PlacementScene room = withMainAt(scene, mainAt);
            // The windows the main window would lie under give way too, after the new one.
            std::vector<std::size_t> displaced;
            std::vector<ScreenRect> staying;
            for (std::size_t i = 0; i < room.open.size(); ++i) {
                if (covered(room.open[i], room.neverCover) > 0)
                    displaced.push_back(i);
                else
                    staying.push_back(room.open[i]);
            }
            room.open = staying;
            Placement option{placeBeside(room, frame), mainAt, {}};
            room.open.push_back(ScreenRect::at(option.at, frame));
            for (std::size_t i : displaced) {
                const ScreenRect& was = scene.open[i];
                const Size size{was.width(), was.height()};
                const Point to = placeBeside(room, size);
                option.openMoved.emplace_back(i, to);
                room.open.push_back(ScreenRect::at(to, size));
            }
            // What they all cover now, the new window first.
            room.open.erase(room.open.begin() + static_cast<std::ptrdiff_t>(staying.size()));
            const long long dx = mainAt.x - scene.main.left, dy = mainAt.y - scene.main.top;
            const Cost cost = totalCost(room, option.at, frame, dx * dx + dy * dy);
            if (cost < best) {
                best = cost;
                chosen = option;
            }
        }
    return chosen;
}

std::string WindowPlaces::key(const Dialog& dialog) {
    // The title is the template's, so dialogs made from the same template share one kept place.
    const DialogTemplate& t = dialog.dialogTemplate();
    return std::to_string(t.templateId) + ':' + t.title;
}

Placement WindowPlaces::place(const std::string& key, const PlacementScene& scene,
                              Size frame) const {
    // Kept on the screen, should the screen have shrunk since.
    if (auto at = kept(key)) return {clampToScreen(*at, frame, scene.screen), std::nullopt, {}};
    return placeNewWindow(scene, frame);
}

std::optional<Point> WindowPlaces::kept(const std::string& key) const {
    auto it = kept_.find(key);
    if (it == kept_.end()) return std::nullopt;
    return it->second;
}

}  // namespace ui
