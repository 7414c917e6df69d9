// Short-lived effects: particle bursts, the materialisation spokes with their events, rings,
// star spirals and streaks.
#include <cmath>
#include <map>
#include <set>

#include "audio/sound.h"
#include "game_fixture.h"

namespace {
constexpr double kDeg = M_PI / 180.0;

// The comparison counts as 1 or 0 when added, so this is the number of live records of that kind.
int Count(int kind) {
    int n = 0;
    Explosions_list.Walk([&](Explosions& e) { n += e.WhichKind == kind; });
    return n;
}
// `angle2` is read by no kind: the tests use it to tell old records from new ones.
void MarkAllOld() {
    Explosions_list.Walk([](Explosions& e) { e.angle2 = 1.0f; });
}
// Works as a pair with MarkAllOld: mark, advance once, then count. Records made during that pass
// still have the 0 they start with, which EachKindMakesItsRecords checks, so they stand out from
// the marked ones.
int CountNew(int kind) {
    int n = 0;
    Explosions_list.Walk([&](Explosions& e) { n += e.WhichKind == kind && e.angle2 == 0.0f; });
    return n;
}
// One glow stroke reduced to its centre line, with the colour at each end.
struct Seg {
    float x1, y1, x2, y2;
    uint32_t c1, c2;
};
// Packs red, green, blue, alpha bytes into 0xAARRGGBB, the form of the game's colour constants:
// 255, 255, 0, 255 becomes 0xFFFFFF00.
uint32_t Word(const uint8_t* c) { return uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]; }
// Recovers the centre line from a band's vertices: 2 and 3 lie on either side of one end and 4 and
// 5 of the other, so their midpoints are the end points. The colours come from vertices 0 and 7,
// so a band must have at least eight vertices.
Seg SegmentOf(const headless::FrameRecord& r, size_t band) {
    const headless::Vertex* v = &r.vertices[r.bands.at(band).first];
    return {(v[2].x + v[3].x) / 2, (v[2].y + v[3].y) / 2, (v[4].x + v[5].x) / 2, (v[4].y + v[5].y) / 2,
            Word(v[0].rgba), Word(v[7].rgba)};
}
}  // namespace

class ExplosionTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Cleartypes(1);
        SoundON = 1;
        plat::Flip();
    }
    // Advances every effect once; returns the frame's record.
    static const headless::FrameRecord& Advance() {
        // Flipping first leaves only this pass in the record. The result refers to the current
        // record, so read it before advancing again.
        plat::Flip();
        DrawExplosions(1);
        return headless::Current();
    }
};

// ---- Making effects ----

TEST_F(ExplosionTest, EachKindMakesItsRecords) {
    struct Case {
        int kind;
        int records;
        float xspeed, yspeed;   // for the streaks
    };
    // The last five kinds make nothing, negative and large numbers included. The two speeds are
    // compared only for the streaks 12, 15, 18 and 21, which reach the default branch of the
    // switch.
    const Case cases[] = {{0, 20, 0, 0},  {4, 20, 0, 0},  {5, 20, 0, 0},   {6, 18, 0, 0},  {7, 1, 0, 0},
                          {8, 12, 0, 0},  {12, 1, 0, -12}, {15, 1, 12, 0}, {18, 1, 0, 12}, {21, 1, -12, 0},
                          {1, 0, 0, 0},   {2, 0, 0, 0},   {9, 0, 0, 0},    {-1, 0, 0, 0},  {100, 0, 0, 0}};
    const std::set<uint32_t> palette = {0xFFFFFFFF, 0xFFFFFF00, 0xFFFF00FF, 0xFFFF0000, 0xFFFF7C35, 0xFF2020FF};
    for (const Case& c : cases) {
        Explosions_list.Clear();
        AddExplosions(123, 456, 3, c.kind);
        ASSERT_EQ(int(Explosions_list.Count()), c.records) << "kind " << c.kind;
        int i = 0;
        Explosions_list.Walk([&](Explosions& e) {
            EXPECT_EQ(e.WhichKind, c.kind);
            EXPECT_FLOAT_EQ(e.x, 123.0f);
            EXPECT_FLOAT_EQ(e.y, 456.0f);
            EXPECT_FLOAT_EQ(e.angle2, 0.0f);
            switch (c.kind) {
            case 0:
            case 4:
            case 5: {
                EXPECT_FLOAT_EQ(e.radius, 30.0f);
                EXPECT_GE(e.life, 30);
                EXPECT_LE(e.life, 70);
                EXPECT_GE(e.angle, 0);
                EXPECT_LE(e.angle, 359);
                // Speeds of 1 to 2 along the heading, drawn separately for each axis.
                const double s = std::sin(e.angle * kDeg), co = std::cos(e.angle * kDeg);
                // Dividing a speed by its sine or cosine gives back the random factor behind it.
                // Near a zero the division would blow up, so that axis is skipped: at heading 90
                // the cosine is almost 0 and only x is checked.
                if (std::abs(s) > 1e-3) {
                    EXPECT_GE(e.xspeed / s, 1.0 - 1e-4);
                    EXPECT_LT(e.xspeed / s, 2.0 + 1e-4);
                }
                if (std::abs(co) > 1e-3) {
                    EXPECT_GE(-e.yspeed / co, 1.0 - 1e-4);
                    EXPECT_LT(-e.yspeed / co, 2.0 + 1e-4);
                }
                break;
            }
            case 6:
                // Eighteen spokes 20 degrees apart fill the circle, as twelve stars 30 degrees
                // apart do below. Using `i` this way needs the walk to return records in the order
                // they were made.
                EXPECT_EQ(e.angle, 20 * i);
                EXPECT_FLOAT_EQ(e.radius, 400.0f);
                break;
            case 7:
                EXPECT_EQ(e.angle, 0);
                EXPECT_FLOAT_EQ(e.radius, 1.0f);
                break;
            case 8:
                EXPECT_EQ(e.angle, 30 * i);
                EXPECT_FLOAT_EQ(e.radius, 1.0f);
                EXPECT_EQ(e.life, 120);
                EXPECT_EQ(palette.count(uint32_t(e.color)), 1u) << std::hex << e.color;
                break;
            default:
                EXPECT_FLOAT_EQ(e.xspeed, c.xspeed);
                EXPECT_FLOAT_EQ(e.yspeed, c.yspeed);
            }
            ++i;
        });
    }
}

TEST_F(ExplosionTest, StarColoursComeFromTheSixOfThePalette) {
    std::set<uint32_t> seen;
    // Twenty rounds of twelve stars give 240 picks. With six colours picked evenly, the chance
    // that one never turns up is negligible, so the exact count of 6 is a steady check.
    for (int i = 0; i < 20; ++i) {
        Explosions_list.Clear();
        AddExplosions(0, 0, 0, 8);
        Explosions_list.Walk([&](Explosions& e) { seen.insert(uint32_t(e.color)); });
    }
    EXPECT_EQ(seen.size(), 6u);
}

TEST_F(ExplosionTest, OnlyTheAsteroidBurstSoundsAndOnlyWithSoundOn) {
    struct Case {
        int kind, sound;
        bool heard;
    };
    for (const Case& c : {Case{0, 1, true}, Case{0, 0, false}, Case{4, 1, false}, Case{5, 1, false}}) {
        Explosions_list.Clear();
        Sound::Stop("all");
        SoundON = c.sound;
        AddExplosions(10, 10, 1, c.kind);
        EXPECT_EQ(Explosions_list.Count(), 20u);
        bool heard = false;
        // The burst may use any of the six sounds, so all are asked and one playing is enough.
        // Sounds were stopped at the top of the loop, or an earlier case could answer for this
        // one.
        for (const char* n : {"exp1", "exp2", "exp3", "exp4", "exp5", "exp6"}) heard |= Sound::IsPlaying(n) == 1;
        EXPECT_EQ(heard, c.heard) << "kind " << c.kind << " sound " << c.sound;
    }
}

// ---- Particles ----

TEST_F(ExplosionTest, ParticlesFlyAndAreDrawnLifePlusOneTimes) {
    struct Case {
        int kind;
        uint8_t r, g, b;
    };
    for (const Case& c : {Case{0, 96, 64, 255}, Case{4, 192, 192, 192}, Case{5, 255, 255, 0}}) {
        Explosions_list.Clear();
        SoundON = 0;
        AddExplosions(400, 300, 1, c.kind);
        long expected_draws = 0;
        int longest = 0;
        // Starting speeds keyed by record address, so that the first particle can be checked
        // against its own speed after it has moved. This needs records to keep their address from
        // pass to pass.
        std::map<const Explosions*, std::pair<float, float>> start;
        Explosions_list.Walk([&](Explosions& e) {
            // A particle is still drawn in the pass that finds its life at 0, so a life of 30
            // gives 31 draws. The burst as a whole lasts as long as its longest life plus one.
            expected_draws += e.life + 1;
            longest = std::max(longest, e.life);
            start[&e] = {e.xspeed, e.yspeed};
        });
        long draws = 0;
        int frames = 0;
        while (!Explosions_list.Empty()) {
            const headless::FrameRecord& r = Advance();
            ++frames;
            for (const headless::ImageDraw& d : r.images) {
                EXPECT_EQ(d.image, GlowingDot);
                EXPECT_EQ(d.r, c.r);
                EXPECT_EQ(d.g, c.g);
                EXPECT_EQ(d.b, c.b);
                EXPECT_FLOAT_EQ(d.scale_x, 0.3f);
            }
            draws += long(r.images.size());
            // Only the first frame is sure to show all twenty at the starting point. Lives begin
            // at 30 or more, so the first record is still there to be compared after the move.
            if (frames == 1) {
                // Drawn where it stood, then moved by its speed.
                ASSERT_EQ(r.images.size(), 20u);
                EXPECT_FLOAT_EQ(r.images[0].x, 400.0f);
                const Explosions* first = Explosions_list.First();
                EXPECT_FLOAT_EQ(first->x, 400.0f + start[first].first);
                EXPECT_FLOAT_EQ(first->y, 300.0f + start[first].second);
            }
            // Lives go up to 70, so 71 frames are the most a burst should need; the limit stops an
            // endless loop.
            ASSERT_LE(frames, 100);
        }
        EXPECT_EQ(draws, expected_draws) << "kind " << c.kind;
        EXPECT_EQ(frames, longest + 1);
        ExpectDrawStateRestored();
    }
}

// ---- The materialisation ----

TEST_F(ExplosionTest, MaterialisationShowsRingThenBurstThenEnds) {
    AddExplosions(300, 200, 0, 6);
    int ring_at = 0, burst_at = 0, rings = 0, bursts = 0, spoke_frames = 0, sound_at = 0;
    for (int advance = 1; advance <= 60; ++advance) {
        // Marked afresh before each pass, so that CountNew sees only the rings and particles this
        // pass made.
        MarkAllOld();
        const headless::FrameRecord& r = Advance();
        int spokes = 0;
        for (size_t i = 0; i < r.bands.size(); ++i) {
            const Seg s = SegmentOf(r, i);
            // Red at the inner end and yellow at the outer marks a spoke. Rings start in yellow,
            // so their sides are not counted here.
            if (s.c1 == 0xFFFF0000u && s.c2 == 0xFFFFFF00u) ++spokes;
        }
        if (spokes > 0) {
            EXPECT_EQ(spokes, 18) << advance;
            ++spoke_frames;
        }
        if (CountNew(7) > 0) {
            rings += CountNew(7);
            ring_at = advance;
        }
        if (CountNew(5) > 0) {
            bursts += CountNew(5);
            burst_at = advance;
        }
        // Only the first advance with the sound is kept, since it may still be playing in later
        // ones.
        if (Sound::IsPlaying("PowerupSND") && sound_at == 0) sound_at = advance;
        // The radius starts at 400 and shrinks by 8 a pass. After 47 passes it is 24 and the
        // spokes are still there; after 48 it is 16, inside their inner ends at 20, and they are
        // gone.
        if (advance == 47 || advance == 48) {
            EXPECT_EQ(Count(6), advance == 47 ? 18 : 0);
        }
    }
    // The events follow from the radius: 400 - 20 * 8 = 240 brings the ring, and 400 - 40 * 8 = 80
    // brings the burst, the sound and the powerup.
    EXPECT_EQ(rings, 1);
    EXPECT_EQ(ring_at, 20);
    EXPECT_EQ(bursts, 20);   // one yellow burst of 20 particles
    EXPECT_EQ(burst_at, 40);
    EXPECT_EQ(sound_at, 40);
    EXPECT_EQ(spoke_frames, 48);
}

TEST_F(ExplosionTest, MaterialisationDeliversItsPowerupAfterFortyAdvances) {
    AddExplosions(300, 200, 0, 6);
    for (int advance = 1; advance <= 39; ++advance) Advance();
    EXPECT_TRUE(Powerups_list.Empty());
    Advance();
    ASSERT_EQ(Powerups_list.Count(), 1u);
    EXPECT_FLOAT_EQ(Powerups_list.First()->x, 300.0f);
    EXPECT_FLOAT_EQ(Powerups_list.First()->y, 200.0f);
    // Runs on past the end of the spokes to show that a set of eighteen delivers one powerup, not
    // one per spoke and not a second one later.
    for (int advance = 41; advance <= 60; ++advance) Advance();
    EXPECT_EQ(Powerups_list.Count(), 1u);
}

TEST_F(ExplosionTest, SpokesCloseInAndTurn) {
    AddExplosions(300, 200, 0, 6);
    const headless::FrameRecord& r = Advance();
    ASSERT_EQ(r.bands.size(), 18u);
    const Seg s = SegmentOf(r, 1);   // the spoke at 20 degrees, drawn at radius 400
    // The inner end stays 20 pixels from the centre and the outer end lies at the radius. The pass
    // draws first and then steps, so the picture shows radius 400 while the record already holds
    // 392.
    EXPECT_NEAR(s.x1, 300 + 20 * std::sin(20 * kDeg), 1e-3);
    EXPECT_NEAR(s.y1, 200 - 20 * std::cos(20 * kDeg), 1e-3);
    EXPECT_NEAR(s.x2, 300 + 400 * std::sin(20 * kDeg), 1e-3);
    EXPECT_NEAR(s.y2, 200 - 400 * std::cos(20 * kDeg), 1e-3);
    const Explosions& e = *Explosions_list.First();
    EXPECT_EQ(e.angle, 2);
    EXPECT_FLOAT_EQ(e.radius, 392.0f);
}

TEST_F(ExplosionTest, OneMaterialisationEventPerPass) {
    struct Case {
        const char* what;
        int second_after;   // advances between the two effects
        int rings, bursts;  // over the whole run
    };
    // A pass carries out one event for all the effects together, and a burst wins over a ring.
    // With twenty between them, the second effect reaches 240 in pass 40, where the first reaches
    // 80: its ring is lost, but its own burst follows in pass 60.
    const Case cases[] = {
        {"side by side", 0, 1, 1},     // both reach 240, and later 80, in the same passes
        {"twenty apart", 20, 1, 2},    // the second's 240 comes in the pass of the first's 80
        {"forty apart", 40, 2, 2},     // nothing coincides
    };
    for (const Case& c : cases) {
        Cleartypes(1);
        AddExplosions(100, 100, 0, 6);
        int rings = 0, bursts = 0;
        // Long enough for the latest case: the second effect joins at pass 41, bursts at pass 80,
        // and its particles live for at most about 71 passes more.
        for (int advance = 1; advance <= 200; ++advance) {
            // Added before the advance, so the new effect takes its first step in this very pass
            // and is exactly `second_after` steps behind the first.
            if (advance == c.second_after + 1 && c.second_after > 0) AddExplosions(600, 500, 0, 6);
            if (advance == 1 && c.second_after == 0) AddExplosions(600, 500, 0, 6);
            MarkAllOld();
            Advance();
            rings += CountNew(7);
            // A burst is twenty new records of kind 5, so the division turns particles into
            // bursts.
            bursts += CountNew(5) / 20;
        }
        EXPECT_EQ(rings, c.rings) << c.what;
        EXPECT_EQ(bursts, c.bursts) << c.what;
        EXPECT_TRUE(Explosions_list.Empty()) << c.what;
    }
}

TEST_F(ExplosionTest, RingsAndSpiralsLastTheirFrames) {
    struct Case {
        int kind, frames;
    };
    for (const Case& c : {Case{7, 30}, Case{8, 121}, Case{6, 48}}) {
        Cleartypes(1);
        AddExplosions(500, 400, 0, c.kind);
        int frames = 0;
        // Counts the one kind rather than waiting for an empty list, because the spokes leave a
        // ring and a burst behind them. The star's 121 is its life of 120 plus the pass that finds
        // 0.
        while (Count(c.kind) > 0 && frames < 1000) {
            Advance();
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << "kind " << c.kind;
    }
}

TEST_F(ExplosionTest, RingGrowsAndTurns) {
    AddExplosions(500, 400, 0, 7);
    // After two passes the ring has gone from radius 1 to 3 and from angle 0 to 4, which is 1
    // pixel and 2 degrees a pass.
    Advance();
    const headless::FrameRecord& r = Advance();
    ASSERT_EQ(r.bands.size(), 12u);   // twelve sides
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(SegmentOf(r, i).c1, 0xFFFFFF00u);
    const Explosions& e = *Explosions_list.First();
    EXPECT_EQ(e.angle, 4);
    EXPECT_FLOAT_EQ(e.radius, 3.0f);
}

TEST_F(ExplosionTest, SpiralStarsWindOutward) {
    AddExplosions(500, 400, 0, 8);
    Explosions& e = *Explosions_list.First();   // angle 0
    Advance();
    // The angle falls by 3 a pass and wraps below 0 to stay within 0 to 359. The star's position
    // is set from the new angle and radius, not from the ones it had before the pass.
    EXPECT_EQ(e.angle, 357);
    EXPECT_NEAR(e.radius, 1.4f, 1e-5);
    EXPECT_NEAR(e.x, 500 + 1.4 * std::sin(357 * kDeg), 1e-3);
    EXPECT_NEAR(e.y, 400 - 1.4 * std::cos(357 * kDeg), 1e-3);
    EXPECT_NEAR(e.size, 0.2f, 1e-6);
    EXPECT_EQ(e.life, 119);
}

// ---- Streaks ----

TEST_F(ExplosionTest, StreaksEndBeyondTheirEdge) {
    struct Case {
        int kind;
        int x, y;
        int frames;   // passes in which it is drawn
    };
    // A streak moves 12 pixels a pass and ends only when it is past its limit; a position exactly
    // on it, such as 1024 or 768, is still drawn. The limits differ by side: -20 at the top and
    // -30 at the left. The second case starts outside the field already.
    const Case cases[] = {
        {12, 500, 4, 3},      // 4, -8, -20 drawn; -32 is beyond -20
        {12, 500, -8, 2},
        {21, 6, 300, 4},      // 6, -6, -18, -30 drawn; only beyond -30 does it end
        {15, 1000, 300, 3},   // 1000, 1012, 1024 drawn
        {18, 500, 744, 3},    // 744, 756, 768 drawn
    };
    for (const Case& c : cases) {
        Cleartypes(1);
        AddExplosions(c.x, c.y, 0, c.kind);
        int frames = 0;
        while (!Explosions_list.Empty() && frames < 500) {
            const headless::FrameRecord& r = Advance();
            EXPECT_EQ(r.bands.size(), 3u);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << "kind " << c.kind;
    }
}

TEST_F(ExplosionTest, ThreeStreaksTheMiddleOneLeading) {
    struct Case {
        int kind;
        // Unit vectors: (fx, fy) points along the flight and (sx, sy) across it.
        float fx, fy, sx, sy;
    };
    for (const Case& c : {Case{12, 0, -1, 1, 0}, Case{15, 1, 0, 0, 1}, Case{18, 0, 1, 1, 0}, Case{21, -1, 0, 0, 1}}) {
        Cleartypes(1);
        AddExplosions(500, 400, 0, c.kind);
        const headless::FrameRecord& r = Advance();
        ASSERT_EQ(r.bands.size(), 3u);
        const float px = 500, py = 400;
        // In drawing order: one side line, the middle, the other side line, each 20 long. For kind
        // 12 the side lines stand at x 488 and 512 from y 400 to 380, while the middle one runs
        // from 388 to 368, 12 pixels ahead.
        const Seg want[3] = {
            {px - 12 * c.sx, py - 12 * c.sy, px - 12 * c.sx + 20 * c.fx, py - 12 * c.sy + 20 * c.fy, 0xFFF95119, 0xFFF95119},
            {px + 12 * c.fx, py + 12 * c.fy, px + 32 * c.fx, py + 32 * c.fy, 0xFFFBC200, 0xFFFBC200},
            {px + 12 * c.sx, py + 12 * c.sy, px + 12 * c.sx + 20 * c.fx, py + 12 * c.sy + 20 * c.fy, 0xFFF95119, 0xFFF95119},
        };
        for (int i = 0; i < 3; ++i) {
            const Seg s = SegmentOf(r, i);
            EXPECT_NEAR(s.x1, want[i].x1, 1e-3) << "kind " << c.kind << " line " << i;
            EXPECT_NEAR(s.y1, want[i].y1, 1e-3) << "kind " << c.kind << " line " << i;
            EXPECT_NEAR(s.x2, want[i].x2, 1e-3) << "kind " << c.kind << " line " << i;
            EXPECT_NEAR(s.y2, want[i].y2, 1e-3) << "kind " << c.kind << " line " << i;
            EXPECT_EQ(s.c1, want[i].c1);
            EXPECT_EQ(s.c2, want[i].c2);
        }
        const Explosions& e = *Explosions_list.First();
        // The lines were drawn around (500, 400); only afterwards did the record move on by 12.
        EXPECT_FLOAT_EQ(e.x, 500 + 12 * c.fx);
        EXPECT_FLOAT_EQ(e.y, 400 + 12 * c.fy);
    }
}

// ---- Paused ----

TEST_F(ExplosionTest, MoveZeroFreezesEverything) {
    for (int kind : {0, 4, 5, 6, 7, 8, 12, 15, 18, 21}) AddExplosions(300, 300, 1, kind);
    // A spoke set one step before its burst, and one before its ring.
    AddExplosions(700, 200, 0, 6);
    // Picks its set by x alone, so it has to run before the second set is added at the same x. A
    // radius of 88 would reach 80, with burst and powerup, on the next moving pass.
    Explosions_list.Walk([](Explosions& e) {
        if (e.x == 700) e.radius = 88;
    });
    AddExplosions(700, 600, 0, 6);
    // This set is told apart by y. One moving pass would take 248 to 240 and set off the ring.
    Explosions_list.Walk([](Explosions& e) {
        if (e.y == 600) e.radius = 248;
    });
    struct Snap {
        float x, y, radius, size;
        int angle, life;
    };
    auto snapshot = [] {
        std::vector<Snap> v;
        Explosions_list.Walk([&](Explosions& e) { v.push_back({e.x, e.y, e.radius, e.size, e.angle, e.life}); });
        return v;
    };
    const std::vector<Snap> before = snapshot();
    // Silences the burst made above, so that the sound check at the end speaks only for the frozen
    // frames.
    Sound::Stop("all");
    size_t drawn = 0;
    for (int frame = 0; frame < 100; ++frame) {
        plat::Flip();
        DrawExplosions(0);
        drawn = headless::Current().bands.size() + headless::Current().images.size();
    }
    const std::vector<Snap> after = snapshot();
    // An equal count shows that neither ring nor burst was added; asserting it also keeps the
    // index within both lists.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].x, before[i].x) << i;
        EXPECT_EQ(after[i].y, before[i].y) << i;
        EXPECT_EQ(after[i].radius, before[i].radius) << i;
        EXPECT_EQ(after[i].angle, before[i].angle) << i;
        EXPECT_EQ(after[i].life, before[i].life) << i;
        EXPECT_EQ(after[i].size, before[i].size) << i;
    }
    EXPECT_EQ(Sound::IsPlaying("PowerupSND"), 0);
    EXPECT_TRUE(Powerups_list.Empty());
    // The three bursts give 60 dots and the three spoke sets 54 strokes; the ring, stars and
    // streaks must push the count above that. `drawn` holds the last frame's figure.
    EXPECT_GT(drawn, 60u + 3 * 18u);   // still drawn, every frame
}
