// The edges of a triangle on the CPU rasteriser's grid of 1/256 pixel: which pixel centres lie
// inside, and where an edge crosses each row, stepped from row to row in whole numbers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace plat {
namespace detail {

// Corners are placed on a grid of 1/256 pixel, as OpenGL rasterisers place them, so that
// whether a pixel centre lies inside, outside or right on an edge is decided exactly: an edge
// two triangles share gives each pixel to one of them only.
constexpr int kSubBits = 8;
constexpr float kSub = float(1 << kSubBits);

inline int64_t Snap(float v) { return int64_t(std::llround(double(v) * double(kSub))); }

// One edge from P to Q of a triangle whose inside lies on the positive side, in grid units:
// E(x, y) = dx (y - py) - dy (x - px).
struct Edge {
    int64_t dx, dy, px, py;
    int64_t bias;   // 0 when a centre right on the edge belongs to this triangle, else 1
    int64_t At(int64_t x, int64_t y) const { return dx * (y - py) - dy * (x - px) - bias; }
};

inline Edge MakeEdge(int64_t px, int64_t py, int64_t qx, int64_t qy) {
    Edge e{qx - px, qy - py, px, py, 0};
    const bool tie = e.dy < 0 || (e.dy == 0 && e.dx > 0);
    e.bias = tie ? 0 : 1;
    return e;
}

// a / b rounded down, for b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return q - ((a % b != 0 && a < 0) ? 1 : 0);
}

// Corners within this many grid units of the origin keep every product of the edge stepping
// below 2^53 (exact in doubles too); triangles reaching further find their spans in floats.
constexpr int64_t kSteppedReach = int64_t(1) << 24;

// Where an edge that is not level crosses the centre line of a row, stepped from one row to the
// next without dividing: num / den pixels (den = 256 |dy|) as its whole part n (rounded down)
// and the remainder r, 0 <= r < den.
struct Crossing {
    int64_t n = 0, r = 0, den = 1;
    int64_t step_n = 0, step_r = 0;   // the same for the move of one row
    int64_t c = 0;                    // moves the crossing to the first or last centre inside
    bool left = false;                // the edge bounds the rows on the left (dy < 0)

    void Start(const Edge& e, int64_t gy) {
        left = e.dy < 0;
        const int64_t sign = left ? -1 : 1;
        const int64_t k = e.dx * (gy - e.py) + e.dy * e.px;   // E = k - dy x
        den = std::abs(e.dy) * int64_t(kSub);
        n = FloorDiv(sign * k, den), r = sign * k - n * den;
        const int64_t move = sign * e.dx * int64_t(kSub);
        step_n = FloorDiv(move, den), step_r = move - step_n * den;
        c = left ? e.bias - std::abs(e.dy) * int64_t(kSub / 2) : -std::abs(e.dy) * int64_t(kSub / 2) - e.bias;
    }
    void Next() {
        // Without a branch: whether the remainder carries follows no pattern a branch could learn.
        r += step_r;
        const int64_t carry = -int64_t(r >= den);
        r -= den & carry, n += step_n - carry;
    }
    // The first centre inside (a left edge) or one past the last (a right edge), exactly.
    int64_t Inside() const { return left ? n + (r + c > 0 ? 1 : 0) : n + (r + c >= 0 ? 1 : 0); }
    // The widened bound the row's span takes from this edge in floats (the crossing in floats,
    // one pixel out, then rounded out), when the crossing lies far enough from a whole pixel
    // that float rounding cannot move it across one: floor(q) - 1 on the left, ceil(q) + 1 on
    // the right. Crossings in 0 .. 2^15 pixels are rounded to floats within 2^-10 of a pixel.
    bool Widened(int64_t& bound) const {
        if (n < 0 || n >= 32768) return false;
        if (left) {
            if ((den - r) * 128 <= den) return false;
            bound = n - 1;
        } else {
            if (r != 0 && r * 128 <= den) return false;
            bound = (r == 0 ? n : n + 1) + 1;
        }
        return true;
    }
};

}  // namespace detail
}  // namespace plat
