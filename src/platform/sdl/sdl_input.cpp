// The SDL backend's input: the window's events, the keyboard and the game controllers, the
// close request, and a resized window's new viewport.
#include "platform/keys.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_keys.h"

namespace plat {
namespace detail {

void SdlBackend::PumpEvents() {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
    KeyState& keys = Keys();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                keys.close_requested = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) keys.close_requested = true;
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    // Keys let go while another window has the focus never report a release.
                    pads_.ReleaseAll();
                }
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && !ImmediatePrimitiveOpen()) {
                    FlushBatch();
                    UpdateViewport();
                }
                break;
            case SDL_KEYDOWN:
                if (e.key.repeat == 0) {
                    const int k = VirtualKey(e.key.keysym);
                    if (k > 0) router_.KeyboardDown(k);
                }
                break;
            case SDL_KEYUP: {
                const int k = VirtualKey(e.key.keysym);
                if (k > 0) router_.KeyboardUp(k);
                break;
            }
            default:
                pads_.Handle(e);
                break;
        }
    }
}

}  // namespace detail
}  // namespace plat
