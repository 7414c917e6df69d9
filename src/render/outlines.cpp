// The source outlines of the ships, asteroids, star and craft, rotated once at start-up
// to every whole-degree angle, and the colour ramp.
#include <cmath>

#include "game/state.h"
#include "platform/platform.h"
#include "render/outline_data.h"
#include "render/render.h"

OutlineTable PlayerShip, Asteroid1, Asteroid2, Asteroid3, Shape;
int32_t ColorTab[258];

const int32_t* AsteroidBlock(int table, int angle) {
    const OutlineTable& t = table == 1 ? Asteroid1 : table == 2 ? Asteroid2 : Asteroid3;
    return &t[angle * kBlock];
}

namespace {
// Rotates one source outline (n, then n + 1 records of eight) into 360 blocks from `dest`.
void Rotate(const int32_t* src, int32_t* dest) {
    const int32_t n = src[0];
    for (int a = 0; a < 360; ++a) {
        const double rad = a * M_PI / 180.0;
        const double ca = std::cos(rad), sa = std::sin(rad);
        int32_t* block = dest + a * kBlock;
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
}  // namespace

RotatedOutlines MakeRotatedOutlines() {
    RotatedOutlines t;
    t.ship.assign(2 * 360 * kBlock, 0);
    t.asteroid1.assign(360 * kBlock, 0);
    t.asteroid2.assign(360 * kBlock, 0);
    t.asteroid3.assign(360 * kBlock, 0);
    t.shape.assign(8 * 360 * kBlock, 0);
    Rotate(kShipOutline0, &t.ship[0]);
    Rotate(kShipOutline1, &t.ship[360 * kBlock]);
    Rotate(kAsteroidOutline1, t.asteroid1.data());
    Rotate(kAsteroidOutline2, t.asteroid2.data());
    Rotate(kAsteroidOutline3, t.asteroid3.data());
    for (int s = 0; s < 6; ++s) Rotate(kShapeOutlines[s], &t.shape[s * 360 * kBlock]);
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
