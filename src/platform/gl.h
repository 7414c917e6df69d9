// The few OpenGL calls the glow renderer makes, behind a facade: the SDL backend sends
// them to OpenGL (immediately or batched), the headless backend records them.
#pragma once

#include <cstdint>

namespace plat {
struct Image;
}

namespace gl {

// The OpenGL enumerants the glow renderer uses, with their OpenGL values.
constexpr unsigned kTriangleStrip = 0x0005;
constexpr unsigned kPolygon = 0x0009;
constexpr unsigned kTexture2D = 0x0DE1;
constexpr unsigned kColorMaterial = 0x0B57;
constexpr unsigned kSmooth = 0x1D01;

// Texture name of frame `frame` of `img` for the current window (0 when it has none).
unsigned TextureOf(const plat::Image* img, int frame);

void Enable(unsigned cap);
void BindTexture(unsigned texture);
void ShadeModel(unsigned mode);
void Begin(unsigned mode);
void End();
bool PrimitiveOpen();
void Color4ubv(const uint8_t rgba[4]);
void Normal3f(float x, float y, float z);
void TexCoord2f(float u, float v);
void Vertex3f(float x, float y, float z);
// A run of vertices of nine reals each (x, y, z, normal x, y, z, the colour word's bits,
// u, v): for every vertex in turn the same as Color4ubv, Normal3f, TexCoord2f, Vertex3f,
// in one call.
void Vertices(const float* nine_per_vertex, int vertex_count);

// Batched sending: strips are gathered and drawn together at the next flush point (an image
// drawn, a frame presented or cleared), in call order. Immediate: every call goes straight
// to OpenGL. The headless backend records the same either way.
void SetBatching(bool on);
// Sends whatever has been gathered so far.
void Flush();
bool Batching();

// ---- Whole-screen bands ----------------------------------------------------------------------

// One layer of axis-aligned glow lines across the whole screen, as the grid draws them: the
// vertical lines at x_first, x_first + spacing, ... (x_count of them) from (x, y_top) to
// (x, y_bottom), then the horizontal lines at y_first + k * spacing (y_count of them) from
// (x_left, y) to (x_right, y); each a capped glow line of half-thickness `width` in `color`,
// textured with the dot the caller names.
struct BandLayer {
    float spacing;
    float x_first, y_first;
    int x_count, y_count;
    float y_top, y_bottom, x_left, x_right;
    uint32_t color;
    int width;
};
// Draws the layers in order, each pixel as the glow lines would have left it, as one picture
// laid over the screen. Returns false, having drawn nothing, when the backend cannot (no
// window, switched off, a scaled view, more than three layers, or bands of one direction that
// would overlap): the caller then draws the lines one by one. The headless backend always
// returns false, so it records every line.
bool DrawBandLayers(plat::Image* dot, const BandLayer* layers, int count);
// The band picture is on by default; off, every line goes through the strips.
void SetBandLayers(bool on);
bool BandLayersOn();

// ---- Cached layers ---------------------------------------------------------------------------

// The glow lines sent between BeginLayer and EndLayer are kept as a picture while they come out
// the same, with the same texture, from frame to frame (the heads-up display), and the picture
// is laid down in their place: the same pixels within rounding, far less drawing. Only where
// strips are gathered (batching on) and the view is not scaled; anything else drawn between the
// lines (an image, text, a clear) makes them go out as usual. The headless backend records the
// lines as always.
void BeginLayer();
void EndLayer();

}  // namespace gl
