/*
 * Keeps a picture as rows of 32-bit pixels and draws on it in software: pixel access, clipped
 * copies from 8-bit, 24-bit and same-format pictures, and rectangles, lines, circles and
 * polylines. SurfacePainter adds its origin to the coordinates, turns the pen colour into a pixel
 * value and picks a rasteriser by pen width and figure. Thin lines go through CosmeticLine, wider
 * ones through wideLine, and wider polylines through StrokeOutline, whose outline ScanConverter
 * fills. Each path cuts its output to the surface, so figures may lie partly or wholly outside.
 * Most filled areas end in fillSpan, which does the last horizontal cut.
 */
#include "ui/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

namespace ui {

// ---- Surface ----

Surface::Surface(Size size) {
    // An empty size leaves the surface without pixels; the drawing code tests for that with isNull
    // or ends up with an empty overlap.
    if (size.isEmpty()) return;
    size_ = size;
    pixels_.assign(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height),
                   pixelOf(kBlack));
}

uint32_t Surface::pixel(int x, int y) const {
    // Reading outside gives 0 rather than an error, so a caller cannot tell it from a stored pixel
    // of value 0.
    if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    return row(y)[x];
}

void Surface::setPixel(int x, int y, Rgb c) {
    // drawCircle relies on this check: it plots its octants without any clipping of its own.
    if (x < 0 || y < 0 || x >= width() || y >= height()) return;
    row(y)[x] = pixelOf(c);
}

void Surface::fill(Rgb c) { std::fill(pixels_.begin(), pixels_.end(), pixelOf(c)); }

namespace {
// The part of a w x h picture placed at `at` that lies inside the surface.
struct Overlap {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // picture coordinates, end exclusive
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};
// Finds which picture columns and rows land on the surface. For a picture 10 wide placed at x = -3
// on a surface 5 wide, x0 is 3 and x1 is min(10, 5 + 3) = 8, so columns 3 to 7 land on pixels 0 to
// 4. A picture wholly outside gives x0 >= x1 or y0 >= y1, which empty() reports.
Overlap overlap(const Surface& s, int w, int h, Point at) {
    Overlap o;
    o.x0 = std::max(0, -at.x);
    o.y0 = std::max(0, -at.y);
    o.x1 = std::min(w, s.width() - at.x);
    o.y1 = std::min(h, s.height() - at.y);
    return o;
}
}  // namespace

void Surface::copyIndexed8(const uint8_t* pixels, int width, int height, std::size_t rowBytes,
                           const uint8_t* colourTable, bool bottomUp, Point at) {
    if (!pixels || !colourTable) return;
    // The palette is converted once up front, so the inner loop is a plain lookup. All 256 entries
    // are read whatever the pixels use, so colourTable must hold 1024 bytes.
    uint32_t table[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = colourTable + i * 4;
        // An entry is four bytes in the order blue, green, red and one that is ignored.
        table[i] = pixelOf({e[2], e[1], e[0]});
    }
    Overlap o = overlap(*this, width, height, at);
    if (o.empty()) return;
    for (int y = o.y0; y < o.y1; ++y) {
        // In a bottom-up picture the first stored row is the lowest one: with height 4, picture
        // row 0 is read from stored row 3.
        const int source = bottomUp ? height - 1 - y : y;
        const uint8_t* in = pixels + static_cast<std::size_t>(source) * rowBytes;
        // The row pointer is shifted by at.x so that one x serves both as the picture column and
        // as the target index.
        uint32_t* out = row(at.y + y) + at.x;
        for (int x = o.x0; x < o.x1; ++x) out[x] = table[in[x]];
    }
}

void Surface::copyBgr24(const uint8_t* bgr, int width, int height, std::size_t rowBytes, Point at) {
    if (!bgr) return;
    Overlap o = overlap(*this, width, height, at);
    if (o.empty()) return;
    for (int y = o.y0; y < o.y1; ++y) {
        // rowBytes is the distance between row starts, which may exceed 3 * width when rows are
        // padded.
        const uint8_t* in = bgr + static_cast<std::size_t>(y) * rowBytes;
        uint32_t* out = row(at.y + y) + at.x;
        for (int x = o.x0; x < o.x1; ++x)
            out[x] = pixelOf({in[3 * x + 2], in[3 * x + 1], in[3 * x]});
    }
}

void Surface::copyFrom(const Surface& source, Point at) {
    // Both sides hold the same pixel format, so the visible part of each row is copied as raw
    // memory with no conversion.
    Overlap o = overlap(*this, source.width(), source.height(), at);
    if (o.empty()) return;
    for (int y = o.y0; y < o.y1; ++y)
        std::memcpy(row(at.y + y) + at.x + o.x0, source.row(y) + o.x0,
                    static_cast<std::size_t>(o.x1 - o.x0) * sizeof(uint32_t));
}

// ---- Raster operations ----
//
// Three rasterisers, one per kind of figure, each with the fixed-point arithmetic and rounding
// of the raster painter it stands in for, because a pixel more or less on a diagonal is a
// visible difference between two builds of the same program:
// - lines of width 1: stepped along the major axis in 16.16 fixed point from 26.6 end points,
//   both end pixels drawn, a dash pattern counted in pixels along the major axis;
// - lines of width 2: the rectangle around the line (extended by the square caps) scanned row
//   by row at pixel centres;
// - polylines of width 2: the outline of the stroke (offset sides, bevelled joins, square caps)
//   filled with the non-zero rule, edges stepped in 16.16 fixed point from 26.6 vertices.

namespace {

struct PointF {
    double x = 0, y = 0;
};
PointF operator+(PointF a, PointF b) { return {a.x + b.x, a.y + b.y}; }
PointF operator-(PointF a, PointF b) { return {a.x - b.x, a.y - b.y}; }
PointF operator*(PointF a, double k) { return {a.x * k, a.y * k}; }
PointF operator*(double k, PointF a) { return {a.x * k, a.y * k}; }

// Relative comparison to about twelve digits. Against zero the tolerance shrinks to zero, so 0 and
// 1e-20 count as different; fuzzyEqual switches to an absolute test for that case.
bool fuzzyCompare(double a, double b) {
    return std::fabs(a - b) * 1000000000000. <= std::min(std::fabs(a), std::fabs(b));
}
bool fuzzyIsNull(double d) { return std::fabs(d) <= 0.000000000001; }
bool fuzzyEqual(PointF a, PointF b) {
    auto same = [](double p, double q) {
        return (p == 0 || q == 0) ? fuzzyIsNull(p - q) : fuzzyCompare(p, q);
    };
    return same(a.x, b.x) && same(a.y, b.y);
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundToInt(double d) { return d >= 0.0 ? int(d + 0.5) : int(d - 0.5); }

struct ClipRect {
    int left, top, right, bottom;  // inclusive
};

// Fills len pixels from x on row y. It cuts the span to the surface itself, so callers may pass a
// start left of it, an end past it or a length of zero or less.
void fillSpan(Surface& s, int x, int len, int y, uint32_t color) {
    if (len <= 0 || y < 0 || y >= s.height()) return;
    int x0 = std::max(x, 0), x1 = std::min(x + len, s.width());
    uint32_t* row = s.row(y);
    for (int i = x0; i < x1; ++i) row[i] = color;
}

// ---- Width 1 ----

class CosmeticLine {
  public:
    // Prepares the dash pattern as running totals in 1/64 pixel, dashes at even indexes and gaps
    // at odd ones. Dot becomes {64, 192}, and DashDot {256, 384, 448, 576}. A style other than
    // these two leaves patternSize_ at 0, so p is not read and the line is solid.
    CosmeticLine(Surface& s, uint32_t color, PenStyle style) : s_(s), color_(color) {
        static const double dot[] = {1, 2};
        static const double dashDot[] = {4, 2, 1, 2};
        const double* p = nullptr;
        if (style == PenStyle::Dot) {
            p = dot;
            patternSize_ = 2;
        } else if (style == PenStyle::DashDot) {
            p = dashDot;
            patternSize_ = 4;
        }
        patternLength_ = 0;
        for (int i = 0; i < patternSize_; ++i) {
            patternLength_ += static_cast<int>(std::max(1., p[i] * 64.));
            pattern_[i] = patternLength_;
        }
        // The same pattern read from its end, for lines walked backwards: DashDot gives {128, 192,
        // 320, 576}. It starts with a gap, which is why Dasher flips the parity of its index for
        // it.
        int reverse = 0;
        for (int i = 0; i < patternSize_; ++i) {
            reverse += static_cast<int>(std::max(1., p[patternSize_ - 1 - i] * 64.));
            reversePattern_[i] = reverse;
        }
        // The clip box reaches a little past the surface on each side, so cutting a line does not
        // disturb its visible pixels near the border; plot drops what falls in the margin.
        xmin_ = -1;
        xmax_ = s.width() - 1 + 2;
        ymin_ = -1;
        ymax_ = s.height() - 1 + 2;
    }

    void draw(double rx1, double ry1, double rx2, double ry2) {
        // A line without length has no major axis to step along, so it becomes a single pixel.
        if (rx1 == rx2 && ry1 == ry2) {
            plot(roundToInt(rx1), roundToInt(ry1));
            return;
        }
        // Each line starts its dash pattern afresh.
        patternOffset_ = 0;
        stroke(rx1, ry1, rx2, ry2);
    }

  private:
    static int toF26Dot6(double v) { return static_cast<int>(v * 64.); }
    // Quotient of two 26.6 values as 16.16. 0x7fff * 65536 still fits an int but 0x8000 * 65536
    // does not, so larger dividends go through 64 bits.
    static int fixedDiv(int x, int y) {
        if (std::abs(x) > 0x7fff) return static_cast<int>((static_cast<int64_t>(x) << 16) / y);
        return (x * 65536) / y;
    }

    void plot(int x, int y) {
        if (x < 0 || x >= s_.width() || y < 0 || y >= s_.height()) return;
        s_.row(y)[x] = color_;
    }

    // Returns true when the whole line lies outside.
    bool clipLine(double& x1, double& y1, double& x2, double& y2) const {
        // The x limits are applied first, then the y limits to what remains, moving each end along
        // the line. The early returns also protect the divisions: past them the two ends lie on
        // different sides of the limit, so the difference divided by cannot be zero.
        if (x1 < xmin_) {
            if (x2 <= xmin_) return true;
            y1 += (y2 - y1) / (x2 - x1) * (xmin_ - x1);
            x1 = xmin_;
        } else if (x1 > xmax_) {
            if (x2 >= xmax_) return true;
            y1 += (y2 - y1) / (x2 - x1) * (xmax_ - x1);
            x1 = xmax_;
        }
        if (x2 < xmin_) {
            y2 += (y2 - y1) / (x2 - x1) * (xmin_ - x2);
            x2 = xmin_;
        } else if (x2 > xmax_) {
            y2 += (y2 - y1) / (x2 - x1) * (xmax_ - x2);
            x2 = xmax_;
        }
        if (y1 < ymin_) {
            if (y2 <= ymin_) return true;
            x1 += (x2 - x1) / (y2 - y1) * (ymin_ - y1);
            y1 = ymin_;
        } else if (y1 > ymax_) {
            if (y2 >= ymax_) return true;
            x1 += (x2 - x1) / (y2 - y1) * (ymax_ - y1);
            y1 = ymax_;
        }
        if (y2 < ymin_) {
            x2 += (x2 - x1) / (y2 - y1) * (ymin_ - y2);
            y2 = ymin_;
        } else if (y2 > ymax_) {
            x2 += (x2 - x1) / (y2 - y1) * (ymax_ - y2);
            y2 = ymax_;
        }
        return false;
    }

    // The dash pattern along the major axis, from pixel `start` to `stop` (26.6).
    struct Dasher {
        const int* pattern = nullptr;
        int size = 0, length = 0, offset = 0, index = 0, on = 1;
        bool dashed = false;
        // Finds the place in the pattern of the first pixel walked. Start is a whole pixel, so
        // subtracting (start & 63) - 32 adds 32 and samples the pattern at the pixel's centre. For
        // a line walked from its end, the offset is counted back from the far end, so the dashes
        // fall where a forward walk would put them.
        Dasher(CosmeticLine& l, bool reverse, int start, int stop) {
            if (l.patternSize_ == 0) return;
            dashed = true;
            size = l.patternSize_;
            length = l.patternLength_;
            int delta = stop - start;
            if (reverse) {
                pattern = l.reversePattern_;
                // For a Dot line of 4 pixels walked backwards: 192 - 0 - 256 + 32 = -32, which
                // wraps to 160. That is index 1 of {128, 192}, a dash, just as pixel 3 is when
                // counted from the line's true start.
                offset = length - l.patternOffset_ - delta - ((start & 63) - 32);
                on = 0;
            } else {
                pattern = l.pattern_;
                offset = l.patternOffset_ - ((start & 63) - 32);
                on = 1;
            }
            // The remainder can be negative in C++, so it is lifted into 0 to length - 1; the
            // search for the index below counts on that range to stop.
            offset %= length;
            if (offset < 0) offset += length;
            while (offset >= pattern[index]) ++index;
            l.patternOffset_ = (l.patternOffset_ + delta) % length;
        }
        // Forward, even indexes are dashes (on is 1); reversed, odd ones are (on is 0).
        bool drawn() const { return !dashed || ((index + on) & 1); }
        void advance() {
            if (!dashed) return;
            offset += 64;
            // One test is enough because every pattern entry is at least 64 long, so a step of one
            // pixel cannot jump over a whole entry. The index is moved before the offset wraps,
            // since the last total equals the pattern length.
            if (offset >= pattern[index]) index = (index + 1) % size;
            offset %= length;
        }
    };

    // Clips the line, converts it to 26.6 and walks its longer axis one pixel at a time, with the
    // other coordinate kept in 16.16. The line is always walked towards increasing coordinates, so
    // both directions give the same pixels; swapped only tells Dasher where the pattern begins.
    void stroke(double rx1, double ry1, double rx2, double ry2) {
        if (clipLine(rx1, ry1, rx2, ry2)) return;
        int x1 = toF26Dot6(rx1), y1 = toF26Dot6(ry1);
        int x2 = toF26Dot6(rx2), y2 = toF26Dot6(ry2);
        const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
        if (dx < dy) {
            bool swapped = false;
            if (y1 > y2) {
                swapped = true;
                std::swap(y1, y2);
                std::swap(x1, x2);
            }
            const int xinc = fixedDiv(x2 - x1, y2 - y1);
            // From 26.6 to 16.16 is a factor of 1024.
            int x = x1 * 1024;
            // Square caps: half a pixel more at both ends.
            y1 -= 32;
            // The start moved back half a row, so x moves back half a step to stay on the line.
            x -= xinc >> 1;
            y2 += 32;
            // For y from 2 to 5 the caps give 96 and 352 in 26.6, so y is 2 and ys is 6: rows 2 to
            // 5 are drawn, both ends included.
            int y = (y1 + 32) >> 6;
            const int ys = (y2 + 32) >> 6;
            const int round = xinc > 0 ? 32 : 0;
            if (y == ys) return;
            // Moves x from the capped start to the first row. For (0,0) to (1,4) the step is 0.25
            // and x begins at 0.125, so the rows get 0.125, 0.375, 0.625, 0.875 and 1.125: four
            // pixels in column 0 and the last in column 1.
            x += ((((y * 64) + round - y1)) * xinc) >> 6;
            Dasher dasher(*this, swapped, y * 64, ys * 64);
            do {
                if (dasher.drawn()) plot(x >> 16, y);
                dasher.advance();
                x += xinc;
            } while (++y < ys);
        } else {
            // Here dy is not larger than dx, so dx of 0 means that clipping or conversion left a
            // single point; going on would divide by zero.
            if (!dx) return;
            bool swapped = false;
            if (x1 > x2) {
                swapped = true;
                std::swap(x1, x2);
                std::swap(y1, y2);
            }
            // The same walk as above with the axes exchanged.
            const int yinc = fixedDiv(y2 - y1, x2 - x1);
            int y = y1 * 1024;
            x1 -= 32;
            y -= yinc >> 1;
            x2 += 32;
            int x = (x1 + 32) >> 6;
            const int xs = (x2 + 32) >> 6;
            const int round = yinc > 0 ? 32 : 0;
            if (x == xs) return;
            y += ((((x * 64) + round - x1)) * yinc) >> 6;
            Dasher dasher(*this, swapped, x * 64, xs * 64);
            do {
                if (dasher.drawn()) plot(x, y >> 16);
                dasher.advance();
                y += yinc;
            } while (++x < xs);
        }
    }

    Surface& s_;
    uint32_t color_;
    int pattern_[4] = {}, reversePattern_[4] = {};
    int patternSize_ = 0, patternLength_ = 0, patternOffset_ = 0;
    double xmin_, xmax_, ymin_, ymax_;
};

// ---- Width 2 lines ----

using Fixed = int64_t;  // 16.16
constexpr Fixed kFixedOne = 65536;
Fixed toFixed(double v) {
    double t = v * kFixedOne;
    if (t > double(std::numeric_limits<Fixed>::max())) return std::numeric_limits<Fixed>::max();
    if (t < double(std::numeric_limits<Fixed>::min())) return std::numeric_limits<Fixed>::min();
    return static_cast<Fixed>(t);
}
int fixedToInt(Fixed f) { return static_cast<int>(f >> 16); }
// A horizontal edge gets a huge slope instead of a division by zero; toFixed then limits it to the
// range of Fixed.
double safeDivide(double x, double y) {
    if (y == 0) return x > 0 ? 1e20 : -1e20;
    return x / y;
}
// True when the two values differ by less than 1/64, too little to matter in 26.6.
bool same26Dot6(double p1, double p2) { return int((p2 - p1) * 64.) == 0; }
PointF snap26Dot6(PointF p) {
    return {std::floor(p.x * 64) * (1 / 64.), std::floor(p.y * 64) * (1 / 64.)};
}

void wideLine(Surface& s, uint32_t color, PointF a, PointF b, double width, bool squareCap) {
    const ClipRect clip{0, 0, s.width() - 1, s.height() - 1};
    if ((a.x == b.x && a.y == b.y) || !(width > 0.0) || s.isNull()) return;
    PointF pa = a, pb = b;
    if (squareCap) {
        PointF delta = pb - pa;
        // Half the width times the whole vector is half a pen: from (2,5) to (12,5) with 0.2, the
        // ends move to (1,5) and (13,5).
        pa = pa - (0.5 * width) * delta;
        pb = pb + (0.5 * width) * delta;
    }
    // The clip box is widened by half the stroke, so a line whose centre lies just outside still
    // shows its visible edge.
    PointF offs = PointF{std::fabs(b.y - a.y), std::fabs(b.x - a.x)} * width * 0.5;
    const double cl = clip.left - offs.x, ct = clip.top - offs.y;
    const double cr = clip.right + 1 + offs.x, cb = clip.bottom + 1 + offs.y;
    auto inside = [&](PointF p) { return p.x >= cl && p.x <= cr && p.y >= ct && p.y <= cb; };
    if (!inside(pa) || !inside(pb)) {
        // Cuts the centre line to the widened box: t1 and t2 are the fractions of the line where
        // it enters and leaves, narrowed by x and then by y. When they meet, nothing is inside.
        double t1 = 0, t2 = 1;
        const double o[2] = {pa.x, pa.y};
        const double d[2] = {pb.x - pa.x, pb.y - pa.y};
        const double low[2] = {cl, ct};
        const double high[2] = {cr, cb};
        for (int i = 0; i < 2; ++i) {
            if (d[i] == 0) {
                if (o[i] <= low[i] || o[i] >= high[i]) return;
                continue;
            }
            const double inv = 1 / d[i];
            double tl = (low[i] - o[i]) * inv, th = (high[i] - o[i]) * inv;
            if (tl > th) std::swap(tl, th);
            t1 = std::max(t1, tl);
            t2 = std::min(t2, th);
            if (t1 >= t2) return;
        }
        PointF npa = pa + (pb - pa) * t1;
        PointF npb = pa + (pb - pa) * t2;
        pa = npa;
        pb = npb;
    }
    {
        const PointF d0 = a - b;
        const double w0 = d0.x * d0.x + d0.y * d0.y;
        const PointF d = pa - pb;
        const double w = d.x * d.x + d.y * d.y;
        if (w == 0) return;
        // Caps and clipping changed the length, so the fraction is rescaled to keep the stroke as
        // thick: in the example 0.2 * 10 / 12 = 0.1667, still 2 pixels on a length of 12.
        width *= std::sqrt(w0 / w);
    }
    if (same26Dot6(pa.y, pb.y)) {
        // Horizontal: turned into the vertical case with the width across.
        const double x = (pa.x + pb.x) * 0.5;
        const double dx = std::fabs(pb.x - pa.x) * 0.5;
        const double y = pa.y;
        const double dy = width * dx;
        pa = {x, y - dy};
        pb = {x, y + dy};
        // Length and thickness change places, so their ratio is inverted. The example becomes
        // (7,4) to (7,6) with a width of 6 times its length of 2.
        width = 1 / width;
    }
    // An upright rectangle needs no slopes. In the example left is 1 and right is 13, so rows 4
    // and 5 are filled from column 1 to 12.
    if (same26Dot6(pa.x, pb.x)) {
        if (pa.y > pb.y) std::swap(pa, pb);
        const double dy = pb.y - pa.y;
        const double halfWidth = 0.5 * width * dy;
        double left = std::clamp(pa.x - halfWidth, double(clip.left), double(clip.right + 1));
        double right = std::clamp(pa.x + halfWidth, double(clip.left), double(clip.right + 1));
        pa.y = std::clamp(pa.y, double(clip.top), double(clip.bottom + 1));
        pb.y = std::clamp(pb.y, double(clip.top), double(clip.bottom + 1));
        if (same26Dot6(left, right) || same26Dot6(pa.y, pb.y)) return;
        const int iTop = int(pa.y + 0.5);
        // A conversion to int cuts towards zero, so a bottom of 0.2 would give row 0 although its
        // centre at 0.5 is not covered; -1 makes the loop empty.
        const int iBottom = pb.y < 0.5 ? -1 : int(pb.y - 0.5);
        const int iLeft = int(left + 0.5);
        const int iRight = right < 0.5 ? -1 : int(right - 0.5);
        for (int y = iTop; y <= iBottom; ++y) fillSpan(s, iLeft, iRight - iLeft + 1, y, color);
        return;
    }
    // With pa the upper end, the sign of the x direction alone decides which corner of the
    // rectangle is top, left, right or bottom.
    if (pa.y > pb.y) std::swap(pa, pb);
    PointF delta = (pb - pa) * (0.5 * width);
    const PointF perp{delta.y, -delta.x};
    PointF top, left, right, bottom;
    if (pa.x < pb.x) {
        top = pa + perp;
        left = pa - perp;
        right = pb + perp;
        bottom = pb - perp;
    } else {
        top = pa - perp;
        left = pb - perp;
        right = pa + perp;
        bottom = pb + perp;
    }
    top = snap26Dot6(top);
    bottom = snap26Dot6(bottom);
    left = snap26Dot6(left);
    right = snap26Dot6(right);
    const PointF topLeftEdge = left - top, topRightEdge = right - top;
    const PointF bottomLeftEdge = bottom - left, bottomRightEdge = bottom - right;
    const double topLeftSlope = safeDivide(topLeftEdge.x, topLeftEdge.y);
    const double bottomLeftSlope = safeDivide(bottomLeftEdge.x, bottomLeftEdge.y);
    const double topRightSlope = safeDivide(topRightEdge.x, topRightEdge.y);
    const double bottomRightSlope = safeDivide(bottomRightEdge.x, bottomRightEdge.y);
    const Fixed topLeftSlopeFP = toFixed(topLeftSlope), topRightSlopeFP = toFixed(topRightSlope);
    const Fixed bottomLeftSlopeFP = toFixed(bottomLeftSlope);
    const Fixed bottomRightSlopeFP = toFixed(bottomRightSlope);

    // First row whose centre is at or below the top corner: 3.2 gives row 3 and 3.6 gives row 4.
    // The other corners give the last row whose centre they still cover.
    const int iTop = int(top.y + 0.5);
    int iLeft = left.y < 0.5 ? -1 : int(left.y - 0.5);
    int iRight = right.y < 0.5 ? -1 : int(right.y - 0.5);
    int iBottom = bottom.y < 0.5 ? -1 : int(bottom.y - 0.5);
    int iMiddle = std::min(iLeft, iRight);
    // Edge positions at a row's centre. The left side is shifted by +0.5 and the right by -0.5, so
    // cutting the fraction gives the first and last covered pixels: edges at 3.2 and 6.2 give
    // columns 3 to 5. The A edges start at row iTop, the B edges at the row after their corner.
    Fixed leftA = toFixed(top.x + 0.5 + (iTop + 0.5 - top.y) * topLeftSlope);
    Fixed leftB = toFixed(left.x + 0.5 + (iLeft + 1.5 - left.y) * bottomLeftSlope);
    Fixed rightA = toFixed(top.x - 0.5 + (iTop + 0.5 - top.y) * topRightSlope);
    Fixed rightB = toFixed(right.x - 0.5 + (iRight + 1.5 - right.y) * bottomRightSlope);

    int y = iTop;
    // Fills rows from y through next between two edges and leaves y after them, so the calls must
    // run from top to bottom. Rows above the surface are skipped in one step by multiplying the
    // slopes.
    auto segment = [&](int next, Fixed& li, Fixed& ri, Fixed ls, Fixed rs) {
        int ny = std::min(next + 1, clip.top);
        if (y < ny) {
            li += ls * (ny - y);
            ri += rs * (ny - y);
            y = ny;
        }
        if (next > clip.bottom) next = clip.bottom;
        for (; y <= next; ++y) {
            const int x1 = std::max(fixedToInt(li), clip.left);
            const int x2 = std::min(fixedToInt(ri), clip.right);
            if (x2 >= x1) fillSpan(s, x1, x2 - x1 + 1, y, color);
            li += ls;
            ri += rs;
        }
    };
    segment(iMiddle, leftA, rightA, topLeftSlopeFP, topRightSlopeFP);
    // Of the two middle calls at most one fills rows: whichever side corner comes first was
    // already reached by iMiddle, so the call ending at that corner finds y past it.
    segment(iRight, leftB, rightA, bottomLeftSlopeFP, topRightSlopeFP);
    segment(iLeft, leftA, rightB, topLeftSlopeFP, bottomRightSlopeFP);
    segment(iBottom, leftB, rightB, bottomLeftSlopeFP, bottomRightSlopeFP);
}

// ---- Width 2 polylines ----

struct LineF {
    PointF p1, p2;
    double dx() const { return p2.x - p1.x; }
    double dy() const { return p2.y - p1.y; }
    double length() const { return std::hypot(dx(), dy()); }
    bool isNull() const { return fuzzyCompare(p1.x, p2.x) && fuzzyCompare(p1.y, p2.y); }
    // Degrees from 0 up to 360, counter-clockwise as seen on screen; dy is negated because y grows
    // downwards.
    double angle() const {
        const double theta = std::atan2(-dy(), dx()) * (180 / std::numbers::pi);
        const double normalized = theta < 0 ? theta + 360 : theta;
        return fuzzyCompare(normalized, 360) ? 0 : normalized;
    }
    double angleTo(const LineF& l) const {
        if (isNull() || l.isNull()) return 0;
        const double delta = l.angle() - angle();
        const double normalized = delta < 0 ? delta + 360 : delta;
        return fuzzyCompare(delta, 360) ? 0 : normalized;
    }
    void translate(PointF d) {
        p1 = p1 + d;
        p2 = p2 + d;
    }
    // Moves p2 and keeps p1. A line of zero or non-finite length has no usable direction and stays
    // as it is.
    void setLength(double len) {
        const double old = length();
        if (std::isfinite(old) && old > 0)
            p2 = {p1.x + len * (dx() / old), p1.y + len * (dy() / old)};
    }
    // For a line going right this points up on screen, so each side is offset to the left of its
    // own direction; walking the path backwards gives the opposite side.
    LineF normalVector() const { return {p1, p1 + PointF{dy(), -dx()}}; }
    // True for an intersection inside both segments.
    bool boundedIntersection(const LineF& l) const {
        const PointF a = p2 - p1, b = l.p1 - l.p2, c = p1 - l.p1;
        const double denominator = a.y * b.x - a.x * b.y;
        if (denominator == 0 || !std::isfinite(denominator)) return false;
        const double reciprocal = 1 / denominator;
        // na and nb are the positions of the crossing along this line and along l, from 0 at the
        // start to 1 at the end.
        const double na = (b.y * c.x - b.x * c.y) * reciprocal;
        if (na < 0 || na > 1) return false;
        const double nb = (a.x * c.y - a.y * c.x) * reciprocal;
        return !(nb < 0 || nb > 1);
    }
};

// The outline of a width-2 stroke: offset sides, bevelled joins, square caps.
class StrokeOutline {
  public:
    explicit StrokeOutline(double width) : offset_(width / 2) {}

    // Walks the path forwards along one side, caps the far end, comes back along the other side
    // and caps the start. For (2,5) to (12,5) the outline runs (2,4), (12,4), (13,4), (13,6),
    // (12,6), (2,6), (1,6), (1,4) and back to (2,4). A path whose points all coincide gives an
    // empty outline.
    std::vector<PointF> stroke(const std::vector<PointF>& path) {
        out_.clear();
        if (path.size() < 2) return out_;
        LineF fwStart, bwStart;
        side(path, false, false, fwStart);
        side(path, true, true, bwStart);
        join(path.front(), fwStart, Join::Cap);
        return out_;
    }

  private:
    enum class Join { Bevel, Cap };

    // The last two points are kept because join takes them as the previous offset side; side()
    // therefore emits both ends of each side in order.
    void emit(PointF p) {
        back2_ = back1_;
        back1_ = p;
        out_.push_back(p);
    }

    void join(PointF focal, const LineF& next, Join kind) {
        // The sides already meet, as on a straight continuation, so no join is needed.
        if (fuzzyCompare(back1_.x, next.p1.x) && fuzzyCompare(back1_.y, next.p1.y)) return;
        const LineF prev{back2_, back1_};
        if (kind == Join::Bevel) {
            const LineF shortCut{prev.p2, next.p1};
            const double angle = shortCut.angleTo(prev);
            // Where the offset sides cross or the path turns sharply against the short cut, the
            // outline goes through the path's own point first, instead of straight across to the
            // next side.
            if (prev.boundedIntersection(next) || (angle > 90 && !fuzzyCompare(angle, 90))) {
                emit(focal);
                emit(next.p1);
                return;
            }
            emit(next.p1);
            return;
        }
        // Both sides are carried on past the end by half the width, which makes the square cap;
        // the last point emitted is the start of the next side.
        LineF l1 = prev;
        l1.translate({l1.dx(), l1.dy()});
        l1.setLength(offset_);
        LineF l2{next.p2, next.p1};
        l2.translate({l2.dx(), l2.dy()});
        l2.setLength(offset_);
        emit(l1.p2);
        emit(l2.p2);
        emit(l2.p1);
    }

    void side(const std::vector<PointF>& path, bool backward, bool capFirst, LineF& startTangent) {
        const std::size_t n = path.size();
        auto at = [&](std::size_t i) { return backward ? path[n - 1 - i] : path[i]; };
        PointF prev = at(0);
        bool first = true;
        for (std::size_t i = 1; i < n; ++i) {
            const PointF e = at(i);
            LineF line{prev, e};
            // Repeated points are skipped, as they have no direction to offset.
            if (line.p1.x == line.p2.x && line.p1.y == line.p2.y) continue;
            LineF normal = line.normalVector();
            normal.setLength(offset_);
            line.translate({normal.dx(), normal.dy()});
            if (first) {
                if (capFirst)
                    join(prev, line, Join::Cap);
                else
                    emit(line.p1);
                // Handed back so that stroke() can close the outline onto the first side.
                startTangent = line;
                first = false;
            } else {
                join(prev, line, Join::Bevel);
            }
            emit(line.p2);
            prev = e;
        }
    }

    double offset_;
    PointF back1_, back2_;
    std::vector<PointF> out_;
};

// Fills a closed outline with the non-zero rule, sampling each row at its pixel centres.
class ScanConverter {
  public:
    ScanConverter(Surface& s, int top, int bottom)
        : s_(s), top_(top), bottom_(bottom), leftFP_(0), rightFP_(Fixed{s.width()} << 16) {}

    // Takes an edge in 26.6 and records it from top to bottom, with winding +1 if it went down and
    // -1 if it went up. Its x is stored half a pixel to the right, so that cutting the fraction
    // gives the first pixel whose centre is at or right of the edge.
    void addEdge(int ax, int ay, int bx, int by) {
        int winding = 1;
        if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
            winding = -1;
        }
        // A row belongs to the edge if its centre lies below ay and not below by. With a vertex
        // exactly on the centre of row 2 (160), the edge above ends at row 2 and the edge below
        // starts at row 3, so the row is counted once. Horizontal edges get no rows, which also
        // keeps by - ay from being zero further down.
        int iTop = std::max(top_, (ay + 32) >> 6);
        int iBottom = std::min(bottom_, (by - 32) >> 6);
        if (iTop > iBottom) return;
        const Fixed aFP = kFixedOne / 2 + Fixed{ax} * 1024;
        if (bx == ax) {
            lines_.push_back({std::clamp(aFP, leftFP_, rightFP_), 0, iTop, iBottom, winding});
            return;
        }
        const double slope = (bx - ax) / double(by - ay);
        const Fixed slopeFP = static_cast<Fixed>(slope * kFixedOne);
        Fixed xFP =
            aFP + multiply(slopeFP, Fixed{iTop} * kFixedOne + kFixedOne / 2 - Fixed{ay} * 1024);
        // A true result means that the whole edge was stored as a vertical one on the border;
        // otherwise what remains of it is checked against the other side.
        if (clip(xFP, iTop, iBottom, slopeFP, leftFP_, winding)) return;
        if (clip(xFP, iTop, iBottom, slopeFP, rightFP_, winding)) return;
        lines_.push_back({xFP, slopeFP, iTop, iBottom, winding});
    }

    // Collects the crossings of every edge by row, sorts them by x and fills where the winding sum
    // is not zero. It advances the x of the stored edges as it goes, so a converter serves for one
    // fill.
    void fill(uint32_t color) {
        if (lines_.empty()) return;
        std::vector<std::vector<std::pair<int, int>>> rows(bottom_ - top_ + 1);
        for (Line& l : lines_) {
            for (int y = l.top; y <= l.bottom; ++y) {
                rows[y - top_].push_back({fixedToInt(l.x), l.winding});
                l.x += l.delta;
            }
        }
        for (int y = top_; y <= bottom_; ++y) {
            auto& r = rows[y - top_];
            std::stable_sort(r.begin(), r.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            int x = 0, winding = 0;
            for (auto [cx, w] : r) {
                // Two crossings at the same x give a span of length 0, which fillSpan drops.
                if (winding != 0) fillSpan(s_, x, cx - x, y, color);
                x = cx;
                winding += w;
            }
        }
    }

  private:
    struct Line {
        Fixed x, delta;
        int top, bottom, winding;
    };
    static Fixed multiply(Fixed a, Fixed b) { return (a * b) >> 16; }

    // Keeps the part of an edge beyond the left or right side as a vertical edge on it.
    bool clip(Fixed& xFP, int& iTop, int& iBottom, Fixed slopeFP, Fixed edgeFP, int winding) {
        // One routine serves both borders: right flips each test of which side is outside.
        const bool right = edgeFP == rightFP_;
        if (xFP == edgeFP) {
            // The edge starts on the border: it is kept if it heads inwards, otherwise it runs
            // along the border to its end.
            if ((slopeFP > 0) ^ right) return false;
            lines_.push_back({edgeFP, 0, iTop, iBottom, winding});
            return true;
        }
        Fixed lastFP = xFP + slopeFP * (iBottom - iTop);
        if (lastFP == edgeFP) {
            if ((slopeFP < 0) ^ right) return false;
            lines_.push_back({edgeFP, 0, iTop, iBottom, winding});
            return true;
        }
        if ((lastFP < edgeFP) ^ (xFP < edgeFP)) {
            // Number of rows, in 16.16, until the edge reaches the border.
            Fixed deltaY = static_cast<Fixed>((edgeFP - xFP) / (slopeFP * (1. / 65536.)));
            if ((xFP < edgeFP) ^ right) {
                // The edge begins outside. From x = -2.5 with slope 1 over rows 0 to 5, the border
                // at 0 is reached after 2.5 rows: rows 0 to 2 become a vertical edge at 0, and the
                // sloped part goes on from row 3 with x = 0.5. The vertical part must stay, or the
                // winding of pixels right of it would be wrong.
                int iHeight = fixedToInt(deltaY + 1);
                int iMiddle = iTop + iHeight;
                lines_.push_back({edgeFP, 0, iTop, iMiddle, winding});
                if (iMiddle != iBottom) {
                    xFP += slopeFP * (iHeight + 1);
                    iTop = iMiddle + 1;
                } else {
                    return true;
                }
            } else {
                // The edge begins inside and leaves: the rows after the crossing go to the border,
                // and the sloped part is shortened to end before them.
                int iHeight = fixedToInt(deltaY);
                int iMiddle = iTop + iHeight;
                if (iMiddle != iBottom) {
                    lines_.push_back({edgeFP, 0, iMiddle + 1, iBottom, winding});
                    iBottom = iMiddle;
                }
            }
            return false;
        }
        if ((xFP < edgeFP) ^ right) {
            lines_.push_back({edgeFP, 0, iTop, iBottom, winding});
            return true;
        }
        return false;
    }

    Surface& s_;
    int top_, bottom_;
    Fixed leftFP_, rightFP_;
    std::vector<Line> lines_;
};

// Strokes the whole polyline as one outline, so the corners are joined and overlapping parts are
// painted once.
void widePolyline(Surface& s, uint32_t color, Point origin, const Point* points, int count) {
    if (count < 2 || s.isNull()) return;
    std::vector<PointF> path(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) path[i] = {double(points[i].x), double(points[i].y)};
    std::vector<PointF> outline = StrokeOutline(2).stroke(path);
    if (outline.size() < 3) return;
    // Edges are made from neighbouring points, so the outline has to end where it began; an open
    // one would leave the winding unbalanced and fill wrongly.
    if (!fuzzyEqual(outline.back(), outline.front())) outline.push_back(outline.front());
    std::vector<std::pair<int, int>> v(outline.size());
    int minY = std::numeric_limits<int>::max(), maxY = std::numeric_limits<int>::min();
    for (std::size_t i = 0; i < outline.size(); ++i) {
        // The outline is made around the points and then moved by the origin, in 26.6.
        const double x = outline[i].x + origin.x, y = outline[i].y + origin.y;
        v[i] = {roundToInt(x * 64), roundToInt(y * 64)};
        minY = std::min(minY, v[i].second);
        maxY = std::max(maxY, v[i].second);
    }
    // The same centre rule as in addEdge, cut to the surface. The check after it also ensures that
    // the converter has at least one row.
    const int top = std::max(0, (minY + 32) >> 6);
    const int bottom = std::min(s.height() - 1, (maxY - 32) >> 6);
    if (top > bottom) return;
    ScanConverter scan(s, top, bottom);
    for (std::size_t i = 0; i + 1 < v.size(); ++i)
        scan.addEdge(v[i].first, v[i].second, v[i + 1].first, v[i + 1].second);
    scan.fill(color);
}

}  // namespace

void SurfacePainter::fillRect(int x, int y, int width, int height, Rgb c) {
    if (width <= 0 || height <= 0) return;
    x += origin_.x;
    y += origin_.y;
    const uint32_t p = pixelOf(c);
    const int y0 = std::max(y, 0), y1 = std::min(y + height, surface_.height());
    // Rows are cut here and columns in fillSpan.
    for (int row = y0; row < y1; ++row) fillSpan(surface_, x, width, row, p);
}

void SurfacePainter::drawLine(int x1, int y1, int x2, int y2) {
    if (surface_.isNull()) return;
    const double ax = x1 + origin_.x, ay = y1 + origin_.y;
    const double bx = x2 + origin_.x, by = y2 + origin_.y;
    const uint32_t color = pixelOf(pen_.color);
    // The pen style counts for thin lines; wider ones are drawn solid.
    if (pen_.width <= 1) {
        CosmeticLine(surface_, color, pen_.style).draw(ax, ay, bx, by);
        return;
    }
    const double width = pen_.width;
    if (ax == bx && ay == by) {
        // A point: a square of the pen's width.
        const PointF a{ax - width * 0.5, ay}, b{ax + width * 0.5, ay};
        wideLine(surface_, color, a, b, width / std::hypot(b.x - a.x, b.y - a.y), false);
        return;
    }
    wideLine(surface_, color, {ax, ay}, {bx, by}, width / std::hypot(bx - ax, by - ay), true);
}

void SurfacePainter::drawCircle(Point center, int radius) {
    if (surface_.isNull() || radius < 0) return;
    const int cx = center.x + origin_.x, cy = center.y + origin_.y;
    // Wider pens add rings inwards, so the outer radius stays as given; rings below radius 0 are
    // left out.
    for (int r = radius; r > radius - std::max(pen_.width, 1) && r >= 0; --r) {
        // Integer midpoint circle: one eighth is computed and mirrored, and the sign of d decides
        // whether x steps in. For r = 3 it visits (3,0), (3,1) and (2,2). A radius of 0 gives the
        // centre pixel.
        int x = r, y = 0, d = 1 - r;
        while (y <= x) {
            const Point octants[] = {{x, y},   {y, x},   {-y, x}, {-x, y},
                                     {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
            for (const Point& o : octants) surface_.setPixel(cx + o.x, cy + o.y, pen_.color);
            ++y;
            if (d < 0) {
                d += 2 * y + 1;
            } else {
                --x;
                d += 2 * (y - x) + 1;
            }
        }
    }
}

void SurfacePainter::drawPolyline(const Point* points, int count) {
    if (pen_.width <= 1) {
        // Thin segments are separate lines, so a dash pattern starts again at each point. Fewer
        // than two points draw nothing.
        for (int i = 0; i + 1 < count; ++i) drawLine(points[i], points[i + 1]);
        return;
    }
    widePolyline(surface_, pixelOf(pen_.color), origin_, points, count);
}

}  // namespace ui
