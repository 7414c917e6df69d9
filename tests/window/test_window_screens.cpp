// Every screen of the front end, and the game's own question and loss screens, run as the game
// runs them (keys pressed through the scripted-key hook) with their fixed lines kept as
// pictures, against the same frames drawn line by line in immediate mode: whole frames read back
// from the window must agree pixel for pixel within the grid's tolerance, while titles arrive,
// questions pop in, rows blink and the chosen glow shape spins.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "game/game.h"
#include "game/random.h"
#include "game/state.h"
#include "platform/gl.h"
#include "platform/measure/run_hooks.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_layer.h"
#include "play/play.h"
#include "render/render.h"

namespace {

constexpr int kW = 1024, kH = 768;
// As for the grid's picture (see test_window_bands.cpp). A kept picture's strokes round as they
// do on the screen, but over black; laid over the grid it adds the grid's share that shows
// through, rounded once, to a grid picture that may already be up to 5 off its lines: a few
// pixels of the densest text come out one more step apart (measured: at most 3 pixels of a frame,
// on the glow screen's headline and the information text at the widest glow).
constexpr int kTolerance = 5;
constexpr int kWorstUnderText = 6;
constexpr long kMostPixelsAboveTolerance = 20;

// The frames a run grabs (numbered from 1, the screen's first), read back before they are
// presented.
struct Grabber {
    std::vector<int> wanted;
    std::vector<std::vector<uint8_t>> frames;
    int frame = 0;
} g_grab;

void GrabFrame() {
    ++g_grab.frame;
    if (std::find(g_grab.wanted.begin(), g_grab.wanted.end(), g_grab.frame) == g_grab.wanted.end()) return;
    std::vector<uint8_t> px(size_t(kW) * kH * 4);
    glFinish();
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    g_grab.frames.push_back(std::move(px));
}

struct Comparison {
    int worst = 0;
    long differing = 0, lit = 0;
    int worst_x = -1, worst_y = -1;
    long above = 0;   // pixels differing by more than the grid's tolerance
};

Comparison Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Comparison c;
    for (size_t i = 0; i + 3 < a.size(); i += 4) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a[i + k]) - int(b[i + k])));
        if (d > 0) ++c.differing;
        if (d > kTolerance) ++c.above;
        if (d > c.worst) c.worst = d, c.worst_x = int(i / 4 % kW), c.worst_y = kH - 1 - int(i / 4 / kW);
        if (a[i] + a[i + 1] + a[i + 2] > 0) ++c.lit;
    }
    return c;
}

void PlaySetUp() {
    Cleartypes(1);
    ResetGame(0);
    Wave = 1, Lives = 3, Score = 4560, GracePeriod = 0, IntermissionCounter = 0;
    NextBonusAt = 40000, NextBonusAt2 = 30000;
}

// A screen as the game enters it, the keys pressed on it (after the given frames, as
// ZV_INPUT_SCRIPT takes them; they end with the key that leaves it) and the frames compared.
struct Screen {
    const char* name;
    void (*enter)();
    const char* keys;
    std::vector<int> grabs;
    int glow = 0;
};

const Screen kScreens[] = {
    // Name entry at a first start: a letter typed changes the kept lines.
    {"name entry", [] { SetPlayerName(1); }, "12+65 13-65 30+27", {3, 12, 20, 30}},
    // The menu while the title arrives and after, then its exit question popping in and settled.
    {"main menu and its exit question",
     [] {
         GameOver = 0;
         MainMenu();
     },
     "64+40 65-40 75+27 76-27 110+89", {20, 62, 70, 80, 110}},
    {"settings", [] { Settings(); }, "20+27", {4, 20}},
    {"key redefinition", [] { RedefineKeys(); }, "12+78", {3, 12}},
    {"player name", [] { SetPlayerName(0); }, "12+27", {3, 12}},
    // The chosen shape spins; a step to the right moves it and changes the caption.
    {"glow amount", [] { GlowAmountAdjust(); }, "12+39 13-39 30+27", {4, 12, 16, 30}},
    // Rows of the last game's score blink.
    {"high scores",
     [] {
         LastScore = 0;
         ShowScores(0);
     },
     "24+27", {4, 12, 24}},
    {"information", [] { ShowCredits(); }, "12+27", {3, 12}},
    {"information at the narrowest glow", [] { ShowCredits(); }, "12+27", {12}, -3},
    {"information at the widest glow", [] { ShowCredits(); }, "12+27", {12}, 3},
    // A game, Escape, the question popping in and settled, yes.
    {"the game's exit question",
     [] {
         PlaySetUp();
         MainGame();
     },
     "10+27 11-27 14+89", {12, 14}},
    {"life lost and game over",
     [] {
         PlaySetUp();
         Lives = 1;
         player_x = 400, player_y = 300;
         LifeLostScreen();
     },
     "20+27 21-27 45+32", {5, 20, 30, 45}},
};

class WindowScreens : public testing::Test {
protected:
    void SetUp() override {
        ResetAllState();
        StartUp();
        ASSERT_TRUE(plat::WindowOpen());
    }
    void TearDown() override {
        plat::detail::WatchFramesBeforePresenting(nullptr);
        unsetenv("ZV_INPUT_SCRIPT");
        plat::detail::ResetRunHooks();
        gl::SetBatching(true);
        gl::SetBandLayers(true);
        plat::Shutdown();
        ResetAllState();
    }

    // The screen's grabbed frames, with the same seed and the same keys, through one path.
    std::vector<std::vector<uint8_t>> Run(const Screen& s, bool new_path) {
        plat::Shutdown();
        // Both paths start from a first start: nothing an earlier run saved is read.
        std::filesystem::remove(std::string(std::getenv("HOME")) + "/Documents/VavuzEroraSettings.dat");
        ResetAllState();
        StartUp();
        gl::SetBatching(new_path);
        gl::SetBandLayers(new_path);
        SeedRnd(4242);
        GlowAdjust = s.glow;
        MakeGlowAmountAdjust();
        GridX1Offset = 10, GridY1Offset = 20, GridX2Offset = 30, GridY2Offset = 40, GridX3Offset = 50,
        GridY3Offset = 60;
        setenv("ZV_INPUT_SCRIPT", s.keys, 1);
        plat::detail::ResetRunHooks();
        g_grab = Grabber{s.grabs, {}, 0};
        plat::detail::WatchFramesBeforePresenting(GrabFrame);
        s.enter();
        plat::detail::WatchFramesBeforePresenting(nullptr);
        unsetenv("ZV_INPUT_SCRIPT");
        plat::detail::ResetRunHooks();
        return std::move(g_grab.frames);
    }
};

}  // namespace

TEST_F(WindowScreens, EveryScreenMatchesTheLineByLinePicture) {
    using plat::detail::LayerCache;
    for (const Screen& s : kScreens) {
        SCOPED_TRACE(s.name);
        const auto immediate = Run(s, false);
        const long made = LayerCache::Made(), laid = LayerCache::Laid();
        const auto kept = Run(s, true);
        // The fixed lines really were kept and laid down as pictures (else the comparison would
        // hold a path against itself).
        EXPECT_GT(LayerCache::Made(), made);
        EXPECT_GT(LayerCache::Laid(), laid + 1);
        ASSERT_EQ(immediate.size(), s.grabs.size());
        ASSERT_EQ(kept.size(), s.grabs.size());
        for (size_t f = 0; f < kept.size(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(s.grabs[f]));
            const Comparison c = Compare(immediate[f], kept[f]);
            // The grid lights most of the screen, so the frames really hold a picture.
            EXPECT_GT(c.lit, long(kW) * kH / 2);
            EXPECT_LE(c.worst, kWorstUnderText) << "worst at " << c.worst_x << "," << c.worst_y;
            EXPECT_LE(c.above, kMostPixelsAboveTolerance) << "worst at " << c.worst_x << "," << c.worst_y;
            std::printf("[ screen   ] %-36s frame %3d: differing pixels %6ld of %d, largest difference %d (%ld above %d)\n",
                        s.name, s.grabs[f], c.differing, kW * kH, c.worst, c.above, kTolerance);
        }
    }
}
