// The CPU backend against the OpenGL backend: every screen, and frames of play up to the dense
// scene, at the narrowest, normal and widest glow, run on OpenGL, on the CPU backend in a window
// and on the headless backend with real pixels (no display), with the same seed and keys; the
// frames read back before presenting must agree within the tolerance the other window
// comparisons use, in the game's window size, scaled into other sizes and full screen. With
// ZV_SHOTS_DIR set, every backend's frames are written there as PNGs.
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
#include "persist/persist.h"
#include "platform/headless/headless.h"
#include "screen_runs.h"
#include "window/screen_cover.h"

namespace {

using screen_runs::kScreens;
using screen_runs::Screen;
using window_test::Frame;

// As the other window comparisons: at most 20 pixels of a frame more than 5 apart. In the game's
// own size no pixel is further apart than that (measured: at most 5); scaled, where dozens of
// halos pile up (the dense scene's rotating fragments) a few pixels may come out further
// (measured: at most 11, on 4 pixels of a 1280 x 1024 frame).
constexpr int kTolerance = 5;
constexpr int kWorst = 12;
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

// Where a run draws: the OpenGL or the CPU backend in a window (of the game's size, another
// size, or full screen), or the headless backend drawing with the CPU backend's code into a
// frame of that size, without any display.
enum class Drawn { kGl, kCpu, kHeadless };
const char* NameOf(Drawn d) { return d == Drawn::kGl ? "gl" : d == Drawn::kCpu ? "cpu" : "headless"; }

struct Place {
    const char* name;
    int w, h;          // the window's (or the headless frame's) size; 0 x 0: full screen
};
constexpr Place kGameSize{"1024x768", 1024, 768};

void DesktopSize(int* w, int* h) {
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) *w = desktop.w, *h = desktop.h;
}

// The part of a w x h frame the 1024 x 768 screen is fitted into, as the backends fit it.
long FittedArea(int w, int h) {
    if (long(w) * 768 > long(h) * 1024) return long(h) * 1024 / 768 * h;
    return long(w) * (long(w) * 768 / 1024);
}

void GrabHeadless() {
    ++g_grab.frame;
    if (std::find(g_grab.wanted.begin(), g_grab.wanted.end(), g_grab.frame) == g_grab.wanted.end()) return;
    Frame f;
    f.w = headless::FrameWidth(), f.h = headless::FrameHeight();
    const std::vector<uint32_t>& px = headless::FramePixels();
    f.rgb.resize(px.size() * 3);
    for (size_t i = 0; i < px.size(); ++i)
        f.rgb[i * 3] = uint8_t(px[i] >> 16), f.rgb[i * 3 + 1] = uint8_t(px[i] >> 8), f.rgb[i * 3 + 2] = uint8_t(px[i]);
    g_grab.frames.push_back(std::move(f));
}

void Save(const char* dir, const Screen& s, const std::string& tag, int frame, const char* backend, const Frame& f) {
    std::string name = s.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    std::vector<uint32_t> px(size_t(f.w) * size_t(f.h));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint32_t(f.rgb[i * 3]) << 16 | uint32_t(f.rgb[i * 3 + 1]) << 8 | f.rgb[i * 3 + 2];
    const std::string path = std::string(dir) + "/" + name + "_" + tag + "_f" + std::to_string(frame) + "_" +
                             backend + ".png";
    plat::cpu::WritePng(path, px.data(), f.w, f.h);
}

class WindowCpu : public testing::Test {
protected:
    void SetUp() override { plat::detail::PaceFramesInWindows(false); }
    void TearDown() override {
        plat::detail::WatchFramesBeforePresenting(nullptr);
        headless::SetFrameHook(nullptr);
        unsetenv("ZV_INPUT_SCRIPT");
        plat::detail::ResetRunHooks();
        plat::Shutdown();
        ResetAllState();
        plat::UseSdlBackend(plat::Renderer::kGl);
        plat::detail::PaceFramesInWindows(true);
    }

    int full_w_ = 1024, full_h_ = 768;   // the screen's size, once a run has gone full screen

    std::vector<Frame> Run(const Screen& s, int glow, Drawn d, const Place& at = kGameSize) {
        plat::Shutdown();
        int w = at.w, h = at.h;
        if (d == Drawn::kHeadless) {
            if (w == 0) w = full_w_, h = full_h_;   // the screen the window runs covered
            plat::UseHeadlessPixelBackend(w, h, true);
        } else {
            plat::UseSdlBackend(d == Drawn::kGl ? plat::Renderer::kGl : plat::Renderer::kCpu);
        }
        std::filesystem::remove(std::string(std::getenv("HOME")) + "/Documents/VavuzEroraSettings.dat");
        ResetAllState();
        StartUp();
        if (d != Drawn::kHeadless) {
            EXPECT_EQ(window_test::OnCpu(), d == Drawn::kCpu);
            if (at.w == 0) {
                FullScreen = 1;
                EXPECT_TRUE(OpenGameWindow());
                EXPECT_TRUE(plat::IsFullScreen());
                DesktopSize(&full_w_, &full_h_);
                EXPECT_TRUE(window_test::CoverScreen(window_test::GameWindow(), full_w_, full_h_));
                // OpenGL's buffers follow the window's new size at the next frame shown.
                plat::Cls();
                plat::Flip();
            } else if (at.w != 1024 || at.h != 768) {
                EXPECT_TRUE(window_test::ResizeTo(at.w, at.h)) << at.name;
            }
        }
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
        if (d == Drawn::kHeadless)
            headless::SetFrameHook([](long) { GrabHeadless(); });
        else
            plat::detail::WatchFramesBeforePresenting(GrabFrame);
        s.enter();
        plat::detail::WatchFramesBeforePresenting(nullptr);
        headless::SetFrameHook(nullptr);
        unsetenv("ZV_INPUT_SCRIPT");
        plat::detail::ResetRunHooks();
        return std::move(g_grab.frames);
    }

    // The screen on OpenGL and on each of `others`, frame by frame against the OpenGL frame.
    void CompareRuns(const Screen& s, int glow, const Place& at, std::initializer_list<Drawn> others) {
        const char* shots = std::getenv("ZV_SHOTS_DIR");
        const auto gl_frames = Run(s, glow, Drawn::kGl, at);
        ASSERT_EQ(gl_frames.size(), s.grabs.size());
        for (const Drawn d : others) {
            SCOPED_TRACE(NameOf(d));
            const auto frames = Run(s, glow, d, at);
            ASSERT_EQ(frames.size(), s.grabs.size());
            for (size_t f = 0; f < s.grabs.size(); ++f) {
                SCOPED_TRACE("frame " + std::to_string(s.grabs[f]));
                ASSERT_EQ(frames[f].w, gl_frames[f].w);
                ASSERT_EQ(frames[f].h, gl_frames[f].h);
                const Comparison c = Compare(gl_frames[f], frames[f]);
                EXPECT_GT(c.lit, FittedArea(gl_frames[f].w, gl_frames[f].h) / 2);   // the grid lights most of it
                EXPECT_LE(c.worst, kWorst) << "worst at " << c.worst_x << "," << c.worst_y;
                // The pixels allowed apart grow with the picture: the same spots cover more of them.
                const long allowed = std::max(kMostPixelsAboveTolerance,
                                              kMostPixelsAboveTolerance * FittedArea(frames[f].w, frames[f].h) / (1024L * 768));
                EXPECT_LE(c.above, allowed) << "worst at " << c.worst_x << "," << c.worst_y;
                std::printf("[ %-8s ] %-40s %-9s glow %+d frame %3d: differing %6ld, largest %3d, %ld above %d\n",
                            NameOf(d), s.name, at.name, glow, s.grabs[f], c.differing, c.worst, c.above, kTolerance);
                if (shots) {
                    const std::string tag = std::string(at.name) + "_glow" + std::to_string(glow);
                    if (d == *others.begin()) Save(shots, s, tag, s.grabs[f], "gl", gl_frames[f]);
                    Save(shots, s, tag, s.grabs[f], NameOf(d), frames[f]);
                }
            }
        }
    }
};

const Screen& Named(const char* name) {
    for (const Screen& s : kScreens)
        if (std::string(s.name) == name) return s;
    ADD_FAILURE() << "no screen " << name;
    return kScreens[0];
}

}  // namespace

// In the game's own window size: the CPU backend in a window at every glow, and the headless one
// (the same drawing code, no display) at the normal glow, every screen.
TEST_F(WindowCpu, EveryScreenMatchesTheOpenGlPicture) {
    for (const int glow : {-3, 0, 3})
        for (const Screen& s : kScreens) {
            SCOPED_TRACE(std::string(s.name) + " at glow " + std::to_string(glow));
            if (glow == 0)
                CompareRuns(s, glow, kGameSize, {Drawn::kCpu, Drawn::kHeadless});
            else
                CompareRuns(s, glow, kGameSize, {Drawn::kCpu});
        }
}

// The picture scaled and letterboxed into wide windows of other sizes (bars left and right):
// 1920 x 1080 is what full screen gives on such a display.
TEST_F(WindowCpu, ScaledAndLetterboxedFramesMatchTheOpenGlPicture) {
    for (const Place& at : {Place{"1600x900", 1600, 900}, Place{"1920x1080", 1920, 1080}})
        for (const char* name : {"menu, title, demonstration and exit question", "dense scene"}) {
            SCOPED_TRACE(std::string(name) + " in " + at.name);
            CompareRuns(Named(name), 0, at, {Drawn::kCpu, Drawn::kHeadless});
        }
}

// A window whose shape is not the screen's: the picture scaled by 0.911 across and 0.9115 down,
// letterboxed left and right. The grid's lines and the captions' strokes must fall on the rows
// and columns OpenGL puts them on.
TEST_F(WindowCpu, OddSizeMatchesTheOpenGlPicture) {
    const Place at{"1000x700", 1000, 700};
    for (const char* name : {"menu, title, demonstration and exit question", "high scores",
                             "play and the game's exit question", "dense scene"}) {
        SCOPED_TRACE(std::string(name) + " in " + at.name);
        CompareRuns(Named(name), 0, at, {Drawn::kCpu, Drawn::kHeadless});
    }
}

// The bitmap font's letters scaled up: each texel covers one or two rows and columns of pixels,
// and where a texel's edge falls right on pixel centres both backends must give the centre to
// the same texel. 1920 x 1080 is full screen on a common display.
TEST_F(WindowCpu, ScaledBitmapTextMatchesTheOpenGlPicture) {
    for (const Place& at : {Place{"1600x900", 1600, 900}, Place{"1920x1080", 1920, 1080}}) {
        SCOPED_TRACE(std::string("high scores in ") + at.name);
        CompareRuns(Named("high scores"), 0, at, {Drawn::kCpu, Drawn::kHeadless});
    }
}

// At scale 1.25 (1280 x 960, what a 1280 x 1024 display gives in full screen) a texel edge
// falls on every fifth pixel centre. Where it runs through a letter's upper-left half, OpenGL
// gives the centre the texel the lower-right half's planes give it (22-24 pixels of a frame,
// up to 254 apart, while each half took its own planes).
TEST_F(WindowCpu, BitmapTextScaledByAQuarterMatchesTheOpenGlPicture) {
    const Place at{"1280x960", 1280, 960};
    CompareRuns(Named("high scores"), 0, at, {Drawn::kCpu, Drawn::kHeadless});
}

// Full screen, the window covering the whole screen (the virtual display has no window manager
// to give it the screen: the test moves it there itself).
TEST_F(WindowCpu, FullScreenMatchesTheOpenGlPicture) {
    const Place at{"full", 0, 0};
    for (const char* name : {"menu, title, demonstration and exit question", "dense scene"}) {
        SCOPED_TRACE(std::string(name) + " in " + at.name);
        CompareRuns(Named(name), 0, at, {Drawn::kCpu, Drawn::kHeadless});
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

// A burst's first frames: its twenty particles drawn on one spot, each blend over the last.
// Where the dot's halo fades out, a filter weight a hair short of its step must take it as
// OpenGL does, or every dot comes out a step darker and twenty piled dots twenty steps.
TEST_F(WindowCpu, PiledFaintHalosMatchTheOpenGlPicture) {
    auto pile = [] {
        plat::SetScale(0.3f, 0.3f);
        plat::SetColor(96, 64, 255);
        for (int i = 0; i < 20; ++i) plat::DrawImage(GlowingDot, 300.0f, 200.0f, 0);
        plat::SetColor(255, 255, 255);
        plat::SetScale(1, 1);
    };
    const Frame gl_frame = DrawOnce(plat::Renderer::kGl, pile);
    const Frame cpu_frame = DrawOnce(plat::Renderer::kCpu, pile);
    const Comparison c = Compare(gl_frame, cpu_frame);
    EXPECT_GT(c.lit, 100);
    EXPECT_LE(c.worst, kTolerance) << "worst at " << c.worst_x << "," << c.worst_y << ": gl "
                                   << int(gl_frame.At(c.worst_x, c.worst_y)[0]) << " cpu "
                                   << int(cpu_frame.At(c.worst_x, c.worst_y)[0]);
}
