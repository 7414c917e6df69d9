// Playing a recorded game back: the start state put in place, the game run by its own loop,
// and each frame's recorded keyboard changes handed to it as the frame before it goes out.
// Headless as fast as it goes (the check), or in the window for watching.
#include <cstdio>
#include <exception>

#include "audio/sound.h"
#include "game/game.h"
#include "game/random.h"
#include "game/state.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "play/play.h"
#include "render/render.h"
#include "replay/replay.h"
#include "text/text.h"

void ResetRecordingState();   // record.cpp

namespace {

class Player : public plat::FrameTap {
public:
    Player(const Replay& r, bool watch) : r_(r), watch_(watch) {}

    const Replay& r_;
    const bool watch_;
    uint32_t frame = 0;
    size_t next_event = 0;
    uint32_t diverged_at = 0;
    bool quit = false, overran = false, left_by_viewer = false;

    void Frame() override {
        ++frame;
        if (frame > r_.frames) {
            overran = true;   // the game goes on where the recording ended
            throw ReplayStop{};
        }
        if (frame % kCheckpointEvery == 0 && diverged_at == 0) {
            const size_t i = frame / kCheckpointEvery - 1;
            if (i < r_.checkpoints.size() && GameStateDigest() != r_.checkpoints[i]) {
                diverged_at = frame;
                if (!watch_) throw ReplayStop{};   // the check stops at the first difference
            }
        }
        if (watch_) {
            WatchFrame();
        } else {
            plat::PresentFrame();
        }
        // The recorded changes of this frame, onto the keyboard as the game left it.
        plat::KeyboardState k = plat::ReadKeyboard();
        if (watch_) k = game_keys_;
        for (bool& p : k.pressed) p = false;   // what the game holds is all in the events
        for (; next_event < r_.events.size() && r_.events[next_event].frame == frame; ++next_event) {
            const InputEvent& e = r_.events[next_event];
            if (e.flags & kEventClose) {
                k.close_requested = true;
                continue;
            }
            k.held[e.code] = (e.flags & kEventHeld) != 0;
            if (e.flags & kEventHit) k.hit[e.code] = true;
        }
        plat::WriteKeyboard(k);
    }

    // The window's own keys steer the viewer; the game never sees them.
    void WatchFrame() {
        game_keys_ = plat::ReadKeyboard();
        plat::WriteKeyboard(viewer_keys_);
        // Running fast, three frames in four are not shown; a pause always is.
        const bool shown = paused_ || !fast_ || frame % 4 == 0;
        if (shown) {
            DrawReplayOverlay(frame, r_.frames, paused_, fast_);
            plat::PresentFrame();
        } else {
            plat::GatherInput();
        }
        const bool paused_on_screen = shown && paused_;
        ReadViewerKeys();
        // A pause holds on a frame that says so: the one after Space went down.
        while (paused_ && paused_on_screen && !left_by_viewer) {
            plat::Delay(15);
            plat::GatherInput();
            ReadViewerKeys();
        }
        if (left_by_viewer) throw ReplayStop{};
    }

    void ReadViewerKeys() {
        viewer_keys_ = plat::ReadKeyboard();
        if (viewer_keys_.hit[key::Escape] || viewer_keys_.close_requested) left_by_viewer = true;
        if (viewer_keys_.hit[key::Space]) paused_ = !paused_;
        fast_ = viewer_keys_.Down(key::Right) || viewer_keys_.Down('F');
        for (bool& h : viewer_keys_.hit) h = false;   // used up
        viewer_keys_.close_requested = false;
        plat::WriteKeyboard(viewer_keys_);
    }

private:
    plat::KeyboardState game_keys_{}, viewer_keys_{};
    bool paused_ = false, fast_ = false;
};

Player* g_player = nullptr;

PlaybackResult PlayBack(const Replay& r, bool watch) {
    PlaybackResult out;
    const std::string why = CheckStartValues(r.start_values);
    if (!why.empty() || r.frames == 0) {
        out.diverged_at = 1;
        return out;
    }
    // What the viewer had, put back afterwards: the keys it bound and the rest of the start.
    const std::vector<uint32_t> viewer = CaptureStartValues();
    const uint64_t viewer_rng = RndState();

    // Every sound is there from the game's first frame, so that what it plays (a video's sound
    // track) does not depend on how soon start-up's decoding was done.
    FinishCatalogue();
    ResetPlayState();
    for (const StartCaption& c : r.captions) {
        PowerupInfo& p = PowerupInfo_list.Add();
        p.x = c.x, p.y = c.y, p.count = c.count, p.count2 = c.count2, p.mode = c.mode, p.temp2i = c.temp2i;
        p.text = c.text;
    }
    ApplyStartValues(r.start_values);
    SetRndState(r.rng);
    plat::KeyboardState start = r.start_keys;
    plat::WriteKeyboard(start);

    Player player(r, watch);
    g_player = &player;
    plat::FrameTap* before = plat::CurrentFrameTap();
    plat::SetFrameTap(&player);
    bool returned = false;
    try {
        MainGame();
        returned = true;
    } catch (const ReplayStop&) {
    }
    plat::SetFrameTap(before);
    g_player = nullptr;

    out.score = Score, out.wave = Wave, out.frames = player.frame;
    out.left_by_viewer = player.left_by_viewer;
    if (returned) out.end = GameOver == 3 ? GameEnd::Left : GameEnd::Lost;
    else out.end = GameEnd::Quit;
    const bool same_end = (returned || player.quit) && !player.overran && out.end == r.end &&
                          out.frames == r.frames && out.score == r.score && out.wave == r.wave;
    out.diverged_at = player.diverged_at;
    if (out.diverged_at == 0 && !same_end && !player.left_by_viewer) out.diverged_at = player.frame;
    out.ended_as_recorded = same_end && out.diverged_at == 0;

    ApplyStartValues(viewer);
    SetRndState(viewer_rng);
    plat::WriteKeyboard(plat::KeyboardState{});
    return out;
}

// The final score over the grid until a key is pressed.
void ShowEnd(const Replay& r, const PlaybackResult& res) {
    plat::FlushKeys();
    for (;;) {
        if (plat::AppTerminate()) return;
        plat::Cls();
        TPoly::_Begin();
        GridWorks();
        GridMove();
        CentreText("end of replay", 8, 0xFFFF00FF);
        CentreText(r.player, 12, 0xFFFFFFFF);
        CentreText("score " + std::to_string(res.score) + "  wave " + std::to_string(res.wave), 16, 0xFFFFFF00);
        if (!res.ended_as_recorded)
            CentreText("it went its own way at frame " + std::to_string(res.diverged_at), 22, 0xFFFF4040);
        CentreText("press any key", 35, 0xFFFF4030);
        TPoly::_End();
        plat::Flip();
        LoopedPressAnyKey();
        if (EndThisFunction == 1 || plat::KeyHit(key::Escape)) return;
    }
}

}  // namespace

bool WatchingReplay() { return g_player != nullptr; }

PlaybackResult CheckReplay(const Replay& r) { return PlayBack(r, false); }

PlaybackResult WatchReplay(const Replay& r) {
    PlaybackResult res = PlayBack(r, true);
    if (!res.left_by_viewer) ShowEnd(r, res);
    return res;
}

void QuitDuringGame() {
    if (g_player) {
        g_player->quit = true;
        throw ReplayStop{};
    }
    EndGameRecording(GameEnd::Quit);
}

int ReportCheck(const Replay& r, const PlaybackResult& res) {
    int status = kReplayOk;
    if (res.ended_as_recorded) {
        std::printf("ok %d %d %u\n", res.score, res.wave, res.frames);
    } else if (r.logic_id != kLogicBuildId) {
        // Another build's game may differ from ours on purpose (a new version) or
        // through its compiler: whether the player played it cannot be told here.
        std::printf("unverifiable: recorded by another build of the game logic (%016llx, this is %016llx); "
                    "here it went its own way at frame %u\n",
                    static_cast<unsigned long long>(r.logic_id),
                    static_cast<unsigned long long>(kLogicBuildId), res.diverged_at);
        status = kReplayOtherBuild;
    } else {
        std::printf("diverged at frame %u\n", res.diverged_at);
        status = kReplayDiverged;
    }
    return status;
}

int RunReplayCommand(const std::string& path, bool check, void (*use_window)()) {
    Replay r;
    const std::string why = ReadReplayFile(path, r);
    if (!why.empty()) {
        std::fprintf(stderr, "zerov-vexon: %s: %s\n", path.c_str(), why.c_str());
        return kReplayUnreadable;
    }
    if (check) {
        plat::UseHeadlessBackend();
        headless::SetRecording(false);   // nothing looks at the frames: only the game's own work
        // It opens no sound device either, so start-up names no audio outputs: the result
        // line below is all a check writes on standard output.
    } else if (use_window) {
        use_window();
    } else {
        std::fprintf(stderr, "zerov-vexon: this program only checks replays (--check)\n");
        return kReplayUnreadable;
    }
    int status = 0;
    try {
        StartUp();
        if (check) {
            status = ReportCheck(r, CheckReplay(r));
        } else {
            WatchReplay(r);
        }
    } catch (const plat::ProgramEnd& e) {
        status = e.status == 0 ? kReplayUnreadable : e.status;
        std::fprintf(stderr, "zerov-vexon: %s: the replay could not be played\n", path.c_str());
    }
    std::fflush(stdout);
    plat::Shutdown();
    return status;
}

void ResetReplayState() {
    if (g_player && plat::CurrentFrameTap() == g_player) plat::SetFrameTap(nullptr);
    g_player = nullptr;
    ResetRecordingState();
}
