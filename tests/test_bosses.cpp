// Saucers, motherships and sentries: the spawn clock and the spawn table, the two hums,
// flight, wrapping and exits, aimed fire, the sentries' steering, the pixel-exact contacts
// with the ship under each shield and with both kinds of shots, and destruction with its
// bursts, sounds and released sentries.
#include <cmath>
#include <vector>

#include "audio/sound.h"
#include "game_fixture.h"

namespace {
constexpr double kDeg = M_PI / 180.0;

std::vector<Bosses*> Craft() {
    std::vector<Bosses*> v;
    Bosses_list.Walk([&](Bosses& b) { v.push_back(&b); });
    return v;
}
int CountKind(int kind) {
    int n = 0;
    Bosses_list.Walk([&](Bosses& b) { n += b.WhichOne == kind; });
    return n;
}
// Grey bursts made so far (each is 20 particles of kind 4).
int GreyBursts() {
    int n = 0;
    Explosions_list.Walk([&](Explosions& e) { n += e.WhichKind == 4; });
    return n / 20;
}
int Streaks() {   // one record per streak, four for a downed saucer
    int n = 0;
    Explosions_list.Walk([&](Explosions& e) { n += e.WhichKind >= 12 && e.WhichKind <= 21; });
    return n;
}
Bosses& Place(int kind, float x, float y, float angle = 0) {
    AddBoss(kind, int(x), int(y), int(angle));
    Bosses* b = Craft().back();
    b->X = x, b->Y = y;
    return *b;
}
plat::Channel ChannelOf(const char* name) {
    const std::string fx = SoundName(name);
    Sound* s = Sound_List.FindFirst([&](Sound& r) { return r.FX == fx; });
    return s ? s->channel : 0;
}
bool MaskHit(int kind, float cx, float cy, float angle, float bx, float by) {
    return plat::ImagesCollide(BulletImage, plat::Placement{bx, by, 0, 0}, CraftMask(kind),
                               plat::Placement{cx, cy, 0, angle});
}
// The whole point nearest (cx, cy) where a shot overlaps the craft's silhouette for every
// vertical jitter of up to `jitter` pixels.
bool HitPoint(int kind, float cx, float cy, float angle, int jitter, float& bx, float& by) {
    for (int r = 0; r <= 30; ++r)
        for (int dx = -r; dx <= r; ++dx)
            for (int dy = -r; dy <= r; ++dy) {
                if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
                bool ok = true;
                for (int j = -jitter; j <= jitter && ok; ++j) ok = MaskHit(kind, cx, cy + j, angle, cx + dx, cy + dy);
                if (ok) {
                    bx = cx + dx, by = cy + dy;
                    return true;
                }
            }
    return false;
}
// Whether a craft is still in the list (its record is freed once it is gone).
bool Alive(const Bosses* p) {
    for (Bosses* b : Craft())
        if (b == p) return true;
    return false;
}
}  // namespace

class BossTest : public FieldTest {
protected:
    void SetUp() override {
        FieldTest::SetUp();
        Wave = 1;
        GracePeriod = 0;
        // The ship waits far from the craft unless a case moves it.
        player_x = 900, player_y = 700;
    }
};

// ---- Spawn clock ----

TEST_F(BossTest, SpawnIntervalFollowsTheWave) {
    struct Case {
        int wave, interval;
    };
    for (const Case& c : {Case{1, 950}, Case{2, 900}, Case{9, 550}, Case{10, 500}, Case{11, 500}, Case{40, 500}}) {
        Cleartypes(1);
        Wave = c.wave;
        TimeSinceLastUFO = 0;
        for (int f = 1; f < c.interval; ++f) UFOlogic();
        EXPECT_TRUE(Bosses_list.Empty()) << "wave " << c.wave;
        EXPECT_EQ(TimeSinceLastUFOloft, c.interval) << "wave " << c.wave;
        UFOlogic();
        EXPECT_EQ(Bosses_list.Count(), 1u) << "wave " << c.wave;
        EXPECT_EQ(TimeSinceLastUFO, 0);
        // The clock does not wait for the craft in flight.
        for (int f = 0; f < c.interval; ++f) UFOlogic();
        EXPECT_EQ(Bosses_list.Count(), 2u) << "wave " << c.wave;
    }
}

TEST_F(BossTest, FirstCraftOfAGameComes950FramesIn) {
    Cleartypes(1);
    ResetGame(0);
    GameOver = 0;
    long first = -1;
    OnFrames([&](long f) {
        GracePeriod = 100;          // nothing ends the ship before the craft comes
        if (first < 0 && !Bosses_list.Empty()) {
            first = f;
            headless::HitKey(key::Escape);
        } else if (first > 0) {
            headless::HitKey(key::Y);
        }
    }, 2000);
    MainGame();
    EXPECT_EQ(first, 950);
}

TEST_F(BossTest, SpawnTableRows) {
    struct Case {
        int number, kind;
        float x;
    };
    for (const Case& c : {Case{15, 5, -50}, Case{16, 4, -50}, Case{17, 6, 1040}, Case{18, 7, 1040}, Case{19, 1, -50}}) {
        for (int i = 0; i < 20; ++i) {
            Cleartypes(1);
            SpawnBossFromTable(c.number);
            ASSERT_EQ(Bosses_list.Count(), 1u);
            const Bosses& b = *Craft()[0];
            EXPECT_EQ(b.WhichOne, c.kind);
            EXPECT_EQ(b.X, c.x);
            EXPECT_GE(b.Y, 100);
            EXPECT_LE(b.Y, 667);
            EXPECT_EQ(b.Y, std::floor(b.Y));
            EXPECT_EQ(b.Angle, 0);
        }
    }
}

TEST_F(BossTest, ClockDrawsTheRowBeforeTheHeight) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SeedRnd(seed);
        const int number = Rand(15, 19);
        const int y = Rand(100, 667);
        static const int kKinds[5] = {5, 4, 6, 7, 1};
        Cleartypes(1);
        SeedRnd(seed);
        TimeSinceLastUFO = 949;
        UFOlogic();
        ASSERT_EQ(Bosses_list.Count(), 1u);
        EXPECT_EQ(Craft()[0]->WhichOne, kKinds[number - 15]) << seed;
        EXPECT_EQ(Craft()[0]->Y, float(y)) << seed;
    }
}

TEST_F(BossTest, NothingIsAddedDuringTheIntermission) {
    IntermissionCounter = 7;
    for (int kind = 1; kind <= 7; ++kind) AddBoss(kind, 100, 100, 0);
    TimeSinceLastUFO = 2000;
    UFOlogic();
    EXPECT_TRUE(Bosses_list.Empty());
    EXPECT_EQ(TimeSinceLastUFO, 0);
    EXPECT_FALSE(Sound::IsPlaying("SaucerSND-loop"));
    EXPECT_FALSE(Sound::IsPlaying("MotherSND-loop"));
}

TEST_F(BossTest, NewCraftFields) {
    struct Case {
        int wave, grace;
    };
    for (const Case& c : {Case{1, 97}, Case{10, 70}, Case{33, 1}, Case{34, -2}, Case{60, -80}}) {
        Cleartypes(1);
        Wave = c.wave;
        AddBoss(4, 10, 20, 30);
        const Bosses& b = *Craft()[0];
        EXPECT_EQ(b.NoshootGrace, c.grace) << "wave " << c.wave;
        EXPECT_EQ(b.X, 10);
        EXPECT_EQ(b.Y, 20);
        EXPECT_EQ(b.Angle, 30);
        EXPECT_EQ(b.xspeed, 0);
    }
    // A mothership drifts at 2 up to (not including) 4 pixels per frame.
    float lo = 10, hi = 0;
    for (int i = 0; i < 400; ++i) {
        Cleartypes(1);
        AddBoss(1, -50, 300, 0);
        lo = std::min(lo, Craft()[0]->xspeed), hi = std::max(hi, Craft()[0]->xspeed);
    }
    EXPECT_GE(lo, 2.0f);
    EXPECT_LT(hi, 4.0f);
    EXPECT_LT(lo, 2.1f);
    EXPECT_GT(hi, 3.9f);
}

// ---- Hums ----

TEST_F(BossTest, HumsStartOnlyWhenSilentAndWithSound) {
    struct Case {
        int sound, kind;
        bool saucer_hum, mother_hum;
    };
    for (const Case& c : {Case{1, 1, false, true}, Case{1, 2, false, false}, Case{1, 3, false, false},
                          Case{1, 4, true, false}, Case{1, 5, true, false}, Case{1, 6, true, false},
                          Case{1, 7, true, false}, Case{0, 1, false, false}, Case{0, 4, false, false}}) {
        Sound::Stop("all");
        SoundON = c.sound;
        AddBoss(c.kind, 100, 100, 0);
        EXPECT_EQ(Sound::IsPlaying("SaucerSND-loop") == 1, c.saucer_hum) << c.kind << " sound " << c.sound;
        EXPECT_EQ(Sound::IsPlaying("MotherSND-loop") == 1, c.mother_hum) << c.kind << " sound " << c.sound;
    }
    // A hum that sounds is not started afresh by a second craft of its sort.
    Sound::Stop("all");
    SoundON = 1;
    AddBoss(5, -50, 200, 0);
    const plat::Channel ch = ChannelOf("SaucerSND-loop");
    ASSERT_NE(ch, 0u);
    AddBoss(6, 1040, 300, 0);
    EXPECT_EQ(ChannelOf("SaucerSND-loop"), ch);
}

TEST_F(BossTest, StoppingHumsRespectsTheSoundSwitch) {
    AddBoss(4, -50, 200, 0);
    AddBoss(1, -50, 400, 0);
    ASSERT_TRUE(Sound::IsPlaying("SaucerSND-loop"));
    ASSERT_TRUE(Sound::IsPlaying("MotherSND-loop"));
    SoundON = 0;
    StopSaucerSound();
    StopMothershipSound();
    EXPECT_TRUE(Sound::IsPlaying("SaucerSND-loop"));
    EXPECT_TRUE(Sound::IsPlaying("MotherSND-loop"));
    SoundON = 1;
    StopSaucerSound();
    EXPECT_FALSE(Sound::IsPlaying("SaucerSND-loop"));
    EXPECT_TRUE(Sound::IsPlaying("MotherSND-loop"));
    StopMothershipSound();
    EXPECT_FALSE(Sound::IsPlaying("MotherSND-loop"));
}

TEST_F(BossTest, TwoSaucersOneShotDownSilencesTheHum) {
    Bosses& a = Place(4, 300, 200);
    Place(5, 600, 500);
    ASSERT_TRUE(Sound::IsPlaying("SaucerSND-loop"));
    PlayerShot(a.X + 3, a.Y);
    DrawBosses(1);
    ASSERT_EQ(Bosses_list.Count(), 1u);
    EXPECT_FALSE(Sound::IsPlaying("SaucerSND-loop"));
    EXPECT_TRUE(Sound::IsPlaying("ufodie1"));
    // The survivor flies on silently until a further saucer comes.
    DrawBosses(1);
    EXPECT_FALSE(Sound::IsPlaying("SaucerSND-loop"));
    AddBoss(7, 1040, 300, 0);
    EXPECT_TRUE(Sound::IsPlaying("SaucerSND-loop"));
}

TEST_F(BossTest, WaveEndAndResetStopBothHums) {
    struct Case {
        bool by_wave_end;
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        Cleartypes(1);
        AddBoss(4, -50, 200, 0);
        AddBoss(1, -50, 400, 0);
        Bosses_list.Clear();   // craft gone without their own stop, as when the lists are emptied
        ASSERT_TRUE(Sound::IsPlaying("SaucerSND-loop"));
        if (c.by_wave_end) {
            IntermissionCounter = 300;
            LevelCompletedCheck();
            EXPECT_EQ(IntermissionCounter, 0);
        } else {
            TimeSinceLastUFO = 77;
            ResetGame(0);
            EXPECT_EQ(TimeSinceLastUFO, 0);
        }
        EXPECT_FALSE(Sound::IsPlaying("SaucerSND-loop")) << c.by_wave_end;
        EXPECT_FALSE(Sound::IsPlaying("MotherSND-loop")) << c.by_wave_end;
    }
}

TEST_F(BossTest, LeavingTheGameSilencesTheHums) {
    struct Case {
        const char* answer_with;   // the first answer to the question
        int answer;
    };
    for (const Case& c : {Case{"Y", key::Y}, Case{"N", key::N}}) {
        Cleartypes(1);
        ResetGame(0);
        GameOver = 0;
        bool hums_after = false;
        int asked = 0;
        OnFrames([&](long f) {
            GracePeriod = 100;
            if (f == 1) {
                AddBoss(4, -50, 300, 0);
                AddBoss(1, -50, 500, 0);
                headless::HitKey(key::Escape);
            } else if (asked == 0) {
                asked = 1;
                headless::HitKey(c.answer);
            } else if (asked == 1) {
                // Back in play after a no: the hums go on. Then leave for good.
                asked = 2;
                hums_after = Sound::IsPlaying("SaucerSND-loop") && Sound::IsPlaying("MotherSND-loop");
                headless::HitKey(key::Escape);
            } else {
                headless::HitKey(key::Y);
            }
        }, 500);
        MainGame();
        EXPECT_EQ(GameOver, 3);
        if (c.answer == key::N) {
            EXPECT_TRUE(hums_after);
        }
        EXPECT_FALSE(Sound::IsPlaying("SaucerSND-loop")) << c.answer_with;
        EXPECT_FALSE(Sound::IsPlaying("MotherSND-loop")) << c.answer_with;
    }
}

// ---- Flight ----

TEST_F(BossTest, MothershipWrapsFromItsStartAndCrossesTheField) {
    AddBoss(1, -50, 300, 0);
    Bosses& m = *Craft()[0];
    const float v = m.xspeed;
    DrawBosses(1);
    EXPECT_GE(m.X, 1006.0f);
    EXPECT_LE(m.X, 1008.0f);
    EXPECT_NEAR(m.X, -50 + v + 1054, 1e-3);
    EXPECT_NEAR(m.Y, 300, 1.0f);
    // On past 1050 it comes back in at the left edge and crosses the whole field.
    float last = m.X;
    bool wrapped = false;
    for (int f = 0; f < 600 && !wrapped; ++f) {
        DrawBosses(1);
        if (m.X < last) {
            wrapped = true;
            EXPECT_GT(last, 1050 - v - 0.01f);
            EXPECT_NEAR(m.X, last + v - 1075, 1e-3);
        }
        last = m.X;
    }
    ASSERT_TRUE(wrapped);
    for (int f = 0; f < 200; ++f) DrawBosses(1);
    EXPECT_GT(m.X, 300);
    EXPECT_EQ(Bosses_list.Count(), 1u);
}

TEST_F(BossTest, SaucersCrossAndLeaveAtTheFarSide) {
    struct Case {
        int kind;
        float start, step;
    };
    for (const Case& c : {Case{4, -50, 3}, Case{5, -50, 4}, Case{6, 1040, -3}, Case{7, 1040, -4}}) {
        Cleartypes(1);
        player_x = 512, player_y = 40;
        Bosses& s = Place(c.kind, c.start, 400);
        s.NoshootGrace = 100000;   // no shots in the way of the count
        int frames = 0;
        float y = s.Y;
        while (!Bosses_list.Empty() && frames < 1000) {
            const float x = s.X;
            DrawBosses(1);
            ++frames;
            if (!Bosses_list.Empty()) {
                EXPECT_FLOAT_EQ(s.X, x + c.step);
                EXPECT_LE(std::fabs(s.Y - y), 1.0f);
                y = s.Y;
            }
        }
        // Gone on the first frame past 1050 (flying right) or below -30 (flying left).
        const int expected = c.step > 0 ? int(std::floor((1050 - c.start) / c.step)) + 1
                                         : int(std::floor((c.start + 30) / -c.step)) + 1;
        EXPECT_EQ(frames, expected) << "kind " << c.kind;
        EXPECT_EQ(TimeSinceLastUFO, 0);
        EXPECT_EQ(GreyBursts(), 0);
    }
}

TEST_F(BossTest, EveryKindIsDrawnWhiteWithItsOutline) {
    static const int kShape[8] = {0, 1, 2, 3, 4, 5, 4, 5};
    for (int kind = 1; kind <= 7; ++kind) {
        Cleartypes(1);
        plat::Flip();
        TPoly::_Begin();
        Place(kind, 400.7f, 300.2f, 40);
        DrawBosses(0);
        TPoly::_End();
        const headless::FrameRecord& r = headless::Current();
        const int32_t* block = ShapeBlock(kShape[kind], 40);
        ASSERT_EQ(r.bands.size(), size_t(block[0] + 1)) << "kind " << kind;
        for (size_t i = 0; i < r.bands.size(); ++i) {
            const headless::Vertex* v = &r.vertices[r.bands[i].first];
            EXPECT_EQ(v[0].rgba[0] & v[0].rgba[1] & v[0].rgba[2] & v[0].rgba[3], 255) << "kind " << kind;
            // The band runs between the line's ends around the whole position.
            const int32_t* l = block + 9 * int(i);
            const float mx = (v[2].x + v[3].x) / 2, my = (v[2].y + v[3].y) / 2;
            EXPECT_NEAR(mx, 400 + l[2], 1e-3);
            EXPECT_NEAR(my, 300 + l[3], 1e-3);
        }
    }
}

TEST_F(BossTest, FrozenFramesOnlyCountGraceAndWrap) {
    player_x = 200, player_y = 200;   // touching the mothership below, no shield, no grace
    Bosses& m = Place(1, -40, 200);
    m.xspeed = 3;
    Bosses& s = Place(2, 600, 820, 45);
    Bosses& gone = Place(6, -40, 500);   // past its exit line
    Bosses& shooter = Place(4, 400, 600);
    shooter.NoshootGrace = 3;
    Bosses& hit = Place(3, 800, 300);
    PlayerShot(800, 300);
    EnemyShot(801, 300);
    Place(1, 200, 200);
    for (int f = 0; f < 200; ++f) DrawBosses(0);
    EXPECT_EQ(m.X, -40 + 1054);
    EXPECT_EQ(m.Y, 200);
    EXPECT_EQ(s.Y, 820 - 815);
    EXPECT_EQ(s.X, 600);
    EXPECT_EQ(s.Angle, 45);
    EXPECT_EQ(gone.X, -40);
    EXPECT_EQ(shooter.NoshootGrace, 0);
    EXPECT_EQ(hit.X, 800);
    EXPECT_EQ(Bosses_list.Count(), 6u);
    EXPECT_EQ(PlayerBullets_list.Count(), 1u);
    EXPECT_EQ(EnemyBullets_list.Count(), 1u);
    EXPECT_EQ(Dead, 0);
    EXPECT_EQ(GreyBursts(), 0);
}

// ---- Sentries ----

TEST_F(BossTest, SentrySteeringDeadBandAndShorterSide) {
    struct Case {
        int x, y, angle;    // the craft; the ship waits at (500, 300)
        int expected;
    };
    const Case cases[] = {
        {500, 400, 0, 0},     {500, 400, 1, 1},     {500, 400, 2, 2},     {500, 400, 358, 358},
        {500, 400, 359, 359}, {500, 400, 357, 0},   {500, 400, 3, 0},     {500, 400, 90, 87},
        {500, 400, 270, 273}, {500, 400, 180, 183}, {500, 400, 181, 184}, {400, 300, 0, 3},
        {400, 300, 358, 1},   {400, 300, 200, 197}, {600, 300, 300, 297}, {500, 200, 100, 103},
    };
    player_x = 500, player_y = 300;
    for (const Case& c : cases) {
        const float a = GetAngleForFollowingPlayer(c.x, c.y, c.angle, 3.0f);
        EXPECT_EQ(a, float(c.expected)) << c.x << "," << c.y << " heading " << c.angle;
    }
}

TEST_F(BossTest, SentriesHomeOnTheShipAtTheirSpeeds) {
    struct Case {
        int kind;
        float speed;
    };
    for (const Case& c : {Case{2, 2.0f}, Case{3, 3.0f}}) {
        Cleartypes(1);
        player_x = 500, player_y = 100;
        Bosses& s = Place(c.kind, 500, 600, 90);
        for (int f = 0; f < 120; ++f) {
            const float x = s.X, y = s.Y;
            DrawBosses(1);
            EXPECT_NEAR(std::hypot(s.X - x, s.Y - y), c.speed, 1e-4);
            EXPECT_NEAR(s.xspeed, c.speed * std::sin(s.Angle * kDeg), 1e-5);
            EXPECT_NEAR(s.yspeed, -c.speed * std::cos(s.Angle * kDeg), 1e-5);
        }
        // Turned from facing right to facing the ship, within the dead band.
        const double d = std::fmod(std::atan2(s.Y - player_y, s.X - player_x) / kDeg + 270.0, 360.0);
        double diff = std::fabs(d - s.Angle);
        diff = std::min(diff, 360 - diff);
        EXPECT_LE(diff, 5.0) << "kind " << c.kind;
        EXPECT_LT(s.Y, 600 - 100 * c.speed / 2);
    }
}

// ---- Fire ----

TEST_F(BossTest, SaucerShotIsAimedAtTheShip) {
    // The saucer fires from (400, 300). Each heading was worked out by hand from the offset
    // (dx, dy) to the ship, measured clockwise from straight up: atan(300 / 200) = 56.31 deg
    // gives the four quadrants (56.31, 180 - 56.31, 180 + 56.31, and up-left -56.31, since
    // the remainder of a negative heading stays negative); whole values are cut toward zero.
    struct Case {
        int kind;
        float px, py;
        int heading;
    };
    const Case cases[] = {
        {4, 700, 100, 56},    // up and right: 56.31
        {5, 700, 500, 123},   // down and right: 123.69
        {6, 100, 500, 236},   // down and left: 236.31
        {7, 100, 100, -56},   // up and left: -56.31, not 303
        {4, 250, 50, -30},    // up and left: -atan(150 / 250) = -30.96
        {5, 300, 290, -84},   // up and left, nearly level: -atan(100 / 10) = -84.29
        {6, 397, 100, 0},     // a hair left of straight up: -atan(3 / 200) = -0.86, cut to 0
        {7, 400, 100, 0},     // straight up
        {4, 700, 300, 90},    // straight right
        {5, 400, 600, 180},   // straight down
        {6, 100, 300, 270},   // straight left
    };
    for (const Case& c : cases) {
        const float step = c.kind == 4 ? 3.0f : c.kind == 5 ? 4.0f : c.kind == 6 ? -3.0f : -4.0f;
        const float speed = (c.kind == 4 || c.kind == 6) ? 9.0f : 10.0f;
        Cleartypes(1);
        Sound::Stop("all");
        player_x = c.px, player_y = c.py;
        Bosses& s = Place(c.kind, 400 - step, 300);
        s.NoshootGrace = 0;
        // Held one step short of (400, 300) until it fires from there with no vertical jitter.
        int frames = 0;
        while (frames < 20000) {
            s.X = 400 - step, s.Y = 300;
            DrawBosses(1);
            ++frames;
            if (EnemyBullets_list.Empty()) continue;
            if (s.Y == 300) break;
            EnemyBullets_list.Clear();
        }
        ASSERT_EQ(EnemyBullets_list.Count(), 1u) << "kind " << c.kind;
        ASSERT_EQ(s.X, 400.0f);
        ASSERT_EQ(s.Y, 300.0f);
        const EnemyBullets& b = *EnemyBullets_list.First();
        EXPECT_EQ(b.x, 400.0f);
        EXPECT_EQ(b.y, 300.0f);
        EXPECT_EQ(b.Life, 100);
        // One degree off moves the speeds by about 0.16: the tolerance tells the whole angles apart.
        EXPECT_NEAR(b.xspeed, speed * std::sin(c.heading * kDeg), 1e-4) << "ship " << c.px << "," << c.py;
        EXPECT_NEAR(b.yspeed, -speed * std::cos(c.heading * kDeg), 1e-4) << "ship " << c.px << "," << c.py;
        EXPECT_TRUE(Sound::IsPlaying("UfoFire"));
    }
}

TEST_F(BossTest, SaucersFireAboutOnceInAHundredFramesOnceTheirGraceIsOver) {
    struct Case {
        int grace;
        bool fires;
    };
    // A grace that starts below zero, as from wave 34 on, does not keep a saucer from firing.
    for (const Case& c : {Case{100000, false}, Case{0, true}, Case{-2, true}, Case{-80, true}}) {
        Cleartypes(1);
        player_x = 512, player_y = 700;
        Bosses& s = Place(5, 500, 200);
        s.NoshootGrace = c.grace;
        for (int f = 0; f < 3000; ++f) {
            s.X = 500, s.Y = 200;
            DrawBosses(1);
        }
        if (c.fires) {
            EXPECT_GT(EnemyBullets_list.Count(), 10u) << "grace " << c.grace;
            EXPECT_LT(EnemyBullets_list.Count(), 60u) << "grace " << c.grace;
        } else {
            EXPECT_EQ(EnemyBullets_list.Count(), 0u);
        }
        EXPECT_EQ(s.NoshootGrace, c.grace > 0 ? c.grace - 3000 : c.grace);
    }
}

TEST_F(BossTest, LateWaveSaucerFiresFromTheStart) {
    Wave = 34;
    player_x = 512, player_y = 700;
    AddBoss(4, -50, 200, 0);
    Bosses& s = *Craft()[0];
    EXPECT_EQ(s.NoshootGrace, -2);
    int frames = 0;
    while (EnemyBullets_list.Empty() && frames < 2000) {
        s.X = 300;
        DrawBosses(1);
        ++frames;
    }
    EXPECT_FALSE(EnemyBullets_list.Empty());
    EXPECT_EQ(s.NoshootGrace, -2);
}

// ---- Contacts with the ship ----
// The craft starts 10 pixels below the ship, heading up: sentries keep their heading and rise
// into it, the others move sideways across it.

TEST_F(BossTest, ShieldTypeTwoThrowsTheShipByKind) {
    struct Case {
        int kind;
        float factor;
        bool destroyed;
    };
    for (const Case& c : {Case{1, 4.5f, true}, Case{2, 3.0f, true}, Case{3, 1.5f, false}, Case{4, 0.0f, false},
                          Case{5, -1.5f, false}, Case{6, -3.0f, false}, Case{7, -4.5f, false}}) {
        Cleartypes(1);
        Sound::Stop("all");
        player_x = 400, player_y = 300, player_dx = 1.0f, player_dy = 1.0f, player_turnangle = 0;
        ShieldOn = 1, ShieldType = 2, ShieldLife = 200;
        Bosses& b = Place(c.kind, 400, 310);
        b.NoshootGrace = 100000;
        if (c.kind == 1) b.xspeed = 0;
        Bosses& later = Place(3, 100, 100);
        DrawBosses(1);
        const float speed = std::hypot(player_dx, player_dy);
        const float expected = std::max(0.0f, std::fabs(c.factor) - player_friction);
        EXPECT_NEAR(speed, expected, 1e-4) << "kind " << c.kind;
        EXPECT_NEAR(player_x, 400 + player_dx, 1e-3) << "moved at once";
        EXPECT_NEAR(player_y, 300 + player_dy, 1e-3);
        const bool gone = !Alive(&b);
        if (c.factor != 0) {
            // Along the kick heading of ship and craft, give or take its 15 degrees.
            const double cx = gone ? 400 : b.X, cy = gone ? 309 : b.Y;
            const double base = std::fmod(std::atan2(cy - 300, cx - 400) / kDeg + 270, 360);
            const double kx = std::cos(base * kDeg) * c.factor, ky = -std::sin(base * kDeg) * c.factor;
            const double cosang = (kx * player_dx + ky * player_dy) / (std::hypot(kx, ky) * speed);
            EXPECT_GT(cosang, std::cos(20 * kDeg)) << "kind " << c.kind;
        }
        EXPECT_EQ(Dead, 0);
        EXPECT_EQ(gone, c.destroyed) << "kind " << c.kind;
        if (c.destroyed) {
            // Silently, and the craft after it skip the frame.
            EXPECT_FALSE(Sound::IsPlaying("MothershipDie"));
            EXPECT_FALSE(Sound::IsPlaying("MotherSentryDie"));
            EXPECT_EQ(GreyBursts(), 1);
            EXPECT_EQ(later.X, 100);
            EXPECT_EQ(later.Angle, 0);
            EXPECT_EQ(CountKind(2), c.kind == 1 ? 3 : 0);
            EXPECT_EQ(CountKind(3), c.kind == 2 ? 3 : 1);
        } else {
            EXPECT_NE(later.Angle, 0) << "the next craft moved";
            EXPECT_EQ(GreyBursts(), 0);
        }
    }
}

TEST_F(BossTest, ShieldTypeOneAndGraceLetTheShipPassThrough) {
    struct Case {
        int shield_on, shield_type, grace;
        int dead;
    };
    for (const Case& c : {Case{1, 1, 0, 0}, Case{0, 3, 20, 0}, Case{0, 1, 0, 1}}) {
        for (int kind = 1; kind <= 7; ++kind) {
            Cleartypes(1);
            Dead = 0;
            player_x = 400, player_y = 300, player_dx = 0.5f, player_dy = 0;
            ShieldOn = c.shield_on, ShieldType = c.shield_type, ShieldLife = 200, GracePeriod = c.grace;
            Bosses& b = Place(kind, 400, 310);
            b.NoshootGrace = 100000;
            if (kind == 1) b.xspeed = 0;
            DrawBosses(1);
            EXPECT_EQ(Dead, c.dead) << "kind " << kind << " shield " << c.shield_on << "/" << c.shield_type;
            EXPECT_TRUE(Alive(&b)) << "kind " << kind;
            EXPECT_EQ(player_dx, 0.5f);
            EXPECT_EQ(player_x, 400);
            EXPECT_EQ(GreyBursts(), 0);
        }
    }
}

TEST_F(BossTest, ShieldTypeThreeDestroysEveryKind) {
    static const char* const kDeath[8] = {"", "MothershipDie", "MotherSentryDie", "MotherSentryDie",
                                          "ufodie1", "ufodie2", "ufodie1", "ufodie2"};
    for (int kind = 1; kind <= 7; ++kind) {
        Cleartypes(1);
        Sound::Stop("all");
        player_x = 400, player_y = 300;
        ShieldOn = 1, ShieldType = 3, ShieldLife = 100;
        Bosses& b = Place(kind, 400, 310);
        b.NoshootGrace = 100000;
        if (kind == 1) b.xspeed = 0;
        Bosses& later = Place(3, 100, 600);
        TimeSinceLastUFO = 55;
        DrawBosses(1);
        EXPECT_FALSE(Alive(&b)) << "kind " << kind;
        EXPECT_TRUE(Sound::IsPlaying(kDeath[kind])) << "kind " << kind;
        EXPECT_EQ(GreyBursts(), 1) << "kind " << kind;
        EXPECT_EQ(Streaks(), 0) << "kind " << kind;
        // Motherships and sentries end the pass; saucers do not.
        EXPECT_EQ(later.Angle == 0, kind <= 3) << "kind " << kind;
        EXPECT_EQ(TimeSinceLastUFO, kind >= 4 ? 0 : 55);
        EXPECT_EQ(CountKind(2), kind == 1 ? 3 : 0);
        EXPECT_EQ(CountKind(3), kind == 2 ? 3 : 1);
        EXPECT_EQ(Dead, 0);
    }
}

// ---- Shots against craft ----
// The ship waits straight above, so sentries keep heading up: every craft's place after its
// step is known, up to the one-pixel jitter of motherships and saucers.
namespace {
struct AfterStep {
    float x, y;
    int jitter;
};
AfterStep StepFrom(int kind, float x, float y) {
    static const float kStep[8] = {0, 0, 0, 0, 3, 4, -3, -4};
    if (kind == 2) return {x, y - 2, 0};
    if (kind == 3) return {x, y - 3, 0};
    return {x + kStep[kind], y, 1};
}
}  // namespace

TEST_F(BossTest, OneBulletReleasesExactlyThreeSentries) {
    player_x = 900, player_y = 700;
    Bosses& m = Place(1, 500, 300);
    m.xspeed = 0;
    PlayerShot(500, 300);
    DrawBosses(1);
    EXPECT_FALSE(Alive(&m));
    EXPECT_TRUE(PlayerBullets_list.Empty());
    ASSERT_EQ(CountKind(2), 3);
    EXPECT_EQ(Bosses_list.Count(), 3u);
    EXPECT_EQ(GreyBursts(), 1);
    EXPECT_TRUE(Sound::IsPlaying("MothershipDie"));
    // Released about the wreck, each with its heading, having taken one step already.
    const float release[3][3] = {{515, 300, 0}, {492, 289, 60}, {494, 312, 110}};
    std::vector<Bosses*> s = Craft();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(s[i]->X, release[i][0], 2.1f) << i;
        EXPECT_NEAR(s[i]->Y, release[i][1], 3.1f) << i;
        EXPECT_NEAR(s[i]->Angle, release[i][2], 3.1f) << i;
    }
}

TEST_F(BossTest, ShotsByKind) {
    struct Case {
        int kind;
        bool player;            // the player's shot, else a saucer's shot
        bool destroyed;
        int small_sentries, streaks;
        const char* sound;
    };
    const Case cases[] = {
        {1, true, true, 0, 0, "MothershipDie"},   {1, false, true, 0, 0, "MothershipDie"},
        {2, true, true, 2, 0, "MotherSentryDie"}, {2, false, true, 0, 0, "MotherSentryDie"},
        {3, true, true, 0, 0, "MotherSentryDie"}, {3, false, true, 0, 0, "MotherSentryDie"},
        {4, true, true, 0, 4, "ufodie1"},         {5, true, true, 0, 4, "ufodie2"},
        {6, true, true, 0, 4, "ufodie1"},         {7, true, true, 0, 4, "ufodie2"},
        {4, false, false, 0, 0, nullptr},         {7, false, false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        Cleartypes(1);
        Sound::Stop("all");
        player_x = 300, player_y = 100;
        Bosses& b = Place(c.kind, 300, 400, 0);
        b.NoshootGrace = 100000;
        if (c.kind == 1) b.xspeed = 0;
        const AfterStep at = StepFrom(c.kind, 300, 400);
        float bx, by;
        ASSERT_TRUE(HitPoint(c.kind, at.x, at.y, 0, at.jitter, bx, by));
        if (c.player)
            PlayerShot(bx, by);
        else
            EnemyShot(bx, by);
        DrawBosses(1);
        EXPECT_EQ(!Alive(&b), c.destroyed) << "kind " << c.kind << (c.player ? " player" : " saucer");
        EXPECT_EQ(CountKind(2), c.kind == 1 ? 3 : 0) << "kind " << c.kind;
        EXPECT_EQ(CountKind(3), c.small_sentries) << "kind " << c.kind;
        EXPECT_EQ(Streaks(), c.streaks) << "kind " << c.kind;
        EXPECT_EQ(GreyBursts(), c.destroyed ? 1 : 0) << "kind " << c.kind;
        if (c.sound) {
            EXPECT_TRUE(Sound::IsPlaying(c.sound)) << c.sound;
        }
        EXPECT_EQ(PlayerBullets_list.Count() + EnemyBullets_list.Count(), c.destroyed ? 0u : 1u);
    }
}

TEST_F(BossTest, ShotsAreTestedAgainstTheSilhouette) {
    // The small sentry is an outline: a shot in its hollow middle passes, one on its rim hits.
    struct Case {
        bool on_rim;
    };
    for (const Case& c : {Case{false}, Case{true}}) {
        Cleartypes(1);
        player_x = 300, player_y = 100;
        Bosses& s = Place(3, 300, 400);
        float bx = 300, by = 397;
        ASSERT_FALSE(MaskHit(3, 300, 397, 0, bx, by));
        if (c.on_rim) {
            ASSERT_TRUE(HitPoint(3, 300, 397, 0, 0, bx, by));
        }
        PlayerShot(bx, by);
        DrawBosses(1);
        EXPECT_EQ(Alive(&s), !c.on_rim);
        EXPECT_EQ(PlayerBullets_list.Count(), c.on_rim ? 0u : 1u);
    }
}

// ---- A craft that is gone takes no further part in its frame ----

TEST_F(BossTest, DestroyedCraftIsNotDestroyedAgainInTheSameFrame) {
    // A small sentry under a player's shot and a saucer's shot: one burst, one shot used.
    player_x = 300, player_y = 100;
    Bosses& a = Place(3, 300, 400);
    float bx, by;
    ASSERT_TRUE(HitPoint(3, 300, 397, 0, 0, bx, by));
    PlayerShot(bx, by);
    EnemyShot(bx, by);
    DrawBosses(1);
    EXPECT_FALSE(Alive(&a));
    EXPECT_EQ(GreyBursts(), 1);
    EXPECT_TRUE(PlayerBullets_list.Empty());
    EXPECT_EQ(EnemyBullets_list.Count(), 1u);

    // Two player's shots in a saucer: one burst, one set of streaks, one shot used.
    Cleartypes(1);
    Bosses& s = Place(4, 300, 300);
    s.NoshootGrace = 100000;
    PlayerShot(302, 300);
    PlayerShot(305, 301);
    DrawBosses(1);
    EXPECT_FALSE(Alive(&s));
    EXPECT_EQ(GreyBursts(), 1);
    EXPECT_EQ(Streaks(), 4);
    EXPECT_EQ(PlayerBullets_list.Count(), 1u);

    // A saucer rammed by the type-3 shield is not shot afterwards, and fires no more.
    Cleartypes(1);
    player_x = 300, player_y = 300;
    ShieldOn = 1, ShieldType = 3, ShieldLife = 100;
    // (Over many seeds, so that some frames draw the saucer's firing number.)
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        Cleartypes(1);
        SeedRnd(seed);
        Bosses& again = Place(6, 303, 300);
        again.NoshootGrace = -5;
        PlayerShot(298, 300);
        DrawBosses(1);
        EXPECT_FALSE(Alive(&again));
        EXPECT_EQ(GreyBursts(), 1);
        EXPECT_EQ(Streaks(), 0);
        EXPECT_EQ(PlayerBullets_list.Count(), 1u);
        ASSERT_TRUE(EnemyBullets_list.Empty()) << "seed " << seed;
    }
}

TEST_F(BossTest, MothershipShotByBothKindsReleasesOneSetOfSentries) {
    // A player's shot and a saucer's shot both in the mothership. The sentries it releases cover
    // its middle and take their first step at once, so the saucer's shot may well bring down one
    // of them (which releases nothing); but the mothership itself goes only once.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        Cleartypes(1);
        SeedRnd(seed);
        player_x = 900, player_y = 700;
        Bosses& m = Place(1, 500, 400);
        m.xspeed = 0;
        PlayerShot(500, 400);
        EnemyShot(500 + float(seed % 5), 400);
        DrawBosses(1);
        EXPECT_FALSE(Alive(&m));
        EXPECT_EQ(CountKind(1), 0);
        EXPECT_EQ(CountKind(3), 0);
        EXPECT_TRUE(PlayerBullets_list.Empty());
        const int sentries_down = GreyBursts() - 1;
        ASSERT_GE(sentries_down, 0);
        EXPECT_EQ(CountKind(2) + sentries_down, 3) << "seed " << seed;
        EXPECT_EQ(EnemyBullets_list.Count(), sentries_down == 0 ? 1u : 0u);
    }
}

TEST_F(BossTest, SaucerPastItsExitLineIsNotHitAnyMore) {
    // Leaving at the left edge while the ramming shield and a shot touch it.
    player_x = -5, player_y = 300;
    ShieldOn = 1, ShieldType = 3, ShieldLife = 100;
    Bosses& s = Place(6, -27.5f, 300);
    s.NoshootGrace = -1;
    ASSERT_TRUE(MaskHit(6, -30, 300, 0, -30, 300));
    ASSERT_TRUE(plat::ImagesCollide(shipimage, plat::Placement{-5, 300, 0, 0}, Ufo1image,
                                    plat::Placement{-30, 300, 0, 0}));
    PlayerShot(-30, 300);
    TimeSinceLastUFO = 40;
    DrawBosses(1);
    EXPECT_FALSE(Alive(&s));
    EXPECT_EQ(GreyBursts(), 0);
    EXPECT_EQ(Streaks(), 0);
    EXPECT_EQ(PlayerBullets_list.Count(), 1u);
    EXPECT_TRUE(EnemyBullets_list.Empty());
    EXPECT_FALSE(Sound::IsPlaying("ufodie1"));
    EXPECT_EQ(TimeSinceLastUFO, 0);
}

// ---- In the game ----

TEST_F(BossTest, FrameMovesCraftAndShotsAndTheWaveWaitsForTheCraft) {
    Cleartypes(1);
    ResetGame(0);
    Wave = 3, Lives = 3, GameOver = 0, IntermissionCounter = 0;
    GracePeriod = 1000;
    player_x = 512, player_y = 700;
    Bosses& m = Place(1, 200, 100);
    m.xspeed = 2.5f;
    EnemyShot(100, 600).xspeed = 4;
    PlayFrame();
    plat::Flip();
    EXPECT_NEAR(m.X, 202.5f, 1e-4);
    EXPECT_EQ(EnemyBullets_list.First()->x, 104);
    EXPECT_EQ(IntermissionCounter, 0) << "a craft in flight keeps the wave going";
    Bosses_list.Clear();
    EnemyBullets_list.Clear();
    PlayFrame();
    plat::Flip();
    EXPECT_EQ(IntermissionCounter, 1);
}

TEST_F(BossTest, LifeLostSequenceKeepsTheCraftFlying) {
    struct Case {
        int lives;
    };
    for (const Case& c : {Case{2}, Case{1}}) {
        Cleartypes(1);
        ResetGame(0);
        Lives = c.lives, Dead = 1, GameOver = 0, Wave = 2;
        player_x = 300, player_y = 300;
        Bosses& m = Place(1, 100, 200);
        m.xspeed = 2;
        EnemyShot(500, 500).xspeed = 3;
        long frames_seen = 0;
        float shot_x_burst = -1;
        bool shot_moved_late = false;
        float last_m = m.X;
        bool craft_always_moved = true;
        OnFrames([&](long f) {
            ++frames_seen;
            craft_always_moved = craft_always_moved && m.X != last_m;
            last_m = m.X;
            if (f <= 181) {
                if (!EnemyBullets_list.Empty()) shot_x_burst = EnemyBullets_list.First()->x;
            } else if (f == 182) {
                // After the burst the old shots are gone; a new one flies in this phase.
                EXPECT_TRUE(EnemyBullets_list.Empty());
                EnemyShot(200, 500).xspeed = 3;
            } else if (f == 190) {
                shot_moved_late = !EnemyBullets_list.Empty() && EnemyBullets_list.First()->x > 200;
                if (c.lives == 1) headless::HitKey(key::Escape);
            }
        }, 2000);
        LifeLostScreen();
        EXPECT_EQ(shot_x_burst, 500) << "shots stand still during the burst";
        EXPECT_TRUE(craft_always_moved);
        EXPECT_FALSE(!Alive(&m));
        if (c.lives == 1) {
            EXPECT_EQ(GameOver, 1);
            EXPECT_TRUE(shot_moved_late) << "the Game Over screen keeps the shots flying";
            EXPECT_EQ(Bosses_list.Count(), 1u) << "the craft stay until the next game";
        } else {
            EXPECT_GT(frames_seen, 181);
        }
        headless::SetFrameHook(nullptr);
    }
}
