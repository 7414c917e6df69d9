// The heads-up display: score, wave, next bonus and lives along the top edge, and the
// bonus ships it awards.
#include "audio/sound.h"
#include "game_fixture.h"
#include "text/text.h"

namespace {
// A copy of what one frame recorded: bands point into the vertex list by first index and count,
// while images stand apart. Capture fills it, and the tests compare what GUI draws with the same
// picture built by hand.
struct Drawn {
    std::vector<headless::Band> bands;
    std::vector<headless::Vertex> vertices;
    std::vector<headless::ImageDraw> images;
};
template <typename Fn>
Drawn Capture(Fn fn) {
    // Flip first, so that the record starts afresh: the tests compare and subtract band counts,
    // which earlier drawing would upset.
    plat::Flip();
    TPoly::_Begin();
    fn();
    TPoly::_End();
    const headless::FrameRecord& r = headless::Current();
    // The lists are copied out of the record, so a test can hold two captures at once.
    return {r.bands, r.vertices, r.images};
}
bool Same(const Drawn& a, const Drawn& b) {
    // Sizes come first because the loops below index b with a's bounds. Images are compared by
    // number only.
    if (a.bands.size() != b.bands.size() || a.vertices.size() != b.vertices.size() ||
        a.images.size() != b.images.size())
        return false;
    for (size_t i = 0; i < a.bands.size(); ++i)
        if (a.bands[i].count != b.bands[i].count || a.bands[i].first != b.bands[i].first) return false;
    // Exact float comparison, index by index: the expected pieces must be drawn with the same
    // values and in the same order as GUI draws them.
    for (size_t i = 0; i < a.vertices.size(); ++i) {
        const headless::Vertex &p = a.vertices[i], &q = b.vertices[i];
        if (p.x != q.x || p.y != q.y || p.u != q.u || p.v != q.v) return false;
        for (int k = 0; k < 4; ++k)
            if (p.rgba[k] != q.rgba[k]) return false;
    }
    return true;
}
void Text(const std::string& s, float column) { VectorFont(s, column, 1.0f, 0xFFFFFFFF, 0.0f, 0.5f, 0.5f, 0, size16); }
// What the HUD must look like, drawn piece by piece.
Drawn Expected(const std::string& score, const std::string& wave, const std::string& bonus, int icons) {
    // The strings arrive already padded or cut by the caller, so the expectation does not repeat
    // the HUD's own digit formatting.
    return Capture([&] {
        Text("score: " + score, 1);
        Text("wave: " + wave, 65);
        Text("Next bonus at: " + bonus, 40);
        Text("lives: ", 20);
        VectorZoom = 0.8f;
        // Icons stand 38 apart from x = 370, so the fourth is at 370 + 38 * 3 = 484.
        for (int b = 0; b < icons; ++b) DrawLives(6, 370 + 38 * b, 13, 0);
        VectorZoom = 1.0f;
    });
}
}  // namespace

class HudTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Score = 0, Wave = 1, Lives = 4, NextBonusAt = 40000, NextBonusAt2 = 30000;
        SoundON = 1;
    }
};

TEST_F(HudTest, NumbersAreShownWithFixedDigits) {
    struct Case {
        int score, wave, lives;
        const char *score_text, *wave_text;
        int icons;
    };
    // Long numbers keep their last digits (12345678 gives 2345678, wave 123 gives 23), and at most
    // five icons are drawn, even for 7 lives.
    const Case cases[] = {
        {1234, 7, 4, "0001234", "07", 4},     {12345678, 123, 7, "2345678", "23", 5},
        {0, 1, 1, "0000000", "01", 1},        {9999999, 10, 5, "9999999", "10", 5},
        {39999, 99, 0, "0039999", "99", 0},
    };
    for (const Case& c : cases) {
        // NextBonusAt is set again for each case because scores above it make GUI raise it. The
        // text still reads 40000 then, as the frame shows the threshold from before the award.
        Score = c.score, Wave = c.wave, Lives = c.lives, NextBonusAt = 40000;
        const Drawn shown = Capture([] { GUI(); });
        EXPECT_TRUE(Same(shown, Expected(c.score_text, c.wave_text, "40000", c.icons)))
            << "score " << c.score << " wave " << c.wave << " lives " << c.lives;
        EXPECT_FLOAT_EQ(VectorZoom, 1.0f);
    }
    // The comparison tells the digits apart.
    Score = 1234, Wave = 7, Lives = 4;
    const Drawn shown = Capture([] { GUI(); });
    EXPECT_FALSE(Same(shown, Expected("1234", "07", "40000", 4)));
    EXPECT_FALSE(Same(shown, Expected("0001234", "7", "40000", 4)));
    EXPECT_FALSE(Same(shown, Expected("0001234", "07", "40000", 3)));
}

TEST_F(HudTest, LifeIconsAreSmallUprightHullsOfShipZero) {
    Lives = 2;
    CurrentPlayerShip = 1;   // the icons show ship type 0 whatever is flown
    const Drawn icons = Capture([] { GUI(); });
    // The same text as GUI shows for SetUp's score and wave; its band count tells where the icons
    // begin.
    const Drawn text = Capture([] {
        Text("score: 0000000", 1);
        Text("wave: 01", 65);
        Text("Next bonus at: 40000", 40);
        Text("lives: ", 20);
    });
    ASSERT_EQ(icons.bands.size(), text.bands.size() + 2 * 7);
    // Nine numbers per line: the colour is at offset 1, one end at 2 and 3, the other end's x at
    // 4.
    const int32_t* block = PlayerShipBlock(0, 0);
    for (int icon = 0; icon < 2; ++icon)
        for (int k = 0; k < 7; ++k) {
            const headless::Band& b = icons.bands[text.bands.size() + 7 * icon + k];
            const headless::Vertex* v = &icons.vertices[b.first];
            // The midpoint of two neighbouring vertices is the line's end. A block x of 10 in the
            // second icon gives 370 + 38 + 10 * 0.8 = 416.
            EXPECT_NEAR((v[2].x + v[3].x) / 2, 370 + 38 * icon + block[9 * k + 2] * 0.8f, 1e-3);
            EXPECT_NEAR((v[2].y + v[3].y) / 2, 13 + block[9 * k + 3] * 0.8f, 1e-3);
            EXPECT_NEAR((v[4].x + v[5].x) / 2, 370 + 38 * icon + block[9 * k + 4] * 0.8f, 1e-3);
            // Packed with alpha in the top byte and red below it; the cast to uint8_t drops the
            // higher bits.
            const uint32_t c = uint32_t(block[9 * k + 1]);
            EXPECT_EQ(v[0].rgba[0], uint8_t(c >> 16));
            EXPECT_EQ(v[0].rgba[3], uint8_t(c >> 24));
        }
}

TEST_F(HudTest, BonusShipOnlyAboveTheThreshold) {
    struct Case {
        int score, sound;
        bool bonus;
    };
    // The threshold itself earns nothing, one point more does, and with sound off the ship is
    // still awarded.
    for (const Case& c : {Case{40000, 1, false}, Case{40001, 1, true}, Case{40001, 0, true}, Case{39999, 1, false}}) {
        // Otherwise the sound started by the second case could still be playing in the silent
        // third.
        Sound::Stop("all");
        SoundON = c.sound;
        Score = c.score, Lives = 3, NextBonusAt = 40000, NextBonusAt2 = 30000;
        GUI();
        EXPECT_EQ(Lives, c.bonus ? 4 : 3) << c.score;
        EXPECT_EQ(NextBonusAt, c.bonus ? 80000 : 40000) << c.score;
        // The step grows by 10000 and is then added to the threshold: 30000 becomes 40000, and
        // 40000 + 40000 = 80000.
        EXPECT_EQ(NextBonusAt2, c.bonus ? 40000 : 30000) << c.score;
        EXPECT_EQ(Sound::IsPlaying("BonusShip"), c.bonus && c.sound == 1 ? 1 : 0) << c.score;
    }
}

TEST_F(HudTest, TwoThresholdsPassedGiveTwoBonusesInTwoFrames) {
    // 85000 is past both 40000 and 80000, but each GUI call awards one ship; the third call finds
    // 130000 out of reach.
    Score = 85000, Lives = 2;
    GUI();
    EXPECT_EQ(Lives, 3);
    EXPECT_EQ(NextBonusAt, 80000);
    GUI();
    EXPECT_EQ(Lives, 4);
    EXPECT_EQ(NextBonusAt, 130000);
    GUI();
    EXPECT_EQ(Lives, 4);
}

TEST_F(HudTest, ThresholdStepsGrowByTenThousand) {
    const int thresholds[] = {40000, 80000, 130000, 190000, 260000, 340000};
    // Stops one short of the end, as each round also reads the following threshold: five awards,
    // taking Lives from 4 to 9.
    for (size_t i = 0; i + 1 < std::size(thresholds); ++i) {
        ASSERT_EQ(NextBonusAt, thresholds[i]);
        Score = thresholds[i];
        GUI();
        EXPECT_EQ(NextBonusAt, thresholds[i]);
        Score = thresholds[i] + 1;
        GUI();
        EXPECT_EQ(NextBonusAt, thresholds[i + 1]);
        EXPECT_EQ(Lives, 4 + int(i) + 1);
    }
}

TEST_F(HudTest, IconsFollowLivesEveryFrame) {
    Lives = 5;
    const size_t five = Capture([] { GUI(); }).bands.size();
    Lives = 4;
    const size_t four = Capture([] { GUI(); }).bands.size();
    // One life is one icon of seven bands; the score of 0 keeps a bonus from changing Lives in
    // between.
    EXPECT_EQ(five - four, 7u);
}
