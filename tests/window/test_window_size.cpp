// Any window size: the window can be resized, full screen covers the desktop, and the game's
// 1024 x 768 picture is scaled to fit with its shape kept and black bars around it. The same
// frame drawn in a 1024 x 768 window and in bigger or differently shaped ones must be the same
// picture, scaled.
#include <SDL.h>
#include <GL/gl.h>
#include "window/frame_read.h"
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "platform/platform.h"
#include "png_memory.h"

namespace {

constexpr int kW = 1024, kH = 768;

struct Frame {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;   // rows top to bottom
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

// The whole frame, top row first, on either backend.
Frame ReadDrawable() {
    const window_test::Frame r = window_test::ReadFrame();
    Frame f;
    f.w = r.w, f.h = r.h, f.rgb = r.rgb;
    return f;
}

plat::Image* RoundDot() {
    std::vector<uint8_t> px;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double d = std::hypot(x - 15.5, y - 15.5) / 16.0;
            const auto a = static_cast<uint8_t>(std::clamp(255.0 * (1.0 - d), 0.0, 255.0));
            px.insert(px.end(), {255, 255, 255, a});
        }
    const auto png = MakePng(32, 32, px);
    return plat::LoadImage(png.data(), png.size());
}

plat::Image* Block(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 24 * 16; ++i) px.insert(px.end(), {r, g, b, 255});
    const auto png = MakePng(24, 16, px);
    return plat::LoadImage(png.data(), png.size());
}

// A frame like the game's: glowing strips across the whole field (and past its edges, where
// nothing may show), images scaled and blended, and bitmap text.
void DrawFrame(plat::Image* dot, plat::Image* block) {
    plat::SetAlphaBlend();
    plat::SetColor(255, 255, 255);
    plat::SetAlpha(1.0f);
    plat::SetScale(1, 1);
    plat::Cls();
    gl::Enable(gl::kColorMaterial);
    gl::Enable(gl::kTexture2D);
    gl::ShadeModel(gl::kSmooth);
    gl::BindTexture(gl::TextureOf(dot, 0));
    auto strip = [](float x1, float y1, float x2, float y2, float half, uint8_t r, uint8_t g, uint8_t b) {
        const float len = std::hypot(x2 - x1, y2 - y1);
        const float nx = -(y2 - y1) / len * half, ny = (x2 - x1) / len * half;
        const uint8_t c[4] = {r, g, b, 255};
        gl::Begin(gl::kTriangleStrip);
        gl::Color4ubv(c);
        gl::Normal3f(0, 0, 1);
        gl::TexCoord2f(0.5f, 0);
        gl::Vertex3f(x1 + nx, y1 + ny, 0);
        gl::TexCoord2f(0.5f, 1);
        gl::Vertex3f(x1 - nx, y1 - ny, 0);
        gl::TexCoord2f(0.5f, 0);
        gl::Vertex3f(x2 + nx, y2 + ny, 0);
        gl::TexCoord2f(0.5f, 1);
        gl::Vertex3f(x2 - nx, y2 - ny, 0);
        gl::End();
    };
    for (int i = 0; i < 12; ++i) {
        const float y = 20.0f + i * 64.0f;
        strip(-200, y, 1224, y + 40, 10, uint8_t(255 - 20 * i), uint8_t(40 + 15 * i), 200);   // past both sides
    }
    for (int i = 0; i < 9; ++i) {
        const float x = 40.0f + i * 120.0f;
        strip(x, -100, x - 60, 868, 14, 60, 255, uint8_t(30 * i));                          // past top and bottom
    }
    strip(100, 700, 900, 80, 30, 255, 160, 0);
    for (int i = 0; i < 6; ++i) {
        plat::SetColor(255, 255 - 40 * i, 40 * i);
        plat::SetAlpha(0.5f + 0.1f * i);
        plat::SetScale(1.0f + i, 1.0f + 0.5f * i);
        plat::DrawImage(block, 60.0f + i * 150.0f, 520.0f - i * 60.0f, 0);
    }
    plat::SetAlpha(1.0f);
    plat::SetScale(1, 1);
    plat::SetColor(255, 255, 0);
    plat::DrawText("ZEROV VEXON 1024 x 768", 380, 360);
    plat::DrawText("scaled to fit", 5, 750);
}

// Where the playfield lies in a drawable of dw x dh: as large as fits, centred.
struct Rect {
    int x, y, w, h;
};
Rect Fitted(int dw, int dh) {
    if (static_cast<long>(dw) * kH > static_cast<long>(dh) * kW) {
        const int w = dh * kW / kH;
        return {(dw - w) / 2, 0, w, dh};
    }
    const int h = dw * kH / kW;
    return {0, (dh - h) / 2, dw, h};
}

class WindowSizeTest : public testing::Test {
protected:
    void SetUp() override {
        plat::SetTitle("Zerov Vexon v1.0");
        ASSERT_TRUE(plat::OpenWindow(kW, kH, false));
        gl::SetBatching(true);
        dot_ = RoundDot();
        block_ = Block(90, 200, 255);
        ASSERT_NE(dot_, nullptr);
        ASSERT_NE(block_, nullptr);
    }
    void TearDown() override {
        plat::FreeImage(dot_);
        plat::FreeImage(block_);
        // The next test gets a window of the game's size again.
        ASSERT_TRUE(plat::OpenWindow(kW, kH, false));
    }
    Frame Draw() {
        DrawFrame(dot_, block_);
        gl::Flush();
        Frame f = ReadDrawable();
        plat::Flip();
        return f;
    }
    plat::Image* dot_ = nullptr;
    plat::Image* block_ = nullptr;
};

// Every pixel outside the fitted rectangle is black; returns how many are not.
int LitOutside(const Frame& f, const Rect& r) {
    int lit = 0;
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) {
            if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) continue;
            const uint8_t* p = f.At(x, y);
            lit += (p[0] | p[1] | p[2]) != 0;
        }
    return lit;
}

// Mean colour of a rectangle of the frame.
void Mean(const Frame& f, int x0, int y0, int w, int h, double out[3]) {
    out[0] = out[1] = out[2] = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            for (int c = 0; c < 3; ++c) out[c] += f.At(x, y)[c];
    for (int c = 0; c < 3; ++c) out[c] /= double(w) * h;
}

TEST_F(WindowSizeTest, TheWindowCanBeResizedAndMaximised) {
    SDL_Window* win = window_test::GameWindow();
    const Uint32 flags = SDL_GetWindowFlags(win);
    EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(flags & SDL_WINDOW_ALLOW_HIGHDPI);
    EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN);
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    // It may be made smaller, but not to nothing.
    int mw = 0, mh = 0;
    SDL_GetWindowMinimumSize(win, &mw, &mh);
    EXPECT_GT(mw, 0);
    EXPECT_GT(mh, 0);
    EXPECT_LE(mw, kW / 2);
}

TEST_F(WindowSizeTest, FullScreenCoversTheDesktopWithoutChangingItsMode) {
    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    ASSERT_TRUE(plat::OpenWindow(kW, kH, true));
    EXPECT_TRUE(plat::IsFullScreen());
    SDL_Window* win = window_test::GameWindow();
    EXPECT_EQ(SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN_DESKTOP, Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP));
    SDL_DisplayMode now{};
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &now), 0);
    EXPECT_EQ(now.w, desktop.w);
    EXPECT_EQ(now.h, desktop.h);
    // The picture fills the desktop's height or width, in the game's shape.
    const Frame f = Draw();
    EXPECT_EQ(f.w, desktop.w);
    EXPECT_EQ(f.h, desktop.h);
    const Rect r = Fitted(f.w, f.h);
    if (!window_test::OnCpu()) {
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[2], r.w);
        EXPECT_EQ(vp[3], r.h);
    }
    EXPECT_EQ(LitOutside(f, r), 0);
}

// The same frame at 1024 x 768 and in windows of other sizes: the playfield is the same
// picture scaled (compared as the mean colour of 32 x 32 blocks of the game's pixels, which
// scale to whole pixels in every size tried), the bars are black.
TEST_F(WindowSizeTest, SameFrameScaledWithBlackBarsInAnySize) {
    const Frame ref = Draw();
    ASSERT_EQ(ref.w, kW);
    ASSERT_EQ(ref.h, kH);
    // The frame is not empty, and the strips were cut at the field's edges.
    int lit = 0;
    for (size_t i = 0; i < ref.rgb.size(); i += 3) lit += (ref.rgb[i] | ref.rgb[i + 1] | ref.rgb[i + 2]) != 0;
    EXPECT_GT(lit, kW * kH / 10);

    const struct {
        int w, h;
        const char* what;
    } sizes[] = {
        {1920, 1080, "wide: bars left and right"},
        {800, 1000, "tall: bars above and below"},
        {2048, 1536, "twice the size: no bars"},
        {kW, kH, "back to the game's size"},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(window_test::ResizeTo(s.w, s.h));
        const Frame f = Draw();
        const Rect r = Fitted(f.w, f.h);
        if (!window_test::OnCpu()) {
            GLint vp[4];
            glGetIntegerv(GL_VIEWPORT, vp);
            EXPECT_EQ(vp[0], r.x);
            EXPECT_EQ(f.h - vp[1] - vp[3], r.y);
            EXPECT_EQ(vp[2], r.w);
            EXPECT_EQ(vp[3], r.h);
        }
        if (s.w == 1920) {
            EXPECT_EQ(r.x, 240);
            EXPECT_EQ(r.w, 1440);
        }
        if (s.w == 800) {
            EXPECT_EQ(r.y, 200);
            EXPECT_EQ(r.h, 600);
        }
        EXPECT_EQ(LitOutside(f, r), 0);

        constexpr int kBlock = 32;
        ASSERT_EQ(r.w * kBlock % kW, 0) << "blocks must scale to whole pixels";
        const int sb = r.w * kBlock / kW;
        int differ = 0, lit_blocks = 0;
        double worst = 0;
        std::string worst_at;
        for (int by = 0; by < kH / kBlock; ++by)
            for (int bx = 0; bx < kW / kBlock; ++bx) {
                double a[3], b[3];
                Mean(ref, bx * kBlock, by * kBlock, kBlock, kBlock, a);
                Mean(f, r.x + bx * sb, r.y + by * sb, sb, sb, b);
                lit_blocks += a[0] + a[1] + a[2] > 30;
                double d = 0;
                for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
                if (d > 8) ++differ;
                if (d > worst) {
                    worst = d;
                    worst_at = std::to_string(bx) + "," + std::to_string(by);
                }
            }
        EXPECT_GT(lit_blocks, 200);
        EXPECT_EQ(differ, 0) << "worst block " << worst_at << " differs by " << worst;
    }
}

}  // namespace
