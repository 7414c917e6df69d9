// Drawing stored outlines and regular polygons, and the kick heading between two points.
#include <cmath>

#include "game/random.h"
#include "game/state.h"
#include "render/render.h"

namespace {
constexpr double kDeg = M_PI / 180.0;
}

void DrawShape(int shape, int x, int y, int angle, float scale, uint32_t color) {
    // The game keeps shape and angle in range; anything else draws nothing (a shape outside the
    // table, or the tables not made yet) or turns the whole circle (an angle of 360 is 0).
    if (shape < 0 || shape >= 8 || Shape.empty()) return;
    angle %= 360;
    if (angle < 0) angle += 360;
    const int32_t* block = ShapeBlock(shape, angle);
    const int32_t n = block[0];
    for (int k = 0; k <= n; ++k) {
        const int32_t* l = block + 9 * k;
        TPoly::Line(GlowingDot, 0, x + l[2] * scale, y + l[3] * scale, color, x + l[4] * scale, y + l[5] * scale,
                    color, size16, 1, 0);
    }
}

void DrawEnemyShapes(float x, float y, int angle, int sides, float size, uint32_t color) {
    // One side or none, or more sides than whole degrees, makes no polygon.
    if (sides < 2 || sides > 360) return;
    const float step = float(360 / sides);
    const float r = float((size / 2.0) / std::sin(step / 2.0 * kDeg));
    for (int i = 0; i < sides; ++i) {
        const double a = (angle + step * i) * kDeg, b = (angle + step * (i + 1)) * kDeg;
        TPoly::Line(GlowingDot, 0, float(x - r * std::sin(a)), float(y - r * std::cos(a)), color,
                    float(x - r * std::sin(b)), float(y - r * std::cos(b)), color, size16, 1, 0);
    }
}

int GetAngleForCoords(int x1, int y1, int x2, int y2) {
    const double theta = std::atan2(double(y2) - y1, double(x2) - x1) / kDeg;
    double h = std::fmod(theta + 270.0, 360.0);
    float hf = float(h + Rand(-15, 15));
    if (hf < 0) hf += 360.0f;
    if (hf >= 360.0f) hf -= 360.0f;
    return int(hf);
}
