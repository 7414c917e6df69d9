// The SDL backend's keyboard map.
#pragma once

#include <SDL.h>

namespace plat {
namespace detail {

// Physical key -> the game's virtual-key number; 0 for keys the game does not know.
int VirtualKey(SDL_Scancode sc);
// A key event's key -> the game's virtual-key number. Letters and digits follow the
// keyboard layout (the character printed on the key); every other key follows its position.
int VirtualKey(const SDL_Keysym& ks);

}  // namespace detail
}  // namespace plat
