// The SDL backend's game controllers and the key routing they share with the keyboard.
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/keys.h"

namespace plat {
namespace detail {

// Keyboard and gamepads press the same key codes. A code stays held while any of them holds
// it, so letting go of a pad button does not release a key still held on the keyboard (nor
// the other way round). Every new press is a hit.
class KeyRouter {
public:
    void KeyboardDown(int code);
    void KeyboardUp(int code);
    void PadDown(int code);
    void PadUp(int code);
    void ReleaseAll();               // the window lost the focus: no release would be reported

private:
    bool keyboard_[key::Count] = {};
    int pads_[key::Count] = {};      // how many pad inputs hold each code
};

// Every controller SDL's game-controller layer knows, opened as it is plugged in (SDL reports
// the ones already there when the subsystem starts) and closed when it is pulled out, with
// whatever it held let go.
class Gamepads {
public:
    explicit Gamepads(KeyRouter& keys) : keys_(keys) {}
    ~Gamepads() { Stop(); }
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    void Start();                    // the game-controller subsystem, once; harmless when it fails
    void Stop();                     // closes every controller
    bool Handle(const SDL_Event& e); // true when the event was a controller's
    void ReleaseAll();               // forget what the pads hold (focus lost)
    int Count() const { return static_cast<int>(pads_.size()); }

    // The inputs a controller presses keys with.
    enum Input {
        kA, kB, kX, kBack, kStart, kDpadUp, kDpadDown, kDpadLeft, kDpadRight,
        kStickLeft, kStickRight, kStickUp, kStickDown, kTriggerLeft, kTriggerRight,
        kInputCount
    };

private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
        int held[kInputCount] = {};  // the code each input pressed, 0 when up
    };

    Pad* Find(SDL_JoystickID id);
    void Open(int device_index);
    void Close(SDL_JoystickID id);
    void Set(Pad& pad, Input input, bool down);
    void Axis(Pad& pad, int axis, int value);

    KeyRouter& keys_;
    std::vector<Pad> pads_;
    bool started_ = false;
    bool tried_ = false;             // Start has run since the last Stop
};

}  // namespace detail
}  // namespace plat
