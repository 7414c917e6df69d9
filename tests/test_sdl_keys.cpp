// The SDL keyboard map: letters and digits follow the keyboard layout (the character on the
// key), every other key follows its position. Key events as German, French and US layouts
// deliver them.
#include <gtest/gtest.h>

#include "platform/keys.h"
#include "platform/sdl/sdl_keys.h"

namespace {
struct LayoutCase {
    const char* what;
    SDL_Scancode scancode;   // where the key is
    SDL_Keycode sym;         // what the layout prints on it
    int expected;
};

// Builds a key event from its two halves alone. The zeroed struct leaves the modifiers empty, so
// the result cannot depend on Shift or Num Lock state.
SDL_Keysym Event(SDL_Scancode sc, SDL_Keycode sym) {
    SDL_Keysym ks{};
    ks.scancode = sc;
    ks.sym = sym;
    return ks;
}
}  // namespace

// The printed character wins when it is a Latin letter: scancode Z with the symbol y gives Y. The
// comma does so too, on the key where US has M. A symbol such as & on the top row or a Cyrillic
// letter falls back to the position, giving the digit 1 and the letter F. Letter and digit codes
// are consecutive, so A + 25 is Z and Num0 + 1 is the digit 1.
TEST(SdlKeyMap, LettersAndDigitsFollowTheLayout) {
    const LayoutCase cases[] = {
        {"US: Y is Y", SDL_SCANCODE_Y, SDLK_y, key::Y},
        {"German: the key labelled Y sits where US has Z", SDL_SCANCODE_Z, SDLK_y, key::Y},
        {"German: the key labelled Z sits where US has Y", SDL_SCANCODE_Y, SDLK_z, key::A + 25},
        {"French: the key labelled Q sits where US has A", SDL_SCANCODE_A, SDLK_q, key::Q},
        {"French: the key labelled A sits where US has Q", SDL_SCANCODE_Q, SDLK_a, key::A},
        {"French: the key labelled M sits where US has the semicolon", SDL_SCANCODE_SEMICOLON, SDLK_m, key::A + 12},
        {"French: the key labelled comma sits where US has M", SDL_SCANCODE_M, SDLK_COMMA, key::Comma},
        {"French: the key labelled W sits where US has Z", SDL_SCANCODE_Z, SDLK_w, key::A + 22},
        {"French: the top row types & but is the digit 1", SDL_SCANCODE_1, SDLK_AMPERSAND, key::Num0 + 1},
        {"French: the top row types \xC3\xA0 but is the digit 0", SDL_SCANCODE_0, 0xE0, key::Num0},
        {"German: \xC3\xB6 keeps its position", SDL_SCANCODE_SEMICOLON, 0xF6, key::Semicolon},
        {"Russian: a letter of another alphabet keeps its position's letter", SDL_SCANCODE_F, 0x430, key::A + 5},
        {"US: the digit 7", SDL_SCANCODE_7, SDLK_7, key::Num0 + 7},
    };
    for (const LayoutCase& c : cases) {
        // Adds the description to a failure message, as one loop serves all the rows.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plat::detail::VirtualKey(Event(c.scancode, c.sym)), c.expected);
    }
}

// Here the symbol must be ignored even when it names another known key: left Control reported as
// Caps Lock stays Control, and keypad 3 reported as Page Down stays keypad 3. A position without a
// code of its own gives 0.
TEST(SdlKeyMap, KeysWithoutACharacterFollowTheirPosition) {
    // Whatever a layout says about them, these keys are where they are.
    const LayoutCase cases[] = {
        {"Control (Left)", SDL_SCANCODE_LCTRL, SDLK_LCTRL, key::ControlLeft},
        {"Control (Left) on a layout that swaps it with Caps Lock", SDL_SCANCODE_LCTRL, SDLK_CAPSLOCK,
         key::ControlLeft},
        {"Alt (Left)", SDL_SCANCODE_LALT, SDLK_LALT, key::AltLeft},
        {"Alt Gr on a German layout", SDL_SCANCODE_RALT, SDLK_MODE, key::AltRight},
        {"Cursor (Left)", SDL_SCANCODE_LEFT, SDLK_LEFT, key::Left},
        {"Cursor (Down)", SDL_SCANCODE_DOWN, SDLK_DOWN, key::Down},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, key::F1},
        {"F12", SDL_SCANCODE_F12, SDLK_F12, key::F1 + 11},
        {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, key::Escape},
        {"Return", SDL_SCANCODE_RETURN, SDLK_RETURN, key::Return},
        {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, key::Space},
        {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, key::Backspace},
        {"keypad 3 is not the digit 3", SDL_SCANCODE_KP_3, SDLK_KP_3, key::Numpad0 + 3},
        {"keypad 3 with Num Lock off", SDL_SCANCODE_KP_3, SDLK_PAGEDOWN, key::Numpad0 + 3},
        {"a key the game does not know", SDL_SCANCODE_F20, SDLK_F20, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The same function serves both tests, so a change to the letter rule must leave these
        // positions alone.
        EXPECT_EQ(plat::detail::VirtualKey(Event(c.scancode, c.sym)), c.expected);
    }
}
