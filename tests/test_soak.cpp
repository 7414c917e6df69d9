// Long random play: the whole headless game driven by random keys over many frames and
// several seeds, through waves, lost ships and whole games, checking every frame that the
// state stays sound and that memory stays flat.
//
// ZV_SOAK_FRAMES=<frames> sets the total number of frames across all seeds (the long run
// uses 200000 or more); without it a short run is made.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <string>

#include "audio/sound.h"
#include "game_fixture.h"

namespace {
constexpr long kDefaultFrames = 12000;
constexpr int kSeeds = 4;

long TotalFrames() {
    const char* env = std::getenv("ZV_SOAK_FRAMES");
    if (!env || !*env) return kDefaultFrames;
    const long n = std::strtol(env, nullptr, 10);
    return n > 0 ? n : kDefaultFrames;
}

// Resident set size in kB, 0 when it cannot be read.
long ResidentKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr long kRssSlackKb = (256 + 128) * 1024;   // the sanitizer's quarantine fills up to 256 MB
#else
constexpr long kRssSlackKb = 48 * 1024;
#endif

bool Finite(float v) { return std::isfinite(v); }

struct Stats {
    long frames = 0;
    long games = 0;
    long lives_lost = 0;
    int max_wave = 0;
    size_t max_asteroids = 0, max_shots = 0, max_effects = 0;
    size_t max_craft = 0, max_enemy_shots = 0;
    long craft_frames[8] = {};   // frames in which a craft of each kind was in flight
    long pickups = 0;
    size_t last_captions = 0;
    std::set<std::string> captions;
};

// The ways play can go wrong that one frame can show.
void CheckFrame(Stats& st) {
    ASSERT_TRUE(Finite(player_x) && Finite(player_y) && Finite(player_dx) && Finite(player_dy) &&
                Finite(player_turnangle) && Finite(player_turnspeed));
    const bool hidden = player_x == -100.0f && player_y == 384.0f;   // during the life-lost sequence
    if (!hidden) {
        ASSERT_GE(player_x, -1.0f);
        ASSERT_LE(player_x, 1024.0f);
        ASSERT_GE(player_y, -1.0f);
        ASSERT_LE(player_y, 768.0f);
    }
    ASSERT_GE(player_turnangle, 0.0f);
    ASSERT_LT(player_turnangle, 360.0f);
    ASSERT_LE(std::hypot(player_dx, player_dy), 12.0f);
    ASSERT_GE(player_frame, 0);
    ASSERT_LE(player_frame, 359);
    ASSERT_TRUE(Dead == 0 || Dead == 1);
    ASSERT_GE(Score, 0);
    ASSERT_GE(Lives, 0);

    ASSERT_LE(Enemies_list.Count(), 1000u);
    ASSERT_LE(PlayerBullets_list.Count(), 500u);
    ASSERT_LE(Explosions_list.Count(), 20000u);
    ASSERT_LE(FlyingLines_list.Count(), 9u);
    bool ok = true;
    Enemies_list.Walk([&](Enemies& e) {
        // New asteroids may wait just outside the field until their first move.
        ok = ok && Finite(e.x) && Finite(e.y) && e.x >= -65 && e.x <= 1089 && e.y >= -65 && e.y <= 801 &&
             e.size >= 1 && e.size <= 4 && e.rotation >= 0 && e.rotation < 360;
    });
    ASSERT_TRUE(ok) << "an asteroid left the field or its ranges";
    PlayerBullets_list.Walk([&](PlayerBullets& b) {
        ok = ok && Finite(b.x) && Finite(b.y) && Finite(b.angle) && b.x >= -1 && b.x <= 1024 && b.y >= -1 &&
             b.y <= 768 && b.Life >= 0 && b.Life <= 200;
    });
    ASSERT_TRUE(ok) << "a shot left the field or its ranges";
    Explosions_list.Walk([&](Explosions& e) { ok = ok && Finite(e.x) && Finite(e.y) && Finite(e.radius); });
    ASSERT_TRUE(ok) << "an effect went astray";
    // Craft. Saucers enter at X -50 or 1040 and are gone once past -30 or 1050. Motherships
    // enter at -50 and, like the sentries, wrap after each step into [-30, 1050] x [-30, 790].
    // Released sentries stand where they were let go until their first step, which a pass
    // cut short (a craft rammed by the shield) puts off to the next frame:
    // - a mothership is destroyed after its step, before its wrap: X in [-48, 1054) (its
    //   first step from -50 adds 2..4), Y in [-31, 791]; its sentries stand at whole
    //   (X + 15), (X - 8, Y - 11) and (X - 6, Y + 12): X -56..1068, Y -42..803;
    // - a sentry is destroyed after its step of 2 from a wrapped place or from where it was
    //   released: X -58..1070, Y -44..805; its small sentries stand at whole (Y -+ 12):
    //   Y -56..817.
    struct Room {
        float x0, x1, y0, y1;
    };
    constexpr float kAny = 1e9f;   // saucers jitter up and down without bound
    constexpr Room kRoom[8] = {{},
                               {-50, 1050, -30, 790},   // mothership
                               {-56, 1068, -42, 803},   // sentry
                               {-58, 1070, -56, 817},   // small sentry
                               {-50, 1050, -kAny, kAny}, {-50, 1050, -kAny, kAny},
                               {-50, 1050, -kAny, kAny}, {-50, 1050, -kAny, kAny}};
    ASSERT_LE(Bosses_list.Count(), 300u);
    ASSERT_LE(EnemyBullets_list.Count(), 500u);
    bool seen[8] = {};
    std::string stray;
    Bosses_list.Walk([&](Bosses& b) {
        const bool kind_ok = b.WhichOne >= 1 && b.WhichOne <= 7;
        bool craft_ok = kind_ok && Finite(b.X) && Finite(b.Y) && Finite(b.Angle);
        if (craft_ok) {
            const Room& r = kRoom[b.WhichOne];
            craft_ok = b.X >= r.x0 && b.X <= r.x1 && b.Y >= r.y0 && b.Y <= r.y1;
        }
        if (kind_ok && b.WhichOne <= 3) craft_ok = craft_ok && b.Angle >= 0 && b.Angle < 360;
        if (!craft_ok && stray.empty())
            stray = "kind " + std::to_string(b.WhichOne) + " at " + std::to_string(b.X) + "," + std::to_string(b.Y) +
                    " angle " + std::to_string(b.Angle) + ", wave " + std::to_string(Wave);
        ok = ok && craft_ok;
        if (kind_ok) seen[b.WhichOne] = true;
    });
    ASSERT_TRUE(ok) << "a craft left the field or its ranges: " << stray;
    EnemyBullets_list.Walk([&](EnemyBullets& b) {
        // A shot fired this frame starts where its saucer is, which may be just off the field.
        const float m = b.Life == 100 ? 60.0f : 1.0f;
        ok = ok && Finite(b.x) && Finite(b.y) && b.x >= -m && b.x <= 1023 + m && b.y >= -1 && b.y <= 768 &&
             b.Life >= 0 && b.Life <= 100;
    });
    ASSERT_TRUE(ok) << "an enemy shot left the field or its ranges";
    for (int k = 1; k <= 7; ++k) st.craft_frames[k] += seen[k];
    st.max_craft = std::max(st.max_craft, Bosses_list.Count());
    st.max_enemy_shots = std::max(st.max_enemy_shots, EnemyBullets_list.Count());
    // The field never fills up: the queue stops at four floating (the four of a new game come
    // regardless), and the soak adds its own only while fewer than five float.
    ASSERT_LE(Powerups_list.Count(), 10u);
    ASSERT_LE(PowerupQue_list.Count(), 4u);
    Powerups_list.Walk([&](Powerups& p) {
        // Past the right or bottom edge a powerup comes back just short of 0.
        ok = ok && Finite(p.x) && Finite(p.y) && p.x > -1 && p.x <= 1024 && p.y > -1 && p.y <= 768 &&
             std::hypot(p.dx, p.dy) <= 12.0f && p.PowerupAngle1 >= 0 && p.PowerupAngle1 < 360 &&
             p.PowerupAngle2 >= 0 && p.PowerupAngle2 < 360;
    });
    ASSERT_TRUE(ok) << "a powerup left the field or its ranges";
    PowerupInfo_list.Walk([&](PowerupInfo& p) {
        ok = ok && p.mode >= 1 && p.mode <= 4 && p.x <= 1023 + 300 && !p.text.empty();
        st.captions.insert(p.text);
    });
    ASSERT_TRUE(ok) << "a caption went astray";
    if (PowerupInfo_list.Count() > st.last_captions) st.pickups += long(PowerupInfo_list.Count() - st.last_captions);
    st.last_captions = PowerupInfo_list.Count();
    ASSERT_TRUE(ScoreModifier >= 0 && ScoreModifier <= 2);
    ASSERT_TRUE(FireMode >= 0 && FireMode <= 9);
    st.max_wave = std::max(st.max_wave, int(Wave));
    st.max_asteroids = std::max(st.max_asteroids, Enemies_list.Count());
    st.max_shots = std::max(st.max_shots, PlayerBullets_list.Count());
    st.max_effects = std::max(st.max_effects, Explosions_list.Count());
}
}  // namespace

class SoakTest : public GameTest {
protected:
    void TearDown() override {
        GameTest::TearDown();
        ResetSoundState();   // the decoded sounds go back before the program ends
    }
};

TEST_F(SoakTest, RandomPlayThroughWavesLivesAndGames) {
    const long total = TotalFrames();
    const long per_seed = total / kSeeds;
    const auto started = std::chrono::steady_clock::now();
    Stats st;
    long rss_warm = 0, rss_peak_after = 0;
    const long rss_start = ResidentKb();
    const long warm_at = std::max(2000L, total / 5);
    const int keys[5] = {key::Left, key::Right, key::AltLeft, key::ControlLeft, key::Space};

    for (int seed = 1; seed <= kSeeds; ++seed) {
        SeedRnd(uint32_t(seed * 7919));
        std::mt19937 input{uint32_t(seed)};
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        leftkey = key::Left, rightkey = key::Right, thrustkey = key::AltLeft, firekey = key::ControlLeft;
        shieldkey = key::Space;
        bool held[5] = {};
        long seed_frames = 0;
        int answer_in = -1;        // frames until the exit question is answered
        bool stopping = false;
        int last_dead = 0;
        bool fresh_game = false;
        // Half the seeds play the late waves, where saucers fire from the moment they come.
        const int start_wave = seed % 2 == 0 ? 30 + 2 * seed : 0;

        headless::SetFrameHook([&](long) {
            ++seed_frames;
            ++st.frames;
            if (fresh_game && start_wave > 0) Wave = start_wave;
            fresh_game = false;
            CheckFrame(st);
            if (testing::Test::HasFatalFailure()) throw std::runtime_error("invariant broken");
            if (Dead == 1 && last_dead == 0) ++st.lives_lost;
            last_dead = Dead;
            if (st.frames % 1000 == 0) {
                const long rss = ResidentKb();
                if (rss_warm == 0 && st.frames >= warm_at) rss_warm = rss;
                if (rss_warm > 0) rss_peak_after = std::max(rss_peak_after, rss);
            }
            if (seed_frames > per_seed + 50000) throw std::runtime_error("the run did not wind down");

            if (seed_frames >= per_seed) {
                // Wind down: leave the game through the question (or end the screen shown).
                stopping = true;
                headless::ReleaseAllKeys();
                headless::HitKey(seed_frames % 2 == 0 ? key::Escape : key::Y);
                return;
            }
            if (answer_in > 0 && --answer_in == 0) headless::HitKey(chance(input) < 0.15 ? key::Y : key::N);
            // Hold and release the five keys at random; fire is tapped often.
            for (int k = 0; k < 5; ++k) {
                const double p = k == 3 ? 0.3 : 0.04;
                if (chance(input) < p) {
                    held[k] = !held[k];
                    if (held[k])
                        headless::PressKey(keys[k]);
                    else
                        headless::ReleaseKey(keys[k]);
                }
            }
            if (answer_in < 0 || answer_in == 0) {
                if (chance(input) < 1.0 / 1500) {
                    headless::HitKey(key::Escape);
                    answer_in = 1 + int(chance(input) * 5);
                }
            }
            if (chance(input) < 1.0 / 2500) headless::HitKey(key::Tab);
            // What the powerups would do, through the public state: weapons, ship types, shields.
            if (chance(input) < 1.0 / 400) FireMode = int(chance(input) * 8);
            if (chance(input) < 1.0 / 1200 && Dead == 0) {
                CurrentPlayerShip = chance(input) < 0.5 ? 0 : 1;
                SetEnertia();
            }
            if (chance(input) < 1.0 / 800) {
                ShieldType = 1 + int(chance(input) * 3);
                ShieldLife = 255;
            }
            // Reach later waves sooner: now and then the field is cleared, or grace is given.
            if (chance(input) < 1.0 / 900 && IntermissionCounter == 0) {
                Enemies_list.Clear();
                Bosses_list.Clear();
            }
            if (chance(input) < 1.0 / 2000) GracePeriod = 400;
            // More craft than the clock alone sends, as the instant-saucer powerups do.
            if (chance(input) < 1.0 / 300) SpawnBossFromTable(kFirstSpawnNumber + int(chance(input) * 5));
            // Powerups in numbers: more of them appear, and now and then one lies in the ship's way.
            if (chance(input) < 1.0 / 15 && Powerups_list.Count() < 5)
                AddPowerups(int(chance(input) * 1024), int(chance(input) * 768));
            if (chance(input) < 1.0 / 8 && Dead == 0 && player_x != -100.0f) {
                if (Powerups* p = Powerups_list.First()) p->x = float(int(player_x)), p->y = float(int(player_y));
            }
        });

        while (!stopping) {
            Cleartypes(1);
            ResetGame(0);
            GameOver = 0;
            plat::FlushKeys();
            fresh_game = true;
            MainGame();
            ++st.games;
            ASSERT_GT(GameOver, 0);
        }
        headless::SetFrameHook(nullptr);
        headless::ReleaseAllKeys();
    }

    const long rss_end = ResidentKb();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("soak: %ld frames, %d seeds, %ld games, %ld ships lost, waves up to %d, peak lists: %zu asteroids, "
                "%zu shots, %zu effects; %.1f s; RSS %ld kB at start, %ld kB after warm-up, %ld kB peak after, "
                "%ld kB at end; %ld powerups taken, %zu captions seen\n",
                st.frames, kSeeds, st.games, st.lives_lost, st.max_wave, st.max_asteroids, st.max_shots,
                st.max_effects, seconds, rss_start, rss_warm, rss_peak_after, rss_end, st.pickups, st.captions.size());
    std::printf("soak craft: peak %zu craft, %zu enemy shots; frames with motherships %ld, sentries %ld, small "
                "sentries %ld, saucers %ld\n",
                st.max_craft, st.max_enemy_shots, st.craft_frames[1], st.craft_frames[2], st.craft_frames[3],
                st.craft_frames[4] + st.craft_frames[5] + st.craft_frames[6] + st.craft_frames[7]);
    EXPECT_GE(st.frames, total);
    EXPECT_GE(st.games, kSeeds);
    EXPECT_GT(st.lives_lost, 0);
    EXPECT_GE(st.max_wave, 34);
    for (int k = 1; k <= 7; ++k) EXPECT_GT(st.craft_frames[k], 0) << "no craft of kind " << k << " flew";
    EXPECT_GT(st.max_enemy_shots, 0u);
    // Every effect's caption came up (the four insta-saucers share theirs).
    EXPECT_EQ(st.captions.size(), 20u);
    ASSERT_GT(rss_warm, 0);
    EXPECT_LE(rss_peak_after - rss_warm, kRssSlackKb) << "memory kept growing after warm-up";
}
