// surface_floor: window_floor's twin for the CPU backend. It opens a window the way the CPU
// backend does (same size, no OpenGL, SDL's framebuffer acceleration off so that the surface goes
// out through the display's shared memory), fills its surface black, draws one coloured triangle
// into it, presents that once through SDL_UpdateWindowSurface and ends. Timed from outside by
// scripts/bench_window.sh beside the game's launch on the CPU backend.
//
// With --black-first it first presents a black frame and then the triangle, as the game does.
// With ZV_FRAME_LOG=<file> it writes the game's frame-log line for each frame it presents.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/measure/frame_log.h"

namespace {

struct Presented {
    plat::detail::FrameStamp at;
    bool lit = false;
};

Presented Present(SDL_Window* window, bool lit) {
    SDL_UpdateWindowSurface(window);
    return {plat::detail::StampNow(), lit};
}

// The triangle of window_floor (half the view's width, centred), filled in orange.
void Triangle(SDL_Surface* s) {
    const Uint32 orange = SDL_MapRGB(s->format, 255, 128, 0);
    const int w = s->w, h = s->h;
    for (int y = h / 4; y < h * 3 / 4; ++y) {
        const float t = float(y - h / 4) / float(h / 2);   // 0 at the apex, 1 at the base
        const int half = int(t * float(w) / 4);
        SDL_Rect r{w / 2 - half, y, 2 * half, 1};
        SDL_FillRect(s, &r, orange);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool black_first = argc > 1 && std::strcmp(argv[1], "--black-first") == 0;
    if (argc > 1 && !black_first) {
        std::fprintf(stderr, "usage: surface_floor [--black-first]\n");
        return 2;
    }
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "surface_floor: no video: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("surface floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 768,
                                          SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface) {
        std::fprintf(stderr, "surface_floor: no window surface: %s\n", SDL_GetError());
        return 1;
    }
    Presented frames[2];
    int count = 0;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (black_first) frames[count++] = Present(window, false);
    Triangle(surface);
    frames[count++] = Present(window, true);
    if (const char* path = std::getenv("ZV_FRAME_LOG"); path && *path) {
        if (std::FILE* log = std::fopen(path, "w")) {
            for (int i = 0; i < count; ++i) plat::detail::WriteFrameLogLine(log, i + 1, frames[i].at, frames[i].lit);
            std::fclose(log);
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
