// The glow-line renderer, judged by the vertices it sends.
#include "game_fixture.h"

namespace {
// Holds only position and texture coordinates, so a whole expected strip can be written as a
// braced list. Colours, normals and z are checked straight from the frame record.
struct V {
    float x, y, u, v;
};
// Copies the vertices of the i-th draw in the current frame. All draws share one vertex array, so
// b.first is the offset of this one. The at() call throws when there are fewer draws, so a missing
// line fails the test instead of reading past the end.
std::vector<V> Band(size_t i) {
    const headless::FrameRecord& r = headless::Current();
    std::vector<V> out;
    const headless::Band& b = r.bands.at(i);
    for (uint32_t k = 0; k < b.count; ++k) {
        const headless::Vertex& v = r.vertices[b.first + k];
        out.push_back({v.x, v.y, v.u, v.v});
    }
    return out;
}
}  // namespace

class GlowTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        plat::Flip();   // start from an empty frame record
        TPoly::_Begin();
    }
};

TEST_F(GlowTest, CappedLineGeometryAndTextureCoordinates) {
    // Width 16 is the distance to each side of the line: y = 50 gives 34 and 66. The caps add the
    // same distance beyond the ends, taking x from 100 to 84 and from 200 to 216.
    TPoly::Line(GlowingDot, 0, 100, 50, 0xFFFF0000, 200, 50, 0xFF0000FF, 16, 1, 0);
    const headless::FrameRecord& r = headless::Current();
    ASSERT_EQ(r.bands.size(), 1u);
    EXPECT_EQ(r.bands[0].mode, gl::kTriangleStrip);
    EXPECT_EQ(r.bands[0].texture, gl::TextureOf(GlowingDot, 0));
    const std::vector<V> v = Band(0);
    // Each cap runs u from 1 at its outer edge to nearly the middle of the texture. The body
    // between them spans just 0.4985 to 0.5015, so it is stretched from a thin slice there.
    const std::vector<V> want = {{84, 34, 1, 0},       {84, 66, 1, 1},       {100, 34, 0.4985f, 0},
                                 {100, 66, 0.4985f, 1}, {200, 34, 0.5015f, 0}, {200, 66, 0.5015f, 1},
                                 {216, 34, 1, 0},      {216, 66, 1, 1}};
    ASSERT_EQ(v.size(), want.size());
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_FLOAT_EQ(v[i].x, want[i].x) << i;
        EXPECT_FLOAT_EQ(v[i].y, want[i].y) << i;
        EXPECT_FLOAT_EQ(v[i].u, want[i].u) << i;
        EXPECT_FLOAT_EQ(v[i].v, want[i].v) << i;
    }
    // Colours: the first end red, the second blue; normals face the viewer.
    for (int i = 0; i < 8; ++i) {
        const headless::Vertex& vx = r.vertices[i];
        const bool first = i < 4;
        EXPECT_EQ(vx.rgba[0], first ? 255 : 0);
        EXPECT_EQ(vx.rgba[2], first ? 0 : 255);
        EXPECT_EQ(vx.rgba[3], 255);
        EXPECT_EQ(vx.nz, 1.0f);
        EXPECT_EQ(vx.z, 0.0f);
    }
}

TEST_F(GlowTest, UncappedLinesAndSwappedTextureAxis) {
    TPoly::Line(GlowingDot, 0, 10, 10, 0xFFFFFFFF, 10, 30, 0xFFFFFFFF, 4, 0, 0);
    TPoly::Line(GlowingDot, 0, 10, 10, 0xFFFFFFFF, 10, 30, 0xFFFFFFFF, 4, 0, 1);
    const std::vector<V> a = Band(0), b = Band(1);
    ASSERT_EQ(a.size(), 4u);
    // d points from the second end to the first, (0, -4); p = (4, 0).
    const std::vector<V> want = {{14, 10, 0, 0}, {6, 10, 0, 1}, {14, 30, 1, 0}, {6, 30, 1, 1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(a[i].x, want[i].x);
        EXPECT_FLOAT_EQ(a[i].y, want[i].y);
        EXPECT_FLOAT_EQ(a[i].u, want[i].u);
        EXPECT_FLOAT_EQ(a[i].v, want[i].v);
        EXPECT_FLOAT_EQ(b[i].u, want[i].v);   // swapped: u across, v along
        EXPECT_FLOAT_EQ(b[i].v, want[i].u);
    }
}

TEST_F(GlowTest, DegenerateInputDrawsNothing) {
    // Both ends coincide, so the line has no direction to take its sides from.
    TPoly::Line(GlowingDot, 0, 50, 50, 0xFFFFFFFF, 50, 50, 0xFFFFFFFF, 16, 1, 0);
    const float few[5] = {0, 0, 0, 0, 0};
    TPoly::Draw(GlowingDot, 0, few, 5, 0, 1);
    float odd[27] = {};
    TPoly::Draw(GlowingDot, 0, odd, 27, 0, 1);
    EXPECT_TRUE(headless::Current().bands.empty());
}

TEST_F(GlowTest, TextureIsBoundOncePerFrameUntilSomethingElseBinds) {
    const int before = headless::Current().texture_binds;
    // Fifty bands but one bind: the saving is in binding, while each line remains a draw of its
    // own.
    for (int i = 0; i < 50; ++i) GlowLine(0, i, 100, i, 0xFFFFFFFF);
    EXPECT_EQ(headless::Current().texture_binds - before, 1);
    EXPECT_EQ(headless::Current().bands.size(), 50u);

    // An image drawn by the 2D layer binds behind the renderer's back: the next line binds again.
    plat::DrawImage(GlowingDot, 10000, 10000, 0);
    // The first of these two lines binds again and the second reuses it, so the running total goes
    // from 1 to 2.
    GlowLine(0, 0, 10, 0, 0xFFFFFFFF);
    GlowLine(0, 5, 10, 5, 0xFFFFFFFF);
    EXPECT_EQ(headless::Current().texture_binds - before, 2);

    // A new window: the remembered frame never counts as bound.
    ASSERT_TRUE(plat::OpenWindow(1024, 768, false));
    GlowLine(0, 0, 10, 0, 0xFFFFFFFF);
    EXPECT_EQ(headless::Current().texture_binds - before, 3);
    EXPECT_EQ(headless::Current().bands.back().texture, gl::TextureOf(GlowingDot, 0));

    // _Begin forgets the frame too.
    TPoly::_End();
    TPoly::_Begin();
    GlowLine(0, 0, 10, 0, 0xFFFFFFFF);
    EXPECT_EQ(headless::Current().texture_binds - before, 4);
}

TEST_F(GlowTest, GlowLevelsSetTheSevenWidths) {
    struct Case {
        int level, s16, s18, s20, s21, s24, s28, s32;
    };
    // Relative to level 0, size16 moves by the level, size18 to size21 by twice it, and size24 to
    // size32 by three times it: level 3 gives 16 + 3 = 19, 18 + 6 = 24 and 24 + 9 = 33.
    for (const Case& c : {Case{-3, 13, 12, 14, 15, 15, 19, 23}, Case{0, 16, 18, 20, 21, 24, 28, 32},
                          Case{3, 19, 24, 26, 27, 33, 37, 41}, Case{1, 17, 20, 22, 23, 27, 31, 35}}) {
        GlowAdjust = c.level;
        // The widths change only through this call, and must be worked out from the base values
        // each time: adding to the previous case's 19 would give 20 for level 1, not 17.
        MakeGlowAmountAdjust();
        EXPECT_EQ(size16, c.s16);
        EXPECT_EQ(size18, c.s18);
        EXPECT_EQ(size20, c.s20);
        EXPECT_EQ(size21, c.s21);
        EXPECT_EQ(size24, c.s24);
        EXPECT_EQ(size28, c.s28);
        EXPECT_EQ(size32, c.s32);
    }
}

TEST_F(GlowTest, InitialiseEnablesColourMaterialAndLinesEnableTexturing) {
    TPoly::Initialise();
    GlowLine(0, 0, 10, 10, 0xFFFFFFFF);
    const std::vector<unsigned>& en = headless::Current().enables;
    // Checked first because size() is unsigned, and subtracting 2 from a shorter list would wrap
    // round. Only the tail is compared, as set-up may have enabled other things earlier.
    ASSERT_GE(en.size(), 2u);
    EXPECT_EQ(en[en.size() - 2], gl::kColorMaterial);
    EXPECT_EQ(en.back(), gl::kTexture2D);
}
