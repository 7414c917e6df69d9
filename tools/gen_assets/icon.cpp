// The desktop icon: the player's ship, drawn from the game's own outline as glowing lines on
// a dark rounded tile, in any square size. The lines glow as they do in play: a bright core
// with a soft halo around it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "icon.h"
#include "render/outline_data.h"

namespace gen {
namespace {

struct Segment {
    double x1, y1, x2, y2;
    double r, g, b;
};

double SegmentDistance(double px, double py, const Segment& s) {
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - s.x1) * dx + (py - s.y1) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (s.x1 + t * dx), py - (s.y1 + t * dy));
}

// Coverage (0..1) of pixel (x, y) by a rounded square filling the icon.
double TileCoverage(double x, double y, int size) {
    const double half = size / 2.0;
    const double radius = size * 0.18;
    const double qx = std::max(std::abs(x - half) - (half - radius), 0.0);
    const double qy = std::max(std::abs(y - half) - (half - radius), 0.0);
    const double outside = std::hypot(qx, qy) - radius;   // < 0 inside
    return std::clamp(0.5 - outside, 0.0, 1.0);
}

}  // namespace

IconFrame ShipIconFrame(int size) {
    // Bounding box of the outline's line ends.
    const int32_t* o = kShipOutline0;
    const int lines = o[0] + 1;
    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (int i = 0; i < lines; ++i) {
        const int32_t* l = o + 1 + i * 8;
        minx = std::min({minx, double(l[1]), double(l[3])});
        maxx = std::max({maxx, double(l[1]), double(l[3])});
        miny = std::min({miny, double(l[2]), double(l[4])});
        maxy = std::max({maxy, double(l[2]), double(l[4])});
    }
    IconFrame f;
    f.scale = kIconFill * size / std::max(maxx - minx, maxy - miny);
    f.cx = size / 2.0 - (minx + maxx) / 2.0 * f.scale;
    f.cy = size / 2.0 - (miny + maxy) / 2.0 * f.scale;
    return f;
}

Image ShipIcon(int size) {
    const IconFrame f = ShipIconFrame(size);
    const int32_t* o = kShipOutline0;
    const int lines = o[0] + 1;
    std::vector<Segment> segs;
    for (int i = 0; i < lines; ++i) {
        const int32_t* l = o + 1 + i * 8;
        segs.push_back({f.cx + l[1] * f.scale, f.cy + l[2] * f.scale, f.cx + l[3] * f.scale, f.cy + l[4] * f.scale,
                        double(l[5]), double(l[6]), double(l[7])});
    }
    // Line core and halo widths grow with the icon, but never thinner than a pixel.
    const double core = std::max(0.75, size / 64.0);          // half width of the bright core
    const double halo = std::max(1.2, size / 22.0);           // spread of the glow

    Image img{size, size, 4, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double tile = TileCoverage(px, py, size);
            // The dark tile: a deep blue that fades a little towards the edges.
            const double shade = 1.0 - 0.35 * std::hypot(px - size / 2.0, py - size / 2.0) / size;
            double r = 8 * shade, g = 10 * shade, b = 30 * shade;
            // Every line adds its halo; its core is white hot in the line's colour.
            for (const Segment& s : segs) {
                const double d = SegmentDistance(px, py, s);
                const double glow = 0.55 * std::exp(-(d * d) / (2 * halo * halo));
                const double hot = std::clamp(core + 0.5 - d, 0.0, 1.0);
                r += (s.r - r) * std::max(glow, hot);
                g += (s.g - g) * std::max(glow, hot);
                b += (s.b - b) * std::max(glow, hot);
            }
            uint8_t* p = &img.pixels[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = static_cast<uint8_t>(std::clamp(std::lround(r), 0L, 255L));
            p[1] = static_cast<uint8_t>(std::clamp(std::lround(g), 0L, 255L));
            p[2] = static_cast<uint8_t>(std::clamp(std::lround(b), 0L, 255L));
            p[3] = static_cast<uint8_t>(std::lround(255 * tile));
        }
    }
    return img;
}

}  // namespace gen
