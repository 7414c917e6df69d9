// Which physical key (SDL scancode) is which of the game's virtual-key numbers.
#include "platform/sdl/sdl_keys.h"

#include "platform/keys.h"

namespace plat {
namespace detail {

// Translates keys in two overloads that work as one chain. The event overload looks first at the
// character the layout gives the key and, when that settles nothing, hands the scancode to this
// one, which goes by position alone. Ranges that run in step are mapped by offset and the rest
// through a switch. No state is kept between calls, and PumpEvents passes a result on to the
// router only when it is above 0.
int VirtualKey(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return key::A + (sc - SDL_SCANCODE_A);
    // SDL numbers this row 1 to 9 with 0 after 9, so the range starts at 1 and the switch takes 0.
    // Scancode 3 gives Num0 + 1 + 2, that is Num0 + 3.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return key::Num0 + 1 + (sc - SDL_SCANCODE_1);
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return key::F1 + (sc - SDL_SCANCODE_F1);
    // The keypad has the same order, with its 0 last: KP_7 gives Numpad0 + 1 + 6.
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return key::Numpad0 + 1 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
        case SDL_SCANCODE_0: return key::Num0;
        case SDL_SCANCODE_KP_0: return key::Numpad0;
        case SDL_SCANCODE_BACKSPACE: return key::Backspace;
        case SDL_SCANCODE_TAB: return key::Tab;
        // Both Enter keys give one code, so the game cannot tell them apart.
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return key::Return;
        case SDL_SCANCODE_PAUSE: return key::Pause;
        case SDL_SCANCODE_CAPSLOCK: return key::CapsLock;
        case SDL_SCANCODE_ESCAPE: return key::Escape;
        case SDL_SCANCODE_SPACE: return key::Space;
        case SDL_SCANCODE_PAGEUP: return key::PageUp;
        case SDL_SCANCODE_PAGEDOWN: return key::PageDown;
        case SDL_SCANCODE_END: return key::End;
        case SDL_SCANCODE_HOME: return key::Home;
        case SDL_SCANCODE_LEFT: return key::Left;
        case SDL_SCANCODE_UP: return key::Up;
        case SDL_SCANCODE_RIGHT: return key::Right;
        case SDL_SCANCODE_DOWN: return key::Down;
        case SDL_SCANCODE_INSERT: return key::Insert;
        case SDL_SCANCODE_DELETE: return key::Delete;
        case SDL_SCANCODE_HELP: return key::Help;
        case SDL_SCANCODE_LGUI: return key::CmdLeft;
        case SDL_SCANCODE_RGUI: return key::CmdRight;
        case SDL_SCANCODE_KP_MULTIPLY: return key::NumpadMul;
        case SDL_SCANCODE_KP_PLUS: return key::NumpadAdd;
        case SDL_SCANCODE_KP_MINUS: return key::NumpadSub;
        case SDL_SCANCODE_KP_PERIOD: return key::NumpadDot;
        case SDL_SCANCODE_KP_DIVIDE: return key::NumpadDiv;
        case SDL_SCANCODE_NUMLOCKCLEAR: return key::NumLock;
        case SDL_SCANCODE_SCROLLLOCK: return key::ScrollLock;
        case SDL_SCANCODE_LSHIFT: return key::ShiftLeft;
        case SDL_SCANCODE_RSHIFT: return key::ShiftRight;
        case SDL_SCANCODE_LCTRL: return key::ControlLeft;
        case SDL_SCANCODE_RCTRL: return key::ControlRight;
        case SDL_SCANCODE_LALT: return key::AltLeft;
        case SDL_SCANCODE_RALT: return key::AltRight;
        case SDL_SCANCODE_GRAVE: return key::Tilde;
        case SDL_SCANCODE_MINUS: return key::Minus;
        case SDL_SCANCODE_EQUALS: return key::Equals;
        case SDL_SCANCODE_LEFTBRACKET: return key::BracketOpen;
        case SDL_SCANCODE_RIGHTBRACKET: return key::BracketClose;
        case SDL_SCANCODE_BACKSLASH:
        case SDL_SCANCODE_NONUSBACKSLASH: return key::Backslash;
        case SDL_SCANCODE_SEMICOLON: return key::Semicolon;
        case SDL_SCANCODE_APOSTROPHE: return key::Quote;
        case SDL_SCANCODE_COMMA: return key::Comma;
        case SDL_SCANCODE_PERIOD: return key::Period;
        case SDL_SCANCODE_SLASH: return key::Slash;
        default: return 0;
    }
}

namespace {
bool LetterPosition(SDL_Scancode sc) { return sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z; }

// Punctuation a layout may put where another layout has a letter (the French M key gives ",").
int PunctuationKey(SDL_Keycode sym) {
    // The keycode is the key's character without Shift, so shifted symbols need no cases. A 0
    // sends the caller on to the position.
    switch (sym) {
        case SDLK_COMMA: return key::Comma;
        case SDLK_PERIOD: return key::Period;
        case SDLK_SEMICOLON: return key::Semicolon;
        case SDLK_SLASH: return key::Slash;
        case SDLK_MINUS: return key::Minus;
        case SDLK_EQUALS: return key::Equals;
        case SDLK_QUOTE: return key::Quote;
        case SDLK_LEFTBRACKET: return key::BracketOpen;
        case SDLK_RIGHTBRACKET: return key::BracketClose;
        case SDLK_BACKSLASH: return key::Backslash;
        case SDLK_BACKQUOTE: return key::Tilde;
        default: return 0;
    }
}
}  // namespace

// The first match wins, so the order matters. On a French layout the key at the semicolon position
// gives m and is caught as a letter, while the key at the M position gives a comma and gets as far
// as the punctuation test.
int VirtualKey(const SDL_Keysym& ks) {
    const SDL_Keycode sym = ks.sym;
    // SDL's letter keycodes are the lowercase ASCII values, held Shift or not, so c gives key::A +
    // 2.
    if (sym >= SDLK_a && sym <= SDLK_z) return key::A + int(sym - SDLK_a);
    // Keycodes run from 0 upward, so no extra 1 is needed here. Keypad digits have keycodes of
    // their own, miss this range and reach the Numpad codes by position.
    if (sym >= SDLK_0 && sym <= SDLK_9) return key::Num0 + int(sym - SDLK_0);
    // A letter position that carries punctuation on this layout answers as that punctuation;
    // one that carries a letter of another alphabet keeps its position's letter.
    if (LetterPosition(ks.scancode) && PunctuationKey(sym) != 0) return PunctuationKey(sym);
    // The digit row stays the digits where a layout puts other characters first (French).
    return VirtualKey(ks.scancode);
}

}  // namespace detail
}  // namespace plat
