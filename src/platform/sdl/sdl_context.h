// The OpenGL context and window kind the game asks SDL for; shared with tools/window_floor,
// which opens the same kind of window to time what that costs on a machine.
#pragma once

#include <SDL.h>

namespace plat {
namespace detail {

// Sharp on HiDPI screens: the drawable has the screen's own pixels.
constexpr Uint32 kGameWindowFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;

// OpenGL 2.1 compatibility, double-buffered, 8 bits a colour channel, set before a window is
// made.
inline void AskForGameContext() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // Nothing is depth-tested or stenciled: without those buffers a frame has less to clear,
    // and a software renderer can skip clearing what an opaque picture covers anyway.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

}  // namespace detail
}  // namespace plat
