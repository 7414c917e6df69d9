// The headless backend with real pixels: frames drawn by the CPU backend's own code without any
// display, what they show, a PNG of them, that recording (what play and the tests see) is the
// same as on the plain headless backend, and every screen drawn both ways the CPU backend draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "game/game.h"
#include "game/random.h"
#include "game/state.h"
#include "platform/cpu/headless_pixels.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "render/render.h"
#include "glow_window.h"
#include "platform/measure/run_hooks.h"
#include "screen_runs.h"

namespace {

int Brightness(uint32_t c) { return std::max({int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)}); }

class HeadlessPixels : public testing::Test {
protected:
    void SetUp() override {
        plat::UseHeadlessPixelBackend(1024, 768);
        ResetAllState();
    }
    void TearDown() override {
        plat::Shutdown();
        plat::UseHeadlessBackend();
        ResetAllState();
    }
};

}  // namespace

TEST_F(HeadlessPixels, AGlowLineLightsItsBandOnly) {
    ASSERT_TRUE(OpenGlowWindow());
    plat::Cls();
    TPoly::_Begin();
    TPoly::Line(GlowingDot, 0, 100, 50, 0xFFFFFFFF, 200, 50, 0xFFFFFFFF, 16, 1, 0);
    TPoly::_End();
    plat::Flip();
    const std::vector<uint32_t>& px = headless::FramePixels();
    ASSERT_EQ(px.size(), size_t(1024) * 768);
    auto at = [&](int x, int y) { return Brightness(px[size_t(y) * 1024 + size_t(x)]); };
    long inside = 0, outside = 0;
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x)
            if (at(x, y) > 0) (x >= 84 && x <= 216 && y >= 34 && y <= 66 ? inside : outside)++;
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 400);
    EXPECT_GE(at(150, 50) + at(150, 49), 80);   // the core along the segment
    EXPECT_GT(at(150, 44), 0);                    // the halo beside it, fading away
    EXPECT_LT(at(150, 44), std::max(at(150, 50), at(150, 49)));
    EXPECT_GT(at(90, 50), 0);                     // the rounded cap beyond the first end
    EXPECT_EQ(at(80, 50), 0);
    // The frame as a PNG reads back as the same picture.
    const std::string path = testing::TempDir() + "zv_headless_frame.png";
    ASSERT_TRUE(plat::cpu::WritePng(path, px.data(), 1024, 768));
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plat::Pixmap* pm = plat::LoadPixmap(bytes.data(), bytes.size());
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(plat::ReadPixel(pm, 150, 50) & 0xFFFFFF, px[50 * 1024 + 150] & 0xFFFFFF);
    EXPECT_EQ(plat::ReadPixel(pm, 300, 300) & 0xFFFFFF, 0u);
    plat::FreePixmap(pm);
    std::filesystem::remove(path);
    plat::FreeImage(GlowingDot);
    GlowingDot = nullptr;
}

TEST_F(HeadlessPixels, AScreenRecordsAsOnThePlainBackendAndShowsItsPicture) {
    // The information screen, two frames in, on both headless backends.
    auto run = [](bool pixels) {
        if (pixels)
            plat::UseHeadlessPixelBackend(1024, 768);
        else
            plat::UseHeadlessBackend();
        ResetAllState();
        StartUp();
        SeedRnd(7);
        headless::SetFrameHook([](long frame) {
            if (frame == 3) headless::HitKey(27);
        });
        ShowCredits();
        headless::SetFrameHook(nullptr);
        return headless::LastFrame();
    };
    const headless::FrameRecord plain = run(false);
    const headless::FrameRecord drawn = run(true);
    ASSERT_EQ(plain.bands.size(), drawn.bands.size());
    ASSERT_EQ(plain.vertices.size(), drawn.vertices.size());
    EXPECT_EQ(plain.images.size(), drawn.images.size());
    for (size_t i = 0; i < plain.vertices.size(); ++i) {
        EXPECT_EQ(plain.vertices[i].x, drawn.vertices[i].x);
        EXPECT_EQ(plain.vertices[i].y, drawn.vertices[i].y);
    }
    // The grid lights most of the frame, and the text is brighter than the grid.
    const std::vector<uint32_t>& px = headless::FramePixels();
    long lit = 0;
    int brightest = 0;
    for (uint32_t c : px) lit += Brightness(c) > 0, brightest = std::max(brightest, Brightness(c));
    EXPECT_GT(lit, 1024L * 768 / 2);
    EXPECT_GT(brightest, 200);
}

// Every screen and the frames of play, without any display: drawn as a window draws (the grid as
// one picture, still lines kept as pictures) and line by line, the two agree as the window
// comparisons of the backends do, and each frame is a real picture.
TEST_F(HeadlessPixels, EveryScreenDrawsTheSamePictureAsAWindowAndLineByLine) {
    struct Grab {
        std::vector<int> wanted;
        std::vector<std::vector<uint32_t>> frames;
        int frame = 0;
    };
    static Grab grab;
    auto run = [](const screen_runs::Screen& s, bool as_window) {
        plat::Shutdown();
        plat::UseHeadlessPixelBackend(1024, 768, as_window);
        ResetAllState();
        StartUp();
        SeedRnd(4242);
        setenv("ZV_INPUT_SCRIPT", s.keys, 1);
        plat::detail::ResetRunHooks();
        grab = Grab{s.grabs, {}, 0};
        headless::SetFrameHook([](long) {
            if (std::find(grab.wanted.begin(), grab.wanted.end(), ++grab.frame) != grab.wanted.end())
                grab.frames.push_back(headless::FramePixels());
        });
        s.enter();
        headless::SetFrameHook(nullptr);
        unsetenv("ZV_INPUT_SCRIPT");
        plat::detail::ResetRunHooks();
        return std::move(grab.frames);
    };
    for (const screen_runs::Screen& s : screen_runs::kScreens) {
        SCOPED_TRACE(s.name);
        const auto window = run(s, true);
        const auto lines = run(s, false);
        ASSERT_EQ(window.size(), s.grabs.size());
        ASSERT_EQ(lines.size(), s.grabs.size());
        for (size_t f = 0; f < s.grabs.size(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(s.grabs[f]));
            ASSERT_EQ(window[f].size(), size_t(1024) * 768);
            ASSERT_EQ(lines[f].size(), window[f].size());
            long lit = 0, above = 0;
            int worst = 0;
            for (size_t i = 0; i < window[f].size(); ++i) {
                int d = 0;
                for (int shift : {16, 8, 0})
                    d = std::max(d, std::abs(int(window[f][i] >> shift & 0xFF) - int(lines[f][i] >> shift & 0xFF)));
                worst = std::max(worst, d);
                above += d > 5;
                lit += Brightness(window[f][i]) > 0;
            }
            EXPECT_GT(lit, 1024L * 768 / 2);   // the grid lights most of it
            EXPECT_LE(worst, 16);
            EXPECT_LE(above, 20);
        }
    }
}

// The grid as one picture against the same grid drawn line by line, in frames of other sizes:
// the view scaled evenly, letterboxed, and scaled a little apart across and down (1000 x 700:
// 933 / 1024 across, 700 / 768 down), where every horizontal line must still fall on the rows
// its own strips fall on.
TEST_F(HeadlessPixels, TheGridAsOnePictureMatchesItsLinesInEverySize) {
    struct Size {
        int w, h;
    };
    auto grid = [](Size s, bool as_window) {
        plat::Shutdown();
        plat::UseHeadlessPixelBackend(s.w, s.h, as_window);
        ResetAllState();
        EXPECT_TRUE(OpenGlowWindow());
        GridX1Offset = 10, GridY1Offset = 20, GridX2Offset = 30, GridY2Offset = 40, GridX3Offset = 50,
        GridY3Offset = 60;
        plat::Cls();
        TPoly::_Begin();
        GridWorks();
        TPoly::_End();
        plat::Flip();
        std::vector<uint32_t> px = headless::FramePixels();
        plat::FreeImage(GlowingDot);
        GlowingDot = nullptr;
        return px;
    };
    for (const Size s : {Size{1024, 768}, Size{1280, 960}, Size{1600, 900}, Size{1000, 700}, Size{800, 700}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const auto picture = grid(s, true), lines = grid(s, false);
        ASSERT_EQ(picture.size(), size_t(s.w) * size_t(s.h));
        ASSERT_EQ(lines.size(), picture.size());
        long lit = 0, above = 0;
        int worst = 0;
        for (size_t i = 0; i < picture.size(); ++i) {
            int d = 0;
            for (int shift : {16, 8, 0})
                d = std::max(d, std::abs(int(picture[i] >> shift & 0xFF) - int(lines[i] >> shift & 0xFF)));
            worst = std::max(worst, d);
            above += d > 5;
            lit += Brightness(lines[i]) > 0;
        }
        EXPECT_GT(lit, long(s.w) * s.h / 3);
        EXPECT_LE(worst, 8);
        EXPECT_LE(above, 20);
    }
}

TEST_F(HeadlessPixels, AFrameHookSeesTheSameFramesWhetherPresentedFramesAreKeptOrNot) {
    // The credits screen, eight frames in: each frame as a hook sees it, kept or not.
    auto run = [](bool keep) {
        plat::UseHeadlessPixelBackend(320, 240);   // keeping on again for every pixel backend
        if (!keep) headless::KeepShownFrames(false);
        ResetAllState();
        StartUp();
        SeedRnd(7);
        std::vector<std::vector<uint32_t>> seen;
        headless::SetFrameHook([&](long frame) {
            seen.push_back(headless::FramePixels());
            if (frame == 8) headless::HitKey(27);
        });
        ShowCredits();
        headless::SetFrameHook(nullptr);
        // Drawing goes on: a kept frame stays as presented, the frame drawn does not.
        plat::Cls();
        headless::DrawnSoFar();
        seen.push_back(headless::FramePixels());
        plat::Shutdown();
        return seen;
    };
    auto unkept = run(false), kept = run(true);
    const std::vector<uint32_t> cleared = unkept.back(), still = kept.back();
    unkept.pop_back(), kept.pop_back();
    EXPECT_TRUE(still == kept.back()) << "kept, the last frame shows after it";
    EXPECT_TRUE(cleared == std::vector<uint32_t>(size_t(320) * 240, 0)) << "not kept, the frame drawn shows";
    ASSERT_GE(kept.size(), 6u);
    ASSERT_EQ(unkept.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i].size(), size_t(320) * 240) << "frame " << i;
        EXPECT_TRUE(unkept[i] == kept[i]) << "frame " << i;
    }
    EXPECT_FALSE(kept[1] == kept[4]) << "the grid drifts: the frames tell apart";
}
