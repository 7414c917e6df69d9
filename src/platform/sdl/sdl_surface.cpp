// The SDL backend drawing on the CPU: the window surface as the frame our own code draws into,
// presented with SDL_UpdateWindowSurface; and the choice between that and OpenGL.
#include <dirent.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl/renderer.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_context.h"

namespace plat {
namespace detail {
namespace {

// The surface's pixels are 32-bit words of 0x??RRGGBB: ours exactly.
bool OursExactly(const SDL_Surface* s) {
    const SDL_PixelFormat* f = s->format;
    // The top byte's mask is not looked at, since it may hold anything. The pitch must divide by 4
    // because rows are stepped in whole pixels, and a surface that needs locking is refused
    // because drawing writes to it without a lock.
    return f && f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF &&
           s->pitch % 4 == 0 && !SDL_MUSTLOCK(s);
}

SdlBackend* g_cpu_backend = nullptr;   // the SDL backend drawing on the CPU, while one is active

}  // namespace

// Points the drawing at the window's surface when its pixels suit, otherwise at own_frame_, which
// CpuPresent converts.
void SdlBackend::AttachSurface() {
    g_cpu_backend = this;
    surface_ = window_ ? SDL_GetWindowSurface(window_) : nullptr;
    if (!surface_ || surface_->w <= 0 || surface_->h <= 0) {
        // A null surface_ makes OpenWindow give up and CpuPresent do nothing.
        surface_ = nullptr;
        cpu_draw_.Target(nullptr, 0, 0, 0, logical_w_, logical_h_);
        return;
    }
    surface_w_ = surface_->w, surface_h_ = surface_->h;
    surface_pixels_ = surface_->pixels;
    if (OursExactly(surface_)) {
        // An empty own_frame_ tells CpuPresent that no conversion is needed, so a frame left from
        // an earlier surface has to go.
        own_frame_.clear();
        own_frame_.shrink_to_fit();
        // SDL's pitch is in bytes and the target's in pixels: 4096 bytes become 1024.
        cpu_draw_.Target(static_cast<uint32_t*>(surface_->pixels), surface_w_, surface_h_, surface_->pitch / 4,
                         logical_w_, logical_h_);
    } else {
        own_frame_.assign(size_t(surface_w_) * size_t(surface_h_), 0);
        cpu_draw_.Target(own_frame_.data(), surface_w_, surface_h_, surface_w_, logical_w_, logical_h_);
    }
}

void SdlBackend::DetachCpu() {
    // Another backend may have attached since; its registration must survive this one's detaching.
    if (g_cpu_backend == this) g_cpu_backend = nullptr;
}

void SdlBackend::CpuCls() {
    if (!window_ || cpu_draw_.PrimitiveOpen()) return;
    // A frame starts on the window's current size: a resized window has a new surface.
    SDL_Surface* now = SDL_GetWindowSurface(window_);
    // A new surface could sit at the old one's address, so its size and pixel pointer are compared
    // as well.
    if (!now || now != surface_ || now->w != surface_w_ || now->h != surface_h_ || now->pixels != surface_pixels_)
        AttachSurface();
    cpu_draw_.Cls();
}

void SdlBackend::CpuPresent() {
    if (!surface_) return;
    if (!own_frame_.empty()) {
        if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
        // SDL's RGB888 is 32 bits a pixel with an unused top byte, hence rows of width times 4
        // bytes.
        SDL_ConvertPixels(surface_w_, surface_h_, SDL_PIXELFORMAT_RGB888, own_frame_.data(), surface_w_ * 4,
                          surface_->format->format, surface_->pixels, surface_->pitch);
        if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    }
    SDL_UpdateWindowSurface(window_);
}

const uint32_t* SdlBackend::CpuPixels(int& w, int& h, int& pitch) {
    // On null, w, h and pitch are left as they were.
    if (!cpu_ || !window_ || !cpu_draw_.HasTarget()) return nullptr;
    cpu_draw_.Finish();
    Raster& r = cpu_draw_.Frame();
    w = r.Width(), h = r.Height(), pitch = r.Pitch();
    return r.Pixels();
}

const uint32_t* CpuFrame(int& w, int& h, int& pitch) {
    return g_cpu_backend ? g_cpu_backend->CpuPixels(w, h, pitch) : nullptr;
}

std::unique_ptr<Backend> MakeSdlCpuBackend();

}  // namespace detail

namespace {
Renderer g_active = Renderer::kAuto;
std::string g_reason;

std::string Lower(std::string s) {
    // tolower is undefined for negative values, which a plain char can hold.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool HasRenderNode() {
    DIR* d = opendir("/dev/dri");
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d))
        if (std::strncmp(e->d_name, "renderD", 7) == 0) found = true;
    closedir(d);
    return found;
}

// The OpenGL renderer's name, from a hidden window's context made and dropped at once; empty
// when none can be had.
std::string GlRendererName() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return "";
    std::string name;
    // SDL reads the OpenGL attributes when it creates the window, so they are asked for first.
    detail::AskForGameContext();
    if (SDL_Window* w = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)) {
        if (SDL_GLContext ctx = SDL_GL_CreateContext(w)) {
            using GetString = const unsigned char* (*)(unsigned);
            // Creating the context also made it current, which glGetString needs.
            auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
            const unsigned char* s = get ? get(0x1F01) : nullptr;   // GL_RENDERER
            // Copied now, because the string belongs to the context deleted next.
            if (s) name = reinterpret_cast<const char*>(s);
            SDL_GL_DeleteContext(ctx);
        }
        SDL_DestroyWindow(w);
    }
    // SDL counts subsystem starts, so this undoes only the one above and leaves video up if it was
    // already running.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return name;
}
}  // namespace

// Case does not matter; on an unknown word `out` keeps its value.
bool ParseRenderer(const std::string& text, Renderer& out) {
    const std::string t = Lower(text);
    if (t == "cpu") out = Renderer::kCpu;
    else if (t == "gl" || t == "opengl") out = Renderer::kGl;
    else if (t == "auto") out = Renderer::kAuto;
    else return false;
    return true;
}

const char* RendererName(Renderer r) {
    switch (r) {
        case Renderer::kCpu: return "cpu";
        case Renderer::kGl: return "gl";
        default: return "auto";
    }
}

// The cheap checks come first, so a window and context are made only when they leave the question
// open. Each outcome fills `why`.
Renderer ProbeRenderer(std::string& why) {
    if (!HasRenderNode()) {
        why = "no GPU render node in /dev/dri";
        return Renderer::kCpu;
    }
    const char* soft = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    // Unset, empty and "0" all count as off; "1" or "true" picks the CPU.
    if (soft && *soft && std::strcmp(soft, "0") != 0) {
        why = "LIBGL_ALWAYS_SOFTWARE is set";
        return Renderer::kCpu;
    }
    const std::string name = GlRendererName();
    const std::string low = Lower(name);
    if (name.empty()) {
        why = "no OpenGL context to be had";
        return Renderer::kCpu;
    }
    for (const char* software : {"llvmpipe", "softpipe", "swrast"})
        if (low.find(software) != std::string::npos) {
            why = "OpenGL is the software renderer " + name;
            return Renderer::kCpu;
        }
    why = "OpenGL renderer " + name;
    return Renderer::kGl;
}

void UseSdlBackend(Renderer r) {
    if (r == Renderer::kAuto) {
        r = ProbeRenderer(g_reason);
    } else {
        g_reason = std::string("chosen by hand");
    }
    // Stored after kAuto is resolved, so ActiveRenderer then names the renderer really chosen.
    g_active = r;
    if (r == Renderer::kGl) {
        UseSdlBackend();
        return;
    }
    detail::Install(detail::MakeSdlCpuBackend());
}

Renderer ActiveRenderer() { return g_active; }
const std::string& RendererReason() { return g_reason; }

}  // namespace plat
