// The source outlines of the ships, asteroids, star and craft, rotated once at start-up
// to every whole-degree angle, and the colour ramp.
#include <cmath>
#include <initializer_list>

#include "game/state.h"
#include "platform/platform.h"
#include "render/outline_data.h"
#include "render/render.h"

OutlineTable PlayerShip, Asteroid1, Asteroid2, Asteroid3, Shape;
int32_t ColorTab[258];
const int32_t kNoOutlineLine[9] = {};

const int32_t* AsteroidBlock(int table, int angle) {
    const OutlineTable& t = table == 1 ? Asteroid1 : table == 2 ? Asteroid2 : Asteroid3;
    return OutlineBlock(t, 0, angle);
}

namespace {
// Rotates one source outline (n, then n + 1 records of eight) into 360 blocks of 9 (n + 1)
// integers from `dest`.
void Rotate(const int32_t* src, int32_t* dest) {
    const int32_t n = src[0];
    for (int a = 0; a < 360; ++a) {
        const double rad = a * M_PI / 180.0;
        const double ca = std::cos(rad), sa = std::sin(rad);
        int32_t* block = dest + a * 9 * (n + 1);
        for (int k = 0; k <= n; ++k) {
            const int32_t* rec = src + 1 + 8 * k;
            int32_t* out = block + 9 * k;
            out[0] = n;
            out[1] = rec[0];
            for (int e = 0; e < 2; ++e) {
                const double x = rec[1 + 2 * e], y = rec[2 + 2 * e];
                const float rx = float(x * ca - y * sa);
                const float ry = float(x * sa + y * ca);
                out[2 + 2 * e] = int32_t(rx);  // truncated toward zero
                out[3 + 2 * e] = int32_t(ry);
            }
        }
    }
}

// The integers of one outline's 360 blocks; a null outline is one empty line at every angle.
size_t Span(const int32_t* outline) { return size_t(360) * 9 * ((outline ? outline[0] : 0) + 1); }

// One table of the given outlines in turn.
OutlineTable Pack(std::initializer_list<const int32_t*> outlines) {
    size_t size = outlines.size();
    for (const int32_t* o : outlines) size += Span(o);
    OutlineTable t(size, 0);
    size_t at = outlines.size();
    int i = 0;
    for (const int32_t* o : outlines) {
        t[i++] = int32_t(at);
        if (o) Rotate(o, &t[at]);
        at += Span(o);
    }
    return t;
}
}  // namespace

RotatedOutlines MakeRotatedOutlines() {
    RotatedOutlines t;
    t.ship = Pack({kShipOutline0, kShipOutline1});
    t.asteroid1 = Pack({kAsteroidOutline1});
    t.asteroid2 = Pack({kAsteroidOutline2});
    t.asteroid3 = Pack({kAsteroidOutline3});
    t.shape = Pack({kShapeOutlines[0], kShapeOutlines[1], kShapeOutlines[2], kShapeOutlines[3], kShapeOutlines[4],
                    kShapeOutlines[5], nullptr, nullptr});
    return t;
}

void InstallRotatedOutlines(RotatedOutlines&& t) {
    PlayerShip = std::move(t.ship);
    Asteroid1 = std::move(t.asteroid1);
    Asteroid2 = std::move(t.asteroid2);
    Asteroid3 = std::move(t.asteroid3);
    Shape = std::move(t.shape);
}

void PreCalc() { InstallRotatedOutlines(MakeRotatedOutlines()); }

void PrepColors() {
    plat::Cls();
    for (int i = 0; i < 256; ++i) ColorTab[i] = Gradient ? int32_t(plat::ReadPixel(Gradient, i, 0)) : 0;
    plat::Flip();
}

void ResetGlowState();

void ResetRenderState() {
    ResetGlowState();
    PlayerShip.clear(), Asteroid1.clear(), Asteroid2.clear(), Asteroid3.clear(), Shape.clear();
    for (int32_t& c : ColorTab) c = 0;
    GridX1Offset = GridY1Offset = GridX2Offset = GridY2Offset = GridX3Offset = GridY3Offset = 0.0f;
}
