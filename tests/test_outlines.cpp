// The rotated outline tables, shape and polygon drawing, the kick heading and the colour ramp.
#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "strokes.h"
#include "render/outline_data.h"

namespace {


// Every outline with the block of its table at angle 0.
struct Outline {
    const char* name;
    const int32_t* source;
    const int32_t* (*block)(int angle);
};
const Outline kOutlines[] = {
    {"ship type 0", kShipOutline0, [](int a) { return PlayerShipBlock(0, a); }},
    {"ship type 1", kShipOutline1, [](int a) { return PlayerShipBlock(1, a); }},
    {"asteroid 1", kAsteroidOutline1, [](int a) { return AsteroidBlock(1, a); }},
    {"asteroid 2", kAsteroidOutline2, [](int a) { return AsteroidBlock(2, a); }},
    {"asteroid 3", kAsteroidOutline3, [](int a) { return AsteroidBlock(3, a); }},
    {"shape 0", kShapeOutlines[0], [](int a) { return ShapeBlock(0, a); }},
    {"shape 1", kShapeOutlines[1], [](int a) { return ShapeBlock(1, a); }},
    {"shape 2", kShapeOutlines[2], [](int a) { return ShapeBlock(2, a); }},
    {"shape 3", kShapeOutlines[3], [](int a) { return ShapeBlock(3, a); }},
    {"shape 4", kShapeOutlines[4], [](int a) { return ShapeBlock(4, a); }},
    {"shape 5", kShapeOutlines[5], [](int a) { return ShapeBlock(5, a); }},
};

class OutlineTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        plat::Flip();
        TPoly::_Begin();
    }
};

// ---- Tables ----

// The blocks as fixed 1,100-integer records, every line at 9k ... 9k + 8 and zeros after the
// last: rotated here on their own from the source outlines (nullptr: an all-zero outline).
std::vector<int32_t> FixedBlocks(const int32_t* source) {
    std::vector<int32_t> t(360 * 1100, 0);
    if (!source) return t;
    for (int a = 0; a < 360; ++a) {
        const double ca = std::cos(a * M_PI / 180.0), sa = std::sin(a * M_PI / 180.0);
        for (int k = 0; k <= source[0]; ++k) {
            const int32_t* rec = source + 1 + 8 * k;
            int32_t* out = &t[a * 1100 + 9 * k];
            out[0] = source[0];
            out[1] = rec[0];
            for (int e = 0; e < 2; ++e) {
                const double x = rec[1 + 2 * e], y = rec[2 + 2 * e];
                out[2 + 2 * e] = int32_t(float(x * ca - y * sa));
                out[3 + 2 * e] = int32_t(float(x * sa + y * ca));
            }
        }
    }
    return t;
}

TEST_F(OutlineTest, EachOutlineTakesItsOwnSize) {
    // Source line counts: the largest outline has 22 lines.
    const int lines[] = {9, 22, 10, 12, 12, 8, 21, 8, 4, 10, 10};
    for (size_t i = 0; i < std::size(kOutlines); ++i) EXPECT_EQ(kOutlines[i].source[0] + 1, lines[i]) << kOutlines[i].name;
    // A start per outline, then nine integers per line and angle (shapes 6 and 7: one empty line).
    EXPECT_EQ(PlayerShip.size(), 2u + 360 * 9 * (9 + 22));
    EXPECT_EQ(Asteroid1.size(), 1u + 360 * 9 * 10);
    EXPECT_EQ(Asteroid2.size(), 1u + 360 * 9 * 12);
    EXPECT_EQ(Asteroid3.size(), 1u + 360 * 9 * 12);
    EXPECT_EQ(Shape.size(), 8u + 360 * 9 * (8 + 21 + 8 + 4 + 10 + 10 + 1 + 1));
    // Blocks follow one another without gaps or overlaps.
    for (const Outline& o : kOutlines) {
        SCOPED_TRACE(o.name);
        for (int a = 0; a + 1 < 360; ++a) ASSERT_EQ(o.block(a + 1) - o.block(a), 9 * (o.source[0] + 1)) << a;
    }
    EXPECT_EQ(PlayerShipBlock(1, 0) - PlayerShipBlock(0, 359), 9 * 9);
    EXPECT_EQ(PlayerShip.data() + PlayerShip.size() - PlayerShipBlock(1, 359), 9 * 22);
    EXPECT_EQ(Shape.data() + Shape.size() - ShapeBlock(7, 359), 9);
}

// Every lookup the game can make (count, colour, ends and the spare integers of lines 0 ... 121
// of every outline at every angle) gives what the fixed 1,100-integer blocks gave.
TEST_F(OutlineTest, LookupsGiveWhatFixedBlocksGave) {
    std::vector<Outline> tables(std::begin(kOutlines), std::end(kOutlines));
    tables.push_back({"shape 6", nullptr, [](int a) { return ShapeBlock(6, a); }});
    tables.push_back({"shape 7", nullptr, [](int a) { return ShapeBlock(7, a); }});
    ASSERT_EQ(kMaxOutlineLine, (1100 - 6) / 9);
    long compared = 0;
    for (const Outline& t : tables) {
        SCOPED_TRACE(t.name);
        const std::vector<int32_t> fixed = FixedBlocks(t.source);
        for (int a = 0; a < 360; ++a) {
            const int32_t* blk = t.block(a);
            const int32_t* old = &fixed[a * 1100];
            ASSERT_EQ(blk[0], old[0]) << "angle " << a;
            for (int k = 0; k <= kMaxOutlineLine; ++k) {
                const int32_t* l = OutlineLine(blk, k);
                for (int j = 0; j < 9; ++j, ++compared)
                    ASSERT_EQ(l[j], old[9 * k + j]) << "angle " << a << " line " << k << " integer " << j;
            }
        }
    }
    EXPECT_EQ(compared, 13L * 360 * 122 * 9);
}

TEST_F(OutlineTest, LookupsBeforeTheTablesAreMadeAreEmpty) {
    PlayerShip.clear(), Asteroid1.clear(), Asteroid2.clear(), Asteroid3.clear(), Shape.clear();
    for (const Outline& o : kOutlines) {
        SCOPED_TRACE(o.name);
        for (int a : {0, 181, 359})
            for (int k = 0; k <= kMaxOutlineLine; ++k)
                for (int j = 0; j < 9; ++j) ASSERT_EQ(OutlineLine(o.block(a), k)[j], 0) << a << " line " << k;
    }
}

TEST_F(OutlineTest, ShipNoseRotatesClockwise) {
    // The nose is the second end of ship type 0's first line.
    const struct {
        int angle, x, y;
    } cases[] = {{0, 0, -15}, {45, 10, -10}, {90, 15, 0}, {180, 0, 15}, {270, -15, 0}, {315, -10, -10}};
    for (const auto& c : cases) {
        const int32_t* b = PlayerShipBlock(0, c.angle);
        EXPECT_EQ(b[4], c.x) << c.angle;
        EXPECT_EQ(b[5], c.y) << c.angle;
    }
}

TEST_F(OutlineTest, RotatedPointsAreTruncatedTowardZero) {
    // The nose at 45 degrees lies at (10.61, -10.61): stored as (10, -10), where rounding
    // would give (11, -11) and flooring (10, -11). At 225 degrees it is (-10.61, 10.61).
    EXPECT_EQ(PlayerShipBlock(0, 45)[4], 10);
    EXPECT_EQ(PlayerShipBlock(0, 45)[5], -10);
    EXPECT_EQ(PlayerShipBlock(0, 225)[4], -10);
    EXPECT_EQ(PlayerShipBlock(0, 225)[5], 10);
    // Every point of every outline at every angle lies less than a pixel from the exact
    // rotation, on the side of zero, with the same sign.
    int fractions = 0;
    for (const Outline& o : kOutlines) {
        SCOPED_TRACE(o.name);
        for (int a = 0; a < 360; ++a) {
            const double ca = std::cos(a * M_PI / 180.0), sa = std::sin(a * M_PI / 180.0);
            const int32_t* blk = o.block(a);
            for (int k = 0; k <= o.source[0]; ++k)
                for (int e = 0; e < 2; ++e) {
                    const double x = o.source[1 + 8 * k + 1 + 2 * e], y = o.source[1 + 8 * k + 2 + 2 * e];
                    const double exact[2] = {x * ca - y * sa, x * sa + y * ca};
                    for (int j = 0; j < 2; ++j) {
                        const int32_t got = blk[9 * k + 2 + 2 * e + j];
                        ASSERT_LT(std::fabs(exact[j] - got), 1.0 + 1e-6) << "angle " << a << " line " << k;
                        ASSERT_LE(std::abs(got), std::fabs(exact[j]) + 1e-4) << "angle " << a << " line " << k;
                        if (got != 0) {
                            ASSERT_EQ(got > 0, exact[j] > 0);
                        }
                        fractions += std::fabs(exact[j] - std::round(exact[j])) > 0.01;
                    }
                }
        }
    }
    EXPECT_GT(fractions, 1000);   // the check above met plenty of non-whole values
}

TEST_F(OutlineTest, BlocksHoldCountColourAndEndsThenZeros) {
    for (const Outline& o : kOutlines) {
        SCOPED_TRACE(o.name);
        const int n = o.source[0];
        for (int a = 0; a < 360; ++a) {
            const int32_t* blk = o.block(a);
            for (int k = 0; k <= n; ++k) {
                const int32_t* rec = o.source + 1 + 8 * k;
                ASSERT_EQ(blk[9 * k], n) << "angle " << a << " line " << k;
                ASSERT_EQ(blk[9 * k + 1], rec[0]) << "angle " << a << " line " << k;
                if (a == 0) {   // angle 0 is the source itself
                    for (int j = 0; j < 4; ++j) ASSERT_EQ(blk[9 * k + 2 + j], rec[1 + j]) << "line " << k;
                }
                for (int j = 6; j < 9; ++j) ASSERT_EQ(blk[9 * k + j], 0) << "angle " << a << " line " << k;
            }
            for (int k = n + 1; k <= kMaxOutlineLine; ++k)
                for (int j = 0; j < 9; ++j) ASSERT_EQ(OutlineLine(blk, k)[j], 0) << "angle " << a << " line " << k;
        }
    }
    // Ship type 1 keeps its colours: white hull, blue fins, violet cockpit, orange flame.
    const int32_t* ship1 = PlayerShipBlock(1, 123);
    EXPECT_EQ(uint32_t(ship1[9 * 0 + 1]), 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(ship1[9 * 15 + 1]), 0xFF1654C5u);
    EXPECT_EQ(uint32_t(ship1[9 * 17 + 1]), 0xFF540CFFu);
    EXPECT_EQ(uint32_t(ship1[9 * 21 + 1]), 0xFFF85500u);
    // Shapes 6 and 7 stay empty.
    for (int s = 6; s < 8; ++s)
        for (int a = 0; a < 360; ++a)
            for (int k = 0; k <= kMaxOutlineLine; ++k)
                for (int j = 0; j < 9; ++j) ASSERT_EQ(OutlineLine(ShapeBlock(s, a), k)[j], 0) << "shape " << s << " angle " << a;
}

// ---- DrawShape ----

TEST_F(OutlineTest, DrawShapeScalesTheStoredLinesInOneColour) {
    struct Case {
        int shape, x, y, angle;
        float scale;
    };
    for (const Case& c : {Case{0, 100, 200, 0, 2.0f}, Case{5, 512, 384, 0, 1.0f}, Case{1, 40, 700, 90, 1.0f},
                          Case{4, 0, 0, 359, 0.5f}}) {
        SCOPED_TRACE(c.shape);
        const auto s = Drawn([&] { DrawShape(c.shape, c.x, c.y, c.angle, c.scale, 0xFF00FF00); });
        const int32_t* blk = ShapeBlock(c.shape, c.angle);
        ASSERT_EQ(int(s.size()), blk[0] + 1);
        for (size_t k = 0; k < s.size(); ++k) {
            const int32_t* l = blk + 9 * k;
            EXPECT_FLOAT_EQ(s[k].x1, c.x + l[2] * c.scale);
            EXPECT_FLOAT_EQ(s[k].y1, c.y + l[3] * c.scale);
            EXPECT_FLOAT_EQ(s[k].x2, c.x + l[4] * c.scale);
            EXPECT_FLOAT_EQ(s[k].y2, c.y + l[5] * c.scale);
            EXPECT_EQ(s[k].color, 0xFF00FF00u);   // the stored white is not used
            EXPECT_NEAR(s[k].width, 16, 1e-3);
        }
    }
    // The star at angle 0 is its source: its first line runs from the top point inwards.
    const auto star = Drawn([] { DrawShape(0, 50, 60, 0, 1.0f, 0xFFFFFFFF); });
    ASSERT_EQ(star.size(), 8u);
    EXPECT_FLOAT_EQ(star[0].x1, 50);
    EXPECT_FLOAT_EQ(star[0].y1, 48);
    EXPECT_FLOAT_EQ(star[0].x2, 53);
    EXPECT_FLOAT_EQ(star[0].y2, 57);
}

TEST_F(OutlineTest, EmptyShapesDrawOnlyAPointThatShowsNothing) {
    for (int s : {6, 7})
        for (int a : {0, 90, 359}) EXPECT_TRUE(Drawn([&] { DrawShape(s, 300, 300, a, 1.0f, 0xFFFFFFFF); }).empty());
}

TEST_F(OutlineTest, ShapesOutsideTheTableDrawNothingAndAnglesTurnFullCircles) {
    for (int s : {-1, 8, 1000, -2147483647}) EXPECT_TRUE(Drawn([&] { DrawShape(s, 300, 300, 0, 1.0f, 0xFFFFFFFF); }).empty());
    struct Case {
        int given, same_as;
    };
    for (const Case& c : {Case{360, 0}, Case{-90, 270}, Case{725, 5}, Case{-2147483647, 233}}) {
        SCOPED_TRACE(c.given);
        const auto got = Drawn([&] { DrawShape(1, 300, 300, c.given, 1.0f, 0xFFFFFFFF); });
        const auto want = Drawn([&] { DrawShape(1, 300, 300, c.same_as, 1.0f, 0xFFFFFFFF); });
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x1, want[i].x1);
            EXPECT_EQ(got[i].y2, want[i].y2);
        }
    }
    // Before the tables are made nothing is drawn either.
    Shape.clear();
    EXPECT_TRUE(Drawn([] { DrawShape(0, 300, 300, 0, 1.0f, 0xFFFFFFFF); }).empty());
}

// ---- DrawEnemyShapes ----

struct PolyCase {
    int sides;
    float size;
    int angle;
    double radius;
};

TEST_F(OutlineTest, RegularPolygonsAroundTheirCentre) {
    const PolyCase cases[] = {{8, 20, 0, 26.131}, {4, 20, 0, 14.142}, {6, 10, 30, 10.0}, {12, 10, 7, 19.319}};
    for (const PolyCase& c : cases) {
        SCOPED_TRACE(c.sides);
        const auto s = Drawn([&] { DrawEnemyShapes(500, 400, c.angle, c.sides, c.size, 0xFFFF00FF); });
        ASSERT_EQ(int(s.size()), c.sides);
        const double step = 360.0 / c.sides;
        for (int i = 0; i < c.sides; ++i) {
            SCOPED_TRACE(i);
            // Corner i sits at heading angle + step * i measured counter-clockwise from straight up.
            const double a = (c.angle + step * i) * M_PI / 180.0;
            EXPECT_NEAR(s[i].x1, 500 - c.radius * std::sin(a), 2e-3);
            EXPECT_NEAR(s[i].y1, 400 - c.radius * std::cos(a), 2e-3);
            EXPECT_NEAR(std::hypot(s[i].x2 - s[i].x1, s[i].y2 - s[i].y1), c.size, 2e-3);
            EXPECT_NEAR(s[i].x2, s[(i + 1) % c.sides].x1, 1e-3);   // sides join up and close
            EXPECT_NEAR(s[i].y2, s[(i + 1) % c.sides].y1, 1e-3);
            EXPECT_EQ(s[i].color, 0xFFFF00FFu);
            EXPECT_NEAR(s[i].width, 16, 1e-3);
        }
    }
    // Angle 0: the first corner straight above the centre, the next one up and to the left.
    const auto oct = Drawn([] { DrawEnemyShapes(500, 400, 0, 8, 20, 0xFFFFFFFF); });
    EXPECT_NEAR(oct[0].x1, 500, 1e-3);
    EXPECT_NEAR(oct[0].y1, 400 - 26.131, 1e-3);
    EXPECT_LT(oct[0].x2, 500);
    EXPECT_LT(oct[0].y2, 400);
}

TEST_F(OutlineTest, PolygonWhoseSidesDoNotDivideTheCircleStaysOpen) {
    // Seven sides: 51-degree steps, the last side ends 3 degrees short of the first corner.
    const auto s = Drawn([] { DrawEnemyShapes(300, 300, 0, 7, 20, 0xFFFFFFFF); });
    ASSERT_EQ(s.size(), 7u);
    const double r = 10.0 / std::sin(25.5 * M_PI / 180.0);
    const double first = std::atan2(-(s[0].x1 - 300), -(s[0].y1 - 300)) * 180 / M_PI;
    const double last = std::atan2(-(s[6].x2 - 300), -(s[6].y2 - 300)) * 180 / M_PI;
    EXPECT_NEAR(first, 0, 1e-3);
    EXPECT_NEAR(last, -3, 1e-3);   // 357 degrees round from the first corner
    EXPECT_NEAR(std::hypot(s[6].x2 - 300, s[6].y2 - 300), r, 1e-3);
    EXPECT_NEAR(std::hypot(s[6].x2 - s[0].x1, s[6].y2 - s[0].y1), 2 * r * std::sin(1.5 * M_PI / 180.0), 1e-3);
}

TEST_F(OutlineTest, PolygonsWithoutCornersDrawNothing) {
    for (int sides : {1, 0, -1, -8, 361, 720, 100000}) {
        SCOPED_TRACE(sides);
        EXPECT_TRUE(Drawn([&] { DrawEnemyShapes(300, 300, 0, sides, 20, 0xFFFFFFFF); }).empty());
    }
    // Two sides make the one diameter, drawn there and back.
    const auto two = Drawn([] { DrawEnemyShapes(300, 300, 0, 2, 20, 0xFFFFFFFF); });
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[0].y1, 290, 1e-3);
    EXPECT_NEAR(two[0].y2, 310, 1e-3);
}

// ---- GetAngleForCoords ----

struct HeadingCase {
    const char* name;
    int x1, y1, x2, y2;
    int heading;   // before the random deviation
};

TEST_F(OutlineTest, HeadingAwayFromTheObstacleWithinFifteenDegrees) {
    const HeadingCase cases[] = {
        {"mover above", 100, 100, 100, 200, 0},   {"mover right", 200, 100, 100, 100, 90},
        {"mover below", 100, 200, 100, 100, 180}, {"mover left", 0, 100, 100, 100, 270},
        {"same point", 50, 50, 50, 50, 270},      {"up and right", 110, 90, 100, 100, 45},
        {"far apart", -2147483647, 0, 2147483647, 0, 270},
    };
    for (const HeadingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<int> seen;
        for (int i = 0; i < 2000; ++i) {
            const int h = GetAngleForCoords(c.x1, c.y1, c.x2, c.y2);
            ASSERT_GE(h, 0);
            ASSERT_LE(h, 359);
            const int d = ((h - c.heading) % 360 + 540) % 360 - 180;   // signed difference
            ASSERT_LE(std::abs(d), 15) << h;
            seen.insert(d);
        }
        EXPECT_EQ(seen.size(), 31u);   // every deviation -15 ... 15 comes up
    }
}

// ---- Colour ramp ----

TEST_F(OutlineTest, ColourRampRunsFromBlackToWhite) {
    for (int i = 0; i < 256; ++i) EXPECT_EQ(uint32_t(ColorTab[i]), 0xFF000000u + uint32_t(i) * 0x010101u) << i;
    EXPECT_EQ(ColorTab[256], 0);
    EXPECT_EQ(ColorTab[257], 0);

    // PrepColors fills it anew and presents one cleared frame.
    for (int32_t& c : ColorTab) c = 7;
    const long frames = headless::FramesPresented();
    PrepColors();
    EXPECT_EQ(headless::FramesPresented(), frames + 1);
    EXPECT_GE(headless::LastFrame().clears, 1);
    EXPECT_EQ(uint32_t(ColorTab[128]), 0xFF808080u);
    EXPECT_EQ(uint32_t(ColorTab[255]), 0xFFFFFFFFu);
    EXPECT_EQ(ColorTab[256], 7);   // beyond the ramp nothing is touched
}

}  // namespace
