// The CPU backend against the OpenGL backend: every screen, and frames of play up to the dense
// scene, at the narrowest, normal and widest glow, run once on each backend with the same seed
// and keys; the frames read back before presenting must agree within the tolerance the other
// window comparisons use. With ZV_SHOTS_DIR set, both backends' frames are written there as PNGs.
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
#include "platform/cpu/headless_pixels.h"
#include "platform/gl.h"
#include "platform/measure/run_hooks.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "play/play.h"
#include "render/render.h"
#include "window/frame_read.h"
#include "glow_window.h"

namespace {

using window_test::Frame;

// As the other window comparisons: at most 20 pixels of a frame more than 5 apart. Where dozens of
// halos pile up (the dense scene's rotating fragments) each blend may round one step apart, so a
// few of those pixels come out further (measured: at most 13, on 13 pixels of a frame).
constexpr int kTolerance = 5;
constexpr int kWorst = 16;
constexpr long kMostPixelsAboveTolerance = 20;

struct Grabber {
    std::vector<int> wanted;
    std::vector<Frame> frames;
    int frame = 0;
} g_grab;

void GrabFrame() {
    ++g_grab.frame;
    if (std::find(g_grab.wanted.begin(), g_grab.wanted.end(), g_grab.frame) != g_grab.wanted.end())
        g_grab.frames.push_back(window_test::ReadFrame());
}

struct Comparison {
    int worst = 0, worst_x = -1, worst_y = -1;
    long differing = 0, above = 0, lit = 0;
};

Comparison Compare(const Frame& a, const Frame& b) {
    Comparison c;
    if (a.w != b.w || a.h != b.h) {
        c.worst = 255;
        return c;
    }
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a.rgb[i + k]) - int(b.rgb[i + k])));
        c.differing += d > 0;
        c.above += d > kTolerance;
        if (d > c.worst) c.worst = d, c.worst_x = int(i / 3 % size_t(a.w)), c.worst_y = int(i / 3 / size_t(a.w));
        c.lit += a.rgb[i] + a.rgb[i + 1] + a.rgb[i + 2] > 0;
    }
    return c;
}

void PlaySetUp() {
    Cleartypes(1);
    ResetGame(0);
    Wave = 1, Lives = 3, Score = 4560, GracePeriod = 0, IntermissionCounter = 0;
    NextBonusAt = 40000, NextBonusAt2 = 30000;
}

// The dense scene: wave 8's fragments, bursts, shots, craft, enemy shots, powerups and captions.
void DenseScene() {
    Cleartypes(1);
    ResetGame(0);
    Wave = 8, Lives = 4, Score = 0, IntermissionCounter = 0, GracePeriod = 0;
    NextBonusAt = 40000, NextBonusAt2 = 30000;
    for (int i = 0; i < 9; ++i) {
        const int x = Rand(0, 1023), y = Rand(0, 767);
        for (int k = 0; k < 3; ++k) AddEnemies(x, y, 2, 1.0f);
    }
    for (int k = 0; k < 10; ++k) AddEnemies(500, 400, 1, 2.0f);
    for (int i = 0; i < 60; ++i) {
        PlayerBullets& b = PlayerBullets_list.Add();
        const float h = float(Rand(0, 359));
        b.x = float(Rand(0, 1023)), b.y = float(Rand(0, 767));
        b.xspeed = 9 * sintab[int(h)], b.yspeed = -9 * costab[int(h)];
        b.angle = h, b.Life = Rand(30, 120);
    }
    const int kinds[8] = {1, 2, 3, 4, 5, 6, 7, 2};
    for (int kind : kinds) AddBoss(kind, Rand(150, 870), Rand(100, 667), kind == 2 || kind == 3 ? Rand(0, 359) : 0);
    for (int i = 0; i < 100; ++i) AddEnemyBullet(Rand(0, 1023), Rand(0, 767), Rand(0, 359), 9.0f);
    for (int i = 0; i < 20; ++i) AddExplosions(Rand(0, 1023), Rand(0, 767), 2, 0);
    for (int i = 0; i < 4; ++i) AddPowerups(Rand(32, 1000), Rand(32, 730));
    PowerupInfo& c = PowerupInfo_list.Add();
    c.x = 32, c.y = 600, c.count = 180, c.mode = 1, c.text = "Splitting the atom";
}

struct Screen {
    const char* name;
    void (*enter)();
    const char* keys;
    std::vector<int> grabs;
};

const Screen kScreens[] = {
    {"name entry", [] { SetPlayerName(1); }, "12+65 13-65 30+27", {3, 20}},
    {"menu, title, demonstration and exit question",
     [] {
         GameOver = 0;
         MainMenu();
     },
     "64+40 65-40 75+27 76-27 110+89", {20, 62, 80, 110}},
    {"settings", [] { Settings(); }, "20+27", {20}},
    {"key redefinition", [] { RedefineKeys(); }, "12+78", {12}},
    {"player name", [] { SetPlayerName(0); }, "12+27", {12}},
    {"glow amount", [] { GlowAmountAdjust(); }, "12+39 13-39 30+27", {12, 30}},
    {"high scores",
     [] {
         LastScore = 0;
         ShowScores(0);
     },
     "24+27", {12, 24}},
    {"information", [] { ShowCredits(); }, "12+27", {12}},
    {"play and the game's exit question",
     [] {
         PlaySetUp();
         MainGame();
     },
     "6+37 10+27 11-27 14+89", {5, 12, 14}},
    {"life lost and game over",
     [] {
         PlaySetUp();
         Lives = 1;
         player_x = 400, player_y = 300;
         LifeLostScreen();
     },
     "20+27 21-27 45+32", {5, 30, 45}},
    {"dense scene",
     [] {
         DenseScene();
         for (int f = 0; f < 4; ++f) {
             PlayFrame();
             plat::Flip();
         }
     },
     "", {3, 4}},
};

class WindowCpu : public testing::Test {
protected:
    void TearDown() override {
        plat::detail::WatchFramesBeforePresenting(nullptr);
        unsetenv("ZV_INPUT_SCRIPT");
        plat::detail::ResetRunHooks();
        plat::Shutdown();
        ResetAllState();
        plat::UseSdlBackend(plat::Renderer::kGl);
    }

    std::vector<Frame> Run(const Screen& s, int glow, plat::Renderer r) {
        plat::Shutdown();
        plat::UseSdlBackend(r);
        std::filesystem::remove(std::string(std::getenv("HOME")) + "/Documents/VavuzEroraSettings.dat");
        ResetAllState();
        StartUp();
        if (std::getenv("ZV_PLAIN")) {
            gl::SetBatching(false);
            gl::SetBandLayers(false);
        }
        SeedRnd(4242);
        GlowAdjust = glow;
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

void Save(const char* dir, const Screen& s, int glow, int frame, const char* backend, const Frame& f) {
    std::string name = s.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    std::vector<uint32_t> px(size_t(f.w) * size_t(f.h));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint32_t(f.rgb[i * 3]) << 16 | uint32_t(f.rgb[i * 3 + 1]) << 8 | f.rgb[i * 3 + 2];
    const std::string path = std::string(dir) + "/" + name + "_glow" + std::to_string(glow) + "_f" +
                             std::to_string(frame) + "_" + backend + ".png";
    plat::cpu::WritePng(path, px.data(), f.w, f.h);
}

}  // namespace

TEST_F(WindowCpu, EveryScreenMatchesTheOpenGlPicture) {
    const char* shots = std::getenv("ZV_SHOTS_DIR");
    for (const int glow : {-3, 0, 3}) {
        for (const Screen& s : kScreens) {
            SCOPED_TRACE(std::string(s.name) + " at glow " + std::to_string(glow));
            const auto gl_frames = Run(s, glow, plat::Renderer::kGl);
            ASSERT_FALSE(window_test::OnCpu());
            const auto cpu_frames = Run(s, glow, plat::Renderer::kCpu);
            ASSERT_EQ(gl_frames.size(), s.grabs.size());
            ASSERT_EQ(cpu_frames.size(), s.grabs.size());
            for (size_t f = 0; f < s.grabs.size(); ++f) {
                SCOPED_TRACE("frame " + std::to_string(s.grabs[f]));
                const Comparison c = Compare(gl_frames[f], cpu_frames[f]);
                EXPECT_GT(c.lit, 1024L * 768 / 2);   // the grid lights most of it: a real picture
                EXPECT_LE(c.worst, kWorst) << "worst at " << c.worst_x << "," << c.worst_y;
                EXPECT_LE(c.above, kMostPixelsAboveTolerance) << "worst at " << c.worst_x << "," << c.worst_y;
                std::printf("[ cpu/gl   ] %-46s glow %+d frame %3d: differing %6ld, largest %3d, %ld above %d\n",
                            s.name, glow, s.grabs[f], c.differing, c.worst, c.above, kTolerance);
                if (shots) {
                    Save(shots, s, glow, s.grabs[f], "gl", gl_frames[f]);
                    Save(shots, s, glow, s.grabs[f], "cpu", cpu_frames[f]);
                }
            }
        }
    }
}

namespace {
// One drawing on a cleared screen, on both backends.
Frame DrawOnce(plat::Renderer r, void (*draw)()) {
    plat::Shutdown();
    plat::UseSdlBackend(r);
    EXPECT_TRUE(OpenGlowWindow());
    plat::Cls();
    TPoly::_Begin();
    draw();
    TPoly::_End();
    Frame f = window_test::ReadFrame();
    plat::Flip();
    plat::FreeImage(GlowingDot);
    GlowingDot = nullptr;
    return f;
}

struct Drawing {
    const char* name;
    void (*draw)();
};

const Drawing kDrawings[] = {
    {"glow line", [] { TPoly::Line(GlowingDot, 0, 100, 50, 0xFFFFFFFF, 300, 180, 0x80FF4020, 16, 1, 0); }},
    {"dot at full size", [] { plat::DrawImage(GlowingDot, 200.3f, 200.6f, 0); }},
    {"dot at half size",
     [] {
         plat::SetScale(0.5f, 0.5f);
         plat::DrawImage(GlowingDot, 200.0f, 200.0f, 0);
         plat::SetScale(1, 1);
     }},
    {"dot with its edges on pixel centres",
     [] {
         plat::SetScale(0.5f, 0.5f);
         plat::DrawImage(GlowingDot, 200.5f, 300.5f, 0);
         plat::SetScale(0.3f, 0.3f);
         plat::DrawImage(GlowingDot, 400.5f, 300.5f, 0);
         plat::SetScale(1, 1);
     }},
    {"dot faded and coloured",
     [] {
         plat::SetScale(0.3f, 0.3f);
         plat::SetColor(255, 128, 0);
         plat::SetAlpha(0.5f);
         plat::DrawImage(GlowingDot, 300.5f, 200.25f, 0);
         plat::SetAlpha(1);
         plat::SetColor(255, 255, 255);
         plat::SetScale(1, 1);
     }},
    {"many lines over each other",
     [] {
         for (int i = 0; i < 12; ++i)
             TPoly::Line(GlowingDot, 0, 100.25f + i * 0.5f, 300.7f, 0xFFFFFFFF, 130.5f + i, 340.1f - i, 0xFFFFFFFF,
                         16, 1, 0);
     }},
    {"lines meeting at whole coordinates",
     [] {
         TPoly::Line(GlowingDot, 0, 100, 100, 0xFFFF8000, 200, 100, 0xFFFF8000, 28, 1, 0);
         TPoly::Line(GlowingDot, 0, 200, 100, 0xFFFF8000, 240, 140, 0xFFFF8000, 28, 1, 0);
         TPoly::Line(GlowingDot, 0, 240, 140, 0xFFFF8000, 240, 200, 0xFFFF8000, 28, 1, 0);
     }},
    {"bitmap text",
     [] {
         plat::SetColor(200, 255, 100);
         plat::DrawText("Zerov Vexon 0123", 100.0f, 400.0f);
         plat::SetColor(255, 255, 255);
     }},
};
}  // namespace

TEST_F(WindowCpu, EachKindOfDrawingMatchesTheOpenGlPicture) {
    for (const Drawing& d : kDrawings) {
        SCOPED_TRACE(d.name);
        const Frame gl_frame = DrawOnce(plat::Renderer::kGl, d.draw);
        const Frame cpu_frame = DrawOnce(plat::Renderer::kCpu, d.draw);
        const Comparison c = Compare(gl_frame, cpu_frame);
        EXPECT_GT(c.lit, 100);
        EXPECT_LE(c.worst, kTolerance) << "worst at " << c.worst_x << "," << c.worst_y << ": gl "
                                       << int(gl_frame.At(c.worst_x, c.worst_y)[0]) << " cpu "
                                       << int(cpu_frame.At(c.worst_x, c.worst_y)[0]);
        std::printf("[ cpu/gl   ] %-24s differing %6ld, largest %3d\n", d.name, c.differing, c.worst);
    }
}
