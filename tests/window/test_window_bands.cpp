// The background grid drawn as one picture, and the heads-up display kept as one, against the
// same frames drawn line by line in immediate mode: whole frames of the menu and of play read
// back from the window must agree pixel for pixel within a small tolerance.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/random.h"
#include "game/state.h"
#include "frontend/frontend.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_bands.h"
#include "platform/sdl/sdl_lines.h"
#include "play/play.h"
#include "render/render.h"
#include "text/text.h"

namespace {

constexpr int kW = 1024, kH = 768;
// Largest difference allowed in any colour channel. The grid picture blends a pixel's bands in
// full precision and rounds once; line by line the window rounds to 8 bits after every band and
// every stroke, up to six times a pixel for the grid, and the display's kept picture, whose
// strokes round over black, adds the grid's share that shows through it rounded once (measured:
// at most 4 at the usual glow, 5 at the widest, in the display's corner of the screen).
constexpr int kTolerance = 5;

std::vector<uint8_t> WholeFrame() {
    glFinish();
    std::vector<uint8_t> px(size_t(kW) * kH * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

struct Comparison {
    int worst = 0;
    long differing = 0, lit = 0;
    int worst_x = -1, worst_y = -1;
};

Comparison Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Comparison c;
    for (size_t i = 0; i + 3 < a.size(); i += 4) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a[i + k]) - int(b[i + k])));
        if (d > 0) ++c.differing;
        if (d > c.worst) c.worst = d, c.worst_x = int(i / 4 % kW), c.worst_y = kH - 1 - int(i / 4 / kW);
        if (a[i] + a[i + 1] + a[i + 2] > 0) ++c.lit;
    }
    return c;
}

// A scene: how the game is set up, then frames run through it (frames of play unless it
// draws its own).
struct Scene {
    const char* name;
    void (*build)();
    int frames;
    void (*between)();   // after each frame (e.g. the grid moving), or nullptr
    void (*frame)() = nullptr;
};

void SetOffsets(float x1, float y1, float x2, float y2, float x3, float y3) {
    GridX1Offset = x1, GridY1Offset = y1, GridX2Offset = x2, GridY2Offset = y2;
    GridX3Offset = x3, GridY3Offset = y3;
}

void Play() {
    Cleartypes(1);
    ResetGame(0);
    Wave = 1, Lives = 3, Score = 12340, GracePeriod = 0, IntermissionCounter = 0;
    SetOffsets(0, 0, 0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) AddEnemies(Rand(0, 1023), Rand(0, 767), 3, 1.0f);
}

// Wave 8 broken into fragments, bursts going off and shots in flight.
void Dense() {
    Play();
    Wave = 8;
    SetOffsets(37, 81, 12, 59, 100, 5);
    for (int i = 0; i < 9; ++i) {
        const int x = Rand(0, 1023), y = Rand(0, 767);
        for (int k = 0; k < 3; ++k) AddEnemies(x, y, 2, 1.0f);
    }
    for (int k = 0; k < 10; ++k) AddEnemies(Rand(0, 1023), Rand(0, 767), 1, 2.0f);
    for (int i = 0; i < 20; ++i) AddExplosions(Rand(0, 1023), Rand(0, 767), 2, 0);
    for (int i = 0; i < 60; ++i) {
        PlayerBullets& b = PlayerBullets_list.Add();
        const int h = Rand(0, 359);
        b.x = float(Rand(0, 1023)), b.y = float(Rand(0, 767));
        b.xspeed = 9 * sintab[h], b.yspeed = -9 * costab[h];
        b.angle = float(h), b.Life = 90;
    }
}

// The grid alone, moving, from offsets that leave the edge lines out (an offset equal to
// its spacing) and at the widest glow.
void MovingGrid() {
    Cleartypes(1);
    ResetGame(0);
    Lives = 0, Dead = 0, GracePeriod = 0, IntermissionCounter = 0;
    player_x = -5000, player_y = -5000;   // no ship in the picture
    SetOffsets(96, 95, 64, 63, 128, 127);
    GlowAdjust = 3;
    MakeGlowAmountAdjust();
}

void NarrowGlow() {
    Play();
    SetOffsets(50, 20, 33, 1, 7, 120);
    GlowAdjust = -3;
    MakeGlowAmountAdjust();
}

// The main menu as it draws itself: the drifting grid, the logo arriving at three quarters
// alpha, the menu's lines and the demonstration field.
void Menu() {
    Cleartypes(1);
    ResetGame(0);
    ResetTitleAnimation();
    PrepmenuAsteroids();
    SetOffsets(10, 20, 30, 40, 50, 60);
}

void MenuFrame() {
    DrawMenuBackdrop();
    VectorFont("mainmenu", 14.5f, 15.0f, 0xFFFF00FF, 0.0f, 1.0f, 1.0f, 0, size16);
    CentreText(CreditLine, 35, 0xFF40C0FF);
    DrawAsteroids(1);
    TPoly::_End();
}

void ScoreUp() { Score += 10; }

const Scene kScenes[] = {
    {"menu with the logo arriving", Menu, 40, nullptr, MenuFrame},
    {"play", Play, 20, nullptr},
    {"play with the score going up", Play, 8, ScoreUp},
    {"dense", Dense, 12, nullptr},
    {"moving grid at the widest glow", MovingGrid, 25, GridMove},
    {"play at the narrowest glow", NarrowGlow, 15, GridMove},
};

class WindowBands : public testing::Test {
protected:
    void SetUp() override {
        ResetAllState();
        StartUp();
        ASSERT_TRUE(plat::WindowOpen());
    }
    void TearDown() override {
        plat::detail::TextureCopier::AllowProgram(true);
        plat::detail::LineDrawer::Allow(true);
        gl::SetBatching(true);
        gl::SetBandLayers(true);
        plat::Shutdown();
        ResetAllState();
    }

    // The scene's last frame, with the same seed and the same calls, through one path.
    std::vector<uint8_t> Render(const Scene& s, bool new_path) {
        // Everything from program start, so both paths start from the same game state.
        plat::Shutdown();
        ResetAllState();
        StartUp();
        gl::SetBatching(new_path);
        gl::SetBandLayers(new_path);
        SeedRnd(4242);
        GlowAdjust = 0;
        MakeGlowAmountAdjust();
        s.build();
        std::vector<uint8_t> frame;
        for (int i = 0; i < s.frames; ++i) {
            if (s.frame)
                s.frame();
            else
                PlayFrame();
            if (i + 1 == s.frames) frame = WholeFrame();
            plat::Flip();
            if (s.between) s.between();
        }
        return frame;
    }
};

}  // namespace

TEST_F(WindowBands, FramesOfPlayMatchTheLineByLinePicture) {
    for (const Scene& s : kScenes) {
        SCOPED_TRACE(s.name);
        const auto immediate = Render(s, false);
        const auto fast = Render(s, true);
        ASSERT_EQ(immediate.size(), fast.size());
        const Comparison c = Compare(immediate, fast);
        // The grid lights most of the screen, so the frames really hold a picture.
        EXPECT_GT(c.lit, long(kW) * kH / 2);
        EXPECT_LE(c.worst, kTolerance) << "worst at " << c.worst_x << "," << c.worst_y;
        std::printf("[ scene    ] %-32s differing pixels %ld of %d, largest difference %d\n", s.name,
                    c.differing, kW * kH, c.worst);
    }
}

// Without OpenGL 2 shaders fixed-function texturing lays the picture down: the very same texels
// reach the window, in a frame of play and in the menu (grid drifting, drawing over it).
TEST_F(WindowBands, PictureWithoutTheCopyShaderIsTheSame) {
    for (const Scene* s : {&kScenes[0], &kScenes[1]}) {
        SCOPED_TRACE(s->name);
        const auto shader = Render(*s, true);
        plat::detail::TextureCopier::AllowProgram(false);
        const auto fixed = Render(*s, true);
        plat::detail::TextureCopier::AllowProgram(true);
        ASSERT_EQ(shader.size(), fixed.size());
        const Comparison c = Compare(shader, fixed);
        EXPECT_GT(c.lit, long(kW) * kH / 2);
        EXPECT_EQ(c.worst, 0) << "worst at " << c.worst_x << "," << c.worst_y;
    }
}

// Glow lines drawn as one quad each, against the same lines as their strips' six triangles: the
// shader maps every pixel as the triangles do, so only a few pixels come out a rounding step
// apart (two where a step of the renderer's 8-bit filter weights falls on the dot's bright
// centre). Checked in the scenes full of lines and at both ends of the glow's range.
TEST_F(WindowBands, LinesAsQuadsMatchTheirStrips) {
    for (const Scene* s : {&kScenes[0], &kScenes[1], &kScenes[3], &kScenes[4], &kScenes[5]}) {
        SCOPED_TRACE(s->name);
        using plat::detail::LineDrawer;
        const long before = LineDrawer::Drawn();
        const auto quads = Render(*s, true);
        // The lines really went out as quads (in every frame after a window's first).
        EXPECT_GT(LineDrawer::Drawn(), before + 100);
        LineDrawer::Allow(false);
        const long off = LineDrawer::Drawn();
        const auto strips = Render(*s, true);
        EXPECT_EQ(LineDrawer::Drawn(), off);
        LineDrawer::Allow(true);
        const Comparison c = Compare(quads, strips);
        EXPECT_GT(c.lit, long(kW) * kH / 2);
        EXPECT_LE(c.worst, 2) << "worst at " << c.worst_x << "," << c.worst_y;
        EXPECT_LT(c.differing, 1000);
        std::printf("[ scene    ] %-32s differing pixels %ld of %d, largest difference %d\n", s->name,
                    c.differing, kW * kH, c.worst);
    }
}

// Over a picture already on screen (not just cleared) the grid blends onto it as its lines do.
TEST_F(WindowBands, GridOverEarlierDrawingMatchesItsLines) {
    std::vector<uint8_t> frames[2];
    for (int path = 0; path < 2; ++path) {
        gl::SetBatching(path == 1);
        gl::SetBandLayers(path == 1);
        SetOffsets(20, 40, 10, 30, 60, 90);
        plat::Cls();
        TPoly::_Begin();
        for (int y = 100; y < 700; y += 150)
            TPoly::Line(GlowingDot, 0, 50, float(y), 0xFFFFC040, 980, float(y + 40), 0xFF40C0FF, 30, 1, 0);
        GridWorks();
        TPoly::_End();
        frames[path] = WholeFrame();
        plat::Flip();
    }
    const Comparison c = Compare(frames[0], frames[1]);
    EXPECT_GT(c.lit, long(kW) * kH / 2);
    EXPECT_LE(c.worst, kTolerance) << "worst at " << c.worst_x << "," << c.worst_y;
    // The lines under the grid really show: the frame is brighter there than the grid alone.
    int bright = 0;
    for (size_t i = 0; i + 3 < frames[1].size(); i += 4)
        bright += std::max({frames[1][i], frames[1][i + 1], frames[1][i + 2]}) > 200;
    EXPECT_GT(bright, 500);
}

// The picture really takes the grid in the window (it would otherwise fall back to the lines
// and the comparisons above would compare a path with itself), and declines where it cannot
// stand in for the lines.
TEST_F(WindowBands, PictureTakesTheGridAndDeclinesWhatItCannotDraw) {
    const gl::BandLayer grid{64, 0, 0, 17, 13, 0, 767, 0, 1023, 0xFF30286E, 16};
    // A window's first frame with the grid has it drawn as lines (one way of drawing to get
    // ready for that frame); the picture takes over from the next.
    plat::Cls();
    EXPECT_FALSE(gl::DrawBandLayers(GlowingDot, &grid, 1));
    EXPECT_FALSE(gl::DrawBandLayers(GlowingDot, &grid, 1));
    plat::Flip();
    plat::Cls();
    EXPECT_TRUE(gl::DrawBandLayers(GlowingDot, &grid, 1));
    const auto picture = WholeFrame();
    EXPECT_GT(Compare(picture, std::vector<uint8_t>(picture.size(), 0)).lit, long(kW) * kH / 2);

    gl::BandLayer overlapping = grid;
    overlapping.width = 32;   // bands as wide as the spacing
    EXPECT_FALSE(gl::DrawBandLayers(GlowingDot, &overlapping, 1));
    gl::BandLayer four[4] = {grid, grid, grid, grid};
    EXPECT_FALSE(gl::DrawBandLayers(GlowingDot, four, 4));
    gl::SetBandLayers(false);
    EXPECT_FALSE(gl::DrawBandLayers(GlowingDot, &grid, 1));
    gl::SetBandLayers(true);
    plat::Flip();
}
