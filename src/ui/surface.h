#pragma once
// What a Frame control shows: 32-bit pixels of our own, and the few raster operations the
// viewers draw with. The pixels are 0xFFRRGGBB words, rows top down, so a window backend can
// show them as they are (the Qt backend wraps them in an image without copying).
//
// The operations draw without antialiasing and hit the very pixels the raster painter of the
// window system we started on hits for the same figures: lines of width 1 (solid, dotted,
// dash-dot), lines and polylines of width 2 with square caps and bevelled joins, rectangle
// fills. Pictures thus stay the same whichever backend shows them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ui {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

inline constexpr uint32_t pixelOf(Rgb c) {
    return 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | uint32_t{c.b};
}

struct Size {
    int width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const Size&) const = default;
};

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

class Surface {
  public:
    Surface() = default;
    // Black, or null for an empty size.
    explicit Surface(Size size);

    bool isNull() const { return pixels_.empty(); }
    int width() const { return size_.width; }
    int height() const { return size_.height; }
    Size size() const { return size_; }
    // Pixels from one row to the next.
    int stride() const { return size_.width; }
    uint32_t* bits() { return pixels_.data(); }
    const uint32_t* bits() const { return pixels_.data(); }
    uint32_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
    const uint32_t* row(int y) const {
        return pixels_.data() + static_cast<std::size_t>(y) * stride();
    }
    // 0xFFRRGGBB; 0 outside the surface.
    uint32_t pixel(int x, int y) const;
    // The colour without its alpha byte, 0xRRGGBB.
    uint32_t rgb(int x, int y) const { return pixel(x, y) & 0xFFFFFF; }
    void setPixel(int x, int y, Rgb c);

    void fill(Rgb c);
    // Copies an 8-bit picture in at `at` through a colour table of 256 entries of blue, green,
    // red, reserved. bottomUp: the first row in memory is the bottom line of the picture.
    void copyIndexed8(const uint8_t* pixels, int width, int height, std::size_t rowBytes,
                      const uint8_t* colourTable, bool bottomUp, Point at = {});
    // Copies a frame of blue, green, red bytes, rows top down, in at `at`.
    void copyBgr24(const uint8_t* bgr, int width, int height, std::size_t rowBytes, Point at = {});
    // Copies another surface in at `at`.
    void copyFrom(const Surface& source, Point at = {});

  private:
    Size size_;
    std::vector<uint32_t> pixels_;
};

enum class PenStyle { Solid, Dot, DashDot };

struct Pen {
    Rgb color;
    int width = 1;  // 1 or 2
    PenStyle style = PenStyle::Solid;
};

// Draws into a surface with an origin and a pen, as the viewers' paint code reads best.
// Everything is clipped to the surface.
class SurfacePainter {
  public:
    explicit SurfacePainter(Surface& surface) : surface_(surface) {}

    void translate(Point offset) {
        origin_.x += offset.x;
        origin_.y += offset.y;
    }
    void setPen(const Pen& pen) { pen_ = pen; }

    void fillRect(int x, int y, int width, int height, Rgb c);
    // Both end points are drawn (square caps). Width 2 lines are solid.
    void drawLine(int x1, int y1, int x2, int y2);
    void drawLine(Point a, Point b) { drawLine(a.x, a.y, b.x, b.y); }
    // Solid; width 2 joins its segments with bevels.
    void drawPolyline(const Point* points, int count);
    // A circle of the pen's colour around center (midpoint rule); width 2 adds the circle one
    // pixel inside, so the ring stays round. Solid.
    void drawCircle(Point center, int radius);

  private:
    Surface& surface_;
    Point origin_;
    Pen pen_{kBlack, 1, PenStyle::Solid};
};

}  // namespace ui
