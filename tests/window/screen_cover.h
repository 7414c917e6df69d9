// Full screen on an X server without a window manager: SDL asks the window manager to let its
// window cover the screen and reports the screen's size at once, but with nobody to answer the
// window keeps its old size. The tests then do what a window manager would.
#pragma once

struct SDL_Window;

namespace window_test {

// The window's real size on the X server; false where it is not an X11 window.
bool XWindowSize(SDL_Window* win, int* w, int* h);
// Moves the window over the whole w x h screen and waits (bounded) until the X server has it
// there. True when the window covers the screen (also when it did already).
bool CoverScreen(SDL_Window* win, int w, int h);

}  // namespace window_test
