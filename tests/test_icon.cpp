// The desktop icon made at build time: in every size it shows the ship's own outline as
// bright lines in their colours, on an opaque dark tile with transparent corners.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/outline_data.h"

#ifndef ZV_TEST_ICON_DIR
#error "ZV_TEST_ICON_DIR names the folder the icons are drawn into"
#endif

namespace {

struct Rgba {
    int r, g, b, a;
};

struct Icon {
    int size = 0;
    std::vector<uint8_t> px;
    Rgba At(double x, double y) const {
        const int ix = std::clamp(int(x), 0, size - 1), iy = std::clamp(int(y), 0, size - 1);
        const uint8_t* p = &px[(static_cast<size_t>(iy) * size + ix) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // The brightest pixel of the 3 x 3 around (x, y): a line one or two pixels wide may
    // fall between the pixel a rounded position picks and its neighbour.
    Rgba BrightestNear(double x, double y) const {
        Rgba best = At(x, y);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const Rgba p = At(x + dx, y + dy);
                if (p.r + p.g + p.b > best.r + best.g + best.b) best = p;
            }
        return best;
    }
};

Icon Load(int size) {
    Icon icon;
    const std::string path = std::string(ZV_TEST_ICON_DIR) + "/" + std::to_string(size) + "x" +
                             std::to_string(size) + "/apps/zerov-vexon.png";
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return icon;
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    if (img.width != img.height || !png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
        png_image_free(&img);
        return icon;
    }
    icon.size = static_cast<int>(img.width);
    icon.px = std::move(px);
    return icon;
}

// The outline's lines in outline units: colour and both ends.
struct Line {
    double x1, y1, x2, y2;
    int r, g, b;
};
std::vector<Line> ShipLines() {
    std::vector<Line> lines;
    for (int i = 0; i <= kShipOutline0[0]; ++i) {
        const int32_t* l = kShipOutline0 + 1 + i * 8;
        lines.push_back({double(l[1]), double(l[2]), double(l[3]), double(l[4]), l[5], l[6], l[7]});
    }
    return lines;
}

TEST(DesktopIcon, EverySizeShowsTheShipOutlineOnADarkTile) {
    const std::vector<Line> lines = ShipLines();
    ASSERT_GE(lines.size(), 3u);
    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (const Line& l : lines) {
        minx = std::min({minx, l.x1, l.x2}), maxx = std::max({maxx, l.x1, l.x2});
        miny = std::min({miny, l.y1, l.y2}), maxy = std::max({maxy, l.y1, l.y2});
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Icon icon = Load(size);
        ASSERT_EQ(icon.size, size) << "missing or not square";

        // Corners are transparent (but for a trace of the tile's smoothed edge in the
        // smallest sizes); the middle of each edge is part of the opaque tile.
        for (auto [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}})
            EXPECT_LT(icon.At(x, y).a, 8) << x << "," << y;
        EXPECT_EQ(icon.At(size / 2, 1).a, 255);
        EXPECT_EQ(icon.At(1, size / 2).a, 255);

        // The ship is centred and fills most of the icon, as the outline's bounding box.
        const double extent = std::max(maxx - minx, maxy - miny);
        const double scale = 0.72 * size / extent;
        const double cx = size / 2.0 - (minx + maxx) / 2 * scale, cy = size / 2.0 - (miny + maxy) / 2 * scale;

        // Where a line runs, the icon is bright in that line's colour; larger icons only,
        // where a line is more than a pixel or two away from its neighbours.
        if (size >= 32) {
            for (const Line& l : lines) {
                const Rgba p = icon.BrightestNear(cx + (l.x1 + l.x2) / 2 * scale, cy + (l.y1 + l.y2) / 2 * scale);
                const std::string at = "line (" + std::to_string(int(l.x1)) + "," + std::to_string(int(l.y1)) +
                                       ")-(" + std::to_string(int(l.x2)) + "," + std::to_string(int(l.y2)) + ")";
                EXPECT_EQ(p.a, 255) << at;
                EXPECT_NEAR(p.r, l.r, 40) << at;
                EXPECT_NEAR(p.g, l.g, 40) << at;
                EXPECT_NEAR(p.b, l.b, 40) << at;
            }
        }

        // Away from every line the tile is dark: a point left of the ship's widest part
        // (in the smallest sizes the glow reaches everywhere).
        const Rgba dark = icon.At(size * 0.08, cy);
        EXPECT_EQ(dark.a, 255);
        if (size >= 24) {
            EXPECT_LT(dark.r + dark.g + dark.b, 3 * 50) << dark.r << "," << dark.g << "," << dark.b;
        }

        // The picture as a whole: bright pixels make up the lines, a small part of the tile.
        int bright = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Rgba p = icon.At(x, y);
                bright += p.a == 255 && p.r + p.g + p.b > 3 * 160;
            }
        EXPECT_GT(bright, size / 2) << "no lines drawn";
        EXPECT_LT(bright, size * size / 4) << "too much of the tile is bright";
    }
}

}  // namespace
