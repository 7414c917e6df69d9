// What a window manager does for a full-screen window, for the X server of the tests (see
// screen_cover.h). Kept apart: the X headers' names would clash with the tests' own.
#include "window/screen_cover.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace window_test {

bool XWindowSize(SDL_Window* win, int* w, int* h) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a)) return false;
    *w = a.width, *h = a.height;
    return true;
}

bool CoverScreen(SDL_Window* win, int w, int h) {
    int xw = 0, xh = 0;
    if (!XWindowSize(win, &xw, &xh)) return false;
    if (xw == w && xh == h) return true;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_GetWindowWMInfo(win, &info);
    Display* d = info.info.x11.display;
    XMoveResizeWindow(d, info.info.x11.window, 0, 0, unsigned(w), unsigned(h));
    XSync(d, False);
    for (int i = 0; i < 200; ++i) {
        SDL_PumpEvents();
        if (XWindowSize(win, &xw, &xh) && xw == w && xh == h) return true;
        SDL_Delay(10);
    }
    return false;
}

}  // namespace window_test
