// Keys tapped between two frames, as on a machine too busy to keep its 60 frames: pressed
// and let go before the next frame goes out, a key still counts once as a hit and as held for
// that one frame, on every screen, in play, in a recorded game and while watching one; and
// Control (Left) + Q tapped as a chord quits.
#include <stdexcept>

#include "frontend/frontend.h"
#include "replay_games.h"

namespace {

// Pressed in order and let go in the opposite order, all before the next frame goes out:
// {Control (Left), Q} is the chord Control down, Q down, Q up, Control up.
void TapBetweenFrames(const std::vector<int>& keys) {
    for (int k : keys) headless::PressKey(k);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) headless::ReleaseKey(*k);
}

const std::vector<int> kQuitChord = {key::ControlLeft, key::Q};

void PlayFromTheMenu() {
    Cleartypes(1);
    ResetGame(0);
    MainGame();
}

enum class Outcome {
    Quits,          // the program ends at once, in the tapped frame
    Asks,           // a question opens: Y, hit two frames later, answers it and the screen returns
    ShieldsOneFrame // the shield is up in the frame after the tap, and in that frame only
};

struct TapCase {
    const char* name;
    void (*enter)();
    std::vector<int> reach;   // one key hit per frame from the first, to reach the screen
    std::vector<int> tap;     // tapped between two frames once it is reached
    Outcome outcome;
};
void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class TapTest : public GameTest, public testing::WithParamInterface<TapCase> {};

TEST_P(TapTest, CountsForTheFrameItFallsIn) {
    const TapCase& c = GetParam();
    firekey = key::F1 + 11;   // Control (Left) is the chord's half only, not the fire key
    const long at = long(c.reach.size()) + 4;
    long last = 0;
    std::vector<int> shield;   // ShieldOn after each frame from the tap on
    OnFrames(
        [&](long f) {
            last = f;
            if (f >= 1 && f <= long(c.reach.size())) headless::HitKey(c.reach[size_t(f - 1)]);
            if (f == at) TapBetweenFrames(c.tap);
            if (f >= at) shield.push_back(ShieldOn);
            if (c.outcome == Outcome::Asks && f == at + 2) headless::HitKey(key::Y);
            if (c.outcome == Outcome::ShieldsOneFrame && f == at + 4) headless::HitKey(key::Escape);
            if (c.outcome == Outcome::ShieldsOneFrame && f == at + 5) headless::HitKey(key::Y);
        },
        600);
    int status = -1;
    try {
        c.enter();
    } catch (const plat::ProgramEnd& e) {
        status = e.status;
    }
    switch (c.outcome) {
        case Outcome::Quits:
            EXPECT_EQ(status, 0);
            EXPECT_EQ(last, at) << "no further frame is shown";
            break;
        case Outcome::Asks:
            EXPECT_EQ(status, -1);
            EXPECT_EQ(last, at + 2) << "the question opened and took the answer";
            break;
        case Outcome::ShieldsOneFrame:
            EXPECT_EQ(status, -1);
            ASSERT_GE(shield.size(), 3u);
            EXPECT_EQ(shield[0], 0);
            EXPECT_EQ(shield[1], 1) << "held for the frame that gathered the tap";
            EXPECT_EQ(shield[2], 0) << "and for that frame only";
            EXPECT_EQ(ShieldLife, 255 - 2);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, TapTest,
    testing::Values(
        TapCase{"play, Escape", PlayFromTheMenu, {}, {key::Escape}, Outcome::Asks},
        TapCase{"play, Control and Q", PlayFromTheMenu, {}, kQuitChord, Outcome::Quits},
        TapCase{"play, the shield key", PlayFromTheMenu, {}, {key::Space}, Outcome::ShieldsOneFrame},
        TapCase{"play's exit question, Control and Q", PlayFromTheMenu, {key::Escape}, kQuitChord, Outcome::Quits},
        TapCase{"menu, Escape", MainMenu, {}, {key::Escape}, Outcome::Asks},
        TapCase{"menu, Control and Q", MainMenu, {}, kQuitChord, Outcome::Quits},
        TapCase{"menu's exit question, Control and Q", MainMenu, {key::Escape}, kQuitChord, Outcome::Quits},
        TapCase{"hiscores, Control and Q", [] { ShowScores(0); }, {}, kQuitChord, Outcome::Quits},
        TapCase{"infobank, Control and Q", ShowCredits, {}, kQuitChord, Outcome::Quits},
        TapCase{"settings, Control and Q", Settings, {}, kQuitChord, Outcome::Quits},
        TapCase{"key redefinition, Control and Q", RedefineKeys, {}, kQuitChord, Outcome::Quits},
        TapCase{"player name, Control and Q", [] { SetPlayerName(0); }, {}, kQuitChord, Outcome::Quits}),
    [](const testing::TestParamInfo<TapCase>& i) { return "Case" + std::to_string(i.index); });

// The key redefinition asks by keys held and waits for a held key without presenting: taps
// answer it and are taken as the new keys.
TEST_F(GameTest, KeyRedefinitionTakesTappedKeys) {
    const std::vector<int> keys = {key::A, key::A + 3, key::A + 22, key::A + 18, key::Space};
    size_t next = 0;
    long polls = 0;
    OnFrames(
        [&](long f) {
            if (f == 2) TapBetweenFrames({key::Y});
            if (next == keys.size() && f > 2) TapBetweenFrames({key::N});   // the question again: no
        },
        500);
    headless::SetWaitHook([&](int ms) {
        if (ms != 5) return;   // polling for a new key
        if (++polls > 1000) throw std::runtime_error("waited forever for a key");
        if (polls % 3 == 0 && next < keys.size()) TapBetweenFrames({keys[next++]});
    });
    RedefineKeys();
    headless::SetWaitHook(nullptr);
    EXPECT_EQ(leftkey, keys[0]);
    EXPECT_EQ(rightkey, keys[1]);
    EXPECT_EQ(thrustkey, keys[2]);
    EXPECT_EQ(shieldkey, keys[3]);
    EXPECT_EQ(firekey, keys[4]);
}

// A tap is held for exactly the frame that gathered it, and the keyboard is as before it after.
TEST_F(GameTest, TapIsHeldForOneGatherAndHitOnce) {
    TapBetweenFrames({key::Left});
    plat::PollInput();
    EXPECT_TRUE(plat::KeyDown(key::Left));
    EXPECT_TRUE(plat::KeyDown(key::Left)) << "asking again changes nothing";
    EXPECT_TRUE(plat::KeyHit(key::Left));
    EXPECT_FALSE(plat::KeyHit(key::Left));
    plat::FlushKeys();
    EXPECT_TRUE(plat::KeyDown(key::Left)) << "flushing forgets hits, not what is held";
    plat::PollInput();
    EXPECT_FALSE(plat::KeyDown(key::Left));
    // Held across a gather and let go before the next: seen let go there, as before.
    headless::PressKey(key::Right);
    plat::Flip();
    headless::ReleaseKey(key::Right);
    plat::Flip();
    EXPECT_FALSE(plat::KeyDown(key::Right));
    // A hit without holding (a pad's or a script's) is never held.
    headless::HitKey(key::Up);
    plat::PollInput();
    EXPECT_FALSE(plat::KeyDown(key::Up));
}

// ---- Recorded games ----

// A game with the turn, thrust and shield keys tapped between frames now and then, left
// through the exit question opened by a tapped Escape.
struct Tapper {
    long leave_at;
    void operator()(long f) const {
        if (f % 37 == 5) TapBetweenFrames({key::Left});
        if (f % 53 == 9) TapBetweenFrames({key::AltLeft});
        if (f % 41 == 3) TapBetweenFrames({key::Space});
        if (f % 29 == 7) TapBetweenFrames({key::Left, key::AltLeft});
        // Again, should a lost ship's screen take the key.
        if (f >= leave_at && (f - leave_at) % 4 == 0) TapBetweenFrames({key::Escape});
        if (f >= leave_at && (f - leave_at) % 4 == 2) TapBetweenFrames({key::Y});
    }
};

TEST_F(ReplayTest, TapsAreRecordedAsHeldForTheirFrameAndPlayBackTheSame) {
    // The ship after the frames that read the first tapped turn (frame 5) and thrust (9).
    struct Ship {
        float heading = 0, speed = 0;
    };
    auto look = [](std::vector<Ship>& seen, long f) {
        if (f == 6 || f == 10) seen.push_back({player_turnangle, player_dx * player_dx + player_dy * player_dy});
    };
    std::vector<Ship> played, replayed;
    const Tapper tapper{400};
    const Replay rec = PlayGame([&](long f) {
        look(played, f);
        tapper(f);
    });
    ASSERT_EQ(rec.end, GameEnd::Left);
    EXPECT_LT(rec.frames, 500u);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_FLOAT_EQ(played[0].heading, 358.5f) << "the tapped turn key turned the ship for one frame";
    EXPECT_GT(played[1].speed, 0.0f) << "the tapped thrust moved it";
    // The first tap of the turn key: held and hit in its frame, let go in the next.
    bool found = false;
    for (size_t i = 0; i + 1 < rec.events.size() && !found; ++i) {
        const InputEvent& e = rec.events[i];
        if (e.code != key::Left) continue;
        found = true;
        EXPECT_EQ(e.flags, kEventHeld | kEventHit);
        for (size_t j = i + 1; j < rec.events.size(); ++j)
            if (rec.events[j].code == key::Left) {
                EXPECT_EQ(rec.events[j].frame, e.frame + 1);
                EXPECT_EQ(rec.events[j].flags, 0);
                break;
            }
    }
    EXPECT_TRUE(found);

    Replay r;
    ASSERT_EQ(ReadReplayFile(LastReplayPath, r), "");
    FreshProgram();
    const long start = headless::FramesPresented();
    headless::SetFrameHook([&](long f) { look(replayed, f - start); });
    const PlaybackResult res = CheckReplay(r);
    headless::SetFrameHook(nullptr);
    EXPECT_TRUE(res.ended_as_recorded) << "diverged at " << res.diverged_at;
    EXPECT_EQ(res.frames, rec.frames);
    ASSERT_EQ(replayed.size(), 2u);
    EXPECT_EQ(replayed[0].heading, played[0].heading);
    EXPECT_EQ(replayed[1].speed, played[1].speed);
}

// The viewer's keys tapped between frames: F runs one frame fast (gathered, not presented)
// and does not stick; Space pauses and a second Space goes on; Escape leaves.
TEST_F(ReplayTest, TheViewersTapsCountOnceEach) {
    const Replay rec = PlayGame(Tapper{200});
    ASSERT_EQ(rec.end, GameEnd::Left);
    Replay r;
    ASSERT_EQ(ReadReplayFile(LastReplayPath, r), "");

    for (int leave : {0, 1}) {
        FreshProgram();
        const long start = headless::FramesPresented();
        long waits_paused = 0, presented = 0;
        bool paused = false;
        headless::SetFrameHook([&](long f) {
            const long n = f - start;
            if (WatchingReplay()) presented = n;
            if (n == 9) TapBetweenFrames({'F'});   // the game's 10th frame is only gathered
            if (n == 30) TapBetweenFrames({key::Space}), paused = true;
            if (leave && n == 60) TapBetweenFrames({key::Escape});
            if (n > 5000) throw std::runtime_error("the viewer never ended");
            if (n > long(r.frames) + 2) TapBetweenFrames({key::Return});   // the end screen's key
        });
        headless::SetWaitHook([&](int) {
            if (!paused) return;
            if (++waits_paused == 10) TapBetweenFrames({key::Space}), paused = false;
        });
        const PlaybackResult res = WatchReplay(r);
        headless::SetWaitHook(nullptr);
        headless::SetFrameHook(nullptr);
        EXPECT_EQ(waits_paused, 10) << "paused until Space was tapped again";
        if (leave) {
            EXPECT_TRUE(res.left_by_viewer);
            EXPECT_EQ(res.frames, 61u) << "left as the tap was gathered (one frame was only gathered)";
        } else {
            EXPECT_FALSE(res.left_by_viewer);
            EXPECT_TRUE(res.ended_as_recorded) << "diverged at " << res.diverged_at;
            EXPECT_EQ(res.frames, rec.frames);
            EXPECT_EQ(presented, long(rec.frames) - 1) << "one frame ran fast, and F did not stick";
        }
    }
}

}  // namespace
