// Glow lines taken as one quad each by the OpenGL backend: the strips the glow renderer really
// sends are recognised, with the quad's corners, pieces and colours as the strip has them;
// strips the quad could not draw as their triangles look are left to the triangles.
#include <cmath>

#include "game_fixture.h"
#include "platform/sdl/sdl_lines.h"

using plat::detail::BatchVertex;
using plat::detail::LineQuad;
using plat::detail::LineVertex;

namespace {

// The strip of the last line drawn, as the backend's batch holds it.
std::vector<BatchVertex> LastStrip() {
    const headless::FrameRecord& r = headless::Current();
    const headless::Band& b = r.bands.back();
    std::vector<BatchVertex> out;
    for (uint32_t k = 0; k < b.count; ++k) {
        const headless::Vertex& v = r.vertices[b.first + k];
        BatchVertex bv{v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v, {}};
        for (int c = 0; c < 4; ++c) bv.rgba[c] = v.rgba[c] / 255.0f;
        out.push_back(bv);
    }
    return out;
}

std::vector<BatchVertex> Line(float x1, float y1, uint32_t c1, float x2, float y2, uint32_t c2, int width) {
    TPoly::Line(GlowingDot, 0, x1, y1, c1, x2, y2, c2, width, 1, 0);
    return LastStrip();
}

class GlowLinesTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        plat::Flip();
        TPoly::_Begin();
    }
};

}  // namespace

// Lines across, down, slanting and short, at the glow's narrowest and widest, in one colour or
// going from one to another: each becomes one quad (two triangles) over the strip's corners,
// its pieces meeting where the strip's do, with the strip's texture u at each and its end colours.
TEST_F(GlowLinesTest, GlowLinesBecomeOneQuadEach) {
    struct Case {
        float x1, y1, x2, y2;
        int width;
        uint32_t c1, c2;
    };
    const Case cases[] = {
        {100, 50, 200, 50, 16, 0xFFFF0000, 0xFF0000FF},  {300, 700, 300, 20, 13, 0xFF30286E, 0xFF30286E},
        {12.5f, 7.25f, 900.75f, 611.5f, 19, 0xFFFFFFFF, 0xFFFFFFFF}, {500, 400, 503, 398, 16, 0xFF40C0FF, 0xFFFFFF00},
        {-40, 900, 1100, -60, 27, 0xFF484848, 0xFF484848},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        const std::vector<BatchVertex> s = Line(c.x1, c.y1, c.c1, c.x2, c.y2, c.c2, c.width);
        ASSERT_EQ(s.size(), 8u);
        std::vector<LineVertex> q;
        ASSERT_TRUE(LineQuad(s.data(), q));
        ASSERT_EQ(q.size(), 6u);
        // The two triangles cover the strip's outer corners 0, 1, 6, 7, sharing the side from 1 to 6.
        const int corner[6] = {0, 1, 6, 6, 1, 7};
        const float length = std::hypot(s[6].x - s[0].x, s[6].y - s[0].y);
        const float middle = std::hypot(c.x2 - c.x1, c.y2 - c.y1);
        for (int i = 0; i < 6; ++i) {
            const BatchVertex& at = s[size_t(corner[i])];
            EXPECT_EQ(q[i].x, at.x);
            EXPECT_EQ(q[i].y, at.y);
            EXPECT_EQ(q[i].across, at.v);
            EXPECT_FLOAT_EQ(q[i].along, corner[i] < 6 ? 0.0f : length);
            // The middle runs between the line's own ends, the rounded ends one width beyond.
            EXPECT_NEAR(q[i].knots[0], float(c.width), 1e-3f);
            EXPECT_NEAR(q[i].knots[1], float(c.width) + middle, 2e-3f);
            EXPECT_NEAR(q[i].knots[2] * (q[i].knots[1] - q[i].knots[0]), 1.0f, 1e-5f);
            // u at the first end, then its change across each piece takes it to the strip's u.
            EXPECT_EQ(q[i].knots[3], s[0].u);
            EXPECT_NEAR(q[i].knots[3] + q[i].slopes[0] * q[i].knots[0], s[2].u, 1e-5f);
            EXPECT_NEAR(s[2].u + q[i].slopes[1] * (q[i].knots[1] - q[i].knots[0]), s[4].u, 1e-5f);
            EXPECT_NEAR(s[4].u + q[i].slopes[2] * (length - q[i].knots[1]), s[6].u, 1e-5f);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(q[i].first[k], s[0].rgba[k]);
                EXPECT_FLOAT_EQ(q[i].first[k] + q[i].change[k], s[7].rgba[k]);
            }
        }
    }
}

// What a quad cannot stand in for: a bent strip, pairs out of order along it, a pair with two
// texture u or two colours, an end whose colour changes along it, a line of no length or no
// width, and different texture v along one side. Nothing is added for them.
TEST_F(GlowLinesTest, StripsThatAreNotStraightLinesAreLeftToTheirTriangles) {
    const std::vector<BatchVertex> line = Line(100, 100, 0xFFFFFFFF, 300, 180, 0xFFFFFFFF, 16);
    std::vector<LineVertex> q;
    ASSERT_TRUE(LineQuad(line.data(), q));
    struct Case {
        const char* what;
        void (*spoil)(std::vector<BatchVertex>&);
    };
    const Case cases[] = {
        {"bent", [](std::vector<BatchVertex>& s) { s[4].y += 3, s[5].y += 3; }},
        {"pairs out of order", [](std::vector<BatchVertex>& s) { std::swap(s[2], s[4]), std::swap(s[3], s[5]); }},
        {"two u in a pair", [](std::vector<BatchVertex>& s) { s[3].u = 0.6f; }},
        {"two colours in a pair", [](std::vector<BatchVertex>& s) { s[5].rgba[1] = 0.5f; }},
        {"an end changing colour", [](std::vector<BatchVertex>& s) { s[0].rgba[0] = s[1].rgba[0] = 0.25f; }},
        {"no length", [](std::vector<BatchVertex>& s) { for (BatchVertex& v : s) v.x = s[0].x, v.y = s[0].y; }},
        {"no width", [](std::vector<BatchVertex>& s) { for (size_t i = 1; i < 8; i += 2) s[i].x = s[i - 1].x, s[i].y = s[i - 1].y; }},
        {"texture v changing along", [](std::vector<BatchVertex>& s) { s[6].v = 0.5f; }},
        {"one corner off its side", [](std::vector<BatchVertex>& s) { s[7].x += 0.5f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BatchVertex> s = line;
        c.spoil(s);
        std::vector<LineVertex> none;
        EXPECT_FALSE(LineQuad(s.data(), none));
        EXPECT_TRUE(none.empty());
    }
}
