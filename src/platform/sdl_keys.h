// The SDL backend's keyboard map.
#pragma once

#include <SDL.h>

namespace plat {
namespace detail {

// Physical key -> the game's virtual-key number; 0 for keys the game does not know.
int VirtualKey(SDL_Scancode sc);

}  // namespace detail
}  // namespace plat
