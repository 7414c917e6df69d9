// Powerups in the field: the queue and its refill, the three stages from queue entry to a
// floating token, drift, wrapping and bounces, the two spinning outlines, and the pickup.
#include <cmath>

#include "audio/sound.h"
#include "game_fixture.h"

namespace {
// Radians in one degree: dividing an atan2 result by it turns the result into degrees.
constexpr double kDeg = M_PI / 180.0;

// Packs the RGBA bytes of a band's first vertex into 0xAARRGGBB, so bytes 80 FF 00 FF read as
// 0xFF80FF00. The band's other vertices are not looked at.
uint32_t ColorOfBand(const headless::FrameRecord& r, size_t band) {
    const uint8_t* c = r.vertices[r.bands.at(band).first].rgba;
    return uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}
int CountKind(int kind) {
    int n = 0;
    // The comparison adds 1 for each match and 0 otherwise.
    Explosions_list.Walk([&](Explosions& e) { n += e.WhichKind == kind; });
    return n;
}
float Speed(const Powerups& p) { return std::hypot(p.dx, p.dy); }
// Heading (degrees, 0..360) of a velocity that a kick gave: (cos phi, -sin phi).
double KickHeading(const Powerups& p) {
    // dy is negated because screen y grows downward. atan2 answers in -180..180, so the next line
    // lifts negative angles by a full turn: -90 becomes 270.
    double a = std::atan2(-p.dy, p.dx) / kDeg;
    return a < 0 ? a + 360 : a;
}
// The smaller of the two ways round between two headings, 0 to 180. For 10 and 350: -340 + 720 =
// 380, which leaves 20. Adding 720 keeps the dividend positive for headings within 0..360, since
// fmod keeps the sign of its first argument.
double AngleGap(double a, double b) {
    const double d = std::fabs(std::fmod(a - b + 720.0, 360.0));
    return d > 180 ? 360 - d : d;
}
}  // namespace

// Sets the state in which a pickup is possible (ship alive, no grace, no intermission); a test
// about one of these conditions sets it again itself.
class PowerupTest : public FieldTest {
protected:
    void SetUp() override {
        FieldTest::SetUp();
        IntermissionCounter = 0, GracePeriod = 0, Dead = 0;
        PowerupInfo_list.Clear();
    }
    // Adds one powerup and returns it for the test to change. The last one Walk visits is taken to
    // be the new one, and tests go on using the reference after adding further powerups.
    static Powerups& Powerup(float x, float y) {
        AddPowerups(int(x), int(y));
        Powerups* last = nullptr;
        Powerups_list.Walk([&](Powerups& p) { last = &p; });
        // AddPowerups is given whole numbers, so the exact position, fractions included, is
        // written afterwards.
        last->x = x, last->y = y;
        return *last;
    }
};

// ---- Queue ----

TEST_F(PowerupTest, NewGameQueueIsFourEntriesTwoSecondsApart) {
    // Drawing from the same seed twice predicts the first entry's place. This holds only while x
    // is drawn before y and nothing is drawn ahead of them.
    SeedRnd(77);
    const int x1 = Rand(32, 1000), y1 = Rand(32, 730);
    SeedRnd(77);
    AddPowerupsToQue(4);
    EXPECT_EQ(PowerupQue_list.First()->x, float(x1));
    EXPECT_EQ(PowerupQue_list.First()->y, float(y1));
    ASSERT_EQ(PowerupQue_list.Count(), 4u);
    int k = 1;
    PowerupQue_list.Walk([&](PowerupQue& q) {
        // The timers must read 120, 240, 360 and 480 in list order.
        EXPECT_EQ(q.timer, 120 * k++);
        EXPECT_TRUE(q.x >= 32 && q.x <= 1000 && q.y >= 32 && q.y <= 730);
        EXPECT_EQ(q.x, std::floor(q.x));
    });
}

TEST_F(PowerupTest, SingleEntryWaitsBetween120And400Frames) {
    // Both start outside the range of timers, so the first draw replaces them. The exact checks at
    // the end need both 120 and 400 to turn up among the 2000 draws.
    int lo = 1000, hi = 0;
    for (int i = 0; i < 2000; ++i) {
        PowerupQue_list.Clear();
        AddPowerupsToQue(1);
        const int t = PowerupQue_list.First()->timer;
        lo = std::min(lo, t), hi = std::max(hi, t);
    }
    EXPECT_EQ(lo, 120);
    EXPECT_EQ(hi, 400);
}

// Each row makes one call of PowerupQueControl on a field set up by hand. An entry is added only
// when the queue is empty and fewer than four powerups float, and the emptiness is judged after an
// expired entry has left.
TEST_F(PowerupTest, QueueRefillRule) {
    struct Case {
        int floating;
        int entry_timer;   // -1: no entry queued
        size_t queued_after;
        int effects_started;
        const char* what;
    };
    const Case cases[] = {
        {4, -1, 0, 0, "four floating and nothing queued: nothing is added"},
        {5, -1, 0, 0, "five floating"},
        {3, -1, 1, 0, "three floating: one is queued"},
        {0, -1, 1, 0, "an empty field gets an entry"},
        {0, 5, 1, 0, "an entry still waiting blocks a new one"},
        {0, 0, 1, 1, "an entry that runs out starts its effect, and the next is queued at once"},
        {4, 0, 0, 1, "the last entry runs out with four floating: none follows"},
    };
    for (const Case& c : cases) {
        Powerups_list.Clear();
        PowerupQue_list.Clear();
        Explosions_list.Clear();
        for (int i = 0; i < c.floating; ++i) Powerup(100.0f + 100 * i, 100);
        // A negative timer leaves the queue empty; zero is a real entry that runs out in this very
        // call.
        if (c.entry_timer >= 0) {
            PowerupQue& q = PowerupQue_list.Add();
            q.x = 300, q.y = 200, q.timer = c.entry_timer;
        }
        PowerupQueControl();
        EXPECT_EQ(PowerupQue_list.Count(), c.queued_after) << c.what;
        // One effect consists of 18 explosions of kind 6, so their number tells how many effects
        // began.
        EXPECT_EQ(CountKind(6), 18 * c.effects_started) << c.what;
        // A waiting entry only loses one frame: 5 becomes 4.
        if (c.entry_timer > 0) {
            EXPECT_EQ(PowerupQue_list.First()->timer, c.entry_timer - 1) << c.what;
        }
        // A timer of at least 120 shows that the entry now queued is a new one and not the one
        // that ran out at 0.
        if (c.effects_started && c.queued_after) {
            const int t = PowerupQue_list.First()->timer;
            EXPECT_TRUE(t >= 120 && t <= 400) << c.what;
        }
    }
}

// The first entry of a new game: its effect starts in frame 121 and the powerup floats from
// frame 161 on, all in the real frame loop.
TEST_F(PowerupTest, ThreeStagesOfTheFirstPowerupOfAGame) {
    struct Seen {
        size_t queued, spokes, floating;
    };
    // Indexed by frame number, so slot 0 stays unused and frames from 200 on are not recorded.
    std::vector<Seen> seen(200);
    float qx = 0, qy = 0;
    OnFrames([&](long f) {
        // The place is noted while the entry is still queued, to be compared with the floating
        // powerup at the end.
        if (f == 1) {
            const PowerupQue* q = PowerupQue_list.First();
            qx = q->x, qy = q->y;
            // Keep the ship safe and the asteroids away from the first point.
            const float ax = qx < 512 ? 1000.0f : 20.0f;
            Enemies_list.Walk([ax](Enemies& e) { e.x = ax, e.y = 740, e.xspeed = e.yspeed = 0; });
        }
        // Renewed in every frame so that it never runs out: a ship with grace left takes no
        // powerup, and the new one must still be there after the loop.
        GracePeriod = 1000;
        if (f >= long(seen.size())) return;
        seen[f] = {PowerupQue_list.Count(), size_t(CountKind(6)), Powerups_list.Count()};
        // Ends the game a few frames after the last one checked, 161.
        if (f == 170) GameOver = 3;
    });
    MainGame();
    EXPECT_EQ(seen[1].queued, 4u);
    // The first timer is 120 and loses one per frame: it reads 0 after frame 120, and the entry
    // leaves in frame 121. Three entries remain, so no refill happens.
    EXPECT_EQ(seen[120].queued, 4u);
    EXPECT_EQ(seen[120].spokes, 0u);
    EXPECT_EQ(seen[121].queued, 3u);
    EXPECT_EQ(seen[121].spokes, 18u);
    EXPECT_EQ(seen[160].floating, 0u);
    EXPECT_EQ(seen[161].floating, 1u);
    const Powerups* p = Powerups_list.First();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, qx);
    EXPECT_EQ(p->y, qy);
}

// ---- A new powerup ----

TEST_F(PowerupTest, NewPowerupStandsStillWithItsConstants) {
    SeedRnd(99);
    // The order of these draws must match the one in AddPowerups: first angle, second angle, then
    // id.
    const int a1 = Rand(0, 359), a2 = Rand(0, 359), id = Rand(1, 50000);
    SeedRnd(99);
    AddPowerups(321, 123);
    const Powerups& p = *Powerups_list.First();
    EXPECT_EQ(p.x, 321.0f);
    EXPECT_EQ(p.y, 123.0f);
    EXPECT_EQ(p.PowerupAngle1, float(a1));
    EXPECT_EQ(p.PowerupAngle2, float(a2));
    EXPECT_EQ(p.id, id);
    EXPECT_EQ(p.dx, 0.0f);
    EXPECT_EQ(p.dy, 0.0f);
    EXPECT_FLOAT_EQ(p.maxspeed, 12.0f);
    EXPECT_FLOAT_EQ(p.friction, 0.02f);
    EXPECT_FLOAT_EQ(p.xacceleration, 0.4f);
    EXPECT_FLOAT_EQ(p.yaccelerationu, 0.4f);
    EXPECT_FLOAT_EQ(p.yaccelerationd, 0.2f);
    EXPECT_FLOAT_EQ(p.turnacceleration, 1.5f);
    EXPECT_FLOAT_EQ(p.turnfriction, 0.5f);
    EXPECT_FLOAT_EQ(p.turnmax, 5.0f);
    EXPECT_EQ(p.frame, 0);
    EXPECT_EQ(p.turnspeed + p.turnangle + p.speed + p.angle, 0.0f);
}

// ---- Drift ----

TEST_F(PowerupTest, FrictionSpeedLimitAndWrap) {
    struct Case {
        // ex, ey and speed are the values expected after one call.
        float x, y, dx, dy, ex, ey, speed;
        const char* what;
    };
    // Friction comes off before the move, so a powerup at speed 6 travels 5.98 pixels in the
    // frame.
    const float v6 = 6 - 0.02f;
    // The speed limit comes before friction: 20 is cut to 12 and then loses 0.02. A speed below
    // 0.02 ends at 0 and does not turn round. A move past an edge adds or takes one field size: 1
    // - 2.98 + 1024 = 1022.02.
    const Case cases[] = {
        {500, 400, 6, 0, 500 + v6, 400, v6, "loses 0.02 per frame"},
        {500, 400, 0, 20, 500, 400 + 11.98f, 11.98f, "limited to 12 first"},
        {500, 400, 0.01f, 0, 500, 400, 0, "a crawl stops"},
        {500, 400, 0, 0, 500, 400, 0, "at rest stays at rest"},
        {1.0f, 400, -3, 0, 1.0f - 2.98f + 1024, 400, 2.98f, "left edge wraps"},
        {1022.0f, 400, 3, 0, 1022.0f + 2.98f - 1024, 400, 2.98f, "right edge wraps"},
        {500, 1.0f, 0, -3, 500, 1.0f - 2.98f + 768, 2.98f, "top edge wraps"},
        {500, 766.0f, 0, 3, 500, 766.0f + 2.98f - 768, 2.98f, "bottom edge wraps"},
    };
    for (const Case& c : cases) {
        Powerups_list.Clear();
        Powerups& p = Powerup(c.x, c.y);
        p.dx = c.dx, p.dy = c.dy;
        PowerupFriction();
        EXPECT_NEAR(p.x, c.ex, 1e-3) << c.what;
        EXPECT_NEAR(p.y, c.ey, 1e-3) << c.what;
        EXPECT_NEAR(Speed(p), c.speed, 1e-4) << c.what;
        // At rest the speed is 0, and scaling the velocity by a division through it would give
        // NaN.
        EXPECT_TRUE(std::isfinite(p.dx) && std::isfinite(p.dy)) << c.what;
    }
}

TEST_F(PowerupTest, KickedAtSixSlidesAbout300Frames) {
    Powerups& p = Powerup(500, 400);
    p.dx = 6;
    int frames = 0;
    while (Speed(p) > 0 && frames < 1000) PowerupFriction(), ++frames;
    // 6 / 0.02 is 300 frames; one frame either way allows for float rounding.
    EXPECT_GE(frames, 299);
    EXPECT_LE(frames, 301);
    // It kept its direction all the way and went 0.02 * (300 + 299 + ... ) pixels further.
    EXPECT_EQ(p.dy, 0.0f);
    // The steps 5.98, 5.96 and so on down to 0 add up to 897 pixels. 500 + 897 = 1397 passes the
    // right edge once and ends at 373.
    EXPECT_NEAR(p.x, 500 + 0.02 * 300 * 299 / 2 - 1024, 1.0);
}

// ---- Bounces ----

TEST_F(PowerupTest, AsteroidKickWithinSizeTimesFifteen) {
    for (int size = 1; size <= 4; ++size) {
        // The last distance inside and the first outside: at size 2 a gap of 29 kicks and a gap of
        // 30 does not.
        for (int gap : {size * 15 - 1, size * 15}) {
            Powerups_list.Clear();
            Enemies_list.Clear();
            Asteroid(500, 400, size);
            // The expected heading below is worked out with a height difference of 0, so the 0.7
            // counts as cut off.
            Powerups& p = Powerup(500.0f - gap, 400.7f);
            PowerupAsteroidCollission();
            const bool inside = gap < size * 15;
            if (!inside) {
                EXPECT_EQ(Speed(p), 0.0f) << "size " << size << " gap " << gap;
                continue;
            }
            // Friction comes off in the same call as the kick: size 1 gives 1.98 and size 4 gives
            // 7.98. The limit of 12 is not reached by these sizes.
            const float expected = std::min(2.0f * size, 12.0f) - 0.02f;
            EXPECT_NEAR(Speed(p), expected, 1e-4) << "size " << size;
            // The kick heading is the bounce rule's: the heading to the asteroid turned by
            // a quarter, within the random 15 degrees.
            const double base = std::fmod(std::atan2(0.0, double(gap)) / kDeg + 270.0, 360.0);
            // The asteroid lies straight to the right, heading 0, so the base is 270, which is
            // down the screen. The extra half degree is slack for rounding.
            EXPECT_LE(AngleGap(KickHeading(p), base), 15.5) << "size " << size;
        }
    }
}

// The powerup is 5 pixels from both asteroids, within reach of each. A kick replaces the velocity
// and does not add to it, so the asteroid later in the list decides the speed; friction still
// comes off once.
TEST_F(PowerupTest, LaterAsteroidOverridesEarlierKick) {
    for (bool big_last : {true, false}) {
        Powerups_list.Clear();
        Enemies_list.Clear();
        if (big_last) {
            Asteroid(505, 400, 1), Asteroid(495, 400, 4);
        } else {
            Asteroid(495, 400, 4), Asteroid(505, 400, 1);
        }
        Powerups& p = Powerup(500, 400);
        PowerupAsteroidCollission();
        EXPECT_NEAR(Speed(p), big_last ? 7.98f : 1.98f, 1e-4);
    }
}

TEST_F(PowerupTest, RestingInsideBigAsteroidIsKickedEveryFrameUntilOut) {
    Asteroid(500, 400, 4);
    Powerups& p = Powerup(505, 402);
    int kicked = 0, drifted = 0;
    for (int f = 0; f < 200; ++f) {
        // Worked out before the call, from the position the call itself will test; 60 is size 4
        // times 15.
        const bool inside = RadiusCollision(int(p.x), int(p.y), 500, 400, 60);
        const float before = Speed(p);
        PowerupAsteroidCollission();
        if (inside) {
            ++kicked;
            ASSERT_NEAR(Speed(p), 7.98f, 1e-4) << "frame " << f;
        } else {
            ++drifted;
            // Without a kick, 7.98 would last 399 frames, so the speed cannot reach the stop at 0
            // within these 200.
            ASSERT_NEAR(Speed(p), before - 0.02f, 1e-4) << "frame " << f;
        }
    }
    EXPECT_GE(kicked, 1);
    EXPECT_GE(drifted, 150);
}

// The push needs a distance below 30 and different ids. Both powerups leave at 6 less one frame of
// friction, whichever comes first in the list.
TEST_F(PowerupTest, OverlappingPowerupsPushEachOtherApartInOneFrame) {
    struct Case {
        float gap;
        bool same_id, pushed;
    };
    const Case cases[] = {{10, false, true}, {29, false, true}, {30, false, false}, {10, true, false}};
    for (const Case& c : cases) {
        Powerups_list.Clear();
        Powerups& p = Powerup(500, 400);
        Powerups& q = Powerup(500 + c.gap, 400);
        // The ids are set by hand, since those drawn at random could happen to be equal.
        p.id = 7, q.id = c.same_id ? 7 : 8;
        PowerupAsteroidCollission();
        const float v = c.pushed ? 6 - 0.02f : 0.0f;
        EXPECT_NEAR(Speed(p), v, 1e-4) << "gap " << c.gap << " same id " << c.same_id;
        EXPECT_NEAR(Speed(q), v, 1e-4) << "gap " << c.gap << " same id " << c.same_id;
    }
}

// ---- Drawing and spin ----

TEST_F(PowerupTest, DrawnAsGreenOctagonAndRedSquare) {
    Powerup(400, 300);
    headless::SetRecording(true);
    // Bands recorded earlier are skipped by counting from here. One band per side makes 8 + 4 =
    // 12, the octagon's first.
    const size_t before = headless::Current().bands.size();
    DrawAndCollisionPlayerAndPowerups(0);
    const headless::FrameRecord& r = headless::Current();
    ASSERT_EQ(r.bands.size() - before, 12u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(ColorOfBand(r, before + i), 0xFF80FF00u);
    for (size_t i = 8; i < 12; ++i) EXPECT_EQ(ColorOfBand(r, before + i), 0xFFFF3030u);
}

TEST_F(PowerupTest, OutlinesSpinOppositeWaysOnlyWhenMoving) {
    struct Case {
        float a1, a2;
        int move;
        float e1, e2;
    };
    // The first angle gains 1 and the second loses 2, both kept below 360 and not below 0: 359 + 1
    // becomes 0, 1 - 2 becomes 359, and 2 - 2 stays 0. With move 0 neither changes.
    const Case cases[] = {{10, 10, 1, 11, 8},  {359, 1, 1, 0, 359}, {358, 0, 1, 359, 358},
                          {359, 1, 0, 359, 1}, {0.5f, 2, 1, 1.5f, 0}};
    for (const Case& c : cases) {
        Powerups_list.Clear();
        Powerups& p = Powerup(400, 300);
        p.PowerupAngle1 = c.a1, p.PowerupAngle2 = c.a2;
        DrawAndCollisionPlayerAndPowerups(c.move);
        EXPECT_FLOAT_EQ(p.PowerupAngle1, c.e1) << c.a1 << " move " << c.move;
        EXPECT_FLOAT_EQ(p.PowerupAngle2, c.e2) << c.a2 << " move " << c.move;
    }
}

// ---- Pickup ----

TEST_F(PowerupTest, PickupConditionsAndTheTwentyFourPixelBoundary) {
    struct Case {
        float px, py, sx, sy;
        int dead, grace, intermission, move;
        bool taken;
        const char* what;
    };
    // The distance must be below 24 between centres cut to whole pixels. 524.9 and 500.2 become
    // 524 and 500, exactly 24, so nothing is taken; 16 pixels both ways give 22.6 and count as a
    // hit.
    const Case cases[] = {
        {500, 400, 500, 400, 0, 0, 0, 1, true, "ship on the powerup"},
        {500, 400, 500, 400, 1, 0, 0, 1, false, "ship lost"},
        {500, 400, 500, 400, 0, 1, 0, 1, false, "grace left"},
        {500, 400, 500, 400, 0, 0, 1, 1, false, "between waves"},
        {500, 400, 500, 400, 0, 0, 0, 0, false, "frozen frame"},
        {523, 400, 500, 400, 0, 0, 0, 1, true, "23 pixels"},
        {524, 400, 500, 400, 0, 0, 0, 1, false, "24 pixels"},
        {500, 424, 500, 400, 0, 0, 0, 1, false, "24 pixels down"},
        {523.9f, 400, 500.9f, 400, 0, 0, 0, 1, true, "truncated centres 23 apart"},
        {524.9f, 400, 500.2f, 400, 0, 0, 0, 1, false, "truncated centres 24 apart"},
        {516, 416, 500, 400, 0, 0, 0, 1, true, "diagonal, 22.6 pixels"},
        {517, 417, 500, 400, 0, 0, 0, 1, false, "diagonal, 24.04 pixels"},
    };
    for (const Case& c : cases) {
        Powerups_list.Clear();
        PowerupInfo_list.Clear();
        Explosions_list.Clear();
        // A sound left over from the row before would make IsPlaying true for this one.
        Sound::Stop("all");
        Score = 0, ScoreModifier = 0;
        Powerups& p = Powerup(c.px, c.py);
        player_x = c.sx, player_y = c.sy;
        Dead = c.dead, GracePeriod = c.grace, IntermissionCounter = c.intermission;
        DrawAndCollisionPlayerAndPowerups(c.move);
        EXPECT_EQ(Powerups_list.Empty(), c.taken) << c.what;
        EXPECT_EQ(PowerupInfo_list.Count(), c.taken ? 1u : 0u) << c.what;
        EXPECT_EQ(Sound::IsPlaying("PowerupSND"), c.taken) << c.what;
        EXPECT_EQ(CountKind(8), c.taken ? 12 : 0) << c.what;
        EXPECT_EQ(Score, c.taken ? 150 : 0) << c.what;
        // A taken powerup has left the list, so p may be read only when nothing was taken.
        if (!c.taken) {
            EXPECT_EQ(p.x, c.px) << c.what;
        }
    }
}

TEST_F(PowerupTest, NoSoundWhenSoundIsOff) {
    // Only the sound is left out: the powerup must still disappear.
    SoundON = 0;
    Powerup(500, 400);
    player_x = 500, player_y = 400;
    DrawAndCollisionPlayerAndPowerups(1);
    EXPECT_TRUE(Powerups_list.Empty());
    EXPECT_FALSE(Sound::IsPlaying("PowerupSND"));
}

// In the real loop: a game starts with 100 frames of grace, counted down after each frame,
// so a powerup under the ship is taken in frame 101 and not before.
TEST_F(PowerupTest, TakenInTheFirstFrameWithoutGrace) {
    long taken_in = 0;
    OnFrames([&](long f) {
        if (f == 1) {
            // Parks the asteroids in a far corner without speed, so that none reaches the ship.
            Enemies_list.Walk([](Enemies& e) { e.x = 1000, e.y = 20, e.xspeed = e.yspeed = 0; });
            AddPowerups(int(player_x), int(player_y));
        }
        // The queue's own first powerup floats only from frame 161, so up to frame 110 an empty
        // list means that this one was taken.
        if (taken_in == 0 && f > 1 && Powerups_list.Empty()) taken_in = f;
        if (f == 110) GameOver = 3;
    });
    MainGame();
    EXPECT_EQ(taken_in, 101);
    EXPECT_EQ(Score, 150);
}

// After a lost ship: nothing is taken during the sequence, and a powerup waiting where the
// new ship appears is taken in the first frame that finds its grace used up.
TEST_F(PowerupTest, LifeLostSequenceThenGraceThenPickup) {
    // New ids are drawn from 1 upward, so id 0 marks this test's powerup alone, even when the
    // queue has brought others onto the field.
    auto mine = [] { return Powerups_list.FindFirst([](Powerups& p) { return p.id == 0; }); };
    long respawned = 0, taken = 0;
    int grace_when_taken = -1, grace_before = -1, last_grace = -1;
    OnFrames([&](long f) {
        if (f == 1) {
            Enemies_list.Walk([](Enemies& e) { e.x = 1000, e.y = 20, e.xspeed = e.yspeed = 0; });
            Lives = 2;
            AddPowerups(512, 384);
            Powerups_list.Walk([](Powerups& p) { if (p.x == 512 && p.y == 384) p.id = 0; });
            Dead = 1;
        }
        if (f > 1 && respawned == 0 && Dead == 0 && player_x == 512.0f) respawned = f;
        if (f > 1 && taken == 0 && mine() == nullptr) {
            // last_grace still holds the previous frame's value here, because it is updated
            // further down.
            taken = f, grace_when_taken = GracePeriod, grace_before = last_grace;
            GameOver = 3;
        }
        last_grace = GracePeriod;
        // Ends the loop even if the pickup never comes; the checks below then fail.
        if (f == 600) GameOver = 3;
    });
    MainGame();
    // Frame 1 lost the ship; 181 frames of burst and one of waiting for a clear spot follow.
    EXPECT_EQ(respawned, 1 + 181 + 1 + 1);
    // The count-down after the sequence already took one of the 150 frames of grace.
    EXPECT_EQ(taken, respawned + 149);
    // Together with the next check this pins the pickup to the first frame without grace: 1 in the
    // frame before, 0 in this one. With the ship back in frame 184, that is frame 333.
    EXPECT_EQ(grace_when_taken, 0);
    EXPECT_EQ(grace_before, 1);
}
