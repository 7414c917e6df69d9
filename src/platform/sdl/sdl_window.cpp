// The SDL backend's window and display: choosing a video driver, opening the window (resizable,
// or covering the desktop in full screen) with its OpenGL context, fitting the game's logical
// 1024 x 768 space into whatever size the drawable has, and the backend's lifetime.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_context.h"

namespace plat {
namespace detail {

void SdlBackend::Shutdown() {
    CloseWindow();
    pads_.Stop();
    audio_.reset();
    if (SDL_WasInit(0) != 0) SDL_Quit();
    pacing_started_ = false;
}

void SdlBackend::EndProgram(int status) {
    Shutdown();
    std::fflush(stdout);
    std::exit(status);
}

void SdlBackend::ApplyTitle(const std::string& title) {
    if (window_) SDL_SetWindowTitle(window_, title.c_str());
}

bool SdlBackend::OpenWindow(int w, int h, bool fullscreen) {
    CloseWindow();
    if (w <= 0 || h <= 0) return false;
    // The video subsystem stays up from the first window until Shutdown.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        if (!PickVideoDriver()) return false;
        // A display server that has just seen our last connection close can refuse the
        // next one for a moment; a few short tries before giving up.
        bool up = false;
        for (int attempt = 0; attempt < 4 && !up; ++attempt) {
            if (attempt > 0) SDL_Delay(50);
            up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }
        if (!up) return false;
        if (!OnRealDisplay()) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
    }
    // Drawn on the CPU: no OpenGL at all, and SDL presents the surface through the display's own
    // shared memory rather than a renderer of its own.
    if (cpu_) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    else AskForGameContext();
    const Uint32 base = cpu_ ? Uint32(SDL_WINDOW_ALLOW_HIGHDPI) : kGameWindowFlags;
    bool full = fullscreen;
    bool made = false;
    if (fullscreen) {
        // Full screen covers the desktop at its own resolution; the monitor's mode is
        // never changed. The game's picture is scaled to fit, with black bars.
        made = CreateWindowAndContext(w, h, base | SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    if (!made) {
        full = false;  // no full screen to be had: a window is better than nothing
        int ww = w, wh = h;
        FitOnDisplay(ww, wh);
        made = CreateWindowAndContext(ww, wh, base | SDL_WINDOW_RESIZABLE);
        if (made) SDL_SetWindowMinimumSize(window_, std::max(1, w / 4), std::max(1, h / 4));
    }
    if (!made) return false;
    fullscreen_ = full;
    logical_w_ = w;
    logical_h_ = h;
    SDL_StopTextInput();
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    if (cpu_) {
        cpu_draw_.NewWindow();
        AttachSurface();
        if (!surface_) {
            CloseWindow();
            return false;
        }
    } else {
        SetupContext();
    }
    ChooseFramePacing();
    return true;
}

AudioDevice& SdlBackend::Audio() {
    if (!audio_) {
        audio_ = MakeMixerAudio();
        if (!audio_) audio_ = MakeNullAudio({});
    }
    return *audio_;
}

// Without a display server to talk to there is no window to open; asking SDL anyway
// only fills standard error with its drivers' complaints. X11 is preferred when both
// X11 and Wayland are there.
bool SdlBackend::PickVideoDriver() {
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
bool SdlBackend::OnRealDisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    const std::string name = driver;
    if (name != "offscreen" && name != "dummy") return true;
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    return wanted != nullptr && std::string(wanted).find(name) != std::string::npos;
}

// A window of the game's size, made smaller (same shape) when the desktop has no room
// for it, leaving some for the window's frame and the desktop's panels.
void SdlBackend::FitOnDisplay(int& w, int& h) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    const double room_w = usable.w * 0.95, room_h = usable.h * 0.9;
    if (w <= room_w && h <= room_h) return;
    const double s = std::min(room_w / w, room_h / h);
    w = std::max(1, static_cast<int>(w * s));
    h = std::max(1, static_cast<int>(h * s));
}

bool SdlBackend::CreateWindowAndContext(int w, int h, Uint32 flags) {
    window_ = SDL_CreateWindow(Title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) return false;
    if (cpu_) return true;
    ctx_ = SDL_GL_CreateContext(window_);
    if (!ctx_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return false;
    }
    return true;
}

void SdlBackend::CloseWindow() {
    prim_open_ = false;
    prim_.clear();
    batch_.clear();
    if (ctx_) SDL_GL_DeleteContext(ctx_);
    if (window_) SDL_DestroyWindow(window_);
    ctx_ = nullptr;
    window_ = nullptr;
    surface_ = nullptr;
    surface_pixels_ = nullptr;
    surface_w_ = surface_h_ = 0;
    cpu_draw_.Target(nullptr, 0, 0, 0, logical_w_, logical_h_);
    cpu_draw_.NewWindow();
    fullscreen_ = false;
    font_texture_ = 0;
    text_.clear();
    gl_bound_ = 0;
    bands_.Forget();
    for (LayerCache& layer : layers_) layer.Forget();
    painter_.Forget();
    copier_.Forget();
    lines_.Forget();
    window_frames_ = 0;
    first_lines_frame_ = -1;
    first_grid_frame_ = -1;
    strips_readied_ = false;
    line_starts_.clear();
    capturing_ = false;
    layer_slot_ = 0;
}

// Fresh OpenGL state for a new context: the 2D projection, blending, and whatever the
// glow renderer had enabled in the old context.
void SdlBackend::SetupContext() {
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
    glClear(GL_COLOR_BUFFER_BIT);
}

// The logical 1024 x 768 space fills the drawable, or the largest centred part of it
// with the same shape; the rest stays black (Cls clears the whole drawable). Sizes are
// the drawable's own pixels, so a HiDPI screen gets its full sharpness.
void SdlBackend::UpdateViewport() {
    if (!window_ || !ctx_) return;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    if (dw <= 0 || dh <= 0) {
        dw = logical_w_;
        dh = logical_h_;
    }
    drawable_w_ = dw;
    drawable_h_ = dh;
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

// A frame starts on the window's current size, even when the resize has not come
// through the event queue yet.
void SdlBackend::FollowDrawableSize() {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    if (dw > 0 && dh > 0 && (dw != drawable_w_ || dh != drawable_h_)) UpdateViewport();
}

std::unique_ptr<Backend> MakeSdlBackend() { return std::make_unique<SdlBackend>(); }
std::unique_ptr<Backend> MakeSdlCpuBackend() { return std::make_unique<SdlBackend>(true); }

}  // namespace detail

// Here rather than beside UseHeadlessBackend, so that a program without a window (the
// replay checker) links no SDL at all.
void UseSdlBackend() {
    auto b = detail::MakeSdlBackend();
    if (!b) {
        std::fprintf(stderr, "zerov-vexon: the SDL backend could not be started\n");
        std::exit(1);
    }
    detail::Install(std::move(b));
}
}  // namespace plat
