// The real backend: an SDL2 window with an OpenGL (compatibility profile) context, the
// keyboard from SDL events, the 60 Hz frame cap, and the SDL_mixer audio device.
#include <SDL.h>
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "backend.h"
#include "sdl_keys.h"
#include "keys.h"

namespace plat {
namespace detail {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr double kFramePeriodMs = 1000.0 / 60.0;
// Vsync is only trusted once the first frames show it really waits for a ~60 Hz display.
constexpr int kVsyncTrialSkip = 3;       // the first frames after opening are irregular
constexpr int kVsyncTrialFrames = 30;
constexpr double kVsyncMinIntervalMs = 15.0;

// One vertex of the batched glow geometry, laid out for the client arrays.
struct BatchVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    float rgba[4];  // as OpenGL itself holds glColor4ubv's bytes: c / 255
};

// The font sheet: characters 32..127 in 16 columns by 6 rows of 8 x 16 cells.
constexpr int kFontColumns = 16;
constexpr int kFontRows = 6;
constexpr int kFontSheetW = kFontColumns * kTextCellWidth;
constexpr int kFontSheetH = kFontRows * kTextCellHeight;

class SdlBackend final : public Backend {
public:
    SdlBackend() : start_(Clock::now()) { batch_.reserve(1 << 14); }
    ~SdlBackend() override { Shutdown(); }

    bool Headless() const override { return false; }

    void Shutdown() override {
        CloseWindow();
        audio_.reset();
        if (SDL_WasInit(0) != 0) SDL_Quit();
        pacing_started_ = false;
    }

    [[noreturn]] void EndProgram(int status) override {
        Shutdown();
        std::fflush(stdout);
        std::exit(status);
    }

    // ---- Window ---------------------------------------------------------------------------

    void ApplyTitle(const std::string& title) override {
        if (window_) SDL_SetWindowTitle(window_, title.c_str());
    }

    bool OpenWindow(int w, int h, bool fullscreen) override {
        CloseWindow();
        if (w <= 0 || h <= 0) return false;
        // The video subsystem stays up from the first window until Shutdown.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
            if (!PickVideoDriver()) return false;
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
            if (!OnRealDisplay()) {
                SDL_QuitSubSystem(SDL_INIT_VIDEO);
                return false;
            }
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);

        const Uint32 base = SDL_WINDOW_OPENGL;
        bool full = fullscreen;
        bool made = false;
        if (fullscreen) {
            // A real mode change first; a desktop-sized window with the game's logical
            // space letterboxed in it when that mode cannot be had.
            SDL_DisplayMode want{}, got{};
            want.w = w;
            want.h = h;
            if (SDL_GetClosestDisplayMode(0, &want, &got) != nullptr)
                made = CreateWindowAndContext(w, h, base | SDL_WINDOW_FULLSCREEN);
            if (!made) made = CreateWindowAndContext(w, h, base | SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        if (!made) {
            full = false;  // no full screen to be had: a window is better than nothing
            made = CreateWindowAndContext(w, h, base);
        }
        if (!made) return false;
        fullscreen_ = full;
        logical_w_ = w;
        logical_h_ = h;
        SDL_StopTextInput();
        SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
        SetupContext();
        ChooseFramePacing();
        return true;
    }

    bool WindowOpen() const override { return window_ != nullptr; }
    bool FullScreen() const override { return window_ != nullptr && fullscreen_; }

    // ---- 2D layer ---------------------------------------------------------------------------

    void Cls() override {
        if (!ctx_ || ImmediatePrimitiveOpen()) return;
        FlushBatch();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    void Flip() override {
        if (ctx_ && !ImmediatePrimitiveOpen()) FlushBatch();
        PaceFrame();
        if (window_) SDL_GL_SwapWindow(window_);
        WatchVsync();
        PumpEvents();
    }

    void SetAlphaBlend() override {
        alpha_blend_ = true;
        if (!ctx_ || ImmediatePrimitiveOpen()) return;
        FlushBatch();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    void DrawImage(Image* img, float x, float y, int frame) override {
        if (!ctx_ || !img || ImmediatePrimitiveOpen()) return;
        FlushBatch();
        const unsigned tex = MakeTexture(img);
        if (tex == 0) return;
        (void)frame;  // an image is a single frame
        const DrawState& d = Draw();
        const float x0 = x - img->handle_x * d.scale_x;
        const float y0 = y - img->handle_y * d.scale_y;
        const float x1 = x0 + static_cast<float>(img->width) * d.scale_x;
        const float y1 = y0 + static_cast<float>(img->height) * d.scale_y;
        Textured2D scope(*this, tex);
        glColor4f(d.r / 255.0f, d.g / 255.0f, d.b / 255.0f, d.alpha);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(x0, y0);
        glTexCoord2f(1, 0);
        glVertex2f(x1, y0);
        glTexCoord2f(1, 1);
        glVertex2f(x1, y1);
        glTexCoord2f(0, 1);
        glVertex2f(x0, y1);
        glEnd();
    }

    void DrawText(const std::string& text, float x, float y) override {
        if (!ctx_ || text.empty() || ImmediatePrimitiveOpen()) return;
        FlushBatch();
        const unsigned tex = FontTexture();
        if (tex == 0) return;
        const DrawState& d = Draw();
        Textured2D scope(*this, tex);
        glColor4f(d.r / 255.0f, d.g / 255.0f, d.b / 255.0f, d.alpha);
        glBegin(GL_QUADS);
        float cx = x;
        for (unsigned char c : text) {
            if (c >= 32 && c <= 126 && BitmapGlyph(c) != nullptr) {
                const int cell = c - 32;
                const float u0 = static_cast<float>(cell % kFontColumns) / kFontColumns;
                const float v0 = static_cast<float>(cell / kFontColumns) / kFontRows;
                const float u1 = u0 + 1.0f / kFontColumns;
                const float v1 = v0 + 1.0f / kFontRows;
                const float x1 = cx + kTextCellWidth, y1 = y + kTextCellHeight;
                glTexCoord2f(u0, v0);
                glVertex2f(cx, y);
                glTexCoord2f(u1, v0);
                glVertex2f(x1, y);
                glTexCoord2f(u1, v1);
                glVertex2f(x1, y1);
                glTexCoord2f(u0, v1);
                glVertex2f(cx, y1);
            }
            cx += kTextCellWidth;
        }
        glEnd();
    }

    void FreeTexture(Image* img) override {
        if (!img) return;
        if (ctx_ && img->texture != 0 && img->texture_window == WindowGeneration() && !ImmediatePrimitiveOpen()) {
            FlushBatch();
            GLuint t = img->texture;
            glDeleteTextures(1, &t);
            if (gl_bound_ == t) gl_bound_ = 0;
            BumpBindEpoch();
        }
        img->texture = 0;
        img->texture_window = 0;
    }

    // ---- The glow renderer's OpenGL calls ----------------------------------------------------

    unsigned TextureOf(const Image* img, int frame) override {
        (void)frame;
        if (!ctx_ || !img) return 0;
        // The texture cache lives in the image; making it does not change the picture.
        auto* mut = const_cast<Image*>(img);
        if (HasTexture(*mut)) return mut->texture;
        // No texture can be made inside glBegin/glEnd. The caller binds the new texture
        // next, which would end the primitive anyway; end it now.
        if (ImmediatePrimitiveOpen()) GlEnd();
        const GLuint keep = gl_bound_;
        const unsigned tex = MakeTexture(mut);
        glBindTexture(GL_TEXTURE_2D, keep);
        gl_bound_ = keep;
        return tex;
    }

    void GlEnable(unsigned cap) override {
        // Nothing else turns these off (the 2D layer puts back what it changes), so an
        // enable seen before is already in force and costs no flush.
        if (std::find(enabled_caps_.begin(), enabled_caps_.end(), cap) != enabled_caps_.end()) return;
        if (ImmediatePrimitiveOpen()) return;  // OpenGL ignores it inside glBegin/glEnd
        enabled_caps_.push_back(cap);
        if (!ctx_) return;  // applied when the next window's context is set up
        FlushBatch();
        glEnable(cap);
    }

    void GlBindTexture(unsigned texture) override {
        if (!ctx_ || ImmediatePrimitiveOpen() || texture == gl_bound_) return;
        FlushBatch();
        glBindTexture(GL_TEXTURE_2D, texture);
        gl_bound_ = texture;
    }

    void GlShadeModel(unsigned mode) override {
        if (mode == shade_model_ || ImmediatePrimitiveOpen()) return;
        shade_model_ = mode;
        if (!ctx_) return;
        FlushBatch();
        glShadeModel(mode);
    }

    void GlBegin(unsigned mode) override {
        if (prim_open_) GlEnd();
        prim_open_ = true;
        prim_mode_ = mode;
        prim_direct_ = !batching_ || !Batchable(mode);
        if (!ctx_) return;
        if (prim_direct_) {
            FlushBatch();
            glBegin(mode);
        } else {
            prim_.clear();
        }
    }

    void GlEnd() override {
        if (!prim_open_) return;
        prim_open_ = false;
        if (!ctx_) return;
        if (prim_direct_) {
            glEnd();
        } else {
            AppendTriangles();
        }
    }

    bool GlPrimitiveOpen() const override { return prim_open_; }

    void GlColor(const uint8_t rgba[4]) override {
        for (int i = 0; i < 4; ++i) cur_.rgba[i] = static_cast<float>(rgba[i]) / 255.0f;
        if (ctx_ && Direct()) glColor4ubv(rgba);
    }

    void GlNormal(float x, float y, float z) override {
        cur_.nx = x;
        cur_.ny = y;
        cur_.nz = z;
        if (ctx_ && Direct()) glNormal3f(x, y, z);
    }

    void GlTexCoord(float u, float v) override {
        cur_.u = u;
        cur_.v = v;
        if (ctx_ && Direct()) glTexCoord2f(u, v);
    }

    void GlVertex(float x, float y, float z) override {
        if (!prim_open_ || !ctx_) return;
        if (prim_direct_) {
            glVertex3f(x, y, z);
            return;
        }
        BatchVertex v = cur_;
        v.x = x;
        v.y = y;
        v.z = z;
        prim_.push_back(v);
    }

    void GlFlush() override {
        if (ctx_ && !ImmediatePrimitiveOpen()) FlushBatch();
    }

    void GlVertices(const float* v, int count) override {
        if (count <= 0) return;
        if (!prim_open_ || !ctx_ || !prim_direct_) {
            Backend::GlVertices(v, count);   // batched (or nothing open): through the current attributes
            return;
        }
        uint32_t c = 0;
        for (int i = 0; i < count; ++i, v += 9) {
            std::memcpy(&c, &v[6], sizeof c);
            glColor4ub(GLubyte(c >> 16), GLubyte(c >> 8), GLubyte(c), GLubyte(c >> 24));
            glNormal3f(v[3], v[4], v[5]);
            glTexCoord2f(v[7], v[8]);
            glVertex3f(v[0], v[1], v[2]);
        }
        // Keep the remembered attributes in step with what OpenGL now holds.
        v -= 9;
        for (int i = 0; i < 4; ++i) cur_.rgba[i] = float((c >> (i == 3 ? 24 : 16 - 8 * i)) & 0xFF) / 255.0f;
        cur_.nx = v[3], cur_.ny = v[4], cur_.nz = v[5];
        cur_.u = v[7], cur_.v = v[8];
    }

    void GlSetBatching(bool on) override {
        if (on == batching_) return;
        if (prim_open_) GlEnd();
        FlushBatch();
        batching_ = on;
        if (!on && ctx_) SyncCurrentAttributes();
    }

    bool GlBatching() const override { return batching_; }

    // ---- Input, audio, clock --------------------------------------------------------------------

    void PollInput() override { PumpEvents(); }

    AudioDevice& Audio() override {
        if (!audio_) {
            audio_ = MakeMixerAudio();
            if (!audio_) audio_ = MakeNullAudio({});
        }
        return *audio_;
    }

    uint32_t Millisecs() override {
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
    }

    void Delay(int ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    std::string CurrentDate() override {
        static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        std::time_t now = std::time(nullptr);
        std::tm lt{};
        if (!localtime_r(&now, &lt)) return "1 Jan 1970";
        return std::to_string(lt.tm_mday) + " " + kMonths[lt.tm_mon % 12] + " " + std::to_string(lt.tm_year + 1900);
    }

private:
    // Binds a texture for the 2D layer and sets up masking or blending; puts back the
    // texture enable and the alpha test afterwards. The binding itself stays changed (the
    // platform layer bumps the bind epoch for it).
    class Textured2D {
    public:
        Textured2D(SdlBackend& b, GLuint tex) : texture_was_on_(glIsEnabled(GL_TEXTURE_2D) == GL_TRUE) {
            if (!texture_was_on_) glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, tex);
            b.gl_bound_ = tex;
            // Without alpha blending the 2D layer masks: transparent pixels are not drawn.
            // The test is on the texture's own alpha: the fragment's alpha is the texture's
            // times the drawing alpha, so the threshold scales with it.
            mask_ = !b.alpha_blend_;
            if (mask_) {
                glEnable(GL_ALPHA_TEST);
                glAlphaFunc(GL_GREATER, 0.5f * Draw().alpha);
            }
        }
        ~Textured2D() {
            if (mask_) glDisable(GL_ALPHA_TEST);
            if (!texture_was_on_) glDisable(GL_TEXTURE_2D);
        }
        Textured2D(const Textured2D&) = delete;
        Textured2D& operator=(const Textured2D&) = delete;

    private:
        bool texture_was_on_;
        bool mask_ = false;
    };

    // Without a display server to talk to there is no window to open; asking SDL anyway
    // only fills standard error with its drivers' complaints. X11 is preferred when both
    // X11 and Wayland are there.
    static bool PickVideoDriver() {
        if (std::getenv("SDL_VIDEODRIVER")) return true;
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const bool has_x11 = x11 && *x11, has_wayland = wayland && *wayland;
        if (!has_x11 && !has_wayland) return false;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, has_x11 ? "x11" : "wayland");
        return true;
    }

    // SDL falls back to drivers that draw nowhere ("offscreen", "dummy") when there is no
    // display; a window nobody can see counts as no window, unless asked for by name.
    static bool OnRealDisplay() {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver) return false;
        const std::string name = driver;
        if (name != "offscreen" && name != "dummy") return true;
        const char* wanted = std::getenv("SDL_VIDEODRIVER");
        return wanted != nullptr && std::string(wanted).find(name) != std::string::npos;
    }

    bool CreateWindowAndContext(int w, int h, Uint32 flags) {
        window_ = SDL_CreateWindow(Title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
        if (!window_) return false;
        ctx_ = SDL_GL_CreateContext(window_);
        if (!ctx_) {
            SDL_DestroyWindow(window_);
            window_ = nullptr;
            return false;
        }
        return true;
    }

    void CloseWindow() {
        prim_open_ = false;
        prim_.clear();
        batch_.clear();
        if (ctx_) SDL_GL_DeleteContext(ctx_);
        if (window_) SDL_DestroyWindow(window_);
        ctx_ = nullptr;
        window_ = nullptr;
        fullscreen_ = false;
        font_texture_ = 0;
        gl_bound_ = 0;
    }

    // Fresh OpenGL state for a new context: the 2D projection, blending, and whatever the
    // glow renderer had enabled in the old context.
    void SetupContext() {
        UpdateViewport();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (alpha_blend_) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        for (unsigned cap : enabled_caps_) glEnable(cap);
        if (shade_model_ != 0) glShadeModel(shade_model_);
        SyncCurrentAttributes();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // The logical 1024 x 768 space fills the drawable, or the largest centred part of it
    // with the same shape (full screen on a display of another shape).
    void UpdateViewport() {
        if (!window_ || !ctx_) return;
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(window_, &dw, &dh);
        if (dw <= 0 || dh <= 0) {
            dw = logical_w_;
            dh = logical_h_;
        }
        int vw = dw, vh = dh;
        if (static_cast<long>(dw) * logical_h_ > static_cast<long>(dh) * logical_w_)
            vw = static_cast<int>(static_cast<long>(dh) * logical_w_ / logical_h_);
        else
            vh = static_cast<int>(static_cast<long>(dw) * logical_h_ / logical_w_);
        glViewport((dw - vw) / 2, (dh - vh) / 2, vw, vh);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, logical_w_, logical_h_, 0.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
    }

    void SyncCurrentAttributes() {
        glColor4fv(cur_.rgba);
        glNormal3f(cur_.nx, cur_.ny, cur_.nz);
        glTexCoord2f(cur_.u, cur_.v);
    }

    bool HasTexture(const Image& img) const {
        return img.texture != 0 && img.texture_window == WindowGeneration();
    }

    // The image's texture for this window, made (and left bound) when it has none yet.
    unsigned MakeTexture(Image* img) {
        if (HasTexture(*img)) return img->texture;
        if (img->width <= 0 || img->height <= 0 ||
            img->rgba.size() != static_cast<size_t>(img->width) * static_cast<size_t>(img->height) * 4)
            return 0;
        GLuint tex = 0;
        glGenTextures(1, &tex);
        if (tex == 0) return 0;
        glBindTexture(GL_TEXTURE_2D, tex);
        gl_bound_ = tex;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img->width, img->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     img->rgba.data());
        img->texture = tex;
        img->texture_window = WindowGeneration();
        return tex;
    }

    // The bitmap font as one texture per window: white where a glyph pixel is set.
    unsigned FontTexture() {
        if (font_texture_ != 0) return font_texture_;
        std::vector<uint8_t> sheet(static_cast<size_t>(kFontSheetW) * kFontSheetH * 4, 0);
        for (int c = 32; c <= 126; ++c) {
            const uint8_t* glyph = BitmapGlyph(static_cast<unsigned char>(c));
            if (!glyph) continue;
            const int cell = c - 32;
            const int ox = (cell % kFontColumns) * kTextCellWidth;
            const int oy = (cell / kFontColumns) * kTextCellHeight;
            for (int row = 0; row < kTextCellHeight; ++row) {
                for (int col = 0; col < kTextCellWidth; ++col) {
                    if (!(glyph[row] & (0x80 >> col))) continue;
                    uint8_t* p = &sheet[(static_cast<size_t>(oy + row) * kFontSheetW + ox + col) * 4];
                    p[0] = p[1] = p[2] = p[3] = 255;
                }
            }
        }
        GLuint tex = 0;
        glGenTextures(1, &tex);
        if (tex == 0) return 0;
        glBindTexture(GL_TEXTURE_2D, tex);
        gl_bound_ = tex;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kFontSheetW, kFontSheetH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     sheet.data());
        font_texture_ = tex;
        return tex;
    }

    // ---- Batching --------------------------------------------------------------------------

    static bool Batchable(unsigned mode) {
        return mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN ||
               mode == GL_QUADS || mode == GL_POLYGON;
    }

    // Attribute calls go straight to OpenGL in immediate mode (and inside a primitive that
    // cannot be batched); while batching they only set the values the next vertices take.
    bool Direct() const { return !batching_ || (prim_open_ && prim_direct_); }

    // A glBegin is open in OpenGL itself: no other OpenGL call is allowed until glEnd.
    bool ImmediatePrimitiveOpen() const { return prim_open_ && prim_direct_; }

    void Tri(size_t a, size_t b, size_t c) {
        batch_.push_back(prim_[a]);
        batch_.push_back(prim_[b]);
        batch_.push_back(prim_[c]);
    }

    // The gathered primitive as separate triangles, each keeping its vertex order and its
    // last vertex the one OpenGL takes the flat colour from, so that the picture is the
    // same as immediate mode's.
    void AppendTriangles() {
        const size_t n = prim_.size();
        switch (prim_mode_) {
            case GL_TRIANGLES:
                for (size_t i = 0; i + 2 < n; i += 3) Tri(i, i + 1, i + 2);
                break;
            case GL_TRIANGLE_STRIP:
                for (size_t i = 0; i + 2 < n; ++i) {
                    if (i % 2 == 0)
                        Tri(i, i + 1, i + 2);
                    else
                        Tri(i + 1, i, i + 2);
                }
                break;
            case GL_TRIANGLE_FAN:
                for (size_t i = 1; i + 1 < n; ++i) Tri(0, i, i + 1);
                break;
            case GL_QUADS:
                for (size_t i = 0; i + 3 < n; i += 4) {
                    Tri(i, i + 1, i + 3);
                    Tri(i + 1, i + 2, i + 3);
                }
                break;
            case GL_POLYGON:  // a polygon takes its flat colour from its first vertex
                for (size_t i = 1; i + 1 < n; ++i) Tri(i, i + 1, 0);
                break;
            default:
                break;
        }
        prim_.clear();
    }

    void FlushBatch() {
        if (batch_.empty() || !ctx_) {
            batch_.clear();
            return;
        }
        const GLsizei stride = sizeof(BatchVertex);
        const BatchVertex* v = batch_.data();
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, stride, &v->x);
        glNormalPointer(GL_FLOAT, stride, &v->nx);
        glColorPointer(4, GL_FLOAT, stride, v->rgba);
        glTexCoordPointer(2, GL_FLOAT, stride, &v->u);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(batch_.size()));
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        batch_.clear();
        // The colour array leaves the current colour undefined; put ours back.
        glColor4fv(cur_.rgba);
    }

    // ---- Frame pacing ------------------------------------------------------------------------

    void ChooseFramePacing() {
        vsync_ = false;
        trial_count_ = 0;
        SDL_DisplayMode mode{};
        const int display = SDL_GetWindowDisplayIndex(window_);
        const bool sixty = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 &&
                           mode.refresh_rate >= 59 && mode.refresh_rate <= 61;
        if (sixty && SDL_GL_SetSwapInterval(1) == 0) {
            vsync_ = true;
        } else {
            SDL_GL_SetSwapInterval(0);
        }
        pacing_started_ = false;
    }

    // The sleeping limiter: one deadline every 1/60 s, kept as an exact running sum so the
    // average is 60.0 frames per second; falls behind gracefully instead of rushing.
    void PaceFrame() {
        if (vsync_ && window_) return;
        const auto now = Clock::now();
        const auto period = std::chrono::duration_cast<Clock::duration>(Millis(kFramePeriodMs));
        if (!pacing_started_) {
            pacing_started_ = true;
            next_frame_ = now;
        }
        next_frame_ += period;
        if (next_frame_ > now) {
            std::this_thread::sleep_until(next_frame_);
        } else if (now - next_frame_ > 3 * period) {
            next_frame_ = now;  // far behind (a stall): start afresh rather than race to catch up
        }
    }

    // While vsync is on, the first frames tell whether it really holds us at the display's
    // 60 Hz; when frames come faster, the display does not wait and the limiter takes over.
    void WatchVsync() {
        if (!vsync_ || !window_ || trial_count_ > kVsyncTrialSkip + kVsyncTrialFrames) return;
        ++trial_count_;
        if (trial_count_ == kVsyncTrialSkip) trial_start_ = Clock::now();
        if (trial_count_ == kVsyncTrialSkip + kVsyncTrialFrames) {
            const double avg = Millis(Clock::now() - trial_start_).count() / kVsyncTrialFrames;
            if (avg < kVsyncMinIntervalMs) {
                SDL_GL_SetSwapInterval(0);
                vsync_ = false;
                pacing_started_ = false;
            }
            ++trial_count_;
        }
    }

    // ---- Events ----------------------------------------------------------------------------------

    void PumpEvents() {
        if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
        KeyState& keys = Keys();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT:
                    keys.close_requested = true;
                    break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) keys.close_requested = true;
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                        // Keys let go while another window has the focus never report a release.
                        for (int k = 0; k < key::Count; ++k) keys.Release(k);
                    }
                    if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && !ImmediatePrimitiveOpen()) {
                        FlushBatch();
                        UpdateViewport();
                    }
                    break;
                case SDL_KEYDOWN:
                    if (e.key.repeat == 0) {
                        const int k = VirtualKey(e.key.keysym);
                        if (k > 0) keys.Press(k);
                    }
                    break;
                case SDL_KEYUP: {
                    const int k = VirtualKey(e.key.keysym);
                    if (k > 0) keys.Release(k);
                    break;
                }
                default:
                    break;
            }
        }
    }

    // Window and context.
    SDL_Window* window_ = nullptr;
    SDL_GLContext ctx_ = nullptr;
    bool fullscreen_ = false;
    int logical_w_ = 1024, logical_h_ = 768;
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

    // Frame pacing.
    bool vsync_ = false;
    int trial_count_ = 0;
    Clock::time_point trial_start_{};
    bool pacing_started_ = false;
    Clock::time_point next_frame_{};

    Clock::time_point start_;
    std::unique_ptr<AudioDevice> audio_;
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend() { return std::make_unique<SdlBackend>(); }

}  // namespace detail
}  // namespace plat
