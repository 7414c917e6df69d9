// The player's ship as a moving body: turning, thrust, friction and the speed limit,
// wrap-around, the grid's parallax, firing, the shield key and the full-screen key.
#include <cmath>

#include "audio/sound.h"
#include "game/state.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "play/play.h"
#include "render/render.h"

namespace {
// Flies the player's ship one frame at a time through the shared player_ variables. SetEnertia
// copies the chosen row of constants into them and has to run again when CurrentPlayerShip
// changes, because Controls takes its accelerations from the copies but its line counts from the
// row itself. Controls turns held keys into velocity and turn speed, DoFriction brakes both and
// derives player_frame, and MovePlayer applies the velocity. Thrust therefore uses the direction
// left by the last DoFriction. Controls and DoFriction do nothing while Dead is set; MovePlayer
// has no such check.
struct ShipType {
    float maxspeed, friction, xacc, yacc_up, yacc_down, turnacc, turnfriction, turnmax;
    int32_t radius, idle_lines, thrust_lines;
};
const ShipType kShipTypes[2] = {
    {5.0f, 0.02f, 0.2f, 0.2f, 0.1f, 1.5f, 0.8f, 3.0f, 14, 6, 8},
    {12.0f, 0.02f, 0.4f, 0.4f, 0.2f, 1.5f, 0.5f, 5.0f, 16, 19, 21},
};
// A ship number other than 1 falls back to row 0, so the index cannot leave the table.
const ShipType& Current() { return kShipTypes[CurrentPlayerShip == 1 ? 1 : 0]; }

// Moves one grid offset by `step` and keeps it within 0..period.
void ShiftWrapped(float& offset, float step, float period) {
    offset += step;
    // One correction is enough because a step is far shorter than a period: with period 128, 1 - 3
    // = -2 becomes 126. An offset that lands exactly on the period stays there.
    if (step < 0 && offset < 0) offset += period;
    if (step > 0 && offset > period) offset -= period;
}
}  // namespace

void SetEnertia() {
    const ShipType& t = Current();
    player_maxspeed = t.maxspeed, player_friction = t.friction;
    player_xacceleration = t.xacc, player_yaccelerationu = t.yacc_up, player_yaccelerationd = t.yacc_down;
    player_turnacceleration = t.turnacc, player_turnfriction = t.turnfriction, player_turnmax = t.turnmax;
    ShipRadius = t.radius;
    player_turnspeed = 0.0f;
    // player_turnangle keeps its value, and the next DoFriction of a living ship recomputes
    // player_frame from it.
    player_frame = 0;
}

void Controls() {
    if (Dead != 0) return;
    const ShipType& t = Current();
    if (plat::KeyDown(leftkey)) {
        player_turnspeed -= player_turnacceleration;
        if (player_turnspeed < -player_turnmax) player_turnspeed = -player_turnmax;
    }
    if (plat::KeyDown(rightkey)) {
        player_turnspeed += player_turnacceleration;
        if (player_turnspeed > player_turnmax) player_turnspeed = player_turnmax;
    }
    // Reset on each call, so the flame lines drop out as soon as the thrust key is released.
    Thrusting = t.idle_lines;
    if (plat::KeyDown(thrustkey)) {
        // Started only when it is not already sounding; otherwise a held key would restart the
        // sound every frame.
        if (SoundON == 1 && Sound::IsPlaying("player_thrust") == 0) Sound::Play("player_thrust");
        Thrusting = t.thrust_lines;
        player_dx += costab[player_frame] * player_xacceleration;
        // Frame 270 points up the screen: the sine is -1, ty becomes 1, and player_dy falls by
        // player_yaccelerationu. Level or downward thrust takes the other branch, whose
        // acceleration is half as large for both ships.
        float ty = -sintab[player_frame];
        if (ty > 0)
            ty *= player_yaccelerationu;
        else
            ty *= player_yaccelerationd;
        player_dy -= ty;
    }
    // AddPlayerBullet sets the delay. After a plain shot sets 15, the fifteenth following call
    // brings it to 0 and may fire again at once.
    if (PlayerFireDelay > 0) PlayerFireDelay -= 1;
    if (PlayerFireDelay == 0 && IntermissionCounter == 0 && plat::KeyHit(firekey)) {
        // Ship 1 replaces the plain shot with the twin shot of mode 9; the other fire modes are
        // the same for both ships.
        if (CurrentPlayerShip == 1 && FireMode == 0)
            AddPlayerBullet(9);
        else
            AddPlayerBullet(FireMode);
    }
    ShieldOn = 0;
    if (plat::KeyDown(shieldkey) && ShieldLife > 0) {
        ShieldOn = 1;
        // Holding the key costs 2 per call, so a life of 100 lasts 49 calls and the fiftieth
        // breaks the shield. An odd life ends at -1, which is why the test below is for less than
        // 1.
        ShieldLife -= 2;
        if (ShieldLife < 1) {
            ShieldOn = 0;
            AddExplosions(int(player_x), int(player_y), 16, 4);
            if (SoundON == 1) Sound::Play("Glass1SND");
        }
    }
}

void DoFriction() {
    if (Dead != 0) return;
    float speed = std::sqrt(player_dx * player_dx + player_dy * player_dy);
    const float old = speed;
    if (speed > player_maxspeed) speed = player_maxspeed;
    // Friction comes off after the limit, so ship 0 leaves here with at most 4.98. A velocity of
    // (6, 8) has length 10, is cut to 5, then 4.98, and becomes (2.988, 3.984) with its direction
    // unchanged.
    speed -= player_friction;
    if (speed < 0) speed = 0;
    if (old > 0) {
        player_dx = player_dx / old * speed;
        player_dy = player_dy / old * speed;
    }
    // The added 360 keeps the operand positive, since fmod keeps the sign of its first argument: 1
    // - 3 gives 358, not -2.
    player_turnangle = std::fmod(360.0f + player_turnangle + player_turnspeed, 360.0f);
    // Heading 0 is up the screen, while the sine and cosine tables count from the right, so
    // heading 0 becomes index 270 and heading 100 becomes 10.
    player_frame = int32_t(std::fmod(player_turnangle + 270.0f, 360.0f));
    if (player_turnspeed > 0) {
        player_turnspeed -= player_turnfriction;
        if (player_turnspeed < 0) player_turnspeed = 0;
    } else {
        // A turn speed of 0 also comes this way; the clamp below sets it back to 0, so a ship that
        // is not turning stays steady.
        player_turnspeed += player_turnfriction;
        if (player_turnspeed > 0) player_turnspeed = 0;
    }
}

void MovePlayer() {
    player_x += player_dx;
    player_y += player_dy;
    // Truncation leaves the grid still while an axis moves less than one pixel per frame. Above
    // that only the sign counts: the layers slide 3, 2 and 1 pixels against the ship, however fast
    // it flies. The periods equal the line spacings in GridWorks, so the wrap does not show.
    const int a = int(player_dx), b = int(player_dy);
    if (a != 0) {
        const float s = a > 0 ? -1.0f : 1.0f;
        ShiftWrapped(GridX3Offset, 3 * s, 128);
        ShiftWrapped(GridX1Offset, 2 * s, 96);
        ShiftWrapped(GridX2Offset, 1 * s, 64);
    }
    if (b != 0) {
        const float s = b > 0 ? -1.0f : 1.0f;
        ShiftWrapped(GridY3Offset, 3 * s, 128);
        ShiftWrapped(GridY1Offset, 2 * s, 96);
        ShiftWrapped(GridY2Offset, 1 * s, 64);
    }
    if (player_x < 0) player_x += 1024;
    if (player_y < 0) player_y += 768;
    if (player_x > 1023) player_x -= 1024;
    if (player_y > 767) player_y -= 768;
    if (plat::KeyHit(key::Tab)) {
        FullScreen = 1 - FullScreen;
        // The glow renderer is not prepared again here; alpha blending is. A mode the
        // display refuses leaves the game in the mode it had.
        if (!plat::OpenWindow(1024, 768, FullScreen == 1)) {
            FullScreen = 1 - FullScreen;
            plat::OpenWindow(1024, 768, FullScreen == 1);
        }
        // The next Tab press toggles from this flag, so it has to match the window that is really
        // open.
        FullScreen = plat::IsFullScreen() ? 1 : 0;   // a refused full screen leaves a window
        plat::SetAlphaBlend();
    }
}
