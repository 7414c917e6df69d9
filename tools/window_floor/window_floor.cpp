// window_floor: the least any program here can do between launch and its first lit frame. It
// opens a window with OpenGL the way the game does (same size, attributes and OpenGL driver),
// clears it, draws one coloured triangle, presents that once and ends. Timed from outside by
// scripts/bench_window.sh beside the game's own launch, so the game's start-up can be read
// against what the desktop, SDL and the OpenGL driver cost before anything is drawn.
//
// With ZV_FRAME_LOG=<file> it writes the game's frame-log line for that one frame: its number,
// the real time just after presenting (nanoseconds since the epoch), 1 (lit) and the
// processor time of the process so far.
#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/sdl_context.h"

int main() {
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
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1.0f, 0.5f, 0.0f);
    glBegin(GL_TRIANGLES);
    glVertex2f(-0.5f, -0.5f);
    glVertex2f(0.5f, -0.5f);
    glVertex2f(0.0f, 0.5f);
    glEnd();
    SDL_GL_SwapWindow(window);
    timespec t{}, cpu{};
    clock_gettime(CLOCK_REALTIME, &t);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    if (const char* path = std::getenv("ZV_FRAME_LOG"); path && *path) {
        if (std::FILE* log = std::fopen(path, "w")) {
            std::fprintf(log, "1 %lld 1 %lld\n", static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec,
                         static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec);
            std::fclose(log);
        }
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
