// The eleven source outlines, in pixels about each shape's centre, y downward.
#include "render/outline_data.h"

namespace {
// Stores each outline as one flat run of integers. The first is the index of the last line, not
// the count, so 8 means nine lines. Eight integers per line follow: packed colour, start x and y,
// end x and y, then the same colour as separate red, green and blue. Line i thus begins at 1 + 8 *
// i, which puts the flame of ship 0 at element 57. C keeps a colour's bits in a signed integer,
// 0xFFFFFFFF becoming -1, because a brace list rejects constants that do not fit. Flames stand
// last so that a smaller last index leaves them out.
constexpr int32_t C(uint32_t c) { return static_cast<int32_t>(c); }
}  // namespace

// Ship type 0: hull, then the thrust flame.
extern const int32_t kShipOutline0[] = {
    8,
    C(0xFFFFFFFF), -5, 10, 0, -15, 255, 255, 255,
    C(0xFFFFFFFF), -5, 10, 5, 10, 255, 255, 255,
    C(0xFFFFFFFF), 5, 10, 0, -15, 255, 255, 255,
    C(0xFFFFFFFF), 5, 10, 14, 2, 255, 255, 255,
    C(0xFFFFFFFF), -5, 10, -14, 2, 255, 255, 255,
    C(0xFFFFFFFF), 14, 2, 3, -3, 255, 255, 255,
    C(0xFFFFFFFF), -14, 2, -3, -3, 255, 255, 255,
    C(0xFFF85500), -3, 14, 0, 20, 248, 85, 0,
    C(0xFFF85500), 0, 20, 3, 14, 248, 85, 0,
};

// Ship type 1: hull, blue fins, violet cockpit, then the thrust flame.
extern const int32_t kShipOutline1[] = {
    21,
    C(0xFFFFFFFF), -6, 12, 6, 12, 255, 255, 255,
    C(0xFFFFFFFF), 6, 12, 16, 6, 255, 255, 255,
    C(0xFFFFFFFF), -6, 12, -16, 6, 255, 255, 255,
    C(0xFFFFFFFF), 16, 6, 18, -6, 255, 255, 255,
    C(0xFFFFFFFF), -16, 6, -18, -6, 255, 255, 255,
    C(0xFFFFFFFF), -18, -6, -14, -14, 255, 255, 255,
    C(0xFFFFFFFF), 18, -6, 14, -14, 255, 255, 255,
    C(0xFFFFFFFF), 14, -14, 12, -6, 255, 255, 255,
    C(0xFFFFFFFF), -14, -14, -12, -6, 255, 255, 255,
    C(0xFFFFFFFF), -12, -6, -6, 2, 255, 255, 255,
    C(0xFFFFFFFF), 12, -6, 6, 2, 255, 255, 255,
    C(0xFFFFFFFF), 6, 2, 4, 2, 255, 255, 255,
    C(0xFFFFFFFF), -6, 2, -4, 2, 255, 255, 255,
    C(0xFFFFFFFF), -4, 2, 0, -4, 255, 255, 255,
    C(0xFFFFFFFF), 0, -4, 4, 2, 255, 255, 255,
    C(0xFF1654C5), -14, -2, -8, 6, 22, 84, 197,
    C(0xFF1654C5), 14, -2, 8, 6, 22, 84, 197,
    C(0xFF540CFF), -4, 6, 4, 6, 84, 12, 255,
    C(0xFF540CFF), -2, 8, 2, 8, 84, 12, 255,
    C(0xFF540CFF), 0, 10, 0, 8, 84, 12, 255,
    C(0xFFF85500), -4, 14, 0, 22, 248, 85, 0,
    C(0xFFF85500), 0, 22, 4, 14, 248, 85, 0,
};

// Small asteroid.
extern const int32_t kAsteroidOutline1[] = {
    9,
    C(0xFFFFFFFF), 0, -12, 10, -4, 255, 255, 255,
    C(0xFFFFFFFF), 10, -4, 6, 2, 255, 255, 255,
    C(0xFFFFFFFF), 6, 2, 12, 6, 255, 255, 255,
    C(0xFFFFFFFF), 12, 6, 4, 10, 255, 255, 255,
    C(0xFFFFFFFF), 4, 10, 0, 4, 255, 255, 255,
    C(0xFFFFFFFF), 0, 4, -6, 10, 255, 255, 255,
    C(0xFFFFFFFF), -6, 10, -12, 2, 255, 255, 255,
    C(0xFFFFFFFF), -12, 2, -10, -8, 255, 255, 255,
    C(0xFFFFFFFF), -10, -8, -2, -2, 255, 255, 255,
    C(0xFFFFFFFF), -2, -2, 0, -12, 255, 255, 255,
};

// Middle asteroid.
extern const int32_t kAsteroidOutline2[] = {
    11,
    C(0xFFFFFFFF), -20, -6, -10, -18, 255, 255, 255,
    C(0xFFFFFFFF), -10, -18, 4, -20, 255, 255, 255,
    C(0xFFFFFFFF), 4, -20, 12, -10, 255, 255, 255,
    C(0xFFFFFFFF), 12, -10, 20, -10, 255, 255, 255,
    C(0xFFFFFFFF), 20, -10, 22, 0, 255, 255, 255,
    C(0xFFFFFFFF), 22, 0, 4, 0, 255, 255, 255,
    C(0xFFFFFFFF), 4, 0, 14, 10, 255, 255, 255,
    C(0xFFFFFFFF), 14, 10, 12, 16, 255, 255, 255,
    C(0xFFFFFFFF), 12, 16, -2, 14, 255, 255, 255,
    C(0xFFFFFFFF), -2, 14, -14, 8, 255, 255, 255,
    C(0xFFFFFFFF), -14, 8, -6, 2, 255, 255, 255,
    C(0xFFFFFFFF), -6, 2, -20, -6, 255, 255, 255,
};

// Large asteroid (also the mega asteroid).
extern const int32_t kAsteroidOutline3[] = {
    11,
    C(0xFFFFFFFF), 14, -32, -8, -32, 255, 255, 255,
    C(0xFFFFFFFF), -8, -32, -32, -10, 255, 255, 255,
    C(0xFFFFFFFF), -32, -10, -24, 14, 255, 255, 255,
    C(0xFFFFFFFF), -24, 14, -34, 22, 255, 255, 255,
    C(0xFFFFFFFF), -34, 22, -16, 40, 255, 255, 255,
    C(0xFFFFFFFF), -16, 40, -2, 14, 255, 255, 255,
    C(0xFFFFFFFF), -2, 14, 8, 40, 255, 255, 255,
    C(0xFFFFFFFF), 8, 40, 18, 40, 255, 255, 255,
    C(0xFFFFFFFF), 18, 40, 30, 14, 255, 255, 255,
    C(0xFFFFFFFF), 30, 14, 30, -12, 255, 255, 255,
    C(0xFFFFFFFF), 30, -12, 14, -2, 255, 255, 255,
    C(0xFFFFFFFF), 14, -2, 14, -32, 255, 255, 255,
};

// Shape 0: four-pointed star.
static const int32_t kStarOutline[] = {
    7,
    C(0xFFFFFFFF), 0, -12, 3, -3, 255, 255, 255,
    C(0xFFFFFFFF), 0, -12, -3, -3, 255, 255, 255,
    C(0xFFFFFFFF), 3, -3, 12, 0, 255, 255, 255,
    C(0xFFFFFFFF), 12, 0, 3, 3, 255, 255, 255,
    C(0xFFFFFFFF), 3, 3, 0, 12, 255, 255, 255,
    C(0xFFFFFFFF), 0, 12, -3, 3, 255, 255, 255,
    C(0xFFFFFFFF), -3, 3, -12, 0, 255, 255, 255,
    C(0xFFFFFFFF), -12, 0, -3, -3, 255, 255, 255,
};

// Shape 1: mothership.
static const int32_t kMothershipOutline[] = {
    20,
    C(0xFFFFFFFF), -29, 4, -15, -20, 255, 255, 255,
    C(0xFFFFFFFF), -15, -20, 14, -21, 255, 255, 255,
    C(0xFFFFFFFF), 14, -21, 28, -1, 255, 255, 255,
    C(0xFFFFFFFF), 28, -1, 14, 20, 255, 255, 255,
    C(0xFFFFFFFF), 14, 20, -12, 23, 255, 255, 255,
    C(0xFFFFFFFF), -12, 23, -29, 4, 255, 255, 255,
    C(0xFFFFFFFF), 0, 0, 14, -21, 255, 255, 255,
    C(0xFFFFFFFF), 0, 0, 14, 20, 255, 255, 255,
    C(0xFFFFFFFF), 0, 0, -29, 4, 255, 255, 255,
    C(0xFFFFFFFF), -15, -20, -1, -14, 255, 255, 255,
    C(0xFFFFFFFF), -1, -14, 0, 0, 255, 255, 255,
    C(0xFFFFFFFF), -15, -20, -14, -6, 255, 255, 255,
    C(0xFFFFFFFF), -14, -6, 0, 0, 255, 255, 255,
    C(0xFFFFFFFF), -12, 23, -15, 9, 255, 255, 255,
    C(0xFFFFFFFF), -15, 9, 0, 0, 255, 255, 255,
    C(0xFFFFFFFF), 0, 0, 1, 15, 255, 255, 255,
    C(0xFFFFFFFF), 1, 15, -12, 23, 255, 255, 255,
    C(0xFFFFFFFF), 28, -1, 14, -8, 255, 255, 255,
    C(0xFFFFFFFF), 14, -8, 0, 0, 255, 255, 255,
    C(0xFFFFFFFF), 0, 0, 14, 7, 255, 255, 255,
    C(0xFFFFFFFF), 14, 7, 28, -1, 255, 255, 255,
};

// Shape 2: sentry.
static const int32_t kSentryOutline[] = {
    7,
    C(0xFFFFFFFF), 0, -22, 14, 0, 255, 255, 255,
    C(0xFFFFFFFF), 14, 0, 0, 22, 255, 255, 255,
    C(0xFFFFFFFF), -14, 0, 0, -22, 255, 255, 255,
    C(0xFFFFFFFF), -14, 0, 0, 22, 255, 255, 255,
    C(0xFFFFFFFF), 14, 0, 0, -8, 255, 255, 255,
    C(0xFFFFFFFF), 0, -8, -14, 0, 255, 255, 255,
    C(0xFFFFFFFF), -14, 0, 0, 8, 255, 255, 255,
    C(0xFFFFFFFF), 0, 8, 14, 0, 255, 255, 255,
};

// Shape 3: small sentry.
static const int32_t kSmallSentryOutline[] = {
    3,
    C(0xFFFFFFFF), 0, -9, 14, 13, 255, 255, 255,
    C(0xFFFFFFFF), -14, 13, 0, -9, 255, 255, 255,
    C(0xFFFFFFFF), 14, 13, 0, 5, 255, 255, 255,
    C(0xFFFFFFFF), 0, 5, -14, 13, 255, 255, 255,
};

// Shape 4: large saucer.
static const int32_t kLargeSaucerOutline[] = {
    9,
    C(0xFFFFFFFF), -8, 10, 8, 10, 255, 255, 255,
    C(0xFFFFFFFF), 8, 10, 20, 2, 255, 255, 255,
    C(0xFFFFFFFF), -8, 10, -20, 2, 255, 255, 255,
    C(0xFFFFFFFF), -20, 2, 20, 2, 255, 255, 255,
    C(0xFFFFFFFF), -20, 2, -8, -5, 255, 255, 255,
    C(0xFFFFFFFF), 20, 2, 8, -5, 255, 255, 255,
    C(0xFFFFFFFF), -8, -5, 8, -5, 255, 255, 255,
    C(0xFFFFFFFF), 8, -5, 4, -12, 255, 255, 255,
    C(0xFFFFFFFF), -4, -12, -8, -5, 255, 255, 255,
    C(0xFFFFFFFF), -4, -12, 4, -12, 255, 255, 255,
};

// Shape 5: small saucer.
static const int32_t kSmallSaucerOutline[] = {
    9,
    C(0xFFFFFFFF), -5, 6, 5, 6, 255, 255, 255,
    C(0xFFFFFFFF), 5, 6, 13, 1, 255, 255, 255,
    C(0xFFFFFFFF), -5, 6, -13, 1, 255, 255, 255,
    C(0xFFFFFFFF), -13, 1, 13, 1, 255, 255, 255,
    C(0xFFFFFFFF), -13, 1, -5, -3, 255, 255, 255,
    C(0xFFFFFFFF), 13, 1, 5, -3, 255, 255, 255,
    C(0xFFFFFFFF), -5, -3, 5, -3, 255, 255, 255,
    C(0xFFFFFFFF), 5, -3, 2, -8, 255, 255, 255,
    C(0xFFFFFFFF), -2, -8, -5, -3, 255, 255, 255,
    C(0xFFFFFFFF), -2, -8, 2, -8, 255, 255, 255,
};

// The position in this table is the shape number, so the order has to stay as it is. The six
// arrays are static, and other source files can reach them only through these pointers. A pointer
// carries no length: a reader has to take the extent from the leading integer, as with shape 3,
// where 3 means four lines and 33 integers in all. A line added to a shape therefore needs its
// leading integer raised as well, or it is never read. Valid indexes are 0 to 5, and the table
// itself does not check them.
const int32_t* const kShapeOutlines[6] = {kStarOutline, kMothershipOutline, kSentryOutline,
                                         kSmallSentryOutline, kLargeSaucerOutline, kSmallSaucerOutline};
