// The game's images: the glow dot stretched along every line, ship and enemy silhouettes,
// the bullet and a grey ramp. Shapes are drawn with 8x8 supersampling for smooth edges.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "assets.h"

namespace gen {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
    double x, y;
};
using Poly = std::vector<Vec>;
// True where a point (in pixel units, pixel (i, j) covers [i, i+1) x [j, j+1)) is inside a shape.
using Region = std::function<bool(double, double)>;

// An RGB picture on black with coverage-weighted painting.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), rgb_(static_cast<size_t>(w) * h * 3, 0.0) {}

    // Paints `region` in a grey level or colour (0..255), blending by the covered fraction.
    void Fill(const Region& region, double r, double g, double b) {
        constexpr int kSub = 8;
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                int hits = 0;
                for (int sy = 0; sy < kSub; ++sy) {
                    for (int sx = 0; sx < kSub; ++sx) {
                        if (region(x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub)) ++hits;
                    }
                }
                if (hits == 0) continue;
                const double a = static_cast<double>(hits) / (kSub * kSub);
                double* p = &rgb_[(static_cast<size_t>(y) * w_ + x) * 3];
                p[0] += (r - p[0]) * a;
                p[1] += (g - p[1]) * a;
                p[2] += (b - p[2]) * a;
            }
        }
    }
    void Fill(const Region& region, double grey) { Fill(region, grey, grey, grey); }

    Image ToImage() const {
        Image img{w_, h_, 3, std::vector<uint8_t>(rgb_.size())};
        for (size_t i = 0; i < rgb_.size(); ++i) {
            img.pixels[i] = static_cast<uint8_t>(std::clamp(std::lround(rgb_[i]), 0L, 255L));
        }
        return img;
    }

private:
    int w_, h_;
    std::vector<double> rgb_;
};

// ---- Regions ------------------------------------------------------------------------------

bool InsidePoly(const Poly& poly, double x, double y) {
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Vec& a = poly[i];
        const Vec& b = poly[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

double SegmentDistance(Vec p, Vec a, Vec b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double OutlineDistance(const Poly& poly, double x, double y) {
    double d = 1e9;
    for (size_t i = 0; i < poly.size(); ++i) {
        d = std::min(d, SegmentDistance({x, y}, poly[i], poly[(i + 1) % poly.size()]));
    }
    return d;
}

Region Polygon(Poly poly) {
    return [poly](double x, double y) { return InsidePoly(poly, x, y); };
}

// The polygon grown outwards by `radius`: its corners come out rounded.
Region RoundedPolygon(Poly poly, double radius) {
    return [poly, radius](double x, double y) {
        return InsidePoly(poly, x, y) || OutlineDistance(poly, x, y) <= radius;
    };
}

// A closed stroke of the given width centred on the polygon's edges.
Region Outline(Poly poly, double width) {
    return [poly, width](double x, double y) { return OutlineDistance(poly, x, y) <= width / 2; };
}

Region Ellipse(double cx, double cy, double rx, double ry) {
    return [=](double x, double y) {
        const double u = (x - cx) / rx, v = (y - cy) / ry;
        return u * u + v * v <= 1.0;
    };
}

// The part of an ellipse above (or on) the line y = cut.
Region UpperEllipse(double cx, double cy, double rx, double ry, double cut) {
    Region e = Ellipse(cx, cy, rx, ry);
    return [e, cut](double x, double y) { return y <= cut && e(x, y); };
}

// A ring of the given width along an ellipse, kept above y = cut.
Region UpperEllipseOutline(double cx, double cy, double rx, double ry, double width, double cut) {
    Region outer = Ellipse(cx, cy, rx + width / 2, ry + width / 2);
    Region inner = Ellipse(cx, cy, rx - width / 2, ry - width / 2);
    return [=](double x, double y) { return y <= cut + width / 2 && outer(x, y) && !inner(x, y); };
}

Region Union(std::vector<Region> parts) {
    return [parts](double x, double y) {
        for (const Region& r : parts) {
            if (r(x, y)) return true;
        }
        return false;
    };
}

// Regular polygon with `n` corners around (cx, cy), first corner at angle `start` (radians).
Poly RegularPolygon(int n, double cx, double cy, double radius, double start) {
    Poly p;
    for (int i = 0; i < n; ++i) {
        const double a = start + 2.0 * kPi * i / n;
        p.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return p;
}

// ---- The images ---------------------------------------------------------------------------

// A white dot whose alpha is a tight bright core plus a faint, wide halo. Pixel centres sit at
// half-pixel distances from the middle of the picture, so the 2x2 centre is fully opaque, the
// next pixels along an axis are about 172 and 42, and the halo runs from about 28 four pixels
// out down to about 2 at sixty, fading to nothing before the edge.
Image GlowDot() {
    constexpr int kSize = 128;
    constexpr double kCentre = kSize / 2.0;
    // Core: Gaussian, sigma ~0.91 px.
    constexpr double kCoreGain = 636.64, kCoreWidth = 1.6676;
    // Halo: exponential falloff that reaches zero at r = 68, with a short taper to 0 by r = 64.
    constexpr double kHaloGain = 43.933, kHaloLength = 55.394, kHaloEnd = 68.0;
    auto alpha = [&](double r) {
        double halo = kHaloGain * (std::exp(-r / kHaloLength) - std::exp(-kHaloEnd / kHaloLength));
        if (r > 61.0) halo *= 0.5 * (1.0 + std::cos(kPi * std::min(1.0, (r - 61.0) / 3.0)));
        const double core = kCoreGain * std::exp(-r * r / kCoreWidth);
        return std::clamp(core + std::max(0.0, halo), 0.0, 255.0);
    };
    Image img{kSize, kSize, 4, std::vector<uint8_t>(kSize * kSize * 4)};
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double r = std::hypot(x + 0.5 - kCentre, y + 0.5 - kCentre);
            uint8_t* p = &img.pixels[(static_cast<size_t>(y) * kSize + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<uint8_t>(std::lround(alpha(r)));
        }
    }
    return img;
}

// The player's ship, nose up: a round hull carrying a pointed tower.
Image Ship() {
    Canvas c(29, 29);
    c.Fill(Union({Ellipse(14.5, 19.5, 9.0, 9.0),
                  Polygon({{14.5, 0.5}, {17.0, 6.0}, {17.0, 13.0}, {12.0, 13.0}, {12.0, 6.0}})}),
           255);
    return c.ToImage();
}

// Mothership: a big solid hexagon with rounded corners, 57 px from point to point.
Image Mothership() {
    Canvas c(57, 57);
    c.Fill(RoundedPolygon(RegularPolygon(6, 28.5, 28.5, 24.0, 0.0), 4.5), 255);
    return c.ToImage();
}

// A grey diamond with a white rim and a white inner diamond.
Image DiamondBoss() {
    Canvas c(45, 45);
    const Poly outer = {{22.5, 1.0}, {44.0, 22.5}, {22.5, 44.0}, {1.0, 22.5}};
    const Poly inner = {{22.5, 12.0}, {33.0, 22.5}, {22.5, 33.0}, {12.0, 22.5}};
    c.Fill(Polygon(outer), 128);
    c.Fill(Outline(outer, 2.0), 255);
    c.Fill(Outline(inner, 1.6), 255);
    return c.ToImage();
}

// An arrow head pointing up, drawn as a grey outline.
Image ArrowBoss() {
    Canvas c(45, 45);
    c.Fill(Outline({{22.5, 2.0}, {42.0, 42.0}, {22.5, 32.0}, {3.0, 42.0}}, 2.0), 170);
    return c.ToImage();
}

// The large saucer: grey dome, rim and lower hull, each outlined in white.
Image BigSaucer() {
    Canvas c(41, 41);
    const double cx = 20.5;
    const Poly rim = {{1.5, 22.0}, {9.0, 17.0}, {32.0, 17.0}, {39.5, 22.0}, {32.0, 27.0}, {9.0, 27.0}};
    const Poly hull = {{11.0, 27.0}, {30.0, 27.0}, {26.0, 33.0}, {15.0, 33.0}};
    c.Fill(UpperEllipse(cx, 17.0, 8.5, 8.5, 17.0), 128);
    c.Fill(UpperEllipseOutline(cx, 17.0, 8.5, 8.5, 1.6, 17.0), 255);
    c.Fill(Polygon(hull), 128);
    c.Fill(Outline(hull, 1.6), 255);
    c.Fill(Polygon(rim), 128);
    c.Fill(Outline(rim, 1.6), 255);
    return c.ToImage();
}

// The small saucer, solid.
Image SmallSaucer() {
    Canvas c(27, 27);
    c.Fill(Union({UpperEllipse(13.5, 12.0, 5.5, 6.0, 12.5),
                  Polygon({{1.0, 15.0}, {6.0, 11.5}, {21.0, 11.5}, {26.0, 15.0}, {21.0, 18.5}, {6.0, 18.5}}),
                  Polygon({{7.5, 18.0}, {19.5, 18.0}, {16.5, 22.0}, {10.5, 22.0}})}),
           255);
    return c.ToImage();
}

Image Bullet() {
    Image img{3, 3, 3, {}};
    for (int i = 0; i < 9; ++i) img.pixels.insert(img.pixels.end(), {0, 255, 0});
    return img;
}

// A 256-step grey ramp: pixel x is (x, x, x).
Image Gradient() {
    Image img{256, 1, 3, {}};
    for (int x = 0; x < 256; ++x) {
        const auto v = static_cast<uint8_t>(x);
        img.pixels.insert(img.pixels.end(), {v, v, v});
    }
    return img;
}

}  // namespace

std::vector<Asset> MakeImages() {
    return {
        {"dot_white.png", EncodePng(GlowDot())}, {"ship.png", EncodePng(Ship())},
        {"boss1.png", EncodePng(Mothership())},  {"boss2.png", EncodePng(DiamondBoss())},
        {"boss3.png", EncodePng(ArrowBoss())},   {"ufo1.png", EncodePng(BigSaucer())},
        {"ufo2.png", EncodePng(SmallSaucer())},  {"bullet.png", EncodePng(Bullet())},
        {"gradient.png", EncodePng(Gradient())},
    };
}

}  // namespace gen
