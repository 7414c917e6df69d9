// Drawing the ship and its shield, enemy shots against it, the ship against asteroids
// with the three shield behaviours, and the debris of a burst ship.
#include <cmath>

#include "audio/sound.h"
#include "game/random.h"
#include "game/state.h"
#include "platform/platform.h"
#include "play/play.h"
#include "render/render.h"

namespace {
// Draws the ship from glow lines and settles what touches it in the same pass. DrawPlayerShip is
// more than drawing: after the outline and shield it removes enemy shots that reach the ship, and
// without a shield it sets Dead. CollissionPlayerAndAsteroids does the same for asteroids, where
// ShieldType decides whether the ship passes through, bounces off or also breaks the asteroid.
// Both depend on the ShieldOn that Controls last set. ShowExplodingShip moves and draws the debris
// lines held in FlyingLines_list.
constexpr double kDeg = M_PI / 180.0;

void DrawShield() {
    ShieldAngle = (ShieldAngle + 2) % 360;
    const int s = ShieldAngle;
    // Serves as brightness and as index into ColorTab, so it is held to 0..255. A shield with more
    // life than 255 does not begin to dim until it falls below that.
    const int life = ShieldLife < 0 ? 0 : ShieldLife > 255 ? 255 : ShieldLife;
    if (ShieldType == 1) {
        plat::SetScale(0.5f, 0.5f);
        plat::SetColor(life, life, life);
        for (int k = 1; k <= 18; ++k) {
            // Eighteen steps of 20 degrees close the ring. Angle 0 is straight above the ship and
            // angles grow clockwise, as y runs downward.
            const double a = (s + 20 * k) * kDeg;
            plat::DrawImage(GlowingDot, float(player_x + 25 * std::sin(a)), float(player_y - 25 * std::cos(a)), 0);
        }
        // Scale and colour stay set in the 2D layer, so they are put back for whatever is drawn
        // next.
        plat::SetColor(255, 255, 255);
        plat::SetScale(1.0f, 1.0f);
    } else if (ShieldType == 2) {
        DrawEnemyShapes(player_x, player_y, s, 8, 20.0f, uint32_t(ColorTab[life]));
    } else if (ShieldType == 3) {
        const uint32_t c = uint32_t(ColorTab[life]);
        for (int k = 1; k <= 18; ++k) {
            const double a = (s + 20 * k) * kDeg;
            const float sa = float(std::sin(a)), ca = float(std::cos(a));
            TPoly::Line(GlowingDot, 0, player_x + 20 * sa, player_y - 20 * ca, c, player_x + 30 * sa,
                        player_y - 30 * ca, c, size16, 1, 0);
        }
    }
}

// Sets the ship's velocity away from a point at k pixels per frame and moves it at once.
void Kick(int x, int y, float k) {
    const int phi = GetAngleForCoords(int(player_x), int(player_y), x, y);
    player_dx = costab[phi] * k;
    player_dy = -sintab[phi] * k;
    // Runs the full frame step, so the ship also turns, the grid slides and the Tab key is polled.
    // The speed limit applies too: a push of 6 leaves ship 0 with 4.98. Asteroids later in the
    // same walk are tested against the new position.
    DoFriction();
    MovePlayer();
}
}  // namespace

// The outline is drawn at x and y, but the shield and the shot test use player_x and player_y, so
// drawing the ship elsewhere does not move them. lastline is inclusive.
void DrawPlayerShip(int ship, int lastline, int x, int y, int heading) {
    // Only the two ship types have outlines; a heading outside 0..359 is taken modulo 360,
    // and no more lines are read than kMaxOutlineLine (those past the outline's own are empty).
    if (ship == 0 || ship == 1) {
        // The remainder of a negative number is negative in C++, hence the second step: -10
        // becomes 350.
        const int32_t* block = PlayerShipBlock(ship, ((heading % 360) + 360) % 360);
        const int last = lastline < kMaxOutlineLine ? lastline : kMaxOutlineLine;
        for (int i = 0; i <= last; ++i) {
            const int32_t* l = OutlineLine(block, i);
            uint32_t c = uint32_t(l[1]);
            // The draw is made anew for each line, so during the grace period the lines flicker
            // independently.
            if (GracePeriod > 0 && Rand(1, 2) == 1) c = 0xFF808000;
            TPoly::Line(GlowingDot, 0, x + l[2] * VectorZoom, y + l[3] * VectorZoom, c, x + l[4] * VectorZoom,
                        y + l[5] * VectorZoom, c, size16, 1, 0);
        }
    }
    if (ShieldOn == 1) DrawShield();
    EnemyBullets_list.Walk([](EnemyBullets& b) {
        if (!RadiusCollision(int(b.x), int(b.y), int(player_x), int(player_y), 20)) return;
        EnemyBullets_list.Remove(b);
        if (ShieldOn == 0) {
            if (SoundON == 1) Sound::Play("Glass1SND");
            Dead = 1;
        } else if (SoundON == 1) {
            Sound::Play("ShieldHit");
        }
    });
}

void CollissionPlayerAndAsteroids() {
    if (Dead != 0 || GracePeriod != 0) return;
    Enemies_list.Walk([](Enemies& e) {
        // The reach grows with the asteroid: size 3 gives 42 for ship 0 and 48 for ship 1.
        if (!RadiusCollision(int(player_x), int(player_y), int(e.x), int(e.y), e.size * ShipRadius)) return;
        if (ShieldOn == 0) {
            Dead = 1;
            // Leaves only this asteroid's turn; the walk goes on to the next.
            return;
        }
        // Shield type 1 merely absorbs the contact: the ship keeps its course and the asteroid
        // stays whole.
        if (ShieldLife <= 0 || ShieldType == 1) return;
        if (ShieldType == 2 || ShieldType == 3) Kick(int(e.x), int(e.y), 2.0f * e.size);
        if (ShieldType != 3) return;
        // Copied first because the position and size are still needed after e has been removed.
        const int a = int(e.x), b = int(e.y), c = e.size - 1;
        static const int32_t kScores[4] = {300, 200, 100, 150};
        // Guards the table index. Sizes 1 to 4 score 300, 200, 100 and 150; modifier 2 triples
        // that, and a modifier other than 0 or 2 scores nothing.
        if (c >= 0 && c <= 3) {
            if (ScoreModifier == 0) Score += kScores[c];
            if (ScoreModifier == 2) Score += 3 * kScores[c];
        }
        Enemies_list.Remove(e);
        AddExplosions(a, b, 0, 0);
        AddExplosions(a, b, 0, 4);
        // Size 1 gives c = 0 and leaves no fragments. Size 4 adds three of size 3 here and twelve
        // of size 1 below.
        if (c > 0)
            for (int i = 0; i < 3; ++i) AddEnemies(a, b, c, 1.0f);
        if (c == 3)
            for (int i = 0; i < 12; ++i) AddEnemies(a, b, 1, 2.0f);
    });
}

void ShowExplodingShip() {
    FlyingLines_list.Walk([](FlyingLines& f) {
        const double a = f.angle * kDeg;
        const float mx = float(0.75 * std::sin(a)), my = float(0.75 * std::cos(a));
        // Both ends move by the same 0.75 pixel step, so a line keeps its length and slant while
        // it drifts. At angle 90 it moves straight to the right.
        f.x1 += mx, f.x2 += mx;
        f.y1 -= my, f.y2 -= my;
        TPoly::Line(GlowingDot, 0, f.x1, f.y1, uint32_t(f.col), f.x2, f.y2, uint32_t(f.col), size16, 1, 0);
    });
}
