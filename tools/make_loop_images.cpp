// Writes the seven pictures of the loopback image display test, "1.bmp" to "7.bmp": 200 x 200
// uncompressed bitmaps with 8 bits per pixel and a full colour table (41078 bytes each).
// Only the colour table of "1.bmp" is shown by the test, so all seven share one table and
// differ in their pixels: a background colour of their own, the picture's number in large
// white digits and as many white marks along the bottom. White is colour 1, so a repainted
// picture (which shows only colour 1) still shows its number.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 200;
constexpr uint32_t kHeaderBytes = 14 + 40;
constexpr uint32_t kTableBytes = 1024;
constexpr uint32_t kPixelBytes = kSide * kSide;
constexpr uint32_t kFileBytes = kHeaderBytes + kTableBytes + kPixelBytes;  // 41078

// Digits 1 to 7 in a 5 x 7 grid, one string per row, top row first.
const char* const kDigits[7][7] = {
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},
};

// Background colours of the seven pictures (red, green, blue).
const uint8_t kBackgrounds[7][3] = {
    {200, 30, 30},  {230, 140, 20}, {210, 200, 20}, {30, 160, 50},
    {20, 150, 200}, {40, 50, 190},  {150, 40, 170},
};

void put16(std::vector<uint8_t>& out, uint32_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& out, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> picture(int number) {
    std::vector<uint8_t> file(kFileBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, kFileBytes);
    put32(file, 10, kHeaderBytes + kTableBytes);
    put32(file, 14, 40);
    put32(file, 18, kSide);
    put32(file, 22, kSide);  // positive height: bottom row first
    put16(file, 26, 1);
    put16(file, 28, 8);
    put32(file, 34, kPixelBytes);
    put32(file, 38, 2835);
    put32(file, 42, 2835);
    put32(file, 46, 256);

    // Colour table: 0 black, 1 white, 2 to 8 the backgrounds, then a grey ramp.
    uint8_t* table = file.data() + kHeaderBytes;
    auto setColour = [&](int index, uint8_t r, uint8_t g, uint8_t b) {
        table[index * 4] = b;
        table[index * 4 + 1] = g;
        table[index * 4 + 2] = r;
    };
    setColour(1, 255, 255, 255);
    for (int i = 0; i < 7; ++i)
        setColour(2 + i, kBackgrounds[i][0], kBackgrounds[i][1], kBackgrounds[i][2]);
    for (int i = 9; i < 256; ++i)
        setColour(i, static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));

    // Drawn top-down, stored bottom-up.
    std::vector<uint8_t> image(kPixelBytes, static_cast<uint8_t>(1 + number));
    auto at = [&](int x, int y) -> uint8_t& { return image[y * kSide + x]; };
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (x < 5 || y < 5 || x >= kSide - 5 || y >= kSide - 5) at(x, y) = 0;
    constexpr int scale = 18;
    const int left = (kSide - 5 * scale) / 2, top = 20;
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
            if (kDigits[number - 1][row][col] == '#')
                for (int y = 0; y < scale; ++y)
                    for (int x = 0; x < scale; ++x)
                        at(left + col * scale + x, top + row * scale + y) = 1;
    for (int m = 0; m < number; ++m)
        for (int y = 160; y < 185; ++y)
            for (int x = 0; x < 16; ++x) at(18 + m * 24 + x, y) = 1;

    uint8_t* pixels = file.data() + kHeaderBytes + kTableBytes;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) pixels[(kSide - 1 - y) * kSide + x] = at(x, y);
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_loop_images DIRECTORY\n");
        return 64;
    }
    for (int n = 1; n <= 7; ++n) {
        std::string path = std::string(argv[1]) + "/" + std::to_string(n) + ".bmp";
        std::vector<uint8_t> bytes = picture(n);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "make_loop_images: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
