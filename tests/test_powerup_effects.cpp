// What a collected powerup does: the pickup score, the 23 effects and their captions, the
// caption's four phases and the end of weapons and score effects when a caption leaves.
#include <cmath>
#include <map>
#include <set>

#include "audio/sound.h"
#include "game_fixture.h"

namespace {
// Seeds the generator so that the effect drawn next is r: the effect is the first random
// number a pickup draws. Different starting points give different draws after it.
void SeedForEffect(int r, uint32_t from = 1) {
    // Tries seeds in turn until the first draw is r, which about one seed in 23 gives. The search
    // always finds the same seed for the same r and from.
    for (uint32_t s = from; s < from + 100000; ++s) {
        SeedRnd(s);
        if (Rand(1, 23) == r) {
            // The trial draw has used up the number, so the generator is seeded again to make r
            // the next draw once more.
            SeedRnd(s);
            return;
        }
    }
    FAIL() << "no seed gives effect " << r;
}
// Nothing that draws a random number may come between the two calls, or the pickup would get
// another effect.
void TakeEffect(int r) {
    SeedForEffect(r);
    AddPowerupInfo();
}
int CountKind(int kind) {
    int n = 0;
    Explosions_list.Walk([&](Explosions& e) { n += e.WhichKind == kind; });
    return n;
}
// Frames until the first caption in the list is gone, at most `limit`.
int FramesUntilFirstLeaves(int limit) {
    // The pointer serves only for comparison, since the caption it names may no longer exist after
    // a draw. The result is -1 if the caption is still first after `limit` frames.
    PowerupInfo* first = PowerupInfo_list.First();
    for (int f = 1; f <= limit; ++f) {
        DrawPowerupInfo();
        if (PowerupInfo_list.First() != first) return f;
    }
    return -1;
}
}  // namespace

// Starts each test on the fixture's field with no captions, plain fire, no score modifier and
// zeroed counters, so whatever differs afterwards comes from the pickup.
class EffectTest : public FieldTest {
protected:
    void SetUp() override {
        FieldTest::SetUp();
        IntermissionCounter = 0, GracePeriod = 0, Score = 0, ScoreModifier = 0, FireMode = 0;
        PowerupInfo_list.Clear();
    }
};

// ---- Every effect ----

TEST_F(EffectTest, EachEffectAndItsCaption) {
    struct Case {
        int r;
        const char* caption;
        int fire, shield, ship, grace, modifier;   // -1: left as it was
    };
    const Case cases[] = {
        {1, "Missiles", 1, -1, -1, -1, 0},          {2, "circle burst", 2, -1, -1, -1, 0},
        {3, "rear fire", 3, -1, -1, -1, 0},         {4, "spread fire", 4, -1, -1, -1, 0},
        {5, "cross fire", 5, -1, -1, -1, 0},        {6, "rapid fire", 6, -1, -1, -1, 0},
        {7, "clusterbomb", 7, -1, -1, -1, 0},       {8, "ShieldType 1", 0, 1, -1, -1, 0},
        {9, "ShieldType 2", 0, 2, -1, -1, 0},       {10, "ShieldType 3", 0, 3, -1, -1, 0},
        {11, "Shiptype 1", 0, -1, 0, -1, 0},        {12, "Shiptype 2", 0, -1, 1, -1, 0},
        {13, "more asteroids", 0, -1, -1, 100, 0},  {14, "mega asteroid", 0, -1, -1, 100, 0},
        {15, "Insta-saucer", 0, -1, -1, 100, 0},    {16, "Insta-saucer", 0, -1, -1, 100, 0},
        {17, "Insta-saucer", 0, -1, -1, 100, 0},    {18, "Insta-saucer", 0, -1, -1, 100, 0},
        {19, "Insta-mothership", 0, -1, -1, 100, 0}, {20, "Trim enemies", 0, -1, -1, 10, 0},
        {21, "Splitting the atom", 0, -1, -1, 100, 0}, {22, "unpredictable scores", 0, -1, -1, -1, 1},
        {23, "triple scores", 0, -1, -1, -1, 2},
    };
    for (const Case& c : cases) {
        Cleartypes(1);
        PowerupInfo_list.Clear();
        // The starting values differ from what the effects set, so an untouched value can be told
        // from a changed one: a grace period of 7 against 10 or 100, and a shield life of 3
        // against 255.
        FireMode = 0, ShieldType = 0, ShieldLife = 3, ScoreModifier = 0, GracePeriod = 7;
        // Starts with the other ship so that a switch shows: effect 11 goes from ship 1 to 0,
        // effect 12 from 0 to 1. The remaining effects start with ship 1 and must leave it.
        CurrentPlayerShip = 1 - (c.ship < 0 ? 0 : c.ship);
        const int ship_before = CurrentPlayerShip;
        SetEnertia();
        Score = 1000;
        TakeEffect(c.r);
        ASSERT_EQ(PowerupInfo_list.Count(), 1u) << c.r;
        const PowerupInfo& info = *PowerupInfo_list.First();
        EXPECT_EQ(info.text, c.caption) << c.r;
        EXPECT_EQ(info.mode, 1);
        EXPECT_EQ(info.count, 180);
        EXPECT_EQ(info.x, 32.0f);
        EXPECT_EQ(info.y, 600.0f);
        // A pickup is worth 150 without a modifier. Effects 22 and 23 also give 150 here, as the
        // modifier they set doesn't touch their own pickup.
        EXPECT_EQ(Score, 1150) << c.r;
        EXPECT_EQ(FireMode, c.fire) << c.r;
        EXPECT_EQ(ShieldType, c.shield < 0 ? 0 : c.shield) << c.r;
        EXPECT_EQ(ShieldLife, c.shield < 0 ? 3 : 255) << c.r;
        EXPECT_EQ(CurrentPlayerShip, c.ship < 0 ? ship_before : c.ship) << c.r;
        EXPECT_EQ(GracePeriod, c.grace < 0 ? 7 : c.grace) << c.r;
        EXPECT_EQ(ScoreModifier, c.modifier) << c.r;
    }
}

TEST_F(EffectTest, ShipTypeBringsItsPhysics) {
    for (int ship : {0, 1}) {
        CurrentPlayerShip = ship;
        SetEnertia();
        // The expected physics are read from SetEnertia itself for the wanted ship. The other
        // ship's values are then loaded, so the effect has to bring these back.
        const float maxspeed = player_maxspeed, friction = player_friction, accel = player_xacceleration;
        CurrentPlayerShip = 1 - ship;
        SetEnertia();
        // A turn in progress must not survive the change of ship; a nonzero value here makes the
        // reset to 0 visible.
        player_turnspeed = 3;
        TakeEffect(11 + ship);
        EXPECT_EQ(CurrentPlayerShip, ship);
        EXPECT_EQ(player_maxspeed, maxspeed);
        EXPECT_EQ(player_friction, friction);
        EXPECT_EQ(player_xacceleration, accel);
        EXPECT_EQ(player_turnspeed, 0.0f);
    }
}

// Over many pickups every one of the 23 effects comes up, each about equally often, and the
// unused "normal bullets" never does.
TEST_F(EffectTest, EffectsAreDrawnEvenly) {
    std::map<std::string, int> seen;
    SeedRnd(4242);
    // 4600 pickups over 23 effects average 200 each. The bounds below allow 120 to 280 for one
    // effect, and 480 to 1120 for the caption that four of them share.
    for (int i = 0; i < 4600; ++i) {
        Cleartypes(1);
        PowerupInfo_list.Clear();
        AddPowerupInfo();
        seen[PowerupInfo_list.First()->text] += 1;
    }
    EXPECT_EQ(seen.size(), 20u);   // four of the effects share the "Insta-saucer" caption
    EXPECT_EQ(seen.count("normal bullets"), 0u);
    for (const auto& [text, n] : seen) {
        const int effects = text == "Insta-saucer" ? 4 : 1;
        EXPECT_GT(n, effects * 120) << text;
        EXPECT_LT(n, effects * 280) << text;
    }
}

// ---- Pickup score ----

TEST_F(EffectTest, PickupScoreUnderTheModifierInForceBefore) {
    struct Case {
        int modifier_before, r, points, modifier_after;
    };
    // The modifier in force before the pickup decides its points: 0 gives 150, 1 gives nothing and
    // 2 gives 450. So effect 23 taken under modifier 1 earns 0 and only then sets 2, while effect
    // 1 leaves the modifier alone.
    const Case cases[] = {{0, 1, 150, 0}, {2, 1, 450, 2}, {1, 1, 0, 1}, {0, 22, 150, 1},
                          {2, 22, 450, 1}, {1, 23, 0, 2}, {2, 23, 450, 2}};
    for (const Case& c : cases) {
        PowerupInfo_list.Clear();
        Score = 500, ScoreModifier = c.modifier_before;
        TakeEffect(c.r);
        EXPECT_EQ(Score, 500 + c.points) << c.modifier_before << " then " << c.r;
        EXPECT_EQ(ScoreModifier, c.modifier_after) << c.modifier_before << " then " << c.r;
    }
}

TEST_F(EffectTest, UnpredictableScoresTakenUnderTripleScores) {
    ScoreModifier = 2;
    TakeEffect(22);
    // Still tripled, 3 times 150, because the old modifier counts for the pickup that replaces it.
    EXPECT_EQ(Score, 450);
    // From now on a destroyed asteroid adds nothing ...
    Asteroid(500, 400, 3);
    PlayerBullets& b = PlayerBullets_list.Add();
    b.x = 500, b.y = 400, b.Life = 50;
    CollissionBulletsAndAsteroids();
    // The hit did take place, as the size 3 asteroid broke into three of size 2; only the score
    // stays put.
    EXPECT_EQ(CountSize(2), 3);
    EXPECT_EQ(Score, 450);
    // ... until the caption has left.
    EXPECT_GT(FramesUntilFirstLeaves(400), 0);
    // When the caption leaves, the modifier falls back to 0, not to the triple scores that were in
    // force before it.
    EXPECT_EQ(ScoreModifier, 0);
}

// ---- Field effects ----

TEST_F(EffectTest, MoreAsteroidsAndMegaAsteroid) {
    std::set<int> counts;
    for (int i = 0; i < 40; ++i) {
        Cleartypes(1);
        PowerupInfo_list.Clear();
        // Starting points 1000 apart make the passes find different seeds, so that all three
        // possible counts turn up.
        SeedForEffect(13, 1 + 1000 * uint32_t(i));
        // Repeats the effect's own draws in their order: the effect, the number of asteroids, then
        // x and y of the first. An added or reordered draw in the effect would break this
        // prediction.
        Rand(1, 23);
        const int count = Rand(1, 3), x = Rand(-64, 1088), y = Rand(-64, 800);
        // The same starting point finds the same seed again, so the pickup now draws the very
        // numbers foreseen above.
        SeedForEffect(13, 1 + 1000 * uint32_t(i));
        AddPowerupInfo();
        // The first new asteroid stands at the first point drawn, x before y.
        ASSERT_FALSE(Enemies_list.Empty());
        EXPECT_EQ(Enemies_list.First()->x, float(x));
        EXPECT_EQ(Enemies_list.First()->y, float(y));
        const int n = int(Enemies_list.Count());
        EXPECT_EQ(n, count);
        counts.insert(n);
        EXPECT_EQ(CountSize(3), n);
        // Each new asteroid comes with a burst of 20 explosions of kind 5.
        EXPECT_EQ(CountKind(5), 20 * n);
        Enemies_list.Walk([](Enemies& e) {
            EXPECT_TRUE(e.x >= -64 && e.x <= 1088 && e.y >= -64 && e.y <= 800);
            EXPECT_NEAR(std::hypot(e.xspeed, e.yspeed), 1.0, 1e-5);
        });
    }
    EXPECT_EQ(counts, (std::set<int>{1, 2, 3}));

    Cleartypes(1);
    TakeEffect(14);
    ASSERT_EQ(Enemies_list.Count(), 1u);
    EXPECT_EQ(CountSize(4), 1);
    const Enemies& e = *Enemies_list.First();
    EXPECT_NEAR(std::hypot(e.xspeed, e.yspeed), 1.25, 1e-5);
    EXPECT_GT(CountKind(5), 0);
}

TEST_F(EffectTest, InstaSaucersAndMothershipEnterAtTheirEdges) {
    struct Case {
        int r, kind;
        float x;
    };
    // Kinds 5, 4 and 1 enter at the left, at x = -50, and kinds 6 and 7 at the right, at 1040.
    // Only the height is random, so it is checked as a range.
    const Case cases[] = {{15, 5, -50}, {16, 4, -50}, {17, 6, 1040}, {18, 7, 1040}, {19, 1, -50}};
    for (const Case& c : cases) {
        Cleartypes(1);
        TakeEffect(c.r);
        ASSERT_EQ(Bosses_list.Count(), 1u) << c.r;
        const Bosses& b = *Bosses_list.First();
        EXPECT_EQ(b.WhichOne, c.kind) << c.r;
        EXPECT_EQ(b.X, c.x) << c.r;
        EXPECT_TRUE(b.Y >= 100 && b.Y <= 667) << c.r;
        EXPECT_EQ(GracePeriod, 100);
    }
}

TEST_F(EffectTest, TrimEnemiesRemovesEveryThirdFromTheFirst) {
    struct Case {
        int asteroids;
        std::vector<int> kept;   // ids of the asteroids left, in order
    };
    // The first asteroid goes, then every third after it: of 7, numbers 1, 4 and 7 are removed and
    // 2, 3, 5 and 6 stay. A lone asteroid is always removed.
    const Case cases[] = {{7, {2, 3, 5, 6}}, {1, {}}, {2, {2}}, {4, {2, 3}}};
    for (const Case& c : cases) {
        Cleartypes(1);
        PowerupInfo_list.Clear();
        // The sizes vary with i, from 2 for the first to 1 for the fourth, to show that the place
        // in the list decides and not the size.
        for (int i = 1; i <= c.asteroids; ++i) Asteroid(100.0f * i, 300, 1 + i % 4).id = i;
        Score = 0;
        TakeEffect(20);
        std::vector<int> kept;
        Enemies_list.Walk([&](Enemies& e) { kept.push_back(e.id); });
        EXPECT_EQ(kept, c.kept) << c.asteroids << " asteroids";
        const int removed = c.asteroids - int(c.kept.size());
        EXPECT_EQ(CountKind(4), 20 * removed) << "one grey burst each";
        EXPECT_EQ(Score, 150) << "no score for trimmed asteroids";
        EXPECT_EQ(GracePeriod, 10);
    }
}

TEST_F(EffectTest, TrimmingTheLastAsteroidCompletesTheWave) {
    Asteroid(300, 300, 3);
    TakeEffect(20);
    EXPECT_TRUE(Enemies_list.Empty());
    // Trimming alone doesn't start the intermission; this check does, on finding the field empty,
    // and moves the counter from 0 to 1.
    LevelCompletedCheck();
    EXPECT_EQ(IntermissionCounter, 1);
}

TEST_F(EffectTest, SplittingTheAtom) {
    struct Case {
        std::vector<int> sizes;
        int size1_min, size1_max, size2, size3, size4;
    };
    // A size 4 asteroid becomes six of size 1 and two of size 2, a size 3 gives three and two, a
    // size 2 gives three small ones, and a size 1 gives one or two. The mixed row is their sum: 6
    // + 3 + 3 plus 1 or 2 makes 13 or 14 small ones, and 2 + 2 makes 4 of size 2.
    const Case cases[] = {
        {{4}, 6, 6, 2, 0, 0},
        {{3}, 3, 3, 2, 0, 0},
        {{2}, 3, 3, 0, 0, 0},
        {{1}, 1, 2, 0, 0, 0},
        {{4, 3, 2, 1}, 13, 14, 4, 0, 0},
        {{}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Cleartypes(1);
        // Silences what the pass before started, so that the explosion heard below must come from
        // this split, even with an empty field.
        Sound::Stop("all");
        Score = 0;
        float x = 100;
        for (int s : c.sizes) Asteroid(x += 150.5f, 300.7f, s);
        TakeEffect(21);
        EXPECT_GE(CountSize(1), c.size1_min);
        EXPECT_LE(CountSize(1), c.size1_max);
        EXPECT_EQ(CountSize(2), c.size2);
        EXPECT_EQ(CountSize(3), c.size3);
        EXPECT_EQ(CountSize(4), c.size4);
        EXPECT_EQ(Score, 150) << "nothing scored but the pickup";
        EXPECT_TRUE(Sound::IsPlaying("Explosion1"));
        EXPECT_EQ(Enemies2_list.Count(), c.sizes.size());
        EXPECT_EQ(CountKind(5), 20 * int(c.sizes.size()));
        // The pieces start where their asteroid was, at speed 1.
        Enemies_list.Walk([](Enemies& e) {
            // The asteroids were placed at y = 300.7, so exactly 300 shows that the pieces start
            // at whole coordinates with the fraction dropped.
            EXPECT_EQ(e.y, 300.0f);
            EXPECT_NEAR(std::hypot(e.xspeed, e.yspeed), 1.0, 1e-5);
        });
    }
}

TEST_F(EffectTest, SplittingOneSmallAsteroidSometimesGivesTwo) {
    std::map<size_t, int> counts;
    for (uint32_t i = 0; i < 100; ++i) {
        Cleartypes(1);
        Asteroid(400, 300, 1);
        // Seeding after the asteroid is placed keeps any draws made in placing it from shifting
        // the effect's own.
        SeedForEffect(21, 1 + 1000 * i);
        AddPowerupInfo();
        counts[Enemies_list.Count()] += 1;
    }
    // Exactly two outcomes may occur. Of 100 splits about 70 should leave one piece and 30 two, so
    // the bounds of 40 and 10 leave wide room for chance.
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_GT(counts[1], 40);   // a second piece 3 times in 10
    EXPECT_GT(counts[2], 10);
}

// ---- Captions ----

TEST_F(EffectTest, UndisturbedCaptionLives249Frames) {
    TakeEffect(4);
    PowerupInfo& info = *PowerupInfo_list.First();
    int f = 0;
    int rising = 0, resting = 0, shaking = 0;
    float top = 1e9f;
    headless::SetRecording(true);
    while (!PowerupInfo_list.Empty() && f < 400) {
        // The mode is read before the draw, which may move the caption to its next phase or remove
        // it. After the draw, info is touched only if the caption was still rising, so it isn't
        // used once the caption is gone.
        const int mode = info.mode;
        rising += mode == 1, resting += mode == 2, shaking += mode == 3;
        DrawPowerupInfo();
        ++f;
        // The height drawn is y less 150 times the cosine of count in degrees. It starts at count
        // 180, which is 750, and peaks where the cosine is 1, at 600 - 150 = 450.
        if (mode == 1) top = std::min(top, info.y - float(150.0 * std::cos(info.count * M_PI / 180.0)));
        // One frame before the end the weapon must still be on; it is lost in frame 249, together
        // with the caption.
        if (f == 248) {
            EXPECT_EQ(FireMode, 4);
        }
    }
    // The phases add up: 81 rising, 91 resting and 31 shaking make 203 frames, which leaves 46 for
    // the way out.
    EXPECT_EQ(f, 249);
    EXPECT_EQ(rising, 81);
    EXPECT_EQ(resting, 91);
    EXPECT_EQ(shaking, 31);
    EXPECT_NEAR(top, 450.0f, 0.01f);
    EXPECT_EQ(FireMode, 0);
    EXPECT_EQ(ScoreModifier, 0);
}

TEST_F(EffectTest, SpreadFireThenMissilesHundredFramesLater) {
    TakeEffect(4);
    for (int f = 0; f < 100; ++f) DrawPowerupInfo();
    const PowerupInfo& first = *PowerupInfo_list.First();
    EXPECT_EQ(first.mode, 2);
    // Of the 100 frames 81 went into rising, so the caption has rested for 19.
    EXPECT_EQ(first.count2, 19);
    TakeEffect(1);
    EXPECT_EQ(FireMode, 1);
    // A new pickup sends the older caption off at once but keeps its count2, which sets how fast
    // it leaves.
    EXPECT_EQ(first.mode, 4);
    EXPECT_EQ(first.count2, 19);
    for (int f = 1; f <= 29; ++f) DrawPowerupInfo();
    EXPECT_EQ(FireMode, 1) << "missiles still on after 29 frames";
    EXPECT_EQ(PowerupInfo_list.Count(), 2u);
    DrawPowerupInfo();
    // A leaving caption ends the weapon in force, even one that a later pickup brought: the
    // missiles stop although their own caption is still shown.
    EXPECT_EQ(FireMode, 0) << "the older caption left in the 30th frame";
    ASSERT_EQ(PowerupInfo_list.Count(), 1u);
    EXPECT_EQ(PowerupInfo_list.First()->text, "Missiles");
    EXPECT_LE(PowerupInfo_list.First()->mode, 2);
}

TEST_F(EffectTest, SentOffCaptionLeavesInFramesByItsSpeed) {
    struct Case {
        int frames_before;   // undisturbed frames before the next pickup
        int leaves_in;
    };
    // Still rising: count2 0, 46 frames. Resting with count2 = 90: 11 frames. count2 19: 30.
    const Case cases[] = {{0, 46}, {40, 46}, {80, 46}, {100, 30}, {171, 11}, {203, 46}};
    for (const Case& c : cases) {
        PowerupInfo_list.Clear();
        TakeEffect(6);
        for (int f = 0; f < c.frames_before; ++f) DrawPowerupInfo();
        const PowerupInfo* first = PowerupInfo_list.First();
        ASSERT_NE(first, nullptr);
        const int count = first->count;
        TakeEffect(2);
        // Checked before the frames below run, since first no longer points to a caption once it
        // has left.
        EXPECT_EQ(first->count, count) << "count kept";
        EXPECT_EQ(FramesUntilFirstLeaves(300), c.leaves_in) << "after " << c.frames_before;
    }
}

// The leftmost point the caption's strokes reach in one frame.
float CaptionLeft() {
    // Flip comes first so that the record read below holds this one draw and no earlier frames.
    // Recording must be on, or there are no vertices and the result stays at 1e9.
    plat::Flip();
    DrawPowerupInfo();
    const headless::FrameRecord& r = headless::Current();
    float left = 1e9f;
    for (const headless::Vertex& v : r.vertices) left = std::min(left, v.x);
    return left;
}

TEST_F(EffectTest, CaptionRestsStillThenShakes) {
    TakeEffect(3);
    PowerupInfo& info = *PowerupInfo_list.First();
    headless::SetRecording(true);
    for (int f = 0; f < 100; ++f) DrawPowerupInfo();
    ASSERT_EQ(info.mode, 2);
    std::set<float> resting, shaking;
    // 19 of the 91 resting frames are used up after 100 draws. These 60 make it 79 and the 12
    // below complete the 91, so shaking starts right after them; the 20 frames sampled then fit
    // within its 31.
    for (int f = 0; f < 60; ++f) resting.insert(CaptionLeft());
    for (int f = 0; f < 12; ++f) DrawPowerupInfo();
    ASSERT_EQ(info.mode, 3);
    for (int f = 0; f < 20; ++f) shaking.insert(CaptionLeft());
    // A single distinct left edge over 60 frames means that the caption didn't move at all.
    EXPECT_EQ(resting.size(), 1u);
    EXPECT_GT(shaking.size(), 10u);
    EXPECT_LT(*shaking.begin(), *resting.begin());
    // The shake may reach at most 8 units to the left of the resting place; the small extra allows
    // for float rounding.
    EXPECT_GE(*shaking.begin(), *resting.begin() - 8.0f - 1e-3f);
    // The shake is only in the drawing: the base stays put.
    EXPECT_EQ(info.x, 32.0f);
    EXPECT_EQ(info.y, 600.0f);
    // count went from 180 to 504 in the 81 rising frames, which is 4 a frame, and has stood still
    // since.
    EXPECT_EQ(info.count, 504);
}

TEST_F(EffectTest, EndPreviousKeepsCountsAndSendsAllOff) {
    TakeEffect(1);
    for (int f = 0; f < 50; ++f) DrawPowerupInfo();
    TakeEffect(2);
    for (int f = 0; f < 5; ++f) DrawPowerupInfo();
    // The two captions are at different stages, the first already leaving and the second still
    // rising. Their counts are noted to show that EndPreviousPowerups changes only the mode.
    std::vector<std::pair<int, int>> before;
    PowerupInfo_list.Walk([&](PowerupInfo& p) { before.push_back({p.count, p.count2}); });
    EndPreviousPowerups();
    size_t i = 0;
    PowerupInfo_list.Walk([&](PowerupInfo& p) {
        EXPECT_EQ(p.mode, 4);
        EXPECT_EQ(p.count, before[i].first);
        EXPECT_EQ(p.count2, before[i].second);
        ++i;
    });
    // Both captions are still in the list, as they are sent off and not removed at once.
    EXPECT_EQ(i, 2u);
}

// Captions move on wherever the grid is drawn, whether it is shown or not.
TEST_F(EffectTest, CaptionsRunWithTheGridSwitchedOff) {
    GridON = 0;
    TakeEffect(5);
    // GridWorks takes the place of DrawPowerupInfo here, and the caption must last the same 249
    // frames and end its weapon just as it does when drawn directly.
    for (int f = 0; f < 249; ++f) GridWorks();
    EXPECT_TRUE(PowerupInfo_list.Empty());
    EXPECT_EQ(FireMode, 0);
}
