// The viewer's overlay over a replay being watched: "REPLAY" and a bar of the frames played
// on every frame shown, "PAUSED" on the frame a pause holds on, "4x" while running fast; a
// check draws none of it, and watching (pauses and fast running included) leaves the game
// exactly as the check plays it, frame by frame.
#include <map>

#include "replay_games.h"

namespace {

// What one presented frame shows of the overlay.
struct Shown {
    bool replay = false, paused = false, fast = false;
    float bar = -1.0f;   // pixels of the played part, -1 when none is drawn
};

bool IsColor(const uint8_t rgba[4], uint32_t c) {
    return rgba[0] == uint8_t(c >> 16) && rgba[1] == uint8_t(c >> 8) && rgba[2] == uint8_t(c) &&
           rgba[3] == uint8_t(c >> 24);
}

Shown Look(const headless::FrameRecord& f) {
    Shown s;
    for (const headless::TextDraw& t : f.texts) {
        s.replay = s.replay || t.text == "REPLAY";
        s.paused = s.paused || t.text == "PAUSED";
        s.fast = s.fast || t.text == "4x";
    }
    float lo = 1e9f, hi = -1e9f;
    for (const headless::Vertex& v : f.vertices)
        if (IsColor(v.rgba, kReplayBarColor)) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
    if (hi >= lo) s.bar = hi - lo - 2.0f * float(size16);   // less the glow's round ends
    return s;
}

class ReplayOverlay : public ReplayTest {
protected:
    void TearDown() override {
        headless::SetWaitHook(nullptr);
        ReplayTest::TearDown();
    }
};

TEST_F(ReplayOverlay, WatchingShowsItsStateAndChangesNothingTheCheckSees) {
    Replay r;
    ASSERT_EQ(ReadReplayFile(std::string(ZV_DEMO_DIR) + "/lost.zvr", r), "");
    ASSERT_GT(r.frames, 1400u);

    // The check: the game's digest after every frame, and nothing of the overlay drawn.
    FreshProgram();
    std::vector<uint64_t> checked{0};   // by frame, from 1
    int overlay_in_check = 0;
    headless::SetFrameHook([&](long) {
        checked.push_back(GameStateDigest());
        const Shown s = Look(headless::LastFrame());
        if (s.replay || s.paused || s.fast || s.bar >= 0.0f) ++overlay_in_check;
    });
    const PlaybackResult check = CheckReplay(r);
    headless::SetFrameHook(nullptr);
    ASSERT_TRUE(check.ended_as_recorded) << check.diverged_at;
    ASSERT_EQ(checked.size(), size_t(r.frames) + 1);
    EXPECT_EQ(overlay_in_check, 0) << "frames of the check with the overlay on them";

    // Watching the same game from a fresh program: Space at frame 300 and again after a
    // while, Right held from frame 800 to 1200, Return on the final score.
    FreshProgram();
    const float full = ReplayBarLength(r.frames, r.frames);
    std::map<uint32_t, Shown> shown;   // by the frame the bar says was played
    int unreadable_bars = 0, digest_differs = 0, waits = 0, waits_paused_on_screen = 0;
    uint32_t last = 0, frame_at_pause = 0;
    bool shown_after_pause = false;
    headless::SetFrameHook([&](long) {
        if (!WatchingReplay()) {
            headless::HitKey(key::Return);
            return;
        }
        const Shown s = Look(headless::LastFrame());
        const uint32_t f = s.bar >= 0.0f ? uint32_t(std::lround(s.bar / full * float(r.frames))) : 0;
        if (f == 0 || f > r.frames || std::abs(s.bar - ReplayBarLength(f, r.frames)) > 0.01f) {
            ++unreadable_bars;
            return;
        }
        shown[f] = s;
        if (GameStateDigest() != checked[f]) ++digest_differs;
        if (waits > 0 && frame_at_pause != 0 && f > frame_at_pause) shown_after_pause = true;
        if (last < 300 && f >= 300) headless::HitKey(key::Space);
        if (last < 800 && f >= 800) headless::PressKey(key::Right);
        if (last < 1200 && f >= 1200) headless::ReleaseKey(key::Right);
        last = f;
    });
    headless::SetWaitHook([&](int) {
        if (waits == 0) frame_at_pause = last;
        if (++waits > 2000) throw std::runtime_error("the pause never ended");
        if (WatchingReplay() && Look(headless::LastFrame()).paused) ++waits_paused_on_screen;
        if (waits == 40) headless::HitKey(key::Space);
    });
    const PlaybackResult watched = WatchReplay(r);
    headless::SetFrameHook(nullptr);
    headless::SetWaitHook(nullptr);
    headless::ReleaseAllKeys();

    // The same game as the check's, to the last frame.
    EXPECT_TRUE(watched.ended_as_recorded) << watched.diverged_at;
    EXPECT_FALSE(watched.left_by_viewer);
    EXPECT_EQ(watched.score, check.score);
    EXPECT_EQ(watched.wave, check.wave);
    EXPECT_EQ(watched.frames, check.frames);
    EXPECT_EQ(digest_differs, 0) << "frames shown whose game differs from the check's";

    // Every frame shown has the label and a bar as long as its share of the game.
    EXPECT_EQ(unreadable_bars, 0);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.begin()->first, 1u);
    EXPECT_EQ(shown.rbegin()->first, r.frames);
    int without_label = 0;
    for (const auto& [f, s] : shown) without_label += s.replay ? 0 : 1;
    EXPECT_EQ(without_label, 0);

    // The pause held on the frame after Space, which says PAUSED; no other frame does.
    EXPECT_GE(waits, 40);
    EXPECT_EQ(frame_at_pause, 301u);
    EXPECT_EQ(waits_paused_on_screen, waits) << "waits of the pause without PAUSED on the screen";
    EXPECT_TRUE(shown_after_pause);
    for (const auto& [f, s] : shown) EXPECT_EQ(s.paused, f == 301) << "frame " << f;

    // Held Right: one frame in four shown, each saying 4x; before and after, every frame.
    int fast_frames = 0;
    for (const auto& [f, s] : shown) {
        if (f > 805 && f < 1195) {
            EXPECT_TRUE(s.fast) << "frame " << f;
            EXPECT_EQ(f % 4, 0u) << "frame " << f << " shown while running fast";
            ++fast_frames;
        } else if (f < 800 || f > 1205) {
            EXPECT_FALSE(s.fast) << "frame " << f;
        }
    }
    EXPECT_GT(fast_frames, 90);
    for (uint32_t f = 1; f < 800; ++f) EXPECT_TRUE(shown.count(f)) << "frame " << f << " not shown";
}

}  // namespace
