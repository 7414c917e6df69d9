// The asteroid field: creation, drift, spin and wrap, drawing with the death flash, the
// radius test, and shots against asteroids with splitting and scoring.
#include <cmath>
#include <set>

#include "audio/sound.h"
#include "game_fixture.h"

namespace {
// Packs one band's colour as alpha, red, green, blue from the top byte down, so rgba bytes 60 40
// FF FF (hex) compare equal to 0xFF6040FF. It reads just the band's first vertex, and a band index
// that is out of range throws through at().
uint32_t ColorOfBand(const headless::FrameRecord& r, size_t band) {
    const uint8_t* c = r.vertices[r.bands.at(band).first].rgba;
    // The casts come before the shifts because a byte promoted to int and shifted by 24 could run
    // into the sign bit.
    return uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}
}  // namespace

class AsteroidTest : public FieldTest {
protected:
    void SetUp() override {
        FieldTest::SetUp();
        // AddEnemies creates nothing while this counter is non-zero, so without the reset the
        // creation tests would find an empty list.
        IntermissionCounter = 0;
        Score = 0;
        // Starts a fresh frame record. The band counts in the tests take in all that was drawn
        // since the last Flip.
        plat::Flip();
    }
};

// ---- Creation and drift ----

TEST_F(AsteroidTest, NewAsteroidsHeadSomewhereAtTheirSpeed) {
    std::set<int> headings;
    for (float speed : {1.0f, 1.25f, 2.0f}) {
        for (int i = 0; i < 100; ++i) {
            Enemies_list.Clear();
            AddEnemies(-64, 800, 3, speed);
            const Enemies& e = *Enemies_list.First();
            EXPECT_FLOAT_EQ(e.x, -64.0f);
            EXPECT_FLOAT_EQ(e.y, 800.0f);
            EXPECT_EQ(e.Life, 2);
            EXPECT_EQ(e.size, 3);
            EXPECT_EQ(e.Dead, 0);
            EXPECT_EQ(e.id, 0);
            EXPECT_EQ(e.TargettedLife, 0);
            EXPECT_EQ(e.angle, std::floor(e.angle));
            EXPECT_GE(e.angle, 0.0f);
            EXPECT_LE(e.angle, 359.0f);
            EXPECT_FLOAT_EQ(e.rotation, e.angle);
            // Heading 0 points straight up and grows clockwise. With y growing downwards the
            // vertical part is negated: at 90 degrees and speed 2 the asteroid moves by (2, 0), at
            // 0 degrees by (0, -2).
            EXPECT_NEAR(e.xspeed, std::sin(e.angle * M_PI / 180) * speed, 1e-5);
            EXPECT_NEAR(e.yspeed, -std::cos(e.angle * M_PI / 180) * speed, 1e-5);
            headings.insert(int(e.angle));
        }
    }
    // If the 360 whole headings are equally likely, 300 draws give about 204 different ones, so
    // 150 leaves room for chance yet catches a heading that is stuck or confined to a narrow
    // range.
    EXPECT_GT(headings.size(), 150u);
}

TEST_F(AsteroidTest, NothingIsCreatedBetweenWaves) {
    IntermissionCounter = 1;
    AddEnemies(100, 100, 3, 1.0f);
    EXPECT_TRUE(Enemies_list.Empty());
    // Not even fragments of an asteroid shot then.
    Asteroid(300, 300, 3);
    // The hit still scores, but the three fragments a size-3 asteroid normally leaves are held
    // back by the same counter.
    PlayerShot(300, 300);
    CollissionBulletsAndAsteroids();
    EXPECT_EQ(Score, 100);
    EXPECT_EQ(Enemies_list.Count(), 1u);   // only the destroyed one, until it flashes
    DrawAsteroids(1);
    EXPECT_TRUE(Enemies_list.Empty());
}

TEST_F(AsteroidTest, AsteroidBeyondTheLeftEdgeComesInAtTheFirstMove) {
    AddEnemies(-64, 300, 3, 1.0f);
    Enemies& e = *Enemies_list.First();
    const float xs = e.xspeed;
    DrawAsteroids(1);
    // At speed 1 the first step ends between -65 and -63, left of the field, so 1024 is added
    // once: -64 + xs + 1024 = 960 + xs.
    EXPECT_FLOAT_EQ(e.x, 960.0f + xs);
}

TEST_F(AsteroidTest, DriftWrapsAndSpins) {
    struct Case {
        float x, y, xs, ys, rotation;
        float ex, ey, erotation;
    };
    // The last three values of a row are the position and rotation expected after one move. The
    // left and top edges are handled first, then the right and bottom ones, both strictly: 0.5 -
    // 1.5 = -1 becomes 1023 and stays, as it is not past 1023, while 1023.5 + 1 = 1024.5 drops to
    // 0.5. Rotation gains one degree per move, and 359 goes to 0.
    const Case cases[] = {
        {1023.5f, 10, 1, 0, 359, 0.5f, 10, 0},
        {0.5f, 10, -1, 0, 10, -0.5f, 10, 11},   // -0.5 + 1024 is past 1023 again: back to -0.5
        {10, 767, 0, 1, 100, 10, 0, 101},
        {10, 0.5f, 0, -1, 358, 10, -0.5f, 359},
        {0.5f, 10, -1.5f, 0, 10, 1023.0f, 10, 11},
        {1100, 900, 0, 0, 0, 76, 132, 1},   // far out: one step per edge and move
    };
    for (const Case& c : cases) {
        Enemies_list.Clear();
        Enemies& e = Asteroid(c.x, c.y, 2);
        e.xspeed = c.xs, e.yspeed = c.ys, e.rotation = c.rotation;
        DrawAsteroids(1);
        EXPECT_FLOAT_EQ(e.x, c.ex) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(e.y, c.ey) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(e.rotation, c.erotation);
    }
}

TEST_F(AsteroidTest, PausedAsteroidsStandStillAndDoNotSpin) {
    Enemies& e = Asteroid(200, 200, 3);
    e.xspeed = 1, e.yspeed = 1, e.rotation = 45, e.TargettedLife = 3;
    for (int frame = 0; frame < 20; ++frame) {
        // One Flip per round keeps the record down to a single outline. Without it the count below
        // would be 20 times 12.
        plat::Flip();
        DrawAsteroids(0);
    }
    EXPECT_FLOAT_EQ(e.x, 200);
    EXPECT_FLOAT_EQ(e.rotation, 45);
    EXPECT_EQ(e.TargettedLife, 3);
    EXPECT_EQ(headless::Current().bands.size(), 12u);   // still drawn
    DrawAsteroids(1);
    EXPECT_FLOAT_EQ(e.rotation, 46);
    // TargettedLife falls by one per moving frame, so it serves as a third sign, beside position
    // and rotation, that a paused frame changes nothing.
    EXPECT_EQ(e.TargettedLife, 2);
}

// ---- Drawing ----

TEST_F(AsteroidTest, OutlineColourBySizeAndFlash) {
    struct Case {
        int size, flash;
        size_t bands;
        uint32_t color;
    };
    // The small outline has ten lines; the table's two spare lines have no length and draw nothing.
    const Case cases[] = {{1, 0, 10, 0xFF6040FF}, {2, 0, 12, 0xFF6040FF}, {3, 0, 12, 0xFF6040FF},
                          {4, 0, 12, 0xFFFC9E4A}, {4, 1, 12, 0xFFFFFFFF}, {1, 1, 10, 0xFFFFFFFF},
                          {0, 0, 0, 0},           {5, 0, 0, 0},           {-2, 1, 0, 0}};
    for (const Case& c : cases) {
        plat::Flip();
        DrawAsteroid(300, 200, 30, c.size, c.flash);
        const headless::FrameRecord& r = headless::Current();
        // Sizes outside 1 to 4 must draw nothing, even when flashing. Their rows have no bands to
        // loop over, so the colour 0 given there is never compared.
        ASSERT_EQ(r.bands.size(), c.bands) << "size " << c.size;
        for (size_t i = 0; i < r.bands.size(); ++i) EXPECT_EQ(ColorOfBand(r, i), c.color) << "size " << c.size;
    }
}

TEST_F(AsteroidTest, OutlineFollowsTheTableAndTheZoom) {
    for (float zoom : {1.0f, 0.8f}) {
        VectorZoom = zoom;
        plat::Flip();
        DrawAsteroid(300, 200, 30, 4, 0);
        const headless::FrameRecord& r = headless::Current();
        const int32_t* block = AsteroidBlock(3, 30);   // the mega asteroid wears the size-3 outline
        ASSERT_EQ(r.bands.size(), 12u);
        for (int i = 0; i < 12; ++i) {
            // A table line takes nine numbers, with its two ends at offsets 2, 3 and 4, 5. A band
            // has width, so each end is the midpoint of a vertex pair. Zoom scales the offset and
            // leaves the centre alone: an offset of 20 at zoom 0.8 lands at 300 + 16 = 316.
            const headless::Vertex* v = &r.vertices[r.bands[i].first];
            EXPECT_NEAR((v[2].x + v[3].x) / 2, 300 + block[9 * i + 2] * zoom, 1e-3);
            EXPECT_NEAR((v[2].y + v[3].y) / 2, 200 + block[9 * i + 3] * zoom, 1e-3);
            EXPECT_NEAR((v[4].x + v[5].x) / 2, 300 + block[9 * i + 4] * zoom, 1e-3);
            EXPECT_NEAR((v[4].y + v[5].y) / 2, 200 + block[9 * i + 5] * zoom, 1e-3);
        }
    }
    // The zoom is global and the loop leaves it at 0.8.
    VectorZoom = 1.0f;
    // An angle outside 0..359 is the same angle turned once more.
    plat::Flip();
    DrawAsteroid(300, 200, 390, 2, 0);
    DrawAsteroid(300, 200, -330, 2, 0);
    const headless::FrameRecord& r = headless::Current();
    ASSERT_EQ(r.bands.size(), 24u);
    // 390 - 360 and -330 + 360 are both 30. Bands 0 to 11 come from the first call and 12 to 23
    // from the second, so bands 0 and 12 are the same outline line.
    EXPECT_FLOAT_EQ(r.vertices[r.bands[0].first].x, r.vertices[r.bands[12].first].x);
}

TEST_F(AsteroidTest, DestroyedAsteroidFlashesOnceAndGoes) {
    // Setting Dead by hand gives the state a player's hit leaves behind, without the score, burst
    // or fragments.
    Asteroid(400, 300, 3).Dead = 1;
    Asteroid(100, 100, 1);
    DrawAsteroids(1);
    const headless::FrameRecord& r = headless::Current();
    // The destroyed asteroid is drawn once in its own colour (12 bands), then ten times in white
    // (120), and the small one adds its 10: 142 in all. The removal happens in the same pass.
    ASSERT_EQ(r.bands.size(), 12u + 10 * 12u + 10u);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(ColorOfBand(r, i), 0xFF6040FFu);
    for (size_t i = 12; i < 132; ++i) EXPECT_EQ(ColorOfBand(r, i), 0xFFFFFFFFu);
    EXPECT_EQ(Enemies_list.Count(), 1u);
    EXPECT_EQ(Enemies_list.First()->size, 1);
}

// ---- The radius test ----

TEST_F(AsteroidTest, RadiusCollisionIsStrictlyLessThan) {
    struct Case {
        int x1, y1, x2, y2, r;
        bool hit;
    };
    // The distance must be below r: (9, 4) is 9.85 away and hits at 10, while (6, 8) is exactly 10
    // and misses. The diagonal of 141.42 separates 141 from 142. The negative radius guards
    // against comparing squares alone, where 0 < 25 would count as a hit.
    const Case cases[] = {{0, 0, 10, 0, 10, false}, {0, 0, 9, 4, 10, true},   {0, 0, 6, 8, 10, false},
                          {5, 5, 5, 5, 1, true},    {5, 5, 5, 5, 0, false},   {-3, -4, 0, 0, 6, true},
                          {100, 100, 0, 0, 141, false}, {100, 100, 0, 0, 142, true}, {0, 0, 0, 0, -5, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(RadiusCollision(c.x1, c.y1, c.x2, c.y2, c.r), c.hit)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " r " << c.r;
        EXPECT_EQ(RadiusCollision(c.x2, c.y2, c.x1, c.y1, c.r), c.hit);
    }
}

// ---- Shots against asteroids ----

TEST_F(AsteroidTest, BulletTenPixelsAwayMissesNineFourHits) {
    struct Case {
        float bx, by;
        bool hit;
    };
    // Both positions are cut to whole pixels before the test, and two rows depend on it. (109.7,
    // 204.9) becomes (109, 204), 9.85 away, and hits, though the uncut distance is 10.35. (106.0,
    // 208.2) becomes (106, 208), exactly 10 away, and misses, though uncut it is 9.4.
    for (const Case& c : {Case{110.5f, 200.9f, false}, Case{109.7f, 204.9f, true}, Case{106.0f, 208.2f, false},
                          Case{100.0f, 190.0f, false}, Case{100.0f, 191.0f, true}}) {
        // A miss leaves both bullet and asteroid listed, and they would disturb the next row.
        Cleartypes(1);
        Score = 0;
        Asteroid(100.2f, 200.8f, 1);   // whole centre (100, 200)
        PlayerShot(c.bx, c.by);
        CollissionBulletsAndAsteroids();
        EXPECT_EQ(PlayerBullets_list.Empty(), c.hit) << c.bx << "," << c.by;
        EXPECT_EQ(Score, c.hit ? 300 : 0) << c.bx << "," << c.by;
        EXPECT_EQ(Enemies_list.First()->Dead, c.hit ? 1 : 0);
    }
}

TEST_F(AsteroidTest, ScoreBySizeAndModifier) {
    struct Case {
        int size, modifier, points;
    };
    // Modifier 0 gives the plain points and 2 gives three times as many, such as 150 to 450 for
    // size 4. Modifiers 1 and 7 add nothing.
    const Case cases[] = {{1, 0, 300}, {2, 0, 200}, {3, 0, 100}, {4, 0, 150}, {1, 2, 900}, {2, 2, 600},
                          {3, 2, 300}, {4, 2, 450}, {1, 1, 0},   {4, 1, 0},   {3, 7, 0}};
    for (const Case& c : cases) {
        Cleartypes(1);
        // Starting above zero shows that points are added to the score, and that the rows worth
        // nothing leave it as it was.
        Score = 1000;
        ScoreModifier = c.modifier;
        Asteroid(500, 400, c.size);
        PlayerShot(500, 400);
        CollissionBulletsAndAsteroids();
        EXPECT_EQ(Score, 1000 + c.points) << "size " << c.size << " modifier " << c.modifier;
    }
}

TEST_F(AsteroidTest, UnpredictableScoresStillSplitFlashAndSound) {
    ScoreModifier = 1;
    Asteroid(500, 400, 3);
    PlayerShot(500, 400);
    CollissionBulletsAndAsteroids();
    EXPECT_EQ(Score, 0);
    EXPECT_EQ(CountSize(2), 3);
    EXPECT_TRUE(AnyExplosionSound());
    DrawAsteroids(1);
    // The destroyed asteroid's own outline, its ten white ones, and three size-2 fragments of 12
    // lines each: 168 bands.
    EXPECT_EQ(headless::Current().bands.size(), 12u + 120u + 3 * 12u);
}

TEST_F(AsteroidTest, HitMakesAnAsteroidBurstAtItsWholeCentre) {
    for (int sound : {0, 1}) {
        Cleartypes(1);
        Sound::Stop("all");
        SoundON = sound;
        Asteroid(300.9f, 200.6f, 3);
        PlayerShot(301, 201);
        CollissionBulletsAndAsteroids();
        // This has to stop the test on a wrong count, since walking an empty list would check
        // nothing and pass.
        ASSERT_EQ(Explosions_list.Count(), 20u);
        Explosions_list.Walk([](Explosions& e) {
            EXPECT_EQ(e.WhichKind, 0);
            EXPECT_FLOAT_EQ(e.x, 300.0f);
            EXPECT_FLOAT_EQ(e.y, 200.0f);
            EXPECT_FLOAT_EQ(e.radius, 20.0f);   // size - 1, times ten
        });
        EXPECT_EQ(AnyExplosionSound(), sound == 1);
        // The fragments start from the same whole centre.
        Enemies_list.Walk([](Enemies& e) {
            // The destroyed asteroid stays listed until it is drawn, so it is skipped and just the
            // fragments are compared.
            if (e.Dead) return;
            EXPECT_FLOAT_EQ(e.x, 300.0f);
            EXPECT_FLOAT_EQ(e.y, 200.0f);
        });
    }
}

TEST_F(AsteroidTest, TwoBulletsInOneAsteroidScoreTwice) {
    Asteroid(500, 400, 3);
    PlayerShot(505, 400);
    PlayerShot(495, 402);
    CollissionBulletsAndAsteroids();
    EXPECT_TRUE(PlayerBullets_list.Empty());
    EXPECT_EQ(Score, 200);
    // A destroyed asteroid still takes hits until the pass is over, so both bullets score 100 and
    // release three fragments. Had the second bullet met a size-2 fragment instead, the score
    // would be 300.
    EXPECT_EQ(CountSize(2), 6);
    EXPECT_EQ(Explosions_list.Count(), 40u);
    DrawAsteroids(1);
    EXPECT_EQ(Enemies_list.Count(), 6u);
}

TEST_F(AsteroidTest, MegaAsteroidLeavesThirteenOrFifteen) {
    struct Case {
        bool enemy;
        int size1;
        size_t listed_after_pass;   // an enemy shot removes the asteroid at once
    };
    // A player's hit leaves 3 large and 10 small fragments, plus the destroyed asteroid awaiting
    // its flash: 14. An enemy's hit leaves 3 and 12, with nothing waiting: 15.
    for (const Case& c : {Case{false, 10, 14}, Case{true, 12, 15}}) {
        Cleartypes(1);
        Score = 0;
        Asteroid(500, 400, 4);
        if (c.enemy)
            EnemyShot(520, 400);
        else
            PlayerShot(520, 400);
        CollissionBulletsAndAsteroids();
        EXPECT_EQ(Enemies_list.Count(), c.listed_after_pass);
        EXPECT_EQ(Score, c.enemy ? 0 : 150);
        EXPECT_TRUE(PlayerBullets_list.Empty());
        EXPECT_TRUE(EnemyBullets_list.Empty());
        plat::Flip();
        DrawAsteroids(1);
        EXPECT_EQ(Enemies_list.Count(), 13u + (c.enemy ? 2u : 0u));
        EXPECT_EQ(CountSize(3), 3);
        EXPECT_EQ(CountSize(1), c.size1);
        // Only the player's hit is flashed.
        EXPECT_EQ(headless::Current().bands.size(), (c.enemy ? 0u : 132u) + 3u * 12u + c.size1 * 10u);
        Enemies_list.Walk([](Enemies& e) {
            // Headings are random, so only the length of the speed can be checked: 2 for small
            // fragments, 1 for large ones.
            EXPECT_NEAR(std::hypot(e.xspeed, e.yspeed), e.size == 1 ? 2.0 : 1.0, 1e-4);
        });
    }
}

TEST_F(AsteroidTest, EnemyShotsDestroyOutrightAndNeverScore) {
    for (int size : {1, 2, 3}) {
        Cleartypes(1);
        Asteroid(200, 200, size);
        EnemyShot(200, 200);
        CollissionBulletsAndAsteroids();
        EXPECT_EQ(Score, 0);
        // Zero right after the pass, with no draw in between, shows that the asteroid does not
        // wait in the list as it would after a player's hit.
        EXPECT_EQ(CountSize(size), 0);
        EXPECT_EQ(Enemies_list.Count(), size == 1 ? 0u : 3u);
        EXPECT_EQ(Explosions_list.Count(), 20u);
    }
}

TEST_F(AsteroidTest, EnemyShotRemovesAnAsteroidThePlayerJustDestroyed) {
    Asteroid(200, 200, 2);
    PlayerShot(200, 200);
    EnemyShot(200, 200);
    CollissionBulletsAndAsteroids();
    // The player's hit scored and split it; the enemy shot then met it first and took it away
    // without a flash, splitting it once more.
    EXPECT_EQ(Score, 200);
    EXPECT_EQ(CountSize(2), 0);
    // Three fragments from each of the two hits.
    EXPECT_EQ(CountSize(1), 6);
    plat::Flip();
    DrawAsteroids(1);
    EXPECT_EQ(headless::Current().bands.size(), 6u * 10u);
}

TEST_F(AsteroidTest, BulletTakesTheFirstAsteroidInListOrder) {
    Asteroid(300, 300, 1);
    Asteroid(300, 300, 3);
    PlayerShot(302, 301);
    PlayerShot(600, 600);   // touches nothing and stays
    CollissionBulletsAndAsteroids();
    // The bullet lies within reach of both asteroids, 2.2 pixels from their shared centre. 300
    // points mean the small one, added first, took it, and a bullet is used up by its first hit.
    EXPECT_EQ(Score, 300);
    EXPECT_EQ(PlayerBullets_list.Count(), 1u);
    EXPECT_EQ(CountSize(2), 0);
}

TEST_F(AsteroidTest, DestroyedSoundPicksAmongSix) {
    std::set<std::string> heard;
    for (int i = 0; i < 200; ++i) {
        Sound::Stop("all");
        AstroidDestroyedSound();
        for (const char* n : {"exp1", "exp2", "exp3", "exp4", "exp5", "exp6"})
            if (Sound::IsPlaying(n)) heard.insert(n);
    }
    // With even picks, the chance that 200 draws miss one of the six sounds is about one in 10^15,
    // so a failure here points to the choice and not to luck.
    EXPECT_EQ(heard.size(), 6u);
    Sound::Stop("all");
    SoundON = 0;
    AstroidDestroyedSound();
    EXPECT_FALSE(AnyExplosionSound());
}
