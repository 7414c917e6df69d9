// The headless backend with real pixels (see headless_pixels.h): a thin layer over the
// recording backend that hands every drawing call on to it and to the CPU drawer as well.
#include "platform/cpu/headless_pixels.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/backend.h"
#include "platform/cpu/cpu_draw.h"

namespace {

using plat::detail::Backend;

// Draws each frame into g_work and, at Flip, copies it to g_shown, from which the functions in
// namespace headless hand it out. The backend passes calls first to the recording backend inside
// it, which also supplies window state, input, audio and clock, then to its drawer. These
// variables are shared at file scope, so a finished frame can still be read once its backend is
// gone. OpenWindow must succeed before drawing has g_work as its target.
std::vector<uint32_t> g_shown;
std::vector<uint32_t> g_work;
int g_w = 0, g_h = 0;
bool g_keep_shown = true;   // Flip copies the frame to g_shown
// The newest backend's drawer, not owned; null once that backend is destroyed.
plat::detail::CpuDrawer* g_drawer = nullptr;

class PixelBackend final : public Backend {
public:
    PixelBackend(int w, int h, bool as_window)
        : inner_(plat::detail::MakeHeadlessBackend()), w_(w), h_(h), as_window_(as_window) {
        g_shown.clear();
        g_work.assign(size_t(w) * size_t(h), 0);
        g_w = w, g_h = h;
        g_keep_shown = true;
        g_drawer = &draw_;
    }
    ~PixelBackend() override {
        // A replacement is constructed before Install receives it, so g_drawer may already point
        // at the new drawer when this one dies; clearing it unconditionally would cut off the new
        // one.
        if (g_drawer == &draw_) g_drawer = nullptr;
    }

    bool Headless() const override { return true; }
    void Shutdown() override {
        inner_->Shutdown();
        // Detaches the drawer from g_work, which the next backend refills.
        draw_.Target(nullptr, 0, 0, 0, 1024, 768);
        draw_.NewWindow();
    }
    [[noreturn]] void EndProgram(int status) override {
        inner_->EndProgram(status);
        std::abort();
    }
    void ApplyTitle(const std::string& title) override { inner_->ApplyTitle(title); }
    bool OpenWindow(int w, int h, bool fullscreen) override {
        if (!inner_->OpenWindow(w, h, fullscreen)) return false;
        draw_.NewWindow();
        // The frame keeps the size given at construction, whatever the window asks for: a 640 x
        // 480 window on the default frame still yields 1024 x 768 pixels.
        draw_.Target(g_work.data(), w_, h_, w_, w, h);
        // Goes to the drawer alone, so this first clear is not recorded as a call of the game's.
        draw_.Cls();
        return true;
    }
    bool WindowOpen() const override { return inner_->WindowOpen(); }
    bool FullScreen() const override { return inner_->FullScreen(); }

    void Cls() override {
        inner_->Cls();
        draw_.Cls();
    }
    void Flip() override {
        // Drawing may still be waiting in the drawer, so it is finished before the copy. The copy
        // in turn precedes the inner Flip, so code run from there already finds this frame.
        draw_.Finish();
        if (g_keep_shown) g_shown = g_work;
        inner_->Flip();
    }
    void SetAlphaBlend() override {
        inner_->SetAlphaBlend();
        draw_.SetAlphaBlend();
    }
    void DrawImage(plat::Image* img, float x, float y, int frame) override {
        inner_->DrawImage(img, x, y, frame);
        // The test guards only the read of img->texture; a null image is still passed to both draw
        // calls.
        if (img) draw_.Name(img->texture, img);
        draw_.DrawImage(img, x, y, frame);
    }
    void DrawText(const std::string& text, float x, float y) override {
        inner_->DrawText(text, x, y);
        draw_.DrawText(text, x, y);
    }
    void FreeTexture(plat::Image* img) override {
        // Here the drawer goes first, while the image is still as the inner backend left it.
        draw_.FreeTexture(img);
        inner_->FreeTexture(img);
    }
    unsigned TextureOf(const plat::Image* img, int frame) override {
        const unsigned name = inner_->TextureOf(img, frame);
        // Tells the drawer which image the number stands for, since GlBindTexture later passes
        // only the number.
        draw_.Name(name, img);
        return name;
    }
    void GlEnable(unsigned cap) override {
        inner_->GlEnable(cap);
        draw_.Enable(cap);
    }
    void GlBindTexture(unsigned texture) override {
        inner_->GlBindTexture(texture);
        draw_.BindTexture(texture);
    }
    void GlShadeModel(unsigned mode) override {
        inner_->GlShadeModel(mode);
        draw_.ShadeModel(mode);
    }
    void GlBegin(unsigned mode) override {
        inner_->GlBegin(mode);
        draw_.Begin(mode);
    }
    void GlEnd() override {
        inner_->GlEnd();
        draw_.End();
    }
    bool GlPrimitiveOpen() const override { return inner_->GlPrimitiveOpen(); }
    void GlColor(const uint8_t rgba[4]) override {
        inner_->GlColor(rgba);
        draw_.Color(rgba);
    }
    void GlNormal(float x, float y, float z) override { inner_->GlNormal(x, y, z); }
    void GlTexCoord(float u, float v) override {
        inner_->GlTexCoord(u, v);
        draw_.TexCoord(u, v);
    }
    void GlVertex(float x, float y, float z) override {
        // Depth is recorded but not drawn: the drawer takes x and y alone.
        inner_->GlVertex(x, y, z);
        draw_.Vertex(x, y);
    }
    void GlVertices(const float* v, int count) override {
        inner_->GlVertices(v, count);
        if (draw_.PrimitiveOpen()) draw_.Vertices(v, count);
    }
    void GlSetBatching(bool on) override { inner_->GlSetBatching(on); }
    void GlFlush() override { inner_->GlFlush(); }
    bool GlBatching() const override { return inner_->GlBatching(); }
    // Every grid line is recorded (and drawn) on its own, as the headless backend does; drawn
    // as in a window, the grid is one picture and still layers are kept (nothing is recorded).
    bool GlBandLayers(plat::Image* dot, const gl::BandLayer* layers, int count) override {
        return as_window_ && draw_.BandLayers(dot, layers, count);
    }
    void GlBeginLayer() override {
        if (as_window_) draw_.BeginLayer();
    }
    void GlEndLayer() override {
        if (as_window_) draw_.EndLayer();
    }
    void GlSetBandLayers(bool on) override {
        if (as_window_) draw_.SetBandLayers(on);
    }
    bool GlBandLayersOn() const override { return as_window_ && draw_.BandLayersOn(); }
    bool BackBufferLit() override { return draw_.Lit(); }
    void PollInput() override { inner_->PollInput(); }
    plat::detail::AudioDevice& Audio() override { return inner_->Audio(); }
    uint32_t Millisecs() override { return inner_->Millisecs(); }
    void Delay(int ms) override { inner_->Delay(ms); }
    std::string CurrentDate() override { return inner_->CurrentDate(); }

    plat::detail::CpuDrawer draw_;

private:
    std::unique_ptr<Backend> inner_;
    int w_, h_;
    bool as_window_;
};

}  // namespace

namespace plat {
void UseHeadlessPixelBackend(int w, int h, bool as_window) {
    // Each size falls back on its own: 0 x 600 becomes 1024 x 600.
    detail::Install(std::make_unique<PixelBackend>(w > 0 ? w : 1024, h > 0 ? h : 768, as_window));
}
}  // namespace plat

namespace headless {
// The reference follows later frames, so a caller comparing two frames must copy the first.
const std::vector<uint32_t>& FramePixels() { return g_keep_shown ? g_shown : g_work; }
int FrameWidth() { return g_w; }
int FrameHeight() { return g_h; }
void KeepShownFrames(bool on) {
    g_keep_shown = on;
    // After copying is switched on again, FramePixels stays empty until the next Flip.
    if (!on) g_shown = {};
}
const std::vector<uint32_t>& DrawnSoFar() {
    // Without this, operations still queued would be absent from g_work.
    if (g_drawer) g_drawer->Finish();
    return g_work;
}
}  // namespace headless

namespace plat::cpu {

bool WritePng(const std::string& path, const uint32_t* pixels, int w, int h) {
    if (!pixels || w <= 0 || h <= 0) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Allocated before setjmp, so that a jump back from a libpng error does not skip its
    // construction or destructor.
    std::vector<uint8_t> row(size_t(w) * 3);
    bool ok = png && info;
    // With no error handler given, libpng reports a failure in the calls below by jumping back
    // here with a non-zero value, which leads to the else branch.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < h; ++y) {
            const uint32_t* p = pixels + size_t(y) * size_t(w);
            // The top byte is dropped and the rest stored red first: 0x00FF8040 becomes 255, 128,
            // 64.
            for (int x = 0; x < w; ++x)
                row[size_t(x) * 3] = uint8_t(p[x] >> 16), row[size_t(x) * 3 + 1] = uint8_t(p[x] >> 8),
                                row[size_t(x) * 3 + 2] = uint8_t(p[x]);
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // The file is closed even after a failure, and a failed close counts as one, since buffered
    // bytes may only be written then. A false result can leave a partial file behind.
    return std::fclose(f) == 0 && ok;
}

}  // namespace plat::cpu
