// The SDL backend: an SDL2 window with an OpenGL (compatibility profile) context, the 2D
// layer and the glow renderer's batched geometry on it, the 60 Hz frame cap, the keyboard and
// game controllers from SDL events, and the audio device (our mixer on SDL's audio callback). One object owns it all;
// its work is split by responsibility over sdl_window.cpp (window, display, lifetime),
// sdl_draw.cpp (2D drawing, batching, cached layers), sdl_pacing.cpp (frame pacing and clock)
// and sdl_input.cpp (events); the pictures it keeps are in sdl_bands.*, sdl_layer.* and
// sdl_copy.*.
#pragma once

#include <SDL.h>
#include <GL/gl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/cpu/cpu_draw.h"
#include "platform/gl.h"
#include "platform/sdl/sdl_bands.h"
#include "platform/sdl/sdl_copy.h"
#include "platform/sdl/sdl_layer.h"
#include "platform/sdl/sdl_lines.h"
#include "platform/sdl/sdl_gamepad.h"

namespace plat {
namespace detail {

using Clock = std::chrono::steady_clock;

// For tests: `watch` is called with every frame of a window drawn in full, just before it is
// presented (nullptr: nothing is).
void WatchFramesBeforePresenting(void (*watch)());
// For tests that compare pictures, not timing: false lets windows present frames as fast as
// they are drawn, without the 60 Hz cap (true, the program-start value, restores it).
void PaceFramesInWindows(bool on);

// For tests: the CPU backend's frame as drawn so far (0x00RRGGBB words, `pitch` words a row);
// nullptr when the active backend is not the SDL one drawing on the CPU.
const uint32_t* CpuFrame(int& w, int& h, int& pitch);

class SdlBackend final : public Backend {
public:
    // `cpu`: frames drawn by our own code and presented through the window surface, no OpenGL.
    explicit SdlBackend(bool cpu = false) : cpu_(cpu), start_(Clock::now()) { batch_.reserve(1 << 14); }
    bool DrawsOnCpu() const { return cpu_; }
    SDL_Window* Window() const { return window_; }   // for tests
    const uint32_t* CpuPixels(int& w, int& h, int& pitch);
    ~SdlBackend() override {
        Shutdown();
        DetachCpu();
    }

    bool Headless() const override { return false; }

    void Shutdown() override;
    [[noreturn]] void EndProgram(int status) override;

    // ---- Window ---------------------------------------------------------------------------

    void ApplyTitle(const std::string& title) override;
    bool OpenWindow(int w, int h, bool fullscreen) override;
    bool WindowOpen() const override { return window_ != nullptr; }
    bool FullScreen() const override { return window_ != nullptr && fullscreen_; }

    // ---- 2D layer ---------------------------------------------------------------------------

    void Cls() override;
    void Flip() override;
    void SetAlphaBlend() override;
    void DrawImage(Image* img, float x, float y, int frame) override;
    void DrawText(const std::string& text, float x, float y) override;
    void FreeTexture(Image* img) override;

    // ---- The glow renderer's OpenGL calls ----------------------------------------------------

    unsigned TextureOf(const Image* img, int frame) override;
    void GlEnable(unsigned cap) override;
    void GlBindTexture(unsigned texture) override;
    void GlShadeModel(unsigned mode) override;
    void GlBegin(unsigned mode) override;
    void GlEnd() override;
    bool GlPrimitiveOpen() const override { return cpu_ ? cpu_draw_.PrimitiveOpen() : prim_open_; }

    void GlColor(const uint8_t rgba[4]) override;
    void GlNormal(float x, float y, float z) override;
    void GlTexCoord(float u, float v) override;
    void GlVertex(float x, float y, float z) override;
    void GlFlush() override;
    void GlVertices(const float* v, int count) override;
    void GlSetBatching(bool on) override;
    bool GlBatching() const override { return batching_; }

    bool GlBandLayers(Image* dot, const gl::BandLayer* layers, int count) override;
    void GlBeginLayer() override;
    void GlEndLayer() override;
    bool BackBufferLit() override;
    void GlSetBandLayers(bool on) override {
        band_layers_ = on;
        cpu_draw_.SetBandLayers(on);
    }
    bool GlBandLayersOn() const override { return band_layers_; }

    // ---- Input, audio, clock --------------------------------------------------------------------

    void PollInput() override { PumpEvents(); }
    int GamepadCount() override { return pads_.Count(); }
    // The ones already plugged in report themselves through the event queue.
    void StartControllers() override { pads_.Start(); }

    AudioDevice& Audio() override;
    uint32_t Millisecs() override;
    void Delay(int ms) override;
    std::string CurrentDate() override;

private:
    class Textured2D;   // the 2D layer's texture scope (sdl_draw.cpp)

    // ---- Drawing on the CPU (sdl_surface.cpp) ---------------------------------------------------
    // The window's surface as the frame drawn into (or a frame of our own, converted when it is
    // presented, where the surface has another pixel format); done again when the window's size
    // changed.
    void AttachSurface();
    void DetachCpu();
    void CpuCls();
    void CpuPresent();
    bool cpu_ = false;
    CpuDrawer cpu_draw_;
    SDL_Surface* surface_ = nullptr;
    int surface_w_ = 0, surface_h_ = 0;
    void* surface_pixels_ = nullptr;
    std::vector<uint32_t> own_frame_;   // when the surface's pixels cannot be drawn into directly
   // the 2D layer's texture scope (sdl_draw.cpp)

    // Without a display server to talk to there is no window to open; asking SDL anyway
    // only fills standard error with its drivers' complaints. X11 is preferred when both
    // X11 and Wayland are there.
    static bool PickVideoDriver();

    // SDL falls back to drivers that draw nowhere ("offscreen", "dummy") when there is no
    // display; a window nobody can see counts as no window, unless asked for by name.
    static bool OnRealDisplay();

    // A window of the game's size, made smaller (same shape) when the desktop has no room
    // for it, leaving some for the window's frame and the desktop's panels.
    static void FitOnDisplay(int& w, int& h);
    bool CreateWindowAndContext(int w, int h, Uint32 flags);
    void CloseWindow();

    // Fresh OpenGL state for a new context: the 2D projection, blending, and whatever the
    // glow renderer had enabled in the old context.
    void SetupContext();

    // The logical 1024 x 768 space fills the drawable, or the largest centred part of it
    // with the same shape; the rest stays black (Cls clears the whole drawable). Sizes are
    // the drawable's own pixels, so a HiDPI screen gets its full sharpness.
    void UpdateViewport();

    // A frame starts on the window's current size, even when the resize has not come
    // through the event queue yet.
    void FollowDrawableSize();
    // The view shows the logical screen pixel for pixel (not scaled to the window).
    bool UnscaledView() const;
    void SyncCurrentAttributes();
    bool HasTexture(const Image& img) const;
    // Readies the software renderer's way of drawing glow strips ahead of the first frame
    // that has them (see sdl_draw.cpp).
    void ReadyStrips();

    // The image's texture for this window, made (and left bound) when it has none yet.
    unsigned MakeTexture(Image* img);

    // The bitmap font as one texture per window: white where a glyph pixel is set.
    unsigned FontTexture();

    // ---- Batching --------------------------------------------------------------------------

    static bool Batchable(unsigned mode);

    // Attribute calls go straight to OpenGL in immediate mode (and inside a primitive that
    // cannot be batched); while batching they only set the values the next vertices take.
    bool Direct() const { return !batching_ || (prim_open_ && prim_direct_); }

    // A glBegin is open in OpenGL itself: no other OpenGL call is allowed until glEnd.
    bool ImmediatePrimitiveOpen() const { return prim_open_ && prim_direct_; }

    void Tri(size_t a, size_t b, size_t c);

    // The gathered primitive as separate triangles, each keeping its vertex order and its
    // last vertex the one OpenGL takes the flat colour from, so that the picture is the
    // same as immediate mode's.
    void AppendTriangles();
    void FlushBatch();   // the bitmap text and then the strips waiting, in that order
    void FlushStrips();
    // Bitmap text is gathered, a quad per glyph that has pixels, and drawn in one go before
    // anything else is drawn: a screen of text rows costs one draw instead of one per row.
    struct TextQuad {
        TextureCopier::Rect at;   // the glyph's cell and its place in the font's texture
        float rgba[4];
    };
    std::vector<TextQuad> text_;
    void FlushText();
    void DrawTriangles(const BatchVertex* triangles, size_t count);
    // The batch in its order, its glow lines as one quad each where the context has the shader
    // and the lines' state allows (see sdl_lines.h), the rest as triangles.
    void DrawBatch();
    // After a batch: has the renderer start on what it was sent once that covers enough of the
    // screen (in logical pixels; measured best at about a fifth of it).
    void StartDrawingEarly();
    // Draws the gathered strips into the layer's picture (see sdl_layer.h); false, with them
    // still gathered, when that cannot be done.
    bool MakeLayerPicture(LayerCache& layer);
    static constexpr double kDrawEarlyArea = 150000;

    // ---- Frame pacing ------------------------------------------------------------------------

    void ChooseFramePacing();

    // The sleeping limiter: one deadline every 1/60 s, kept as an exact running sum so the
    // average is 60.0 frames per second; falls behind gracefully instead of rushing.
    void PaceFrame();

    // While vsync is on, the first frames tell whether it really holds us at the display's
    // 60 Hz; when frames come faster, the display does not wait and the limiter takes over.
    void WatchVsync();

    // ---- Events ----------------------------------------------------------------------------------

    void PumpEvents();

    // Window and context.
    SDL_Window* window_ = nullptr;
    SDL_GLContext ctx_ = nullptr;
    bool fullscreen_ = false;
    int logical_w_ = 1024, logical_h_ = 768;
    int drawable_w_ = 0, drawable_h_ = 0;   // what the viewport was fitted to
    bool alpha_blend_ = false;
    GLuint font_texture_ = 0;
    GLuint gl_bound_ = 0;  // the texture bound in OpenGL right now

    // What the glow renderer set, carried over to a new context.
    std::vector<unsigned> enabled_caps_;
    unsigned shade_model_ = 0;

    // The glow renderer's primitives.
    // Gathering strips into batches measured faster on the frames the game draws, so it is
    // the default; immediate mode stays available (gl::SetBatching(false)).
    bool batching_ = true;
    bool prim_open_ = false;
    bool prim_direct_ = true;
    unsigned prim_mode_ = 0;
    BatchVertex cur_{0, 0, 0, 0, 0, 1, 0, 0, {1, 1, 1, 1}};
    std::vector<BatchVertex> prim_;   // vertices of the primitive being gathered
    std::vector<BatchVertex> batch_;  // triangles waiting for the next flush
    std::vector<size_t> line_starts_;  // where 8-vertex strips (maybe glow lines) begin in it
    LineDrawer lines_;
    long window_frames_ = 0;       // presented since the window opened
    long first_lines_frame_ = -1;  // the first of them with lines batched (-1: none yet)
    long first_grid_frame_ = -1;   // the first of them asked for the grid's picture (-1: none yet)
    bool strips_readied_ = false;  // ReadyStrips has run in this window
    std::vector<LineVertex> line_quads_, one_line_;  // scratch for DrawBatch
    double queued_area_ = 0;   // of the batches sent since the renderer was last told to start
    // The grid's layers as one picture laid over the screen (measured far cheaper than its
    // strips on a software renderer); off, they go through the strips like every other line.
    bool band_layers_ = true;
    BandPainter bands_;
    bool just_cleared_ = false;   // nothing drawn since the screen was cleared to black
    // A cached layer's strips are being gathered (see sdl_layer.h); anything else drawn after
    // some of them ends that, and they are drawn as usual.
    bool capturing_ = false;
    std::vector<LayerCache> layers_;   // by their order in a frame
    size_t layer_slot_ = 0;            // the next layer's in this frame
    size_t current_slot_ = 0;          // the layer being gathered
    static constexpr size_t kMaxLayers = 8;
    LayerPainter painter_;
    TextureCopier copier_;   // lays the grid's and the layers' pictures down

    // Frame pacing.
    bool vsync_ = false;
    int trial_count_ = 0;
    Clock::time_point trial_start_{};
    bool pacing_started_ = false;
    Clock::time_point next_frame_{};

    Clock::time_point start_;
    std::unique_ptr<AudioDevice> audio_;

    // Keyboard and controllers.
    KeyRouter router_;
    Gamepads pads_{router_};
};

}  // namespace detail
}  // namespace plat
