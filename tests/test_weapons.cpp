// The player's shots: the volley of every fire mode, plain shots, homing missiles with
// their target marks, and cluster shells.
#include <cmath>
#include <set>

#include "audio/sound.h"
#include "game_fixture.h"

namespace {
// Checks the player's shots against worked-out numbers: what AddPlayerBullet puts into
// PlayerBullets_list for a mode number, and what MoveAndShowPlayerBullets then does with it, move
// by move. A test sets the ship's globals, fires or adds a shot directly, runs moves and collision
// checks, and reads the list back in order. Headings are degrees clockwise from straight up, so d
// pixels along a add d sin a to x and take d cos a from y. A missile and its asteroid are tied by
// an equal nonzero id. A shot whose Life has reached 0 stays listed until the next move ends it.
constexpr double kDeg = M_PI / 180.0;

// The pointers come in list order, which the volley cases rely on when they compare shot by shot.
// They point into the list, so they are of use only until their shots are removed.
std::vector<PlayerBullets*> Shots() {
    std::vector<PlayerBullets*> v;
    PlayerBullets_list.Walk([&](PlayerBullets& b) { v.push_back(&b); });
    return v;
}
// Puts a missile straight into the list, without the target search of mode 1, so a test can choose
// a mark that no asteroid carries.
PlayerBullets& Missile(float x, float y, float angle, int id) {
    PlayerBullets& b = PlayerBullets_list.Add();
    b.x = x, b.y = y, b.angle = angle, b.id = id, b.shottype = 1, b.Life = 200;
    return b;
}
}  // namespace

class WeaponsTest : public FieldTest {
protected:
    // With no delay left over, a delay read after a volley is the one that volley set, and a press
    // that found no target can be seen to leave it at 0.
    void SetUp() override {
        FieldTest::SetUp();
        PlayerFireDelay = 0;
    }
};

// ---- Volleys ----

struct ExpectedShot {
    // Two legs are needed for mode 9, whose guns sit 16 pixels to the side and 20 ahead. Shots
    // with one leg leave g2 and d2 at 0.
    float g1, d1;       // start: d1 along heading g1 from the base point ...
    float g2, d2;       // ... then d2 along g2
    // The direction of flight is kept apart from the stored angle because they can differ: the
    // circle of mode 2 flies in twenty directions, but each shot stores the ship's own heading.
    float heading, speed;
    int life, type;
    float stored;
};
struct VolleyCase {
    int mode;
    // In the order the shots must have in the list, since they are compared index by index.
    std::vector<ExpectedShot> shots;
    int delay;
    float base_x, base_y;   // the ship, or the burst point for mode 8
};

// The expected volleys, written out as data. Mode 1 is left out because it needs an asteroid in
// range; the missile tests cover it.
std::vector<VolleyCase> VolleyCases() {
    // A fraction tells truncation from rounding down: 4.5 - 10 is -5.5, which truncates to -5, and
    // 4.5 + 180 gives 184. The first shot of these modes keeps the full 4.5.
    const float h = 4.5f;   // so that the truncated headings show: h - 10 is -5, not -6
    std::vector<VolleyCase> v;
    v.push_back({0, {{h, 12, 0, 0, h, 9, 120, 0, h}}, 15, 300, 200});
    VolleyCase circle{2, {}, 13, 300, 200};
    // 360 / 18 makes 20 shots, starting straight up whatever the ship's heading is.
    for (int a = 0; a < 360; a += 18) circle.shots.push_back({float(a), 12, 0, 0, float(a), 7, 30, 0, h});
    v.push_back(circle);
    v.push_back({3, {{h, 12, 0, 0, h, 7, 90, 0, h}, {184, 12, 0, 0, 184, 7, 90, 0, 184}}, 13, 300, 200});
    v.push_back({4,
                 {{h, 12, 0, 0, h, 7, 90, 0, h}, {-5, 12, 0, 0, -5, 7, 90, 0, -5}, {14, 12, 0, 0, 14, 7, 90, 0, 14}},
                 13, 300, 200});
    v.push_back({5,
                 {{h, 12, 0, 0, h, 7, 90, 0, h},
                  {184, 12, 0, 0, 184, 7, 90, 0, 184},
                  {274, 12, 0, 0, 274, 7, 90, 0, 274},
                  {94, 12, 0, 0, 94, 7, 90, 0, 94}},
                 13, 300, 200});
    // Three shots in a line along the heading, 16 ahead, 1 ahead and 16 behind, all flying
    // forward. The last one starts at h + 180 but does not fly that way.
    v.push_back({6,
                 {{h, 16, 0, 0, h, 7, 90, 0, h}, {h, 1, 0, 0, h, 7, 90, 0, h}, {h + 180, 16, 0, 0, h, 7, 90, 0, h}},
                 13, 300, 200});
    v.push_back({7, {{h, 16, 0, 0, h, 4, 50, 7, h}}, 40, 300, 200});
    // The only case based on the burst point. Its 360 / 45 = 8 shots start around (400, 500), not
    // around the ship.
    VolleyCase burst{8, {}, 10, 400, 500};
    for (int a = 0; a < 360; a += 45) burst.shots.push_back({float(a), 12, 0, 0, float(a), 9, 40, 0, float(a)});
    v.push_back(burst);
    v.push_back({9, {{h - 90, 16, h, 20, h, 4, 100, 0, h}, {h + 90, 16, h, 20, h, 4, 100, 0, h}}, 20, 300, 200});
    return v;
}

TEST_F(WeaponsTest, EveryFireModesVolley) {
    for (const VolleyCase& c : VolleyCases()) {
        PlayerBullets_list.Clear();
        // Otherwise the sound of the previous mode could still be playing and hide a silent
        // volley.
        Sound::Stop("all");
        player_x = 300, player_y = 200, player_turnangle = 4.5f;
        // Far from the ship at (300, 200), so a volley that starts from the wrong one of the two
        // points misses by hundreds of pixels.
        scratch::x = 400, scratch::y = 500;
        PlayerFireDelay = 0;
        AddPlayerBullet(c.mode);
        EXPECT_EQ(PlayerFireDelay, c.delay) << "mode " << c.mode;
        EXPECT_EQ(Sound::IsPlaying("player_shoot"), 1) << "mode " << c.mode;
        const std::vector<PlayerBullets*> shots = Shots();
        // Must stop the test on a mismatch, because the loop below uses the same index for both
        // vectors.
        ASSERT_EQ(shots.size(), c.shots.size()) << "mode " << c.mode;
        for (size_t i = 0; i < shots.size(); ++i) {
            const ExpectedShot& s = c.shots[i];
            const PlayerBullets& b = *shots[i];
            const double x = c.base_x + s.d1 * std::sin(s.g1 * kDeg) + s.d2 * std::sin(s.g2 * kDeg);
            const double y = c.base_y - s.d1 * std::cos(s.g1 * kDeg) - s.d2 * std::cos(s.g2 * kDeg);
            EXPECT_NEAR(b.x, x, 1e-3) << "mode " << c.mode << " shot " << i;
            EXPECT_NEAR(b.y, y, 1e-3) << "mode " << c.mode << " shot " << i;
            EXPECT_NEAR(b.xspeed, s.speed * std::sin(s.heading * kDeg), 1e-4) << "mode " << c.mode << " shot " << i;
            EXPECT_NEAR(b.yspeed, -s.speed * std::cos(s.heading * kDeg), 1e-4) << "mode " << c.mode << " shot " << i;
            EXPECT_EQ(b.Life, s.life) << "mode " << c.mode;
            EXPECT_EQ(b.shottype, s.type) << "mode " << c.mode;
            EXPECT_FLOAT_EQ(b.angle, s.stored) << "mode " << c.mode << " shot " << i;
            EXPECT_EQ(b.id, 0);
        }
    }
}

TEST_F(WeaponsTest, ShipTypeOneGunFiresTwoShotsSideBySide) {
    player_x = 512, player_y = 384, player_turnangle = 0;
    AddPlayerBullet(9);
    const std::vector<PlayerBullets*> s = Shots();
    ASSERT_EQ(s.size(), 2u);
    // With heading 0 the side step is purely horizontal and the forward step purely vertical: 512
    // - 16 = 496, 512 + 16 = 528, and 384 - 20 = 364 for both.
    EXPECT_NEAR(s[0]->x, 496, 1e-3);   // left of the ship first
    EXPECT_NEAR(s[1]->x, 528, 1e-3);
    EXPECT_NEAR(s[0]->y, 364, 1e-3);
    EXPECT_NEAR(s[1]->y, 364, 1e-3);
}

TEST_F(WeaponsTest, UnknownModesFireNothing) {
    // Sound is on, so the silence checked below comes from the mode and not from the switch.
    SoundON = 1;
    // A value other than 0 shows that an unknown mode neither sets nor clears the delay.
    PlayerFireDelay = 3;
    // -1 and 10 lie just outside the modes 0 to 9.
    for (int mode : {-1, 10, 1000}) AddPlayerBullet(mode);
    EXPECT_TRUE(PlayerBullets_list.Empty());
    EXPECT_EQ(PlayerFireDelay, 3);
    EXPECT_EQ(Sound::IsPlaying("player_shoot"), 0);
}

TEST_F(WeaponsTest, VolleyIsSilentWithSoundOff) {
    SoundON = 0;
    AddPlayerBullet(0);
    EXPECT_EQ(PlayerBullets_list.Count(), 1u);
    EXPECT_EQ(Sound::IsPlaying("player_shoot"), 0);
}

// ---- Plain shots ----

TEST_F(WeaponsTest, NormalShotFromTheCentreHeadingUp) {
    player_x = 512, player_y = 384, player_turnangle = 0;
    AddPlayerBullet(0);
    PlayerBullets* b = PlayerBullets_list.First();
    ASSERT_NE(b, nullptr);
    EXPECT_NEAR(b->x, 512, 1e-4);
    EXPECT_NEAR(b->y, 372, 1e-4);
    EXPECT_NEAR(b->xspeed, 0, 1e-5);
    EXPECT_NEAR(b->yspeed, -9, 1e-5);
    // Starts a new frame, so the record read below holds just what this one move draws.
    plat::Flip();
    MoveAndShowPlayerBullets(1);
    // The shot starts 12 above the centre, at 384 - 12 = 372, and one move of 9 takes it to 363.
    // The picture is still expected at 372, so drawing comes before moving.
    EXPECT_NEAR(b->y, 363, 1e-4);
    // Drawn where it stood, as a half-size white dot.
    const headless::FrameRecord& r = headless::Current();
    ASSERT_EQ(r.images.size(), 1u);
    EXPECT_EQ(r.images[0].image, GlowingDot);
    EXPECT_NEAR(r.images[0].y, 372, 1e-4);
    EXPECT_FLOAT_EQ(r.images[0].scale_x, 0.5f);
    EXPECT_EQ(r.images[0].r + r.images[0].g + r.images[0].b, 3 * 255);
    // Life starts at 120 and loses 1 a move. After move 120 it is 0 and the shot is still listed;
    // the next move finds the 0 and removes it, so b must not be used after that.
    for (int move = 2; move <= 120; ++move) MoveAndShowPlayerBullets(1);
    EXPECT_EQ(PlayerBullets_list.Count(), 1u);
    MoveAndShowPlayerBullets(1);   // the 121st move
    EXPECT_TRUE(PlayerBullets_list.Empty());
    // The dot is drawn at half size, and that scale must not stay set for whatever is drawn next.
    float sx, sy;
    plat::GetScale(sx, sy);
    EXPECT_FLOAT_EQ(sx, 1.0f);
}

TEST_F(WeaponsTest, ShotsWrapAroundTheField) {
    struct Case {
        float x, y, dx, dy, ex, ey;
    };
    // The field is 1024 x 768: 1020 + 7 = 1027 becomes 3, 3 - 7 = -4 becomes 1020, 2 - 5 = -3
    // becomes 765 and 765 + 5 = 770 becomes 2. The last case stands on 1023, 767, which is still
    // inside and must not wrap.
    const Case cases[] = {{1020, 10, 7, 0, 3, 10}, {3, 10, -7, 0, 1020, 10}, {500, 2, 0, -5, 500, 765},
                          {500, 765, 0, 5, 500, 2}, {1023, 767, 0, 0, 1023, 767}};
    for (const Case& c : cases) {
        PlayerBullets_list.Clear();
        PlayerBullets& b = PlayerBullets_list.Add();
        b.x = c.x, b.y = c.y, b.xspeed = c.dx, b.yspeed = c.dy, b.Life = 10;
        MoveAndShowPlayerBullets(1);
        EXPECT_FLOAT_EQ(b.x, c.ex);
        EXPECT_FLOAT_EQ(b.y, c.ey);
        EXPECT_EQ(b.Life, 9);
    }
}

// ---- Missiles ----

TEST_F(WeaponsTest, MissileWithoutATargetFiresNothing) {
    struct Case {
        const char* what;
        float ax, ay;
        int id, targetted;
    };
    // The last two asteroids are only about 71 pixels from the ship, well within reach, so the
    // mark or the countdown alone must rule them out. A negative position means no asteroid at
    // all.
    const Case cases[] = {{"field empty", -1, -1, 0, 0},
                          {"too far", 900, 700, 0, 0},
                          {"already marked", 150, 150, 77, 0},
                          {"counting down", 150, 150, 0, 5}};
    for (const Case& c : cases) {
        Enemies_list.Clear();
        Sound::Stop("all");
        if (c.ax >= 0) {
            Enemies& e = Asteroid(c.ax, c.ay, 3);
            e.id = c.id, e.TargettedLife = c.targetted;
        }
        player_x = 100, player_y = 100;
        AddPlayerBullet(1);
        EXPECT_TRUE(PlayerBullets_list.Empty()) << c.what;
        // A press that finds no target costs nothing: the delay stays 0.
        EXPECT_EQ(PlayerFireDelay, 0) << c.what;
        EXPECT_EQ(Sound::IsPlaying("player_shoot"), 0) << c.what;
    }
}

TEST_F(WeaponsTest, MissilesPreferTheNearestRingThenListOrder) {
    player_x = 500, player_y = 400, player_turnangle = 10;
    Enemies& far = Asteroid(500, 590, 3);    // 190: ring 200
    Enemies& near = Asteroid(640, 400, 3);   // 140: ring 150
    // Nearest of the three, yet it has to wait for the second volley: within one ring distance is
    // not compared, and the first in the list wins.
    Enemies& near2 = Asteroid(500, 270, 3);  // 130: ring 150 too, but later in the list
    AddPlayerBullet(1);
    ASSERT_EQ(PlayerBullets_list.Count(), 1u);
    const PlayerBullets& m = *PlayerBullets_list.First();
    EXPECT_EQ(m.shottype, 1);
    EXPECT_EQ(m.Life, 200);
    EXPECT_GE(m.id, 1);
    EXPECT_LE(m.id, 10000);
    // The same number on both sides is the whole link between missile and target.
    EXPECT_EQ(near.id, m.id);
    EXPECT_EQ(far.id, 0);
    EXPECT_EQ(near2.id, 0);
    EXPECT_EQ(PlayerFireDelay, 13);
    EXPECT_EQ(Sound::IsPlaying("player_shoot"), 1);

    // The next volley takes the next free asteroid: a different one.
    PlayerFireDelay = 0;
    AddPlayerBullet(1);
    ASSERT_EQ(PlayerBullets_list.Count(), 2u);
    // New shots go to the end of the list, so the second missile is at index 1.
    const PlayerBullets& m2 = *Shots()[1];
    EXPECT_EQ(near2.id, m2.id);
    EXPECT_NE(m2.id, m.id);
    PlayerFireDelay = 0;
    AddPlayerBullet(1);
    EXPECT_EQ(far.id, Shots()[2]->id);
    std::set<int> ids{near.id, near2.id, far.id};
    EXPECT_EQ(ids.size(), 3u);
}

TEST_F(WeaponsTest, NewMarkNeverRepeatsOneInUse) {
    // The mark the next volley would draw is already carried by a stray missile.
    SeedRnd(4242);
    // Draws a number and then seeds again with the same value, so the next draw of 1 to 10000
    // repeats it. The clash arises only while nothing else draws a random number between the
    // second seeding and the mark.
    const int taken = Rand(1, 10000);
    SeedRnd(4242);
    Missile(10, 10, 0, taken);
    player_x = 500, player_y = 400;
    Enemies& e = Asteroid(520, 400, 2);
    AddPlayerBullet(1);
    ASSERT_EQ(PlayerBullets_list.Count(), 2u);
    EXPECT_NE(e.id, taken);
    EXPECT_GE(e.id, 1);
    EXPECT_EQ(Shots()[1]->id, e.id);
}

TEST_F(WeaponsTest, MissileTurnsTowardsItsTargetAtMostEightDegrees) {
    struct Case {
        float heading, bearing;   // the missile's heading and the bearing of its target
        float expected;
    };
    // A turn is a full 8 degrees or nothing: a target 1.9 off is ignored, while one 2.1 off swings
    // the missile past it to 8. Results stay within 0 to 360, as 356 + 8 gives 4. From 100 to 281
    // is 181 clockwise but 179 the other way, so it turns back to 92.
    const Case cases[] = {
        {0, 180, 8},      // exactly behind: clockwise
        {0, 90, 8},       {0, 270, 352},   {0, 1.9f, 0},    {0, 358.1f, 0},  {0, 0, 0},
        {0, 2.1f, 8},     {0, 357.9f, 352}, {356, 10, 4},   {10, 0, 2},      {100, 281, 92},
    };
    for (const Case& c : cases) {
        Cleartypes(1);
        const float mx = 500, my = 400;
        PlayerBullets& m = Missile(mx, my, c.heading, 321);
        // Places the target 150 pixels from the missile, exactly on the wanted bearing.
        Enemies& t = Asteroid(float(mx + 150 * std::sin(c.bearing * kDeg)), float(my - 150 * std::cos(c.bearing * kDeg)), 1);
        t.id = 321;
        MoveAndShowPlayerBullets(1);
        EXPECT_NEAR(m.angle, c.expected, 1e-4) << "heading " << c.heading << " bearing " << c.bearing;
        // It moved 6 pixels along the heading it had before the turn.
        EXPECT_NEAR(m.x, mx + 6 * std::sin(c.heading * kDeg), 1e-3);
        EXPECT_NEAR(m.y, my - 6 * std::cos(c.heading * kDeg), 1e-3);
        EXPECT_EQ(m.Life, 199);
    }
}

TEST_F(WeaponsTest, MissileIsDrawnAsAShortWhiteLine) {
    Missile(200, 300, 90, 5);
    Asteroid(600, 300, 2).id = 5;
    plat::Flip();
    MoveAndShowPlayerBullets(1);
    const headless::FrameRecord& r = headless::Current();
    ASSERT_EQ(r.bands.size(), 1u);
    const headless::Vertex* v = &r.vertices[r.bands[0].first];
    // The line runs from the missile's position before the move, x = 200, to 6 pixels further
    // along its heading of 90, x = 206. Each end is the middle of a pair of vertices, whose
    // distance is the line's width.
    EXPECT_NEAR((v[2].x + v[3].x) / 2, 200, 1e-3);
    EXPECT_NEAR((v[4].x + v[5].x) / 2, 206, 1e-3);
    EXPECT_NEAR(std::abs(v[2].y - v[3].y), 2 * size20, 1e-3);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i].rgba[0] + v[i].rgba[1] + v[i].rgba[2] + v[i].rgba[3], 4 * 255);
}

TEST_F(WeaponsTest, MissileWhoseTargetIsGoneFliesStraightOnAndAgesOut) {
    PlayerBullets& m = Missile(100, 300, 90, 99);   // nothing carries mark 99
    Asteroid(100, 700, 2).id = 0;                  // unmarked asteroids are not its target
    for (int move = 1; move <= 10; ++move) MoveAndShowPlayerBullets(1);
    EXPECT_FLOAT_EQ(m.angle, 90.0f);
    // Ten moves of 6 pixels to the right: 100 + 60.
    EXPECT_NEAR(m.x, 160, 1e-3);
    EXPECT_NEAR(m.y, 300, 1e-3);
    EXPECT_EQ(m.Life, 190);
    for (int move = 11; move <= 200; ++move) MoveAndShowPlayerBullets(1);
    EXPECT_EQ(PlayerBullets_list.Count(), 1u);
    MoveAndShowPlayerBullets(1);   // the 201st move
    EXPECT_TRUE(PlayerBullets_list.Empty());
}

TEST_F(WeaponsTest, OrphanMissileStillHitsAsteroids) {
    Missile(100, 300, 90, 99);
    Asteroid(130, 300, 1);
    // The asteroid's centre is 30 pixels away and a move covers 6, so five frames are enough to
    // reach it. The mark 99 matches nothing, so the hit cannot depend on it.
    for (int frame = 0; frame < 5 && !PlayerBullets_list.Empty(); ++frame) {
        MoveAndShowPlayerBullets(1);
        CollissionBulletsAndAsteroids();
    }
    EXPECT_TRUE(PlayerBullets_list.Empty());
    EXPECT_EQ(Score, 300);
}

TEST_F(WeaponsTest, CheckBulletTargetsFreesMarksNobodyCarries) {
    Enemies& carried = Asteroid(100, 100, 3);
    Enemies& orphan = Asteroid(300, 300, 3);
    Enemies& plain = Asteroid(500, 500, 3);
    carried.id = 17, orphan.id = 18;
    Missile(0, 0, 0, 17);
    PlayerBullets_list.Add();   // a plain shot carries id 0, which marks nothing
    // Compares marks in both directions of the list: 17 has a missile and stays, 18 has none and
    // goes back to 0, which makes that asteroid free to be targeted again.
    CheckBulletTargets();
    EXPECT_EQ(carried.id, 17);
    EXPECT_EQ(orphan.id, 0);
    EXPECT_EQ(plain.id, 0);
}

TEST_F(WeaponsTest, TargetShotByAnotherBulletFreesItsMarkAndLeavesFragmentsUnmarked) {
    player_x = 500, player_y = 400;
    Enemies& target = Asteroid(600, 400, 3);
    AddPlayerBullet(1);
    const int mark = target.id;
    ASSERT_GT(mark, 0);
    PlayerBullets& shot = PlayerBullets_list.Add();   // another shot right inside it
    shot.x = 600, shot.y = 400, shot.Life = 5;
    // The order matters: the hit comes first, then the marks are checked, and only then does
    // drawing take the asteroid away and leave its three fragments.
    CollissionBulletsAndAsteroids();
    CheckBulletTargets();
    DrawAsteroids(1);   // the destroyed asteroid flashes and goes
    EXPECT_EQ(CountSize(2), 3);
    Enemies_list.Walk([](Enemies& e) { EXPECT_EQ(e.id, 0); });
    // The missile goes on and the next press finds a target again at once.
    ASSERT_EQ(PlayerBullets_list.Count(), 1u);
    PlayerFireDelay = 0;
    // Works only if the fragments did not inherit the mark, since a marked asteroid is passed
    // over.
    AddPlayerBullet(1);
    EXPECT_EQ(PlayerBullets_list.Count(), 2u);
}

// ---- Cluster shells ----

TEST_F(WeaponsTest, ShellFlies51FramesThenBurstsIntoEight) {
    player_x = 300, player_y = 400, player_turnangle = 90;
    AddPlayerBullet(7);
    PlayerBullets& shell = *PlayerBullets_list.First();
    for (int move = 1; move <= 50; ++move) MoveAndShowPlayerBullets(1);
    ASSERT_EQ(PlayerBullets_list.Count(), 1u);
    // Fired 16 pixels ahead of the ship at 300, then 50 moves of 4.
    EXPECT_NEAR(shell.x, 316 + 200, 1e-3);
    EXPECT_FLOAT_EQ(shell.angle, float((90 + 150) % 360));   // spun 3 degrees a move
    // Cleared, like the sound below, so that what is read after the burst comes from the burst and
    // not from firing the shell.
    PlayerFireDelay = 0;
    Sound::Stop("all");
    MoveAndShowPlayerBullets(1);   // the 51st move
    const std::vector<PlayerBullets*> s = Shots();
    ASSERT_EQ(s.size(), 8u);
    for (const PlayerBullets* b : s) EXPECT_EQ(b->shottype, 0);
    // The shell makes its last move before bursting: 516 + 4 = 520. That point is left in scratch,
    // where a mode 8 volley takes its centre from.
    EXPECT_EQ(scratch::x, 520);
    EXPECT_EQ(scratch::y, 400);
    EXPECT_EQ(PlayerFireDelay, 10);   // even though the player fired nothing
    EXPECT_EQ(Sound::IsPlaying("player_shoot"), 1);
}

TEST_F(WeaponsTest, ShellBurstsAtItsTruncatedPositionBeforeTheWrap) {
    PlayerBullets& shell = PlayerBullets_list.Add();
    // Life 0 makes it burst on the very next move. 1021.7 + 4 = 1025.7 is cut to 1025 and not
    // wrapped to 1, and 300.6 is cut to 300.
    shell.x = 1021.7f, shell.y = 300.6f, shell.xspeed = 4, shell.yspeed = 0, shell.shottype = 7, shell.Life = 0;
    MoveAndShowPlayerBullets(1);
    EXPECT_EQ(scratch::x, 1025);
    EXPECT_EQ(scratch::y, 300);
    const std::vector<PlayerBullets*> s = Shots();
    ASSERT_EQ(s.size(), 8u);
    // The fragments joined the same pass: each has already made its first move.
    for (size_t i = 0; i < 8; ++i) {
        const double a = 45.0 * i * kDeg;
        // 21 is the 12 pixels a fragment starts from the centre plus the 9 of its first move;
        // likewise Life is 40 - 1. The fragment going straight up has x = 1025, which wraps to 1.
        double x = 1025 + 21 * std::sin(a), y = 300 - 21 * std::cos(a);
        if (x < 0) x += 1024;
        if (x > 1023) x -= 1024;
        EXPECT_NEAR(s[i]->x, x, 1e-3) << i;
        EXPECT_NEAR(s[i]->y, y, 1e-3) << i;
        EXPECT_EQ(s[i]->Life, 39);
    }
}

TEST_F(WeaponsTest, ShellThatHitsSomethingDoesNotBurst) {
    PlayerBullets& shell = PlayerBullets_list.Add();
    // With Life 0 this shell would burst on the next move, so an empty list afterwards shows that
    // the hit came first and cancelled the burst.
    shell.x = 500, shell.y = 500, shell.shottype = 7, shell.Life = 0;
    Asteroid(505, 500, 2);
    CollissionBulletsAndAsteroids();
    MoveAndShowPlayerBullets(1);
    EXPECT_TRUE(PlayerBullets_list.Empty());
    EXPECT_EQ(CountSize(1), 3);
}

TEST_F(WeaponsTest, PausedShotsStandStill) {
    PlayerBullets& plain = PlayerBullets_list.Add();
    // Life 0 on this shot and on the shell is the strictest case: one real move would remove the
    // one and burst the other.
    plain.x = 10, plain.y = 10, plain.xspeed = 5, plain.Life = 0;
    PlayerBullets& missile = Missile(300, 300, 0, 7);
    // Straight behind the missile, so that any turning would show in its angle.
    Asteroid(300, 500, 2).id = 7;
    PlayerBullets& shell = PlayerBullets_list.Add();
    shell.x = 700, shell.y = 300, shell.xspeed = 4, shell.shottype = 7, shell.Life = 0;
    for (int frame = 0; frame < 30; ++frame) {
        plat::Flip();
        MoveAndShowPlayerBullets(0);
    }
    EXPECT_EQ(PlayerBullets_list.Count(), 3u);
    EXPECT_FLOAT_EQ(plain.x, 10);
    EXPECT_EQ(plain.Life, 0);
    EXPECT_FLOAT_EQ(missile.angle, 0);
    EXPECT_FLOAT_EQ(missile.y, 300);
    EXPECT_EQ(missile.Life, 200);
    EXPECT_FLOAT_EQ(shell.x, 700);
    EXPECT_EQ(shell.Life, 0);
    // Still drawn: the dot, the missile's line and the shell's hexagon.
    EXPECT_EQ(headless::Current().images.size(), 1u);
    // One band for the missile's line and six for the sides of the hexagon.
    EXPECT_EQ(headless::Current().bands.size(), 1u + 6u);
}
