// window_floor: the least any program here can do between launch and its first lit frame. It
// opens a window with OpenGL the way the game does (same size, attributes and OpenGL driver),
// clears it, draws one coloured triangle, presents that once and ends. Timed from outside by
// scripts/bench_window.sh beside the game's own launch, so the game's start-up can be read
// against what the desktop, SDL and the OpenGL driver cost before anything is drawn.
//
// With --black-first it first presents a cleared (black) frame and then the triangle, as a program
// must that shows black before its first picture (the game does: its colour ramp's frame).
//
// With ZV_FRAME_LOG=<file> it writes the game's frame-log line for each frame it presents: its
// number, the real time just after presenting (nanoseconds since the epoch), 1 when lit (0 for
// the black frame) and the processor time of the process so far.
#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/measure/frame_log.h"
#include "platform/sdl/sdl_context.h"

namespace {

// A presented frame, kept in memory and logged at the end, so that writing the log is not part
// of what is timed.
struct Presented {
    plat::detail::FrameStamp at;
    bool lit = false;
};

Presented Present(SDL_Window* window, bool lit) {
    SDL_GL_SwapWindow(window);
    return {plat::detail::StampNow(), lit};
}

}  // namespace

int main(int argc, char** argv) {
    const bool black_first = argc > 1 && std::strcmp(argv[1], "--black-first") == 0;
    if (argc > 1 && !black_first) {
        std::fprintf(stderr, "usage: window_floor [--black-first]\n");
        return 2;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "window_floor: no video: %s\n", SDL_GetError());
        return 1;
    }
    plat::detail::AskForGameContext();
    SDL_Window* window = SDL_CreateWindow("window floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 768,
                                          plat::detail::kGameWindowFlags);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "window_floor: no OpenGL window: %s\n", SDL_GetError());
        return 1;
    }
    Presented frames[2];
    int count = 0;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (black_first) {
        frames[count++] = Present(window, false);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glColor3f(1.0f, 0.5f, 0.0f);
    glBegin(GL_TRIANGLES);
    glVertex2f(-0.5f, -0.5f);
    glVertex2f(0.5f, -0.5f);
    glVertex2f(0.0f, 0.5f);
    glEnd();
    frames[count++] = Present(window, true);
    if (const char* path = std::getenv("ZV_FRAME_LOG"); path && *path) {
        if (std::FILE* log = std::fopen(path, "w")) {
            for (int i = 0; i < count; ++i) plat::detail::WriteFrameLogLine(log, i + 1, frames[i].at, frames[i].lit);
            std::fclose(log);
        }
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
