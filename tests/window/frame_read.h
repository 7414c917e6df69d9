// The frame a window test has drawn, read back the same way on either drawing backend: rows
// from the top, three bytes (red, green, blue) a pixel, the drawable's own size.
#pragma once

#include <GL/gl.h>
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/renderer.h"
#include "platform/sdl/sdl_backend.h"

namespace window_test {

struct Frame {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
};

// The game's window on either backend (nullptr when none is open).
inline SDL_Window* GameWindow() {
    auto* b = dynamic_cast<plat::detail::SdlBackend*>(&plat::detail::Active());
    return b ? b->Window() : nullptr;
}

// Its size in pixels: the OpenGL drawable, or the window surface.
inline void DrawableSize(SDL_Window* win, int* w, int* h) {
    if (SDL_GL_GetCurrentWindow() == win && win) SDL_GL_GetDrawableSize(win, w, h);
    else SDL_GetWindowSizeInPixels(win, w, h);
}

// Brings the window to w x h and waits (bounded) until its drawable has that size.
inline bool ResizeTo(int w, int h) {
    SDL_Window* win = GameWindow();
    if (!win) return false;
    SDL_SetWindowSize(win, w, h);
    for (int i = 0; i < 200; ++i) {
        plat::PollInput();
        int dw = 0, dh = 0;
        DrawableSize(win, &dw, &dh);
        if (dw == w && dh == h) return true;
        SDL_Delay(10);
    }
    return false;
}

// True while the active SDL backend draws on the CPU.
inline bool OnCpu() {
    int w = 0, h = 0, pitch = 0;
    return plat::detail::CpuFrame(w, h, pitch) != nullptr;
}

inline Frame ReadFrame() {
    Frame f;
    int pitch = 0;
    if (const uint32_t* px = plat::detail::CpuFrame(f.w, f.h, pitch)) {
        f.rgb.resize(size_t(f.w) * size_t(f.h) * 3);
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) {
                const uint32_t c = px[size_t(y) * size_t(pitch) + size_t(x)];
                uint8_t* o = &f.rgb[(size_t(y) * size_t(f.w) + size_t(x)) * 3];
                o[0] = uint8_t(c >> 16), o[1] = uint8_t(c >> 8), o[2] = uint8_t(c);
            }
        return f;
    }
    SDL_Window* win = SDL_GL_GetCurrentWindow();
    if (!win) return f;
    SDL_GL_GetDrawableSize(win, &f.w, &f.h);
    std::vector<uint8_t> px(size_t(f.w) * size_t(f.h) * 3);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, f.w, f.h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    f.rgb.resize(px.size());
    const size_t row = size_t(f.w) * 3;
    for (int y = 0; y < f.h; ++y)
        std::copy(px.begin() + long(size_t(f.h - 1 - y) * row), px.begin() + long(size_t(f.h - y) * row),
                  f.rgb.begin() + long(size_t(y) * row));
    return f;
}

}  // namespace window_test
