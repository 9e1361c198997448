/*
 * Draws the icon pixel by pixel and hands out one handle per size. A request first looks in a
 * static map; on a miss the picture is painted into a pixel buffer, copied into a bitmap and
 * turned into an icon. Shapes are given on a 16 by 16 grid, so the same numbers serve every size,
 * and later shapes cover earlier ones.
 */
#include "ui/win32/app_icon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

// clang-format off
#include <windows.h>
// clang-format on

namespace ui::win32 {

namespace {

struct Canvas {
    int size;
    std::vector<uint32_t> argb;
    // Paints colour where inside(x, y) holds for the pixel centre, in units of size / 16.
    template <typename Inside>
    void paint(uint32_t colour, Inside inside) {
        // At size 32 a unit is 2 pixels, so the centre of pixel 0 is tested at 0.25.
        const double u = size / 16.0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (inside((x + 0.5) / u, (y + 0.5) / u)) argb[y * size + x] = colour;
    }
};

bool inRoundedRect(double x, double y, double left, double top, double w, double h, double r) {
    if (x < left || y < top || x > left + w || y > top + h) return false;
    // The nearest point of the rectangle shrunk by r: along straight edges the test passes, at
    // corners it becomes a circle. For the board, (0.6, 1.3) clamps to (2.0, 2.7); 3.92 exceeds
    // 2.25, so it is outside. Needs w and h of at least 2r.
    double cx = std::clamp(x, left + r, left + w - r);
    double cy = std::clamp(y, top + r, top + h - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

double distanceToSegment(double x, double y, double x1, double y1, double x2, double y2) {
    double dx = x2 - x1, dy = y2 - y1;
    // Projection onto the segment, held between its ends, which gives strokes round caps. The two
    // ends must differ, or this divides by zero.
    double t = std::clamp(((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    double px = x1 + t * dx - x, py = y1 + t * dy - y;
    return std::sqrt(px * px + py * py);
}

HICON drawIcon(int size) {
    Canvas c{size, std::vector<uint32_t>(static_cast<std::size_t>(size) * size, 0)};
    c.paint(0xFF0E4D24,
            [](double x, double y) { return inRoundedRect(x, y, 0.5, 1.2, 15.0, 11.6, 1.5); });
    c.paint(0xFF1F8A45,
            [](double x, double y) { return inRoundedRect(x, y, 1.1, 1.8, 13.8, 10.4, 1.0); });
    c.paint(0xFFE0B030, [](double x, double y) {
        if (y < 12.5 || y > 15.1) return false;
        for (int i = 0; i < 6; ++i)
            if (x >= 2.2 + i * 2.0 && x <= 3.3 + i * 2.0) return true;
        return false;
    });
    c.paint(0xFF202020,
            [](double x, double y) { return x >= 4.5 && x <= 11.5 && y >= 3.5 && y <= 10.0; });
    c.paint(0xFFFFFFFF, [](double x, double y) {
        const double half = 0.55;
        return distanceToSegment(x, y, 6.0, 5.0, 10.0, 5.0) <= half ||
               distanceToSegment(x, y, 10.0, 5.0, 6.0, 8.5) <= half ||
               distanceToSegment(x, y, 6.0, 8.5, 10.0, 8.5) <= half;
    });

    BITMAPV5HEADER h{};
    h.bV5Size = sizeof(h);
    h.bV5Width = size;
    // Negative height means rows run top down, as in the canvas, so the pixels can be copied
    // straight across.
    h.bV5Height = -size;
    h.bV5Planes = 1;
    h.bV5BitCount = 32;
    h.bV5Compression = BI_BITFIELDS;
    h.bV5RedMask = 0x00FF0000;
    h.bV5GreenMask = 0x0000FF00;
    h.bV5BlueMask = 0x000000FF;
    h.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour || !bits) return nullptr;
    std::copy(c.argb.begin(), c.argb.end(), static_cast<uint32_t*>(bits));
    // The alpha channel gives the shape; the mask only has to exist.
    std::vector<uint8_t> clear(static_cast<std::size_t>((size + 15) / 16) * 2 * size, 0);
    // One-bit rows are padded to 16 bits: size 16 needs 2 bytes a row, size 32 needs 4.
    HBITMAP mask = CreateBitmap(size, size, 1, 1, clear.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    // The icon holds its own copies of both bitmaps, so they are released here.
    DeleteObject(colour);
    DeleteObject(mask);
    return icon;
}

}  // namespace

HICON applicationIcon(int size) {
    static std::map<int, HICON> icons;
    auto it = icons.find(size);
    if (it != icons.end()) return it->second;
    HICON icon = drawIcon(size);
    // The map keeps the handle and later calls share it, so callers must not destroy it.
    icons[size] = icon;
    return icon;
}

}  // namespace ui::win32
