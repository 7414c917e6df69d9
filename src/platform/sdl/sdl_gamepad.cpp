// Game controllers through SDL's game-controller layer: hot-plugging, and every button,
// stick and trigger turned into the key codes the game reads.
#include "platform/sdl/sdl_gamepad.h"

#include <algorithm>

#include "platform/backend.h"

namespace plat {
namespace detail {
namespace {

// A stick counts as pushed past half way and as let go below about a third, so that a
// stick resting near the threshold does not chatter.
constexpr int kStickPress = 16000;
constexpr int kStickRelease = 11000;
// Triggers rest at 0 and go to 32767.
constexpr int kTriggerPress = 16000;
constexpr int kTriggerRelease = 8000;

bool ValidCode(int code) { return code > 0 && code < key::Count; }

// The key code an input presses, with the control keys in force now.
int CodeFor(Gamepads::Input input) {
    const PadKeys k = CurrentPadKeys();
    switch (input) {
        case Gamepads::kA: return k.fire;
        case Gamepads::kB:
        case Gamepads::kTriggerRight: return k.thrust;
        case Gamepads::kX:
        case Gamepads::kTriggerLeft: return k.shield;
        case Gamepads::kBack: return key::Tab;
        case Gamepads::kStart: return key::Escape;
        case Gamepads::kDpadLeft:
        case Gamepads::kStickLeft: return k.left;
        case Gamepads::kDpadRight:
        case Gamepads::kStickRight: return k.right;
        case Gamepads::kDpadUp:
        case Gamepads::kStickUp: return key::Up;
        case Gamepads::kDpadDown:
        case Gamepads::kStickDown: return key::Down;
        default: return 0;
    }
}

// Buttons the game uses; the others (Y, shoulders, stick clicks, guide) press nothing.
bool ButtonInput(int button, Gamepads::Input& out) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A: out = Gamepads::kA; return true;
        case SDL_CONTROLLER_BUTTON_B: out = Gamepads::kB; return true;
        case SDL_CONTROLLER_BUTTON_X: out = Gamepads::kX; return true;
        case SDL_CONTROLLER_BUTTON_BACK: out = Gamepads::kBack; return true;
        case SDL_CONTROLLER_BUTTON_START: out = Gamepads::kStart; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: out = Gamepads::kDpadUp; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: out = Gamepads::kDpadDown; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: out = Gamepads::kDpadLeft; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: out = Gamepads::kDpadRight; return true;
        default: return false;
    }
}

}  // namespace

// ---- Key routing ----------------------------------------------------------------------------

void KeyRouter::KeyboardDown(int code) {
    if (!ValidCode(code)) return;
    keyboard_[code] = true;
    Keys().Press(code);
}

void KeyRouter::KeyboardUp(int code) {
    if (!ValidCode(code)) return;
    keyboard_[code] = false;
    if (pads_[code] == 0) Keys().Release(code);
}

void KeyRouter::PadDown(int code) {
    if (!ValidCode(code)) return;
    ++pads_[code];
    Keys().Press(code);
}

void KeyRouter::PadUp(int code) {
    if (!ValidCode(code) || pads_[code] == 0) return;
    if (--pads_[code] == 0 && !keyboard_[code]) Keys().Release(code);
}

void KeyRouter::ReleaseAll() {
    for (int k = 0; k < key::Count; ++k) {
        keyboard_[k] = false;
        pads_[k] = 0;
        Keys().Release(k);
    }
}

// ---- Controllers --------------------------------------------------------------------------------

void Gamepads::Start() {
    if (tried_) return;
    tried_ = true;   // asked once: a subsystem that cannot start is not asked again every frame
    // Without the subsystem there are no pads, and the keyboard works as before.
    started_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

void Gamepads::Stop() {
    ReleaseAll();
    for (Pad& p : pads_) SDL_GameControllerClose(p.controller);
    pads_.clear();
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    started_ = false;
    tried_ = false;
}

Gamepads::Pad* Gamepads::Find(SDL_JoystickID id) {
    for (Pad& p : pads_)
        if (p.id == id) return &p;
    return nullptr;
}

void Gamepads::Open(int device_index) {
    if (!SDL_IsGameController(device_index)) return;
    SDL_GameController* gc = SDL_GameControllerOpen(device_index);
    if (!gc) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
    if (id < 0 || Find(id)) {   // told twice about one controller: it is open already
        SDL_GameControllerClose(gc);
        return;
    }
    Pad pad;
    pad.controller = gc;
    pad.id = id;
    pads_.push_back(pad);
}

void Gamepads::Close(SDL_JoystickID id) {
    Pad* pad = Find(id);
    if (!pad) return;
    for (int i = 0; i < kInputCount; ++i) Set(*pad, static_cast<Input>(i), false);
    SDL_GameControllerClose(pad->controller);
    pads_.erase(pads_.begin() + (pad - pads_.data()));
}

void Gamepads::ReleaseAll() {
    for (Pad& p : pads_) std::fill(std::begin(p.held), std::end(p.held), 0);
    keys_.ReleaseAll();
}

// An input goes down or up. A release lets go of the code the press took, even when the
// bindings changed in between.
void Gamepads::Set(Pad& pad, Input input, bool down) {
    int& held = pad.held[input];
    if (down) {
        if (held != 0) return;
        const int code = CodeFor(input);
        if (!ValidCode(code)) return;
        held = code;
        keys_.PadDown(code);
    } else if (held != 0) {
        keys_.PadUp(held);
        held = 0;
    }
}

void Gamepads::Axis(Pad& pad, int axis, int value) {
    // Each direction of a stick is an input of its own, with a gap between press and release.
    auto direction = [&](Input input, int amount) {
        if (amount >= kStickPress)
            Set(pad, input, true);
        else if (amount < kStickRelease)
            Set(pad, input, false);
    };
    auto trigger = [&](Input input) {
        if (value >= kTriggerPress)
            Set(pad, input, true);
        else if (value < kTriggerRelease)
            Set(pad, input, false);
    };
    switch (axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
            direction(kStickLeft, -value);
            direction(kStickRight, value);
            break;
        case SDL_CONTROLLER_AXIS_LEFTY:   // y grows downward
            direction(kStickUp, -value);
            direction(kStickDown, value);
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT: trigger(kTriggerLeft); break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: trigger(kTriggerRight); break;
        default: break;
    }
}

bool Gamepads::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            Open(e.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            Close(e.cdevice.which);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            Pad* pad = Find(e.cbutton.which);
            Input input;
            if (pad && ButtonInput(e.cbutton.button, input)) Set(*pad, input, e.type == SDL_CONTROLLERBUTTONDOWN);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            if (Pad* pad = Find(e.caxis.which)) Axis(*pad, e.caxis.axis, e.caxis.value);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace detail
}  // namespace plat
