// The three-layer background grid: its lines, its drift and the captions it carries.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "strokes.h"
#include "text/text.h"

namespace {

std::vector<Stroke> Strokes() { return StrokesFrom(0); }

constexpr uint32_t kFine = 0xFF30286E, kMiddle = 0xFF4F233B, kCoarse = 0xFF484848, kCaption = 0xFFFFFF00;

// One run of lines as the grid draws them, in drawing order.
struct LineRun {
    const char* name;
    bool vertical;
    int from, to, spacing;
    uint32_t color;
    const int32_t* width;
};
const LineRun kRuns[] = {
    {"fine vertical", true, 0, 1024, 64, kFine, &size16},
    {"fine horizontal", false, 0, 768, 64, kFine, &size16},
    {"middle vertical", true, 0, 960, 96, kMiddle, &size21},
    {"middle horizontal", false, 0, 768, 96, kMiddle, &size21},
    {"coarse vertical", true, -128, 1024, 128, kCoarse, &size24},
    {"coarse horizontal", false, 0, 768, 128, kCoarse, &size24},
};

class GridTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        plat::Flip();
        TPoly::_Begin();
    }
    // Checks the 67 grid lines against the runs, each run moved by its offset.
    static void ExpectGrid(const std::vector<Stroke>& s, const float (&offset)[6]) {
        ASSERT_GE(s.size(), 67u);
        size_t i = 0;
        for (int r = 0; r < 6; ++r) {
            const LineRun& run = kRuns[r];
            SCOPED_TRACE(run.name);
            for (int p = run.from; p <= run.to; p += run.spacing, ++i) {
                const float at = p + offset[r];
                const Stroke& st = s[i];
                if (run.vertical) {
                    EXPECT_FLOAT_EQ(st.x1, at);
                    EXPECT_EQ(st.y1, 0);
                    EXPECT_FLOAT_EQ(st.x2, at);
                    EXPECT_EQ(st.y2, 767);
                } else {
                    EXPECT_EQ(st.x1, 0);
                    EXPECT_FLOAT_EQ(st.y1, at);
                    EXPECT_EQ(st.x2, 1023);
                    EXPECT_FLOAT_EQ(st.y2, at);
                }
                EXPECT_NEAR(st.width, float(*run.width), 1e-3);
                EXPECT_EQ(st.color, run.color);
            }
        }
        EXPECT_EQ(i, 67u);
    }
    static PowerupInfo& AddCaption(const std::string& text) {
        PowerupInfo& p = PowerupInfo_list.Add();
        p.text = text;
        p.count = 180;
        p.x = 32;
        p.y = 600;
        p.mode = 1;
        return p;
    }
};

TEST_F(GridTest, SixtySevenLinesInThreeLayersWithZeroOffsets) {
    for (int level : {0, 3, -2}) {
        SCOPED_TRACE(level);
        GlowAdjust = level;
        MakeGlowAmountAdjust();
        plat::Flip();
        GridWorks();
        const auto s = Strokes();
        EXPECT_EQ(s.size(), 67u);   // no captions: the grid alone
        ExpectGrid(s, {0, 0, 0, 0, 0, 0});
    }
}

TEST_F(GridTest, CoarseLinesLieOnFineLinesAndAllLayersMeetAtMultiplesOf384) {
    GridWorks();
    const auto s = Strokes();
    ASSERT_EQ(s.size(), 67u);
    std::set<float> fine_x, fine_y;
    std::set<float> at_384[3];
    for (const Stroke& st : s) {
        const bool vertical = st.x1 == st.x2;
        const float pos = vertical ? st.x1 : st.y1;
        if (st.color == kFine) (vertical ? fine_x : fine_y).insert(pos);
        const int layer = st.color == kFine ? 0 : st.color == kMiddle ? 1 : 2;
        if (std::fmod(pos, 384.0f) == 0 && pos >= 0) at_384[layer].insert(vertical ? pos : -1 - pos);
    }
    for (const Stroke& st : s) {
        if (st.color != kCoarse) continue;
        if (st.x1 == st.x2) {
            if (st.x1 >= 0) {   // -128 lies off screen
                EXPECT_TRUE(fine_x.count(st.x1)) << st.x1;
            }
        } else {
            EXPECT_TRUE(fine_y.count(st.y1)) << st.y1;
        }
    }
    // x and y at 0, 384 and 768 in every layer (horizontals stored as -1 - y).
    const std::set<float> meet = {0, 384, 768, -1, -385, -769};
    for (int l = 0; l < 3; ++l) EXPECT_EQ(at_384[l], meet) << "layer " << l;
}

TEST_F(GridTest, OffsetsShiftEachLayerOnItsOwn) {
    GridX2Offset = 10, GridY2Offset = 20.5f;
    GridX1Offset = 30, GridY1Offset = 40;
    GridX3Offset = 50, GridY3Offset = 127.25f;
    GridWorks();
    ExpectGrid(Strokes(), {10, 20.5f, 30, 40, 50, 127.25f});
}

TEST_F(GridTest, AnOffsetOfAWholeSpacingShiftsTheLayerByOneLine) {
    GridX2Offset = 64;
    GridY1Offset = 96;
    GridX3Offset = 128;
    GridWorks();
    const auto s = Strokes();
    ExpectGrid(s, {64, 0, 0, 96, 128, 0});
    // The fine layer has no line at the left edge any more, the middle none at the top;
    // the coarse layer, which starts one spacing left of the screen, still has one.
    std::set<float> fine_x, middle_y, coarse_x;
    for (const Stroke& st : s) {
        if (st.color == kFine && st.x1 == st.x2) fine_x.insert(st.x1);
        if (st.color == kMiddle && st.y1 == st.y2) middle_y.insert(st.y1);
        if (st.color == kCoarse && st.x1 == st.x2) coarse_x.insert(st.x1);
    }
    EXPECT_EQ(*fine_x.begin(), 64);
    EXPECT_EQ(*fine_x.rbegin(), 1088);
    EXPECT_EQ(*middle_y.begin(), 96);
    EXPECT_TRUE(coarse_x.count(0));
}

TEST_F(GridTest, GridOffDrawsNoLineButCaptionsStillMove) {
    GridON = 0;
    PowerupInfo& cap = AddCaption("ab");
    GridWorks();
    EXPECT_EQ(cap.count, 184);
    const auto first = Strokes();
    ASSERT_EQ(int(first.size()), FontData[1][0] + 1 + FontData[2][0] + 1);   // only the caption's strokes
    for (const Stroke& st : first) {
        EXPECT_EQ(st.color, kCaption);
        EXPECT_NEAR(st.width, float(size16), 1e-3);
    }
    // The caption's "a" starts with its left stem, 7.5 pixels left of the cell centre and 9 below.
    const float y1 = float(600 - 150 * std::cos(184 * M_PI / 180));
    EXPECT_NEAR(first[0].x1, 32 - 7.5, 1e-3);
    EXPECT_NEAR(first[0].y1, y1 + 9, 1e-3);

    plat::Flip();
    GridWorks();
    EXPECT_EQ(cap.count, 188);
    const auto second = Strokes();
    ASSERT_EQ(second.size(), first.size());
    const float y2 = float(600 - 150 * std::cos(188 * M_PI / 180));
    EXPECT_NEAR(second[0].y1, y2 + 9, 1e-3);
    EXPECT_LT(second[0].y1, first[0].y1);   // rising

    // With the grid on, the caption comes after the 67 lines.
    GridON = 1;
    plat::Flip();
    GridWorks();
    const auto both = Strokes();
    ASSERT_EQ(both.size(), 67 + first.size());
    EXPECT_EQ(both[66].color, kCoarse);
    EXPECT_EQ(both[67].color, kCaption);
    EXPECT_EQ(cap.count, 192);
}

TEST_F(GridTest, DotIsDrawnOffScreenThroughTheImageLayerEitherWay) {
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        GridON = on;
        plat::Flip();
        GridWorks();
        const auto& images = headless::Current().images;
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].image, GlowingDot);
        EXPECT_EQ(images[0].x, 10000);
        EXPECT_EQ(images[0].y, 10000);
        EXPECT_EQ(images[0].frame, 0);
        // The image layer bound its own texture: the next line binds the dot again.
        const int binds = headless::Current().texture_binds;
        GlowLine(0, 0, 10, 10, 0xFFFFFFFF);
        EXPECT_EQ(headless::Current().texture_binds, binds + 1);
    }
}

TEST_F(GridTest, MenuDriftMovesEachLayerAndWrapsWithinItsSpacing) {
    GridMove();
    EXPECT_EQ(GridX1Offset, 94);
    EXPECT_EQ(GridX2Offset, 63);
    EXPECT_EQ(GridX3Offset, 125);
    EXPECT_EQ(GridY1Offset, 94);
    EXPECT_EQ(GridY2Offset, 63);
    EXPECT_EQ(GridY3Offset, 125);
    GridMove();
    EXPECT_EQ(GridX1Offset, 92);
    EXPECT_EQ(GridX2Offset, 62);
    EXPECT_EQ(GridX3Offset, 122);
    // 384 steps bring all three layers round to where they started; on the way every
    // offset stays inside its spacing.
    for (int i = 2; i < 384; ++i) {
        GridMove();
        ASSERT_TRUE(GridX1Offset >= 0 && GridX1Offset < 96 && GridY1Offset >= 0 && GridY1Offset < 96) << i;
        ASSERT_TRUE(GridX2Offset >= 0 && GridX2Offset < 64 && GridY2Offset >= 0 && GridY2Offset < 64) << i;
        ASSERT_TRUE(GridX3Offset >= 0 && GridX3Offset < 128 && GridY3Offset >= 0 && GridY3Offset < 128) << i;
    }
    for (float o : {GridX1Offset, GridY1Offset, GridX2Offset, GridY2Offset, GridX3Offset, GridY3Offset})
        EXPECT_EQ(o, 0);
}

TEST_F(GridTest, MenuDriftFromAWholeSpacingAndFromFractions) {
    GridX1Offset = 96, GridX2Offset = 64, GridX3Offset = 128;
    GridY1Offset = 1, GridY2Offset = 0.5f, GridY3Offset = 2.5f;
    GridMove();
    EXPECT_EQ(GridX1Offset, 94);
    EXPECT_EQ(GridX2Offset, 63);
    EXPECT_EQ(GridX3Offset, 125);
    EXPECT_EQ(GridY1Offset, 95);
    EXPECT_EQ(GridY2Offset, 63.5f);
    EXPECT_EQ(GridY3Offset, 127.5f);
}

}  // namespace
