// The saucers' shots: how they are made, move, wrap round the field, age and are drawn, and
// the frozen frames that only draw them.
#include <cmath>
#include <vector>

#include "game_fixture.h"
#include "strokes.h"

namespace {
// Turns degrees into radians. Headings count clockwise from straight up while y grows downwards,
// so a speed splits into its sine for x and minus its cosine for y.
constexpr double kDeg = M_PI / 180.0;

// The pointers come in walk order, and the tests rely on that being the order in which the shots
// were added. They point at the list's own records, so none may be used after its shot has gone or
// the list was cleared.
std::vector<EnemyBullets*> Shots() {
    std::vector<EnemyBullets*> v;
    EnemyBullets_list.Walk([&](EnemyBullets& b) { v.push_back(&b); });
    return v;
}
}  // namespace

class EnemyBulletTest : public FieldTest {};

TEST_F(EnemyBulletTest, NewShotFliesAlongItsHeading) {
    struct Case {
        int x, y, angle;
        float speed;
    };
    // Heading 90 at speed 9 must give the speeds (9, 0), to the right, and heading 0 must give (0,
    // -9), upwards.
    for (const Case& c : {Case{384, 546, 90, 9.0f}, Case{100, 200, 0, 9.0f}, Case{5, 6, 180, 10.0f},
                          Case{700, 10, 270, 10.0f}, Case{512, 384, 45, 9.0f}, Case{0, 767, 359, 10.0f}}) {
        EnemyBullets_list.Clear();
        AddEnemyBullet(c.x, c.y, c.angle, c.speed);
        ASSERT_EQ(EnemyBullets_list.Count(), 1u);
        const EnemyBullets& b = *Shots()[0];
        EXPECT_EQ(b.x, float(c.x));
        EXPECT_EQ(b.y, float(c.y));
        EXPECT_EQ(b.Life, 100);
        // The record's own angle stays 0 whatever the heading; the two speeds alone carry the
        // direction of flight.
        EXPECT_EQ(b.angle, 0.0f);
        EXPECT_NEAR(b.xspeed, c.speed * std::sin(c.angle * kDeg), 1e-5) << c.angle;
        EXPECT_NEAR(b.yspeed, -c.speed * std::cos(c.angle * kDeg), 1e-5) << c.angle;
    }
}

TEST_F(EnemyBulletTest, ShotsWrapRoundTheField) {
    struct Case {
        float x, y, dx, dy;
        float wx, wy;   // after one move
    };
    // A shot leaving the 1024 by 768 field keeps its overshoot: 1020.5 + 5 = 1025.5 comes back at
    // 1.5, and 1 - 5 = -4 at 764. In the last two cases an x of 1023 and a y of exactly 0 still
    // lie inside and stay.
    for (const Case& c : {Case{1020.5f, 300, 5, 0, 1.5f, 300}, Case{300, 1, 0, -5, 300, 764},
                          Case{2, 100, -3, 0, 1023, 100}, Case{50, 766, 0, 3, 50, 1},
                          Case{1022, 10, 1, 0, 1023, 10}, Case{1, 0.5f, -2, -0.5f, 1023, 0}}) {
        EnemyBullets_list.Clear();
        EnemyBullets& b = EnemyBullets_list.Add();
        b.x = c.x, b.y = c.y, b.xspeed = c.dx, b.yspeed = c.dy, b.Life = 100;
        MoveAndShowEnemyBullets(1);
        EXPECT_FLOAT_EQ(b.x, c.wx) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(b.y, c.wy) << c.x << "," << c.y;
        EXPECT_EQ(b.Life, 99);
    }
}

TEST_F(EnemyBulletTest, ShotIsDrawnOneHundredAndOneTimes) {
    AddEnemyBullet(500, 100, 90, 9.0f);
    // Draws so far, which is also the number of moves behind the shot, so the next dot belongs at
    // 500 + 9 * drawn. The tolerance grows with it because each move adds its own float rounding.
    int drawn = 0;
    float last_x = 0;
    // The cap of 200 ends the loop if a shot never dies; the count after the loop then fails.
    for (int f = 0; f < 200 && !EnemyBullets_list.Empty(); ++f) {
        plat::Flip();
        MoveAndShowEnemyBullets(1);
        const headless::FrameRecord& r = headless::Current();
        ASSERT_EQ(r.images.size(), 1u);
        const headless::ImageDraw& d = r.images[0];
        EXPECT_EQ(d.image, GlowingDot);
        EXPECT_EQ(d.scale_x, 0.5f);
        EXPECT_EQ(d.scale_y, 0.5f);
        EXPECT_EQ(d.r + d.g + d.b, 3 * 255);
        // Drawn where it stood before the move.
        EXPECT_NEAR(d.x, std::fmod(500 + 9.0 * drawn, 1024.0), 2e-3 * (drawn + 1));
        last_x = d.x;
        ++drawn;
        ExpectDrawStateRestored();
    }
    // Life falls from 100 to 0, and the pass that finds 0 still draws the shot before removing it,
    // which makes 101 draws. Only 100 moves lie between the first and the last, so the last dot is
    // at 1400 - 1024 = 376.
    EXPECT_EQ(drawn, 101);
    // 900 pixels in all, across the right edge.
    EXPECT_NEAR(last_x, std::fmod(500 + 900.0, 1024.0), 0.2);
}

TEST_F(EnemyBulletTest, FrozenFramesDrawWithoutMovingOrAgeing) {
    AddEnemyBullet(200, 300, 135, 10.0f);
    AddEnemyBullet(600, 100, 0, 9.0f);
    Shots()[1]->Life = 0;   // would go on the next moving frame
    for (int f = 0; f < 50; ++f) {
        plat::Flip();
        MoveAndShowEnemyBullets(0);
        EXPECT_EQ(headless::Current().images.size(), 2u);
    }
    ASSERT_EQ(EnemyBullets_list.Count(), 2u);
    EXPECT_EQ(Shots()[0]->x, 200);
    EXPECT_EQ(Shots()[0]->y, 300);
    EXPECT_EQ(Shots()[0]->Life, 100);
    EXPECT_EQ(Shots()[1]->Life, 0);
    ExpectDrawStateRestored();
    // One moving pass removes the shot whose Life was already 0 and leaves the other, so the
    // frozen passes had only put its end off.
    MoveAndShowEnemyBullets(1);
    EXPECT_EQ(EnemyBullets_list.Count(), 1u);
}

TEST_F(EnemyBulletTest, EverythingTheyHitTakesThemAway) {
    // `place` sets up the target, `run` calls the game routine that tests for the hit, and
    // `effect` tells whether the target felt it. The shot is added between the first two.
    struct Case {
        const char* what;
        std::function<void()> place;
        std::function<void()> run;
        std::function<bool()> effect;
    };
    const Case cases[] = {
        {"ship without shield",
         [] { player_x = 300, player_y = 300, ShieldOn = 0, Dead = 0; },
         [] { DrawPlayerShip(0, 6, 300, 300, 0); }, [] { return Dead == 1; }},
        {"ship with shield",
         [] { player_x = 300, player_y = 300, ShieldOn = 1, ShieldType = 2, Dead = 0; },
         [] { DrawPlayerShip(0, 6, 300, 300, 0); }, [] { return Dead == 0 && Sound::IsPlaying("ShieldHit"); }},
        {"asteroid",
         [] { Asteroid(310, 300, 2); }, [] { CollissionBulletsAndAsteroids(); },
         [] { return CountSize(2) == 0 && CountSize(1) == 3; }},
        {"sentry",
         [] { player_x = 300, player_y = 100, AddBoss(2, 300, 300, 0); }, [] { DrawBosses(1); },
         [] { return Bosses_list.Empty(); }},
    };
    for (const Case& c : cases) {
        Cleartypes(1);
        // Stopped before each case so that a ShieldHit heard later can only come from the case
        // being run.
        Sound::Stop("all");
        c.place();
        // One spot serves all four targets: 5 right of and 1 above the ship and the sentry at
        // (300, 300), and 5 left of the asteroid at (310, 300).
        AddEnemyBullet(305, 299, 90, 9.0f);
        c.run();
        EXPECT_TRUE(EnemyBullets_list.Empty()) << c.what;
        EXPECT_TRUE(c.effect()) << c.what;
    }
}

TEST_F(EnemyBulletTest, ExitQuestionShowsShotsAndCraftStandingStill) {
    Cleartypes(1);
    ResetGame(0);
    GameOver = 0, Lives = 3, Wave = 1;
    AddEnemyBullet(100, 100, 90, 9.0f);
    AddBoss(4, 200, 500, 0);
    // Per question frame: the half-size dots drawn (shots) and every glow stroke.
    std::vector<std::vector<headless::ImageDraw>> dots;
    std::vector<std::vector<Stroke>> strokes;
    // Drives the run from inside the frame loop: Escape at frame 1 brings up the question, the
    // next 30 frames are recorded, and Y then answers it.
    OnFrames([&](long f) {
        if (f == 1) {   // one frame of play, then the question
            headless::HitKey(key::Escape);
            return;
        }
        const headless::FrameRecord& r = headless::LastFrame();
        dots.emplace_back();
        for (const headless::ImageDraw& d : r.images)
            if (d.image == GlowingDot && d.scale_x == 0.5f) dots.back().push_back(d);
        strokes.push_back(StrokesOf(r));
        if (dots.size() == 30) headless::HitKey(key::Y);
    }, 500);
    MainGame();
    ASSERT_EQ(EnemyBullets_list.Count(), 1u);
    ASSERT_EQ(Bosses_list.Count(), 1u);
    // One frame of play moved both; the question's frames moved nothing.
    EXPECT_FLOAT_EQ(Shots()[0]->x, 109);
    EXPECT_EQ(Shots()[0]->Life, 99);
    const Bosses& craft = *Bosses_list.First();
    // The saucer went from 200 to 203 in its one frame of play, as the shot went from 100 to 109.
    EXPECT_FLOAT_EQ(craft.X, 203);
    // The saucer's outline where it stands now, drawn on its own.
    const std::vector<Stroke> outline =
        Drawn([&] { DrawShape(4, int(craft.X), int(craft.Y), int(craft.Angle), 1.0f, 0xFFFFFFFF); });
    ASSERT_FALSE(outline.empty());
    ASSERT_EQ(dots.size(), 30u);
    for (size_t f = 0; f < dots.size(); ++f) {
        // The shot, and only it, as a half-size white dot where it stopped.
        ASSERT_EQ(dots[f].size(), 1u) << "question frame " << f;
        const headless::ImageDraw& d = dots[f][0];
        EXPECT_EQ(d.x, 109.0f) << "question frame " << f;
        EXPECT_EQ(d.y, 100.0f) << "question frame " << f;
        EXPECT_EQ(d.scale_y, 0.5f);
        EXPECT_EQ(d.r + d.g + d.b, 3 * 255);
        // Every stroke of the saucer's outline at its frozen place.
        for (const Stroke& o : outline) {
            bool found = false;
            // The outline may sit anywhere among the frame's other strokes, so each piece is
            // searched for. Exact equality is fair because both drawings start from the same
            // whole-number position and angle.
            for (const Stroke& s : strokes[f])
                found = found || (s.x1 == o.x1 && s.y1 == o.y1 && s.x2 == o.x2 && s.y2 == o.y2 &&
                                  s.width == o.width && s.color == o.color);
            EXPECT_TRUE(found) << "question frame " << f << ": outline stroke " << o.x1 << "," << o.y1 << " - "
                               << o.x2 << "," << o.y2 << " missing";
            // One missing stroke is enough to report for a frame; the rest of the outline would
            // only repeat the failure.
            if (!found) break;
        }
    }
}
