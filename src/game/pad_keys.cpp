// Gamepads press the control keys the player has bound (leftkey ... shieldkey), whatever
// they are at the moment of the press.
#include "game/game.h"
#include "game/state.h"
#include "platform/platform.h"

namespace {
plat::PadKeys BoundKeys() {
    plat::PadKeys k;
    k.left = leftkey;
    k.right = rightkey;
    k.thrust = thrustkey;
    k.fire = firekey;
    k.shield = shieldkey;
    return k;
}
}  // namespace

void FollowBoundKeysOnPads() { plat::SetPadKeySource(BoundKeys); }
