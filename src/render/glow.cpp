// The glow-line renderer: every line of the game is a short textured strip that stretches
// the soft glow dot along the segment and rounds both ends off with half a dot.
#include <cmath>
#include <cstring>

#include "game/state.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "render/render.h"

int32_t size16 = 16, size18 = 18, size20 = 20, size21 = 21, size24 = 24, size28 = 28, size32 = 32;

namespace {
// The frame bound last, and the texture-binding epoch it was bound in: a window opened
// anew or an image drawn by the 2D layer since then means it is no longer bound.
struct BoundFrame {
    bool some = false;
    unsigned texture = 0;
    uint32_t epoch = 0;
} GLFrame;

void BeginPrimitive(int mode) { gl::Begin(mode == TPoly::kPolygonMode ? gl::kPolygon : gl::kTriangleStrip); }
}  // namespace

float ColorBits(uint32_t color) {
    float f;
    std::memcpy(&f, &color, sizeof f);
    return f;
}

void TPoly::_Begin() { GLFrame.some = false; }

void TPoly::_End() {
    if (gl::PrimitiveOpen()) gl::End();
    gl::Flush();   // every line of the frame reaches the screen before it is presented
    GLFrame.some = false;
}

void TPoly::Initialise() { gl::Enable(gl::kColorMaterial); }

void TPoly::GetFrame(plat::Image* image, int frame, int mode, int force) {
    unsigned tex = gl::TextureOf(image, frame);
    uint32_t epoch = plat::BindEpoch();
    if (GLFrame.some && GLFrame.texture == tex && GLFrame.epoch == epoch) {
        if (force == 1) BeginPrimitive(mode);
        return;
    }
    if (gl::PrimitiveOpen()) gl::End();
    GLFrame = {true, tex, epoch};
    gl::Enable(gl::kTexture2D);
    gl::BindTexture(tex);
    gl::ShadeModel(gl::kSmooth);
    BeginPrimitive(mode);
}

void TPoly::Draw(plat::Image* image, int frame, const float* v, int count, int mode, int force) {
    if (count < 6 || count % 2 != 0) return;
    GetFrame(image, frame, mode, force);
    // Nine reals a vertex; a last vertex that the list does not hold in full is not sent.
    gl::Vertices(v, count / 9);
    if (force == 1) gl::End();
}

void TPoly::Line(plat::Image* image, int frame, float x1, float y1, uint32_t color1, float x2, float y2,
                 uint32_t color2, int width, uint8_t caps, uint8_t swapuv) {
    float dx = x1 - x2, dy = y1 - y2;
    float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0.0f)) return;  // both ends in one point: no direction, nothing to draw
    dx = dx / len * float(width);
    dy = dy / len * float(width);
    const float px = -dy, py = dx;
    const float c1 = ColorBits(color1), c2 = ColorBits(color2);

    float v[8 * 9];
    int n = 0;
    auto put = [&](float x, float y, float c, float u, float vv) {
        float* p = &v[n * 9];
        p[0] = x, p[1] = y, p[2] = 0.0f;
        p[3] = 0.0f, p[4] = 0.0f, p[5] = 1.0f;
        p[6] = c, p[7] = u, p[8] = vv;
        ++n;
    };
    if (caps != 0) {
        put(x1 + dx + px, y1 + dy + py, c1, 1.0f, 0.0f);
        put(x1 + dx - px, y1 + dy - py, c1, 1.0f, 1.0f);
        put(x1 + px, y1 + py, c1, 0.4985f, 0.0f);
        put(x1 - px, y1 - py, c1, 0.4985f, 1.0f);
        put(x2 + px, y2 + py, c2, 0.5015f, 0.0f);
        put(x2 - px, y2 - py, c2, 0.5015f, 1.0f);
        put(x2 - dx + px, y2 - dy + py, c2, 1.0f, 0.0f);
        put(x2 - dx - px, y2 - dy - py, c2, 1.0f, 1.0f);
    } else if (swapuv == 0) {
        put(x1 + px, y1 + py, c1, 0.0f, 0.0f);
        put(x1 - px, y1 - py, c1, 0.0f, 1.0f);
        put(x2 + px, y2 + py, c2, 1.0f, 0.0f);
        put(x2 - px, y2 - py, c2, 1.0f, 1.0f);
    } else {
        put(x1 + px, y1 + py, c1, 0.0f, 0.0f);
        put(x1 - px, y1 - py, c1, 1.0f, 0.0f);
        put(x2 + px, y2 + py, c2, 0.0f, 1.0f);
        put(x2 - px, y2 - py, c2, 1.0f, 1.0f);
    }
    Draw(image, frame, v, n * 9, kStripMode, 1);
}

void GlowLine(int x1, int y1, int x2, int y2, uint32_t color) {
    TPoly::Line(GlowingDot, 0, float(x1), float(y1), color, float(x2), float(y2), color, size16, 1, 0);
}

void MakeGlowAmountAdjust() {
    const int g = GlowAdjust;
    size16 = 16 + g;
    size18 = 18 + 2 * g;
    size20 = 20 + 2 * g;
    size21 = 21 + 2 * g;
    size24 = 24 + 3 * g;
    size28 = 28 + 3 * g;
    size32 = 32 + 3 * g;
}

void ResetGlowState() {
    GLFrame = {};
    size16 = 16, size18 = 18, size20 = 20, size21 = 21, size24 = 24, size28 = 28, size32 = 32;
}
