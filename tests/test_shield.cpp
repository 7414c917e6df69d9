// Drawing the ship and its shield, the ship against asteroids with the three shield types,
// enemy shots against the ship, and the debris of a burst ship.
#include <cmath>

#include "audio/sound.h"
#include "game_fixture.h"

namespace {
constexpr double kDeg = M_PI / 180.0;

// A drawn line recovered from recorded vertices, so tests can compare ends and colour instead of
// raw glow geometry.
struct Seg {
    float x1, y1, x2, y2;
    uint32_t color;   // 0xAARRGGBB of the first end
};
// The segment a capped glow band was drawn for: its inner vertices lie on either side of the ends.
Seg SegmentOf(const headless::FrameRecord& r, size_t band) {
    // The call to at() throws for a band that was not drawn, so a missing line fails the test
    // instead of reading stray memory.
    const headless::Band& b = r.bands.at(band);
    EXPECT_EQ(b.count, 8u);
    const headless::Vertex* v = &r.vertices[b.first];
    // The bytes are stored red, green, blue, alpha and are repacked with alpha on top: 80 80 00 FF
    // becomes 0xFF808000, which compares directly with the game's colour values.
    const uint8_t* c = v[0].rgba;
    // Vertices 2 and 3 straddle the first end and 4 and 5 the second, so each midpoint gives back
    // the end itself. The glow's width cancels out.
    return {(v[2].x + v[3].x) / 2, (v[2].y + v[3].y) / 2, (v[4].x + v[5].x) / 2, (v[4].y + v[5].y) / 2,
            uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]};
}

}  // namespace

// The tests call the game's own routines on global state, then read back either that state or the
// frame record. What a test relies on beyond this set-up it sets itself.
class ShieldTest : public FieldTest {
protected:
    void SetUp() override {
        FieldTest::SetUp();
        // With a grace period running, outline lines may be drawn in the flicker colour and
        // asteroid contacts are ignored, so tests that want grace switch it on themselves.
        GracePeriod = 0;
        plat::Flip();   // start from an empty frame record
        TPoly::_Begin();
    }
};

// ---- Drawing ----

TEST_F(ShieldTest, ShipOutlineIsDrawnLineByLineInItsColours) {
    struct Case {
        int ship, lastline, heading;
    };
    for (const Case& c : {Case{0, 6, 0}, Case{0, 8, 45}, Case{1, 19, 300}, Case{1, 21, 359}}) {
        plat::Flip();
        DrawPlayerShip(c.ship, c.lastline, 100, 200, c.heading);
        const headless::FrameRecord& r = headless::Current();
        ASSERT_EQ(r.bands.size(), size_t(c.lastline + 1)) << c.ship;
        const int32_t* block = PlayerShipBlock(c.ship, c.heading);
        for (int i = 0; i <= c.lastline; ++i) {
            // Each outline line takes 9 integers: the colour is at index 1, and indices 2 to 5
            // hold both ends as offsets from the ship's position.
            const int32_t* l = block + 9 * i;
            const Seg s = SegmentOf(r, i);
            EXPECT_NEAR(s.x1, 100 + l[2], 1e-3);
            EXPECT_NEAR(s.y1, 200 + l[3], 1e-3);
            EXPECT_NEAR(s.x2, 100 + l[4], 1e-3);
            EXPECT_NEAR(s.y2, 200 + l[5], 1e-3);
            EXPECT_EQ(s.color, uint32_t(l[1])) << "line " << i;
        }
    }
}

TEST_F(ShieldTest, ShipInGraceFlickersLineByLine) {
    GracePeriod = 50;
    const int32_t* block = PlayerShipBlock(0, 0);
    int own = 0, flicker = 0;
    for (int frame = 0; frame < 40; ++frame) {
        plat::Flip();
        DrawPlayerShip(0, 6, 300, 300, 0);
        const headless::FrameRecord& r = headless::Current();
        ASSERT_EQ(r.bands.size(), 7u);
        for (int i = 0; i < 7; ++i) {
            const uint32_t c = SegmentOf(r, i).color;
            // A line may show only this colour or its own from the block; a third colour fails at
            // once, so the two counters always share out the lines between them.
            if (c == 0xFF808000u)
                ++flicker;
            else if (c == uint32_t(block[9 * i + 1]))
                ++own;
            else
                ADD_FAILURE() << "line " << i << " in colour " << std::hex << c;
        }
    }
    // 280 lines, each a coin toss.
    EXPECT_GT(own, 100);
    // With even odds the mean is 140 and the standard deviation about 8.4, so the bound of 100
    // lies nearly five deviations below it and chance failures are very unlikely.
    EXPECT_GT(flicker, 100);
}

TEST_F(ShieldTest, ShieldPicturesByType) {
    // The fractions tell the two positions apart: the ship is drawn at the whole numbers passed
    // in, while the shield must be centred on player_x and player_y.
    player_x = 400.5f, player_y = 300.25f;
    ShieldOn = 1;
    ShieldLife = 200;
    for (int type : {1, 2, 3}) {
        ShieldType = type;
        // One step takes 358 to 360, which wraps to 0. The expected positions below can therefore
        // use plain multiples of 20 degrees with no spin added.
        ShieldAngle = 358;
        plat::Flip();
        DrawPlayerShip(0, 6, 400, 300, 0);
        EXPECT_EQ(ShieldAngle, 0);   // +2, kept within 0..359
        const headless::FrameRecord& r = headless::Current();
        if (type == 1) {
            ASSERT_EQ(r.bands.size(), 7u);
            ASSERT_EQ(r.images.size(), 18u);
            // Counting starts at 1, so the first dot sits at 20 degrees and the last at 360, the
            // top of the ring.
            for (int k = 1; k <= 18; ++k) {
                const headless::ImageDraw& d = r.images[k - 1];
                EXPECT_EQ(d.image, GlowingDot);
                // Angle 0 points up and angles grow clockwise, with y growing downwards. For k =
                // 9, 180 degrees, the dot is at 400.5, 325.25, straight below the ship.
                EXPECT_NEAR(d.x, 400.5 + 25 * std::sin(20 * k * kDeg), 1e-3);
                EXPECT_NEAR(d.y, 300.25 - 25 * std::cos(20 * k * kDeg), 1e-3);
                EXPECT_EQ(d.r, 200);
                EXPECT_EQ(d.g, 200);
                EXPECT_EQ(d.b, 200);
                EXPECT_FLOAT_EQ(d.scale_x, 0.5f);
            }
            ExpectDrawStateRestored();
        } else if (type == 2) {
            EXPECT_TRUE(r.images.empty());
            ASSERT_EQ(r.bands.size(), 7u + 8u);   // an octagon
            EXPECT_EQ(SegmentOf(r, 7).color, uint32_t(ColorTab[200]));
        } else {
            EXPECT_TRUE(r.images.empty());
            ASSERT_EQ(r.bands.size(), 7u + 18u);
            for (int k = 1; k <= 18; ++k) {
                // Bands 0 to 6 are the ship's outline, so spoke k is band 6 + k. Each spoke runs
                // outwards from radius 20 to radius 30.
                const Seg s = SegmentOf(r, 6 + k);
                EXPECT_NEAR(s.x1, 400.5 + 20 * std::sin(20 * k * kDeg), 1e-3);
                EXPECT_NEAR(s.y1, 300.25 - 20 * std::cos(20 * k * kDeg), 1e-3);
                EXPECT_NEAR(s.x2, 400.5 + 30 * std::sin(20 * k * kDeg), 1e-3);
                EXPECT_NEAR(s.y2, 300.25 - 30 * std::cos(20 * k * kDeg), 1e-3);
                EXPECT_EQ(s.color, uint32_t(ColorTab[200]));
            }
        }
    }
    // Down: no picture, and the shield stops spinning.
    ShieldOn = 0;
    plat::Flip();
    DrawPlayerShip(0, 6, 400, 300, 0);
    EXPECT_EQ(headless::Current().bands.size(), 7u);
    EXPECT_TRUE(headless::Current().images.empty());
    // The angle was left at 0 by the last pass of the loop; a shield still spinning would have
    // moved it to 2.
    EXPECT_EQ(ShieldAngle, 0);
}

TEST_F(ShieldTest, OddArgumentsDrawSafely) {
    // There is no Flip between the calls in this test, so the band counts add up: 7 after this
    // call, 14 after the next, and unchanged by calls that draw nothing.
    DrawPlayerShip(0, 6, 100, 100, 360 + 45);   // same as 45
    const size_t bands = headless::Current().bands.size();
    EXPECT_EQ(bands, 7u);
    // -315 + 360 is 45 again, so a negative heading must wrap upwards and still yield a full
    // outline.
    DrawPlayerShip(0, 6, 100, 100, -315);
    EXPECT_EQ(headless::Current().bands.size(), 14u);
    DrawPlayerShip(2, 6, 100, 100, 0);   // no such ship type: nothing
    DrawPlayerShip(-1, 6, 100, 100, 0);
    DrawPlayerShip(0, -1, 100, 100, 0);
    EXPECT_EQ(headless::Current().bands.size(), 14u);
    DrawPlayerShip(1, 100000, 100, 100, 359);   // never more lines than an outline holds
    EXPECT_LE(headless::Current().bands.size(), 14u + 122u);
}

// ---- Ship against asteroids ----

TEST_F(ShieldTest, TouchWithoutShieldDestroysTheShipAtSizeTimesShipRadius) {
    struct Case {
        int ship, size, distance;
        bool dead;
    };
    // The cases come in pairs, the last distance that kills and the first that does not. Reach is
    // 14 pixels per size for ship 0 and 16 for ship 1, and must be strictly undercut: size 3 gives
    // 42, so 41 kills and 42 misses.
    const Case cases[] = {{0, 3, 41, true}, {0, 3, 42, false}, {0, 1, 13, true}, {0, 1, 14, false},
                          {1, 3, 47, true}, {1, 3, 48, false}, {0, 4, 55, true}, {0, 4, 56, false}};
    for (const Case& c : cases) {
        Enemies_list.Clear();
        // A killing case leaves Dead at 1, which would spoil the case after it.
        Dead = 0;
        CurrentPlayerShip = c.ship;
        SetEnertia();
        player_x = 300.9f, player_y = 300.9f;
        Asteroid(300.0f, float(300 + c.distance) + 0.9f, c.size);
        CollissionPlayerAndAsteroids();
        EXPECT_EQ(Dead, c.dead ? 1 : 0) << "ship " << c.ship << " size " << c.size << " at " << c.distance;
        EXPECT_EQ(Enemies_list.Count(), 1u);
    }
}

// The same overlap is tried three times: in grace without a shield, in grace with the bouncing
// shield, then with neither. The final death proves the asteroid was in reach all along, so the
// first two calls really were blocked by grace.
TEST_F(ShieldTest, GraceBlocksAsteroidsEvenForBouncing) {
    GracePeriod = 1;
    player_x = 300, player_y = 300, player_dx = 1.0f, player_dy = 0;
    Asteroid(305, 300, 3);
    CollissionPlayerAndAsteroids();
    EXPECT_EQ(Dead, 0);
    ShieldOn = 1, ShieldType = 2;
    CollissionPlayerAndAsteroids();
    EXPECT_FLOAT_EQ(player_x, 300.0f);
    EXPECT_FLOAT_EQ(player_dx, 1.0f);
    ShieldOn = 0;
    GracePeriod = 0;
    CollissionPlayerAndAsteroids();
    EXPECT_EQ(Dead, 1);
}

TEST_F(ShieldTest, ShieldTypeOnePassesThrough) {
    ShieldOn = 1, ShieldType = 1, ShieldLife = 100;
    player_x = 300, player_y = 300, player_dx = 0.5f, player_dy = 0.25f;
    // Dead centre is the deepest overlap possible, so a kick or a ramming would show up in the
    // velocity, the score or the list.
    Asteroid(300, 300, 4);
    CollissionPlayerAndAsteroids();
    EXPECT_EQ(Dead, 0);
    EXPECT_FLOAT_EQ(player_x, 300.0f);
    EXPECT_FLOAT_EQ(player_dx, 0.5f);
    EXPECT_EQ(Enemies_list.Count(), 1u);
    EXPECT_EQ(ShieldLife, 100);   // contacts cost nothing
    EXPECT_EQ(Score, 0);
}

TEST_F(ShieldTest, ShieldTypeTwoKicksOncePerAsteroidTouched) {
    // The ship touches two size-2 asteroids; each contact sets the velocity afresh, limits
    // it and moves the ship once, on top of the frame's own move.
    for (int touched : {1, 2}) {
        Enemies_list.Clear();
        ShieldOn = 1, ShieldType = 2, ShieldLife = 100;
        player_x = 500.5f, player_y = 400.5f, player_dx = 1.5f, player_dy = 0.0f, player_turnspeed = 0;
        Asteroid(492, 398, 2);
        if (touched == 2) Asteroid(512, 404, 2);
        // Where the ship must end up, contact by contact, with the same random deviations.
        SeedRnd(777);
        // 1.48 is the starting speed of 1.5 less 0.02 of friction, which is why DoFriction has to
        // run before MovePlayer below.
        float px = player_x + 1.48f, py = player_y, vx = 0, vy = 0;   // the frame's own move
        Enemies_list.Walk([&](Enemies& e) {
            // The angle is taken from whole coordinates, and from the position left by the
            // previous contact. The walk must follow list order, or the random numbers would go to
            // the wrong asteroid.
            const int phi = GetAngleForCoords(int(px), int(py), int(e.x), int(e.y));
            // The velocity is assigned, not added to, so an earlier kick survives only in the
            // position. The sine is negated because y grows downwards.
            vx = costab[phi] * 2 * e.size, vy = -sintab[phi] * 2 * e.size;
            const float speed = std::sqrt(vx * vx + vy * vy);
            // Size 2 gives a speed of 4, under the limit of 5, so 3.98 remains; both components
            // are then scaled by the same factor to keep the direction.
            const float limited = std::min(speed, 5.0f) - 0.02f;
            vx = vx / speed * limited, vy = vy / speed * limited;
            px += vx, py += vy;
        });
        // Seeding again replays the same random sequence for the real run. Without it the
        // predicted angles would not match.
        SeedRnd(777);
        shieldkey = key::Space;
        headless::PressKey(key::Space);   // the shield stays up through Controls
        Controls();
        DoFriction();
        MovePlayer();
        CollissionPlayerAndAsteroids();
        EXPECT_EQ(Dead, 0);
        EXPECT_NEAR(player_x, px, 1e-3) << touched;
        EXPECT_NEAR(player_y, py, 1e-3) << touched;
        EXPECT_NEAR(player_dx, vx, 1e-4) << touched;
        EXPECT_NEAR(player_dy, vy, 1e-4) << touched;
        EXPECT_NEAR(std::hypot(player_dx, player_dy), 3.98, 1e-3);   // 2 x size 2, less friction
        EXPECT_EQ(Enemies_list.Count(), size_t(touched));            // the asteroids are not touched
        EXPECT_EQ(Score, 0);
    }
}

TEST_F(ShieldTest, ShieldTypeThreeRamsAndScores) {
    struct Case {
        int size, modifier, points;
        int size1, size2, size3;   // fragments left
    };
    // Size 4 breaks into twelve of size 1 and three of size 3, size 3 into three of size 2, size 2
    // into three of size 1, and size 1 into nothing. A modifier of 2 triples the 150 points to
    // 450, while 1 leaves the score at zero.
    const Case cases[] = {{4, 0, 150, 12, 0, 3}, {3, 0, 100, 0, 3, 0}, {2, 0, 200, 3, 0, 0}, {1, 0, 300, 0, 0, 0},
                          {4, 2, 450, 12, 0, 3}, {4, 1, 0, 12, 0, 3}};
    for (const Case& c : cases) {
        Cleartypes(1);
        // A sound still playing from the previous case would satisfy the explosion check below.
        Sound::Stop("all");
        Score = 0, ScoreModifier = c.modifier;
        ShieldOn = 1, ShieldType = 3, ShieldLife = 50;
        player_x = 500, player_y = 400, player_dx = player_dy = 0;
        // Just inside the ship's reach, and out of reach of the fragments after the kick.
        Asteroid(500, float(400 + c.size * 14 - 4), c.size);
        CollissionPlayerAndAsteroids();
        EXPECT_EQ(Dead, 0);
        EXPECT_EQ(Score, c.points) << "size " << c.size << " modifier " << c.modifier;
        EXPECT_EQ(CountSize(1), c.size1) << "size " << c.size;
        EXPECT_EQ(CountSize(2), c.size2) << "size " << c.size;
        EXPECT_EQ(CountSize(3), c.size3) << "size " << c.size;
        EXPECT_EQ(CountSize(4), 0);
        int kind0 = 0, kind4 = 0;
        Explosions_list.Walk([&](Explosions& e) {
            kind0 += e.WhichKind == 0, kind4 += e.WhichKind == 4;
            EXPECT_FLOAT_EQ(e.x, 500.0f);
            EXPECT_FLOAT_EQ(e.radius, 0.0f);
        });
        // The number of explosions does not depend on the asteroid's size. An exact count also
        // fails if explosions from an earlier case are still listed.
        EXPECT_EQ(kind0, 20);
        EXPECT_EQ(kind4, 20);
        EXPECT_TRUE(AnyExplosionSound());
        // Sizes 3 and 4 would give 6 and 8 and are cut to 5, leaving 4.98; size 1 ends at 1.98.
        EXPECT_NEAR(std::hypot(player_dx, player_dy), std::min(2.0f * c.size, 5.0f) - 0.02f, 1e-3);
    }
}

TEST_F(ShieldTest, RammingReachesFragmentsStillUnderTheShip) {
    ShieldOn = 1, ShieldType = 3, ShieldLife = 50;
    player_x = 500, player_y = 400;
    Asteroid(500, 400, 2);   // dead centre: the three fragments are rammed in the same walk
    CollissionPlayerAndAsteroids();
    // Size-1 asteroids leave no fragments, so the chain ends with an empty list: 200 points for
    // the first and 300 for each of the three pieces, 1100 in all.
    EXPECT_TRUE(Enemies_list.Empty());
    EXPECT_EQ(Score, 200 + 3 * 300);
}

// ---- Enemy shots against the ship ----

TEST_F(ShieldTest, EnemyShotWithinTwentyPixels) {
    struct Case {
        int shield_on, shield_type, grace;
        float bx, by;
        bool hit;
        int dead;
        const char* sound;
    };
    // Distance is measured on whole coordinates: a shot at 420.0 misses, although it is only 19.1
    // pixels from the player's 400.9, because 420 - 400 is 20 and the limit is strict.
    const Case cases[] = {
        {0, 1, 0, 419.5f, 300.2f, true, 1, "Glass1SND"},   // 19 pixels, whole values
        {0, 1, 0, 420.0f, 300.0f, false, 0, nullptr},      // 20 pixels: a miss
        {0, 1, 0, 411.0f, 316.0f, true, 1, "Glass1SND"},   // 19.4 pixels
        {0, 3, 90, 400.0f, 305.0f, true, 1, "Glass1SND"},   // grace does not help
        {1, 1, 0, 400.0f, 305.0f, true, 0, "ShieldHit"},
        {1, 2, 0, 400.0f, 305.0f, true, 0, "ShieldHit"},
        {1, 3, 90, 400.0f, 305.0f, true, 0, "ShieldHit"},
    };
    for (const Case& c : cases) {
        // Each case runs muted and unmuted, since the damage must be the same and only the sound
        // may differ.
        for (int sound : {0, 1}) {
            EnemyBullets_list.Clear();
            Sound::Stop("all");
            Dead = 0, SoundON = sound;
            ShieldOn = c.shield_on, ShieldType = c.shield_type, ShieldLife = 40, GracePeriod = c.grace;
            player_x = 400.9f, player_y = 300.9f;
            EnemyBullets& b = EnemyBullets_list.Add();
            b.x = c.bx, b.y = c.by;
            // Drawing the ship is also what tests the shots against it, so no separate collision
            // call is made.
            DrawPlayerShip(0, 6, 400, 300, 0);
            EXPECT_EQ(EnemyBullets_list.Empty(), c.hit) << c.bx << "," << c.by;
            EXPECT_EQ(Dead, c.dead) << c.bx << "," << c.by << " shield " << c.shield_on;
            // Absorbing a shot costs no shield life.
            EXPECT_EQ(ShieldLife, 40);
            for (const char* n : {"Glass1SND", "ShieldHit"}) {
                // The pointer is tested before the string is built from it, because the miss case
                // carries a null sound name.
                const bool expected = sound == 1 && c.sound && std::string(c.sound) == n;
                EXPECT_EQ(Sound::IsPlaying(n) == 1, expected) << n << " at " << c.bx << "," << c.by;
            }
        }
    }
}

TEST_F(ShieldTest, EveryShotInReachIsUsedUp) {
    player_x = 200, player_y = 200;
    // Three shots lie within 20 pixels and the last lies 40 away. The first hit must not end the
    // search, though the ship is already dead by then.
    for (float dx : {-10.0f, 0.0f, 10.0f, 40.0f}) {
        EnemyBullets& b = EnemyBullets_list.Add();
        b.x = 200 + dx, b.y = 200;
    }
    DrawPlayerShip(0, 6, 200, 200, 0);
    EXPECT_EQ(Dead, 1);
    // ASSERT guards the First() call below, which would have nothing to point to if the list were
    // empty.
    ASSERT_EQ(EnemyBullets_list.Count(), 1u);
    EXPECT_FLOAT_EQ(EnemyBullets_list.First()->x, 240.0f);
}

// ---- Debris ----

TEST_F(ShieldTest, DebrisLinesDriftAlongTheirAngle) {
    struct Case {
        float angle, dx, dy;
    };
    // Angle 0 drifts up and 90 drifts right, at 0.75 pixels a frame. Four frames at 90 degrees
    // therefore carry x1 from 10 to 13.
    for (const Case& c : {Case{0, 0, -0.75f}, Case{90, 0.75f, 0}, Case{180, 0, 0.75f}, Case{270, -0.75f, 0}}) {
        FlyingLines_list.Clear();
        FlyingLines& f = FlyingLines_list.Add();
        // The line's own slant differs from the drift angle, so this also shows that both ends
        // move by the same amount and the line does not turn.
        f.x1 = 10, f.y1 = 20, f.x2 = 30, f.y2 = 25, f.col = int32_t(0xFF123456), f.angle = c.angle;
        plat::Flip();
        for (int frame = 1; frame <= 4; ++frame) ShowExplodingShip();
        EXPECT_NEAR(f.x1, 10 + 4 * c.dx, 1e-4);
        EXPECT_NEAR(f.y1, 20 + 4 * c.dy, 1e-4);
        EXPECT_NEAR(f.x2, 30 + 4 * c.dx, 1e-4);
        EXPECT_NEAR(f.y2, 25 + 4 * c.dy, 1e-4);
        const headless::FrameRecord& r = headless::Current();
        ASSERT_EQ(r.bands.size(), 4u);   // drawn every frame, never expiring
        // The fourth band must match the line's final position, which means each frame moves the
        // line first and draws it afterwards.
        const Seg s = SegmentOf(r, 3);
        EXPECT_NEAR(s.x1, f.x1, 1e-3);
        EXPECT_NEAR(s.y2, f.y2, 1e-3);
        EXPECT_EQ(s.color, 0xFF123456u);
    }
}
