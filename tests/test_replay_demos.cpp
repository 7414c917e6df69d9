// The regression demos in tests/demos/: recorded games that must still end the same way, with
// every checkpoint equal. A change to play that alters them shows here; when play is changed
// on purpose, scripts/record_demos.sh records them again (the maker below, disabled in
// ordinary runs) so that the new demos go through review with the change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "replay_games.h"

namespace fs = std::filesystem;

namespace {

std::string DemoDir() { return ZV_DEMO_DIR; }

// What a playback met: the highest wave, the kinds of craft, powerups taken.
struct Seen {
    int wave = 0;
    std::set<int> kinds;
    int captions = 0;
    int lives_lost = 0;
};

void Watch(Seen& s) {
    static int last_captions = 0, last_lives = 0;
    last_captions = 0, last_lives = Lives;
    headless::SetFrameHook([&s](long) {
        s.wave = std::max(s.wave, int(Wave));
        Bosses_list.Walk([&](Bosses& b) { s.kinds.insert(b.WhichOne); });
        const int c = int(PowerupInfo_list.Count());
        if (c > last_captions) s.captions += c - last_captions;
        last_captions = c;
        if (Lives < last_lives) ++s.lives_lost;
        last_lives = Lives;
    });
}

bool MetEverything(const Seen& s) {
    const bool saucer = s.kinds.count(4) || s.kinds.count(5) || s.kinds.count(6) || s.kinds.count(7);
    const bool sentry = s.kinds.count(2) || s.kinds.count(3);
    return s.wave >= 5 && saucer && s.kinds.count(1) && sentry && s.captions > 0;
}

class ReplayDemos : public ReplayTest {};

TEST_F(ReplayDemos, TheDeepGameEndsAsRecordedAfterMeetingEverything) {
    Replay r;
    ASSERT_EQ(ReadReplayFile(DemoDir() + "/deep.zvr", r), "");
    FreshProgram();
    Seen seen;
    Watch(seen);
    const PlaybackResult res = CheckReplay(r);
    headless::SetFrameHook(nullptr);
    EXPECT_TRUE(res.ended_as_recorded) << "the demo went its own way at frame " << res.diverged_at
                                       << "; if play was changed on purpose, run scripts/record_demos.sh";
    EXPECT_EQ(res.score, r.score);
    EXPECT_GE(seen.wave, 5);
    std::string kinds;
    for (int k : seen.kinds) kinds += std::to_string(k) + " ";
    EXPECT_TRUE(seen.kinds.count(1)) << "no mothership; kinds met: " << kinds;
    EXPECT_TRUE(seen.kinds.count(2) || seen.kinds.count(3)) << "no sentry; kinds met: " << kinds;
    EXPECT_TRUE(seen.kinds.count(4) || seen.kinds.count(5) || seen.kinds.count(6) || seen.kinds.count(7))
        << "no saucer";
    EXPECT_GT(seen.captions, 0) << "no powerup taken";
}

TEST_F(ReplayDemos, TheLostGameEndsAsRecordedWithEveryLifeGone) {
    Replay r;
    ASSERT_EQ(ReadReplayFile(DemoDir() + "/lost.zvr", r), "");
    EXPECT_EQ(r.end, GameEnd::Lost);
    FreshProgram();
    Seen seen;
    Watch(seen);
    const PlaybackResult res = CheckReplay(r);
    headless::SetFrameHook(nullptr);
    EXPECT_TRUE(res.ended_as_recorded) << "the demo went its own way at frame " << res.diverged_at
                                       << "; if play was changed on purpose, run scripts/record_demos.sh";
    EXPECT_EQ(res.end, GameEnd::Lost);
    EXPECT_EQ(Lives, 0);
    EXPECT_EQ(seen.lives_lost, 4);
}

// Games of this build for checkers built otherwise (tests/cli/other_builds.sh): the autopilot
// from other seeds than the deep demo's, played to the end, written into $ZV_GAMES_OUT.
TEST_F(ReplayTest, DISABLED_RecordGamesForOtherBuilds) {
    const char* out = std::getenv("ZV_GAMES_OUT");
    ASSERT_NE(out, nullptr) << "set ZV_GAMES_OUT to the folder the games go to";
    for (uint32_t seed : {3u, 22u, 34u}) {
        FreshProgram();
        PlayerName = "autopilot";
        SeedRnd(seed);
        const Replay& rec = PlayGame(Autopilot{});
        ASSERT_FALSE(LastReplayPath.empty());
        EXPECT_GT(rec.frames, 3000u) << "seed " << seed;
        fs::copy_file(LastReplayPath, std::string(out) + "/autopilot-" + std::to_string(seed) + ".zvr",
                      fs::copy_options::overwrite_existing);
    }
}

// Records the demos again into $ZV_DEMO_OUT (scripts/record_demos.sh runs it).
TEST_F(ReplayTest, DISABLED_RecordDemos) {
    const char* out = std::getenv("ZV_DEMO_OUT");
    ASSERT_NE(out, nullptr) << "set ZV_DEMO_OUT to the folder the demos go to";
    // The deep game: the autopilot, from the first seed whose game meets everything.
    // ZV_DEMO_SEEDS="first-last" chooses the seeds tried (1-60 by default).
    uint32_t first = 1, last = 60;
    if (const char* env = std::getenv("ZV_DEMO_SEEDS")) std::sscanf(env, "%u-%u", &first, &last);
    bool made = false;
    for (uint32_t seed = first; seed <= last && !made; ++seed) {
        FreshProgram();
        PlayerName = "autopilot";
        SeedRnd(seed);
        Seen seen;
        Autopilot pilot;
        const Replay& rec = PlayGame([&seen, pilot](long f) {
            seen.wave = std::max(seen.wave, int(Wave));
            Bosses_list.Walk([&](Bosses& b) { seen.kinds.insert(b.WhichOne); });
            if (PowerupInfo_list.Count() > 0) seen.captions = 1;
            Autopilot p = pilot;
            if (MetEverything(seen) && Wave >= 5 && f > 0) p.leave_at = f;   // enough: leave
            p(f);
        });
        std::printf("seed %u: wave %d, score %d, frames %u, kinds %zu, powerups %d\n", seed, seen.wave, rec.score,
                    rec.frames, seen.kinds.size(), seen.captions);
        if (MetEverything(seen)) {
            fs::copy_file(LastReplayPath, std::string(out) + "/deep.zvr", fs::copy_options::overwrite_existing);
            made = true;
        }
    }
    EXPECT_TRUE(made) << "no seed gave a game that meets everything";
    if (std::getenv("ZV_DEMO_DEEP_ONLY")) return;
    // The lost game: a random player who never leaves.
    FreshProgram();
    PlayerName = "random";
    SeedRnd(7);
    RandomPlayer rnd{77, 1L << 40};
    const Replay& lost = PlayGame([rnd](long f) {
        if (Lives <= 0 || GameOver == 1) {
            headless::ReleaseAllKeys();
            if (f % 50 == 0) headless::HitKey(key::Return);
            return;
        }
        rnd(f);
    });
    ASSERT_EQ(lost.end, GameEnd::Lost);
    fs::copy_file(LastReplayPath, std::string(out) + "/lost.zvr", fs::copy_options::overwrite_existing);
}

}  // namespace
