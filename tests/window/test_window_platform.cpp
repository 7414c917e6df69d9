// The SDL/OpenGL/mixer backend on a real (virtual) display: the window, what the 2D
// layer and the glow calls put on screen (read back from the back buffer before Flip),
// the keyboard from SDL events, and the mixer channels on SDL's dummy audio driver.
#include <SDL.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/gl.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "png_memory.h"

extern char** environ;

namespace {

constexpr int kW = 1024, kH = 768;

struct Rgb {
    int r, g, b;
};

std::vector<uint8_t> Solid(int w, int h, Rgb c) {
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; ++i) {
        px.push_back(static_cast<uint8_t>(c.r));
        px.push_back(static_cast<uint8_t>(c.g));
        px.push_back(static_cast<uint8_t>(c.b));
        px.push_back(255);
    }
    return px;
}

plat::Image* LoadTestImage(int w, int h, const std::vector<uint8_t>& rgba) {
    auto png = MakePng(w, h, rgba);
    return png.empty() ? nullptr : plat::LoadImage(png.data(), png.size());
}

// Colour of logical pixel (x, y) in the back buffer, wherever the viewport puts the
// logical 1024 x 768 space (full screen may letterbox it).
Rgb PixelAt(int x, int y) {
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    const int wx = vp[0] + static_cast<int>((x + 0.5) * vp[2] / kW);
    const int wy = vp[1] + static_cast<int>((kH - y - 0.5) * vp[3] / kH);
    uint8_t p[4] = {};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(wx, wy, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

std::vector<uint8_t> WholeFrame() {
    std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

bool Near(Rgb a, Rgb b, int tol = 2) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

std::string Str(Rgb c) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "(%d,%d,%d)", c.r, c.g, c.b);
    return buf;
}

// Every pixel of [x0,x1) x [y0,y1) has colour `c`, and the one-pixel ring around it is black.
void ExpectRect(int x0, int y0, int x1, int y1, Rgb c, const std::string& what) {
    int wrong = 0;
    std::string first;
    for (int y = y0 - 1; y <= y1; ++y) {
        for (int x = x0 - 1; x <= x1; ++x) {
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            const Rgb want = inside ? c : Rgb{0, 0, 0};
            const Rgb got = PixelAt(x, y);
            if (!Near(got, want)) {
                if (wrong++ == 0)
                    first = "at " + std::to_string(x) + "," + std::to_string(y) + " got " + Str(got) + " want " +
                            Str(want);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << what << ": first " << first;
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (!plat::WindowOpen() || plat::IsFullScreen()) {
            plat::SetTitle("Zerov Vexon v1.0");
            ASSERT_TRUE(plat::OpenWindow(kW, kH, false));
        }
        gl::SetBatching(false);
        plat::SetAlphaBlend();
        plat::SetColor(255, 255, 255);
        plat::SetAlpha(1.0f);
        plat::SetScale(1.0f, 1.0f);
        plat::Cls();
    }
};

TEST(WindowOpen, CarriesTheTitleSetBeforehandAndTheGameSize) {
    plat::SetTitle("Zerov Vexon v1.0");
    ASSERT_TRUE(plat::OpenWindow(kW, kH, false));
    EXPECT_TRUE(plat::WindowOpen());
    EXPECT_FALSE(plat::IsFullScreen());
    SDL_Window* win = SDL_GL_GetCurrentWindow();
    ASSERT_NE(win, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(win), "Zerov Vexon v1.0");
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], kW);
    EXPECT_EQ(vp[3], kH);

    // A new title reaches the open window too.
    plat::SetTitle("Zerov Vexon - paused");
    EXPECT_STREQ(SDL_GetWindowTitle(win), "Zerov Vexon - paused");
    plat::SetTitle("Zerov Vexon v1.0");
}

// A new window's first clear also readies the renderer's way of drawing glow strips: it draws
// nothing and leaves the texture binding and texturing as they were.
TEST(WindowOpen, FirstClearLeavesNothingBehind) {
    plat::SetTitle("Zerov Vexon v1.0");
    plat::SetAlphaBlend();   // as the game draws
    ASSERT_TRUE(plat::OpenWindow(kW, kH, false));
    plat::Image* img = LoadTestImage(4, 4, Solid(4, 4, {255, 255, 255}));
    ASSERT_NE(img, nullptr);
    plat::SetColor(255, 255, 255);
    plat::SetScale(1.0f, 1.0f);
    plat::DrawImage(img, 10, 10, 0);   // leaves its texture bound
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    ASSERT_NE(bound, 0);
    const bool texturing = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;
    plat::Cls();
    GLint after = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &after);
    EXPECT_EQ(after, bound);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D) == GL_TRUE, texturing);
    EXPECT_FALSE(plat::detail::Active().BackBufferLit());
    plat::Flip();
    plat::FreeImage(img);
}

// Without a display SDL would fall back to drawing nowhere; that counts as no window. Run
// in a child process of this test program, with the display variables taken away.
TEST(NoDisplay, OpenWindowSaysNo) {
    if (std::getenv("ZV_WINDOW_TEST_NO_DISPLAY")) {
        EXPECT_FALSE(plat::OpenWindow(kW, kH, false));
        EXPECT_FALSE(plat::OpenWindow(kW, kH, true));
        EXPECT_FALSE(plat::WindowOpen());
        plat::Cls();  // drawing without a window does nothing, safely
        plat::Flip();
        return;
    }
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            kv.rfind("SDL_VIDEODRIVER=", 0) == 0)
            continue;
        env_store.push_back(kv);
    }
    env_store.push_back("ZV_WINDOW_TEST_NO_DISPLAY=1");
    std::vector<char*> env;
    for (auto& kv : env_store) env.push_back(kv.data());
    env.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=NoDisplay.OpenWindowSaysNo";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < 30000 && (done = waitpid(pid, &status, WNOHANG)) == 0; waited += 20) usleep(20000);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the child did not finish";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct Placing {
    const char* name;
    float x, y, sx, sy;
    bool mid;
    Rgb colour;
    float alpha;
    int x0, y0, x1, y1;  // the pixels it must cover
    Rgb want;
};

TEST_F(WindowTest, DrawImageCoversItsPixelsInColourAlphaAndScale) {
    plat::Image* img = LoadTestImage(8, 4, Solid(8, 4, {255, 255, 255}));
    ASSERT_NE(img, nullptr);
    const Placing cases[] = {
        {"plain", 100, 50, 1, 1, false, {255, 255, 255}, 1.0f, 100, 50, 108, 54, {255, 255, 255}},
        {"coloured and scaled", 200, 300, 2, 3, false, {255, 128, 0}, 1.0f, 200, 300, 216, 312, {255, 128, 0}},
        {"handle in the middle", 500, 400, 1, 1, true, {0, 255, 255}, 1.0f, 496, 398, 504, 402, {0, 255, 255}},
        {"half transparent", 700, 600, 1, 2, false, {200, 100, 50}, 0.5f, 700, 600, 708, 608, {100, 50, 25}},
        {"scaled about the middle", 300, 700, 4, 2, true, {0, 0, 255}, 1.0f, 284, 696, 316, 704, {0, 0, 255}},
    };
    for (const auto& c : cases) {
        plat::Cls();
        img->handle_x = c.mid ? img->width / 2.0f : 0.0f;
        img->handle_y = c.mid ? img->height / 2.0f : 0.0f;
        plat::SetColor(c.colour.r, c.colour.g, c.colour.b);
        plat::SetAlpha(c.alpha);
        plat::SetScale(c.sx, c.sy);
        plat::DrawImage(img, c.x, c.y, 0);
        ExpectRect(c.x0, c.y0, c.x1, c.y1, c.want, c.name);
    }
    plat::FreeImage(img);
}

// The frame log's check for a lit frame: a cleared frame (opaque black) is not lit; one faint
// pixel in any channel, at either end of the screen or in its middle, is.
TEST_F(WindowTest, OneFaintPixelAnywhereMakesTheFrameLit) {
    plat::Image* dot = LoadTestImage(1, 1, Solid(1, 1, {255, 255, 255}));
    ASSERT_NE(dot, nullptr);
    EXPECT_FALSE(plat::detail::Active().BackBufferLit());
    const struct {
        int x, y;
        Rgb colour;
    } cases[] = {{0, 0, {0, 0, 1}}, {kW - 1, kH - 1, {1, 0, 0}}, {517, 383, {0, 1, 0}}, {3, kH - 1, {0, 0, 1}}};
    for (const auto& c : cases) {
        plat::Cls();
        plat::SetColor(c.colour.r, c.colour.g, c.colour.b);
        plat::DrawImage(dot, float(c.x), float(c.y), 0);
        ASSERT_TRUE(Near(PixelAt(c.x, c.y), c.colour, 0)) << c.x << "," << c.y << " " << Str(PixelAt(c.x, c.y));
        EXPECT_TRUE(plat::detail::Active().BackBufferLit()) << c.x << "," << c.y;
    }
    // A faint glow strip, sent through the batched path, lights the frame it is drawn in.
    plat::Cls();
    EXPECT_FALSE(plat::detail::Active().BackBufferLit());
    gl::Enable(gl::kTexture2D);
    gl::BindTexture(gl::TextureOf(dot, 0));
    gl::Begin(gl::kTriangleStrip);
    const uint8_t faint[4] = {0, 2, 0, 255};
    for (const auto& [x, y] : {std::pair{300.0f, 200.0f}, {300.0f, 230.0f}, {340.0f, 200.0f}, {340.0f, 230.0f}}) {
        gl::Color4ubv(faint);
        gl::TexCoord2f(0.5f, 0.5f);
        gl::Vertex3f(x, y, 0);
    }
    gl::End();
    EXPECT_TRUE(plat::detail::Active().BackBufferLit());
    plat::Cls();
    EXPECT_FALSE(plat::detail::Active().BackBufferLit());
    plat::FreeImage(dot);
}

TEST_F(WindowTest, MaskedBlackLeavesWhatIsBehind) {
    // Left half red, right half pure black (masked out), drawn over a green square.
    std::vector<uint8_t> px = Solid(4, 4, {255, 0, 0});
    for (int y = 0; y < 4; ++y)
        for (int x = 2; x < 4; ++x) std::memset(&px[(y * 4 + x) * 4], 0, 3);
    plat::Image* masked = LoadTestImage(4, 4, px);
    plat::Image* green = LoadTestImage(4, 4, Solid(4, 4, {0, 255, 0}));
    ASSERT_NE(masked, nullptr);
    ASSERT_NE(green, nullptr);
    plat::SetScale(8, 8);
    plat::DrawImage(green, 100, 100, 0);
    plat::DrawImage(masked, 100, 100, 0);
    // Away from the filtered seam: red on the left, the green behind on the right.
    EXPECT_TRUE(Near(PixelAt(104, 110), {255, 0, 0})) << Str(PixelAt(104, 110));
    EXPECT_TRUE(Near(PixelAt(126, 110), {0, 255, 0})) << Str(PixelAt(126, 110));
    plat::FreeImage(masked);
    plat::FreeImage(green);
}

TEST_F(WindowTest, TextDrawsTheGlyphPixelsExactly) {
    plat::SetColor(0, 255, 0);
    const std::string text = "H7q";
    const int x = 300, y = 200;
    plat::DrawText(text, x, y);
    gl::Flush();   // text waits for the next drawing, or the frame's flush
    int ink = 0, wrong = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = plat::detail::BitmapGlyph(static_cast<unsigned char>(text[i]));
        for (int row = 0; row < plat::kTextCellHeight; ++row) {
            for (int col = 0; col < plat::kTextCellWidth; ++col) {
                const bool on = glyph[row] & (0x80 >> col);
                ink += on;
                const Rgb got = PixelAt(x + static_cast<int>(i) * 8 + col, y + row);
                wrong += !Near(got, on ? Rgb{0, 255, 0} : Rgb{0, 0, 0});
            }
        }
    }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(wrong, 0);
    // Nothing outside the cells.
    for (int col = x - 2; col < x + 8 * 3 + 2; ++col) {
        EXPECT_TRUE(Near(PixelAt(col, y - 1), {0, 0, 0}));
        EXPECT_TRUE(Near(PixelAt(col, y + 16), {0, 0, 0}));
    }
}

// Text waits to be drawn with the text after it, yet lands in the order it was asked for:
// under a shape drawn after it, over one drawn before it.
TEST_F(WindowTest, TextKeepsItsPlaceAmongOtherDrawing) {
    auto square = [](uint8_t grey) {
        gl::Begin(gl::kPolygon);
        const uint8_t rgba[4] = {grey, grey, grey, 255};
        gl::Color4ubv(rgba);
        for (const auto& [vx, vy] : {std::pair{90.0f, 90.0f}, {200.0f, 90.0f}, {200.0f, 130.0f}, {90.0f, 130.0f}})
            gl::Vertex3f(vx, vy, 0);
        gl::End();
    };
    // The first pixel of the first glyph's first row that has one.
    const uint8_t* glyph = plat::detail::BitmapGlyph('H');
    int gx = -1, gy = -1;
    for (int row = 0; row < plat::kTextCellHeight && gx < 0; ++row)
        for (int col = 0; col < plat::kTextCellWidth && gx < 0; ++col)
            if (glyph[row] & (0x80 >> col)) gx = 100 + col, gy = 100 + row;
    ASSERT_GE(gx, 0);
    for (const bool batching : {true, false}) {
        SCOPED_TRACE(batching ? "batched" : "immediate");
        gl::SetBatching(batching);
        plat::Cls();
        plat::DrawText("H", 0, 0);   // the font's texture made
        plat::Cls();
        // Untextured shapes: nothing is bound between the text and the square to flush the text.
        gl::BindTexture(0);
        plat::SetColor(0, 255, 0);
        plat::DrawText("HHHH", 100, 100);
        plat::DrawText("HHHH", 132, 100);
        square(200);
        gl::Flush();
        EXPECT_TRUE(Near(PixelAt(gx, gy), {200, 200, 200})) << Str(PixelAt(gx, gy));
        EXPECT_TRUE(Near(PixelAt(gx + 32, gy), {200, 200, 200})) << Str(PixelAt(gx + 32, gy));
        plat::Cls();
        square(200);
        plat::DrawText("HHHH", 100, 100);
        gl::Flush();
        EXPECT_TRUE(Near(PixelAt(gx, gy), {0, 255, 0})) << Str(PixelAt(gx, gy));
        EXPECT_TRUE(Near(PixelAt(gx, 125), {200, 200, 200})) << Str(PixelAt(gx, 125));
    }
    gl::SetBatching(false);
}

// A glow-like scene: textured smooth strips, a flat polygon and strip, and 2D drawing in
// between, so that batching must keep both the picture and the order.
void DrawScene(plat::Image* dot, plat::Image* block) {
    plat::Cls();
    plat::SetColor(255, 255, 255);
    plat::SetAlpha(1.0f);
    plat::SetScale(1, 1);
    auto vert = [](float x, float y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, float u, float v) {
        const uint8_t rgba[4] = {r, g, b, a};
        gl::Color4ubv(rgba);
        gl::Normal3f(0, 0, 1);
        gl::TexCoord2f(u, v);
        gl::Vertex3f(x, y, 0);
    };
    gl::Enable(gl::kColorMaterial);
    gl::Enable(gl::kTexture2D);
    gl::BindTexture(gl::TextureOf(dot, 0));
    gl::ShadeModel(gl::kSmooth);
    for (int s = 0; s < 6; ++s) {
        const float y = 40.0f + s * 50.0f;
        gl::Begin(gl::kTriangleStrip);
        for (int i = 0; i < 10; ++i) {
            const float x = 40.0f + i * 60.0f;
            vert(x, y + (i % 2) * 7, uint8_t(40 * s), uint8_t(255 - 20 * i), 128, 255, i % 2, 0);
            vert(x + 5, y + 35, 255, uint8_t(25 * i), uint8_t(40 * s), 200, i % 2, 1);
        }
        gl::End();
    }
    // 2D drawing in the middle of the glow: it must land over the strips before it and
    // under the ones after it.
    plat::DrawImage(block, 20, 60, 0);
    plat::DrawText("ORDER", 20, 100);
    gl::BindTexture(gl::TextureOf(dot, 0));
    gl::Begin(gl::kPolygon);
    vert(80, 50, 255, 0, 0, 255, 0, 0);
    vert(200, 55, 0, 255, 0, 255, 1, 0);
    vert(210, 150, 0, 0, 255, 255, 1, 1);
    vert(70, 140, 255, 255, 0, 255, 0, 1);
    gl::End();
    gl::Enable(0x0DE1);  // already on: changes nothing
    gl::ShadeModel(0x1D00);  // flat: each triangle takes one vertex's colour
    gl::BindTexture(0);
    gl::Begin(gl::kPolygon);
    vert(600, 400, 250, 10, 10, 255, 0, 0);
    vert(800, 420, 10, 250, 10, 255, 0, 0);
    vert(780, 600, 10, 10, 250, 255, 0, 0);
    vert(620, 580, 200, 200, 10, 255, 0, 0);
    gl::End();
    gl::Begin(gl::kTriangleStrip);
    for (int i = 0; i < 8; ++i) {
        vert(600 + i * 40.0f, 650 + (i % 2) * 60.0f, uint8_t(30 * i), uint8_t(255 - 30 * i), 90, 255, 0, 0);
    }
    gl::End();
    gl::ShadeModel(gl::kSmooth);
}

TEST_F(WindowTest, BatchedGlowLooksExactlyLikeImmediate) {
    std::vector<uint8_t> dot_px;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t v = static_cast<uint8_t>(255 - (std::abs(x - 8) + std::abs(y - 8)) * 15);
            dot_px.insert(dot_px.end(), {v, v, v, v});
        }
    plat::Image* dot = LoadTestImage(16, 16, dot_px);
    plat::Image* block = LoadTestImage(32, 32, Solid(32, 32, {90, 40, 200}));
    ASSERT_NE(dot, nullptr);
    ASSERT_NE(block, nullptr);

    gl::SetBatching(false);
    DrawScene(dot, block);
    const auto immediate = WholeFrame();
    // The scene really drew: the block covers the first strips, the polygon covers the block.
    EXPECT_TRUE(Near(PixelAt(45, 65), {90, 40, 200})) << Str(PixelAt(45, 65));
    EXPECT_FALSE(Near(PixelAt(70, 50), {0, 0, 0})) << Str(PixelAt(70, 50));
    EXPECT_FALSE(Near(PixelAt(140, 100), {0, 0, 0})) << Str(PixelAt(140, 100));
    EXPECT_FALSE(Near(PixelAt(700, 500), {0, 0, 0}));

    gl::SetBatching(true);
    EXPECT_TRUE(gl::Batching());
    DrawScene(dot, block);
    const auto batched = WholeFrame();
    gl::SetBatching(false);

    ASSERT_EQ(immediate.size(), batched.size());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < immediate.size(); i += 4) {
        if (std::memcmp(&immediate[i], &batched[i], 3) != 0 && differ++ == 0) first = i / 4;
    }
    EXPECT_EQ(differ, 0u) << "first differing pixel at " << first % kW << "," << kH - 1 - first / kW;
    plat::FreeImage(dot);
    plat::FreeImage(block);
}

TEST_F(WindowTest, ReopeningKeepsImagesDrawable) {
    plat::Image* img = LoadTestImage(6, 6, Solid(6, 6, {255, 200, 40}));
    ASSERT_NE(img, nullptr);
    auto draw_and_check = [&](const std::string& when) {
        plat::SetAlphaBlend();
        plat::SetColor(255, 255, 255);
        plat::SetAlpha(1.0f);
        plat::SetScale(2, 2);
        plat::Cls();
        plat::DrawImage(img, 400, 300, 0);
        EXPECT_EQ(img->texture_window, plat::detail::WindowGeneration()) << when;
        EXPECT_TRUE(Near(PixelAt(403, 303), {255, 200, 40})) << when << " " << Str(PixelAt(403, 303));
        EXPECT_TRUE(Near(PixelAt(410, 310), {255, 200, 40})) << when << " " << Str(PixelAt(410, 310));
        EXPECT_TRUE(Near(PixelAt(414, 314), {0, 0, 0})) << when << " " << Str(PixelAt(414, 314));
        plat::Flip();
    };
    draw_and_check("windowed");
    const struct {
        bool full;
        const char* name;
    } steps[] = {{true, "full screen"}, {false, "windowed again"}};
    for (const auto& s : steps) {
        const uint32_t gen = plat::detail::WindowGeneration();
        const uint32_t epoch = plat::BindEpoch();
        // Full screen may become a desktop-sized or plain window on a virtual display.
        ASSERT_TRUE(plat::OpenWindow(kW, kH, s.full)) << s.name;
        EXPECT_TRUE(plat::WindowOpen());
        if (!s.full) {
            EXPECT_FALSE(plat::IsFullScreen());
        }
        EXPECT_GT(plat::detail::WindowGeneration(), gen);
        EXPECT_GT(plat::BindEpoch(), epoch);
        EXPECT_STREQ(SDL_GetWindowTitle(SDL_GL_GetCurrentWindow()), "Zerov Vexon v1.0");
        draw_and_check(s.name);
    }
    plat::FreeImage(img);
}

// ---- Keyboard -------------------------------------------------------------------------------

void PushKey(SDL_Scancode sc, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

int HeldCount() {
    int n = 0;
    for (int k = 0; k < key::Count; ++k) n += plat::KeyDown(k);
    return n;
}

TEST_F(WindowTest, PhysicalKeysBecomeTheGamesKeyCodes) {
    const struct {
        SDL_Scancode sc;
        int code;
    } table[] = {
        {SDL_SCANCODE_BACKSPACE, 8},  {SDL_SCANCODE_TAB, 9},           {SDL_SCANCODE_RETURN, 13},
        {SDL_SCANCODE_KP_ENTER, 13},  {SDL_SCANCODE_PAUSE, 19},        {SDL_SCANCODE_CAPSLOCK, 20},
        {SDL_SCANCODE_ESCAPE, 27},    {SDL_SCANCODE_SPACE, 32},        {SDL_SCANCODE_PAGEUP, 33},
        {SDL_SCANCODE_PAGEDOWN, 34},  {SDL_SCANCODE_END, 35},          {SDL_SCANCODE_HOME, 36},
        {SDL_SCANCODE_LEFT, 37},      {SDL_SCANCODE_UP, 38},           {SDL_SCANCODE_RIGHT, 39},
        {SDL_SCANCODE_DOWN, 40},      {SDL_SCANCODE_INSERT, 45},       {SDL_SCANCODE_DELETE, 46},
        {SDL_SCANCODE_HELP, 47},      {SDL_SCANCODE_0, 48},            {SDL_SCANCODE_1, 49},
        {SDL_SCANCODE_9, 57},         {SDL_SCANCODE_A, 65},            {SDL_SCANCODE_N, 78},
        {SDL_SCANCODE_Z, 90},         {SDL_SCANCODE_LGUI, 91},         {SDL_SCANCODE_RGUI, 92},
        {SDL_SCANCODE_KP_0, 96},      {SDL_SCANCODE_KP_1, 97},         {SDL_SCANCODE_KP_9, 105},
        {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_PLUS, 107},  {SDL_SCANCODE_KP_MINUS, 109},
        {SDL_SCANCODE_KP_PERIOD, 110}, {SDL_SCANCODE_KP_DIVIDE, 111},  {SDL_SCANCODE_F1, 112},
        {SDL_SCANCODE_F12, 123},      {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_SCROLLLOCK, 145},
        {SDL_SCANCODE_LSHIFT, 160},   {SDL_SCANCODE_RSHIFT, 161},      {SDL_SCANCODE_LCTRL, 162},
        {SDL_SCANCODE_RCTRL, 163},    {SDL_SCANCODE_LALT, 164},        {SDL_SCANCODE_RALT, 165},
        {SDL_SCANCODE_GRAVE, 192},    {SDL_SCANCODE_MINUS, 189},       {SDL_SCANCODE_EQUALS, 187},
        {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_BACKSLASH, 226},
        {SDL_SCANCODE_NONUSBACKSLASH, 226}, {SDL_SCANCODE_SEMICOLON, 186}, {SDL_SCANCODE_APOSTROPHE, 222},
        {SDL_SCANCODE_COMMA, 188},    {SDL_SCANCODE_PERIOD, 190},      {SDL_SCANCODE_SLASH, 191},
    };
    plat::PollInput();
    plat::FlushKeys();
    ASSERT_EQ(HeldCount(), 0);
    for (const auto& k : table) {
        const std::string what = std::string(SDL_GetScancodeName(k.sc)) + " -> " + std::to_string(k.code);
        PushKey(k.sc, true);
        plat::PollInput();
        EXPECT_TRUE(plat::KeyDown(k.code)) << what;
        EXPECT_EQ(HeldCount(), 1) << what;  // that key and no other (left and right differ)
        EXPECT_TRUE(plat::KeyHit(k.code)) << what;
        EXPECT_FALSE(plat::KeyHit(k.code)) << what << ": the hit was used up";
        PushKey(k.sc, false);
        plat::PollInput();
        EXPECT_FALSE(plat::KeyDown(k.code)) << what;
    }
}

TEST_F(WindowTest, RepeatsAreNoHitsAndLosingFocusLetsKeysGo) {
    plat::PollInput();
    plat::FlushKeys();
    PushKey(SDL_SCANCODE_SPACE, true);
    PushKey(SDL_SCANCODE_SPACE, true, true);
    PushKey(SDL_SCANCODE_SPACE, true, true);
    plat::PollInput();
    EXPECT_EQ(plat::detail::Keys().hits[key::Space], 1);
    EXPECT_TRUE(plat::KeyDown(key::Space));

    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    e.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    plat::PollInput();
    EXPECT_FALSE(plat::KeyDown(key::Space));
    plat::FlushKeys();
    EXPECT_FALSE(plat::KeyHit(key::Space));
    // Codes outside the table are never held or hit.
    for (int code : {-1, 256, 100000}) {
        EXPECT_FALSE(plat::KeyDown(code));
        EXPECT_FALSE(plat::KeyHit(code));
    }
}

TEST_F(WindowTest, CloseRequestIsSeenAndStays) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    plat::Flip();  // presenting gathers the input too
    EXPECT_TRUE(plat::AppTerminate());
    plat::PollInput();
    EXPECT_TRUE(plat::AppTerminate());
    plat::detail::Keys().close_requested = false;
}

// ---- Audio through the mixer (SDL's dummy driver: nothing heard, time still passes) ---------

class MixerTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_FALSE(plat::AudioSilent()) << "the mixer did not open";
    }
    // A sine tone as the decoder would deliver it, handed to the device as LoadSound does.
    static std::unique_ptr<plat::Sound> Tone(double seconds, int channels, int rate, bool loop) {
        auto s = std::make_unique<plat::Sound>();
        s->channels = channels;
        s->rate = rate;
        s->loop = loop;
        const int frames = static_cast<int>(seconds * rate);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                s->pcm.push_back(static_cast<int16_t>(8000 * std::sin(i * 0.05 * (c + 1))));
        return s;
    }
    static bool Prepare(plat::Sound& s) { return plat::detail::Active().Audio().Prepare(s); }
    static void Release(plat::Sound& s) { plat::detail::Active().Audio().Release(s); }

    // Real milliseconds until the channel stops, or -1 when it still plays after `limit_ms`.
    static int MsUntilSilent(plat::Channel ch, int limit_ms) {
        const uint32_t t0 = plat::Millisecs();
        while (plat::ChannelPlaying(ch)) {
            if (static_cast<int>(plat::Millisecs() - t0) > limit_ms) return -1;
            plat::Delay(5);
        }
        return static_cast<int>(plat::Millisecs() - t0);
    }
};

TEST_F(MixerTest, ListsAnOutput) {
    const auto outs = plat::AudioOutputs();
    ASSERT_FALSE(outs.empty());
    EXPECT_FALSE(outs[0].empty());
}

TEST_F(MixerTest, OneShotPlaysForItsLengthThenStops) {
    // Mono at another rate and stereo at the mixer's: both converted.
    for (auto [chans, rate] : {std::pair{1, 22050}, std::pair{2, 44100}}) {
        auto s = Tone(0.3, chans, rate, false);
        ASSERT_TRUE(Prepare(*s));
        EXPECT_NE(s->device_data, nullptr);
        const plat::Channel ch = plat::AllocChannel();
        EXPECT_NE(ch, 0u);
        EXPECT_FALSE(plat::ChannelPlaying(ch));
        plat::PlayOnChannel(ch, s.get());
        EXPECT_TRUE(plat::ChannelPlaying(ch));
        const int ms = MsUntilSilent(ch, 3000);
        EXPECT_GE(ms, 150) << chans << " channels at " << rate;  // not cut short
        EXPECT_NE(ms, -1) << "a one-shot must end";
        Release(*s);
    }
}

TEST_F(MixerTest, LoopPlaysUntilStopped) {
    auto s = Tone(0.1, 2, 44100, true);
    ASSERT_TRUE(Prepare(*s));
    const plat::Channel ch = plat::AllocChannel();
    plat::PlayOnChannel(ch, s.get());
    int silent_frames = 0;
    for (int f = 0; f < 60; ++f) {  // about a second: ten times the sound's length
        plat::Flip();
        silent_frames += !plat::ChannelPlaying(ch);
    }
    EXPECT_EQ(silent_frames, 0);
    plat::StopChannel(ch);
    EXPECT_FALSE(plat::ChannelPlaying(ch));
    Release(*s);
}

TEST_F(MixerTest, PausedChannelKeepsPlayingUntilResumedAndDone) {
    auto s = Tone(0.2, 1, 44100, false);
    ASSERT_TRUE(Prepare(*s));
    const plat::Channel ch = plat::AllocChannel();
    plat::PlayOnChannel(ch, s.get());
    plat::PauseChannel(ch, true);
    plat::Delay(500);
    EXPECT_TRUE(plat::ChannelPlaying(ch)) << "paused counts as playing";
    plat::PauseChannel(ch, false);
    EXPECT_NE(MsUntilSilent(ch, 3000), -1);
    Release(*s);
}

TEST_F(MixerTest, StaleAndUnknownHandlesControlNothing) {
    auto s = Tone(0.1, 2, 44100, true);
    ASSERT_TRUE(Prepare(*s));
    const plat::Channel a = plat::AllocChannel();
    plat::PlayOnChannel(a, s.get());
    plat::StopChannel(a);
    const plat::Channel b = plat::AllocChannel();
    EXPECT_NE(a, b);
    plat::PlayOnChannel(b, s.get());  // may well reuse the mixer channel a had
    plat::StopChannel(a);
    plat::PauseChannel(a, true);
    plat::SetChannelVolume(a, 0.0f);
    EXPECT_FALSE(plat::ChannelPlaying(a));
    EXPECT_TRUE(plat::ChannelPlaying(b));
    for (plat::Channel bogus : {plat::Channel{0}, b + 1000, ~plat::Channel{0}}) {
        plat::PlayOnChannel(bogus, s.get());
        plat::StopChannel(bogus);
        EXPECT_FALSE(plat::ChannelPlaying(bogus));
    }
    EXPECT_TRUE(plat::ChannelPlaying(b));
    plat::StopChannel(b);
    Release(*s);
}

TEST_F(MixerTest, ManyChannelsAtOnceThenTheOldestGiveWay) {
    auto s = Tone(1.0, 1, 44100, false);
    ASSERT_TRUE(Prepare(*s));
    std::vector<plat::Channel> chans;
    for (int i = 0; i < 100; ++i) {
        chans.push_back(plat::AllocChannel());
        plat::PlayOnChannel(chans.back(), s.get());
    }
    int playing = 0;
    for (auto c : chans) playing += plat::ChannelPlaying(c);
    EXPECT_EQ(playing, 100);  // more than the mixer started with
    for (int i = 0; i < 300; ++i) {
        chans.push_back(plat::AllocChannel());
        plat::PlayOnChannel(chans.back(), s.get());
    }
    EXPECT_FALSE(plat::ChannelPlaying(chans.front())) << "the oldest gave way";
    EXPECT_TRUE(plat::ChannelPlaying(chans.back()));
    for (auto c : chans) plat::StopChannel(c);
    for (auto c : chans) EXPECT_FALSE(plat::ChannelPlaying(c));
    Release(*s);
}

TEST_F(MixerTest, GeneratedSoundsDecodeAndPlay) {
    res::Clear();
    res::RegisterAll();
    const res::Blob shot = res::Find("res\\player_shoot.ogg");
    const res::Blob saucer = res::Find("res\\SaucerSND-loop.ogg");
    ASSERT_NE(shot.size, 0u);
    ASSERT_NE(saucer.size, 0u);
    plat::Sound* once = plat::LoadSound(shot.data, shot.size, false);
    plat::Sound* loop = plat::LoadSound(saucer.data, saucer.size, true);
    ASSERT_NE(once, nullptr);
    ASSERT_NE(loop, nullptr);
    const double len = plat::SoundSeconds(once);
    EXPECT_GT(len, 0.0);
    const plat::Channel a = plat::AllocChannel(), b = plat::AllocChannel();
    plat::PlayOnChannel(a, once);
    plat::PlayOnChannel(b, loop);
    EXPECT_TRUE(plat::ChannelPlaying(a));
    EXPECT_NE(MsUntilSilent(a, static_cast<int>(len * 1000) + 3000), -1);
    plat::Delay(static_cast<int>(plat::SoundSeconds(loop) * 1000) + 100);
    EXPECT_TRUE(plat::ChannelPlaying(b));
    plat::StopChannel(b);
    EXPECT_FALSE(plat::ChannelPlaying(b));
}

// Presenting is held to a 60 Hz beat, but a new window's second frame is not held back for it:
// the first is as a rule only the black frame the game opens its window with, and the beat
// starts from the first picture. Frames cost next to nothing here; the quickest of three windows.
TEST(WindowPacing, TheSecondFrameOfANewWindowGoesOutAtOnceAndTheBeatHoldsTheRest) {
    using Ms = std::chrono::duration<double, std::milli>;
    double second = 1e9, rest = 0;
    for (int window = 0; window < 3; ++window) {
        plat::Shutdown();
        plat::SetTitle("Zerov Vexon v1.0");
        ASSERT_TRUE(plat::OpenWindow(kW, kH, false)) << SDL_GetError();
        plat::Cls();
        plat::Flip();
        const auto first = std::chrono::steady_clock::now();
        plat::Cls();
        plat::Flip();
        const auto then = std::chrono::steady_clock::now();
        for (int i = 0; i < 6; ++i) {
            plat::Cls();
            plat::Flip();
        }
        second = std::min(second, Ms(then - first).count());
        rest = std::max(rest, Ms(std::chrono::steady_clock::now() - then).count() / 6);
    }
    EXPECT_LT(second, 12.0) << "the first picture waited for the beat";
    EXPECT_GT(rest, 15.0) << "later frames are not held to 60 Hz";
}

}  // namespace
