// The glow line in a real window (OpenGL or the CPU backend), read back from it.
#include <gtest/gtest.h>

#include <vector>

#include "game/state.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "render/render.h"
#include "window/frame_read.h"
#include "glow_window.h"

namespace {
// Brightness (max of r, g, b) of the back buffer, indexed [y][x] with y downward.
std::vector<std::vector<int>> ReadBack() {
    const window_test::Frame f = window_test::ReadFrame();
    std::vector<std::vector<int>> out(768, std::vector<int>(1024));
    for (int y = 0; y < 768 && y < f.h; ++y)
        for (int x = 0; x < 1024 && x < f.w; ++x) {
            const uint8_t* p = f.At(x, y);
            out[y][x] = std::max({p[0], p[1], p[2]});
        }
    return out;
}
}  // namespace

TEST(WindowGlow, HorizontalLineLightsItsBandOnly) {
    plat::SetTitle("Zerov Vexon v1.0");
    ASSERT_TRUE(OpenGlowWindow());

    plat::Cls();
    TPoly::_Begin();
    TPoly::Line(GlowingDot, 0, 100, 50, 0xFFFFFFFF, 200, 50, 0xFFFFFFFF, 16, 1, 0);
    TPoly::_End();
    const auto img = ReadBack();

    int lit_inside = 0, lit_outside = 0, brightest = 0, brightest_y = -1;
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            const int v = img[y][x];
            const bool inside = x >= 84 && x <= 216 && y >= 34 && y <= 66;
            if (v > 0) (inside ? lit_inside : lit_outside)++;
            if (v > brightest) brightest = v, brightest_y = y;
        }
    EXPECT_EQ(lit_outside, 0);
    EXPECT_GT(lit_inside, 100 * 4);          // the body and its halo
    EXPECT_GE(brightest, 80);                // the core of the dot runs along the segment
    EXPECT_TRUE(brightest_y == 49 || brightest_y == 50) << brightest_y;
    for (int x = 110; x <= 190; x += 10) EXPECT_GE(img[50][x] + img[49][x], brightest) << x;
    EXPECT_GT(img[44][150], 0);              // the halo beside the body
    EXPECT_LT(img[44][150], img[50][150]);   // fading away from the segment
    EXPECT_GT(img[50][90], 0);               // the rounded cap beyond the first end
    EXPECT_EQ(img[50][80], 0);

    plat::Flip();
    plat::FreeImage(GlowingDot);
    GlowingDot = nullptr;
}
