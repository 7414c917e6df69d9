// Powerups in the field: the queue of coming ones, their drift and bounces, their drawing
// as two counter-rotating outlines, and the pickup by the ship.
#include <cmath>

#include "audio/sound.h"
#include "game/random.h"
#include "game/state.h"
#include "play/play.h"
#include "render/render.h"

namespace {
constexpr int kPickupRadius = 24;
constexpr int kBounceRadius = 30;      // two powerups closer than this push each other apart
constexpr float kBounceSpeed = 6.0f;
constexpr size_t kMostFloating = 4;    // no new entry is queued while this many float

// The velocity that moves (x, y) away from (ox, oy) at k pixels per frame, with the usual
// random deviation of the bounce direction.
void Kick(float& dx, float& dy, int x, int y, int ox, int oy, float k) {
    const int phi = GetAngleForCoords(x, y, ox, oy);
    dx = costab[phi] * k;
    dy = -sintab[phi] * k;
}
}  // namespace

// ---- Queue ----

void AddPowerupsToQue(int n) {
    for (int k = 1; k <= n; ++k) {
        PowerupQue& q = PowerupQue_list.Add();
        q.x = float(Rand(32, 1000));
        q.y = float(Rand(32, 730));
        q.timer = n > 1 ? k * 120 : Rand(120, 400);
    }
}

void PowerupQueControl() {
    PowerupQue_list.Walk([](PowerupQue& q) {
        q.timer -= 1;
        if (q.timer < 0) {
            // The spokes close in and hand the powerup over when they arrive.
            AddExplosions(int(q.x), int(q.y), 0, 6);
            PowerupQue_list.Remove(q);
        }
    });
    if (PowerupQue_list.Empty() && Powerups_list.Count() < kMostFloating) AddPowerupsToQue(1);
}

// ---- Floating powerups ----

void AddPowerups(int x, int y) {
    Powerups& p = Powerups_list.Add();
    p.x = float(x), p.y = float(y);
    p.PowerupAngle1 = float(Rand(0, 359));
    p.PowerupAngle2 = float(Rand(0, 359));
    // A new powerup stands still; of the ship-like physics only the limit and friction act.
    p.maxspeed = 12.0f, p.friction = 0.02f;
    p.xacceleration = 0.4f, p.yaccelerationu = 0.4f, p.yaccelerationd = 0.2f;
    p.turnacceleration = 1.5f, p.turnfriction = 0.5f, p.turnmax = 5.0f;
    p.id = Rand(1, 50000);
}

void PowerupAsteroidCollission() {
    // Asteroids push powerups off harder the bigger they are; a later asteroid wins.
    Powerups_list.Walk([](Powerups& p) {
        Enemies_list.Walk([&](Enemies& e) {
            const int px = int(p.x), py = int(p.y), ex = int(e.x), ey = int(e.y);
            if (RadiusCollision(px, py, ex, ey, e.size * 15)) Kick(p.dx, p.dy, px, py, ex, ey, 2.0f * float(e.size));
        });
    });
    // Overlapping powerups push each other apart; every pair is met from both sides.
    Powerups_list.Walk([](Powerups& p) {
        Powerups_list.Walk([&](Powerups& q) {
            if (q.id == p.id) return;
            const int px = int(p.x), py = int(p.y), qx = int(q.x), qy = int(q.y);
            if (!RadiusCollision(px, py, qx, qy, kBounceRadius)) return;
            Kick(p.dx, p.dy, px, py, qx, qy, kBounceSpeed);
            Kick(q.dx, q.dy, qx, qy, px, py, kBounceSpeed);
        });
    });
    PowerupFriction();
}

void PowerupFriction() {
    Powerups_list.Walk([](Powerups& p) {
        const float was = std::sqrt(p.dx * p.dx + p.dy * p.dy);
        float speed = was > p.maxspeed ? p.maxspeed : was;
        speed -= p.friction;
        if (speed < 0.0f) speed = 0.0f;
        // A powerup at rest has no direction to keep.
        if (was > 0.0f) {
            p.dx = p.dx / was * speed;
            p.dy = p.dy / was * speed;
        } else {
            p.dx = p.dy = 0.0f;
        }
        p.x += p.dx, p.y += p.dy;
        if (p.x < 0) p.x += 1024.0f;
        if (p.y < 0) p.y += 768.0f;
        if (p.x > 1023) p.x -= 1024.0f;
        if (p.y > 767) p.y -= 768.0f;
    });
}

void DrawAndCollisionPlayerAndPowerups(int move) {
    Powerups_list.Walk([move](Powerups& p) {
        DrawEnemyShapes(p.x, p.y, int(p.PowerupAngle1), 8, 12.0f, 0xFF80FF00);
        DrawEnemyShapes(p.x, p.y, int(p.PowerupAngle2), 4, 18.0f, 0xFFFF3030);
        if (move != 1) return;
        p.PowerupAngle1 += 1.0f;
        if (p.PowerupAngle1 > 359.0f) p.PowerupAngle1 -= 360.0f;
        p.PowerupAngle2 -= 2.0f;
        if (p.PowerupAngle2 < 0.0f) p.PowerupAngle2 += 360.0f;
        // No pickup while the ship is lost, has grace left, or the wave is over.
        if (Dead != 0 || GracePeriod != 0 || IntermissionCounter != 0) return;
        if (!RadiusCollision(int(p.x), int(p.y), int(player_x), int(player_y), kPickupRadius)) return;
        if (SoundON == 1) Sound::Play("PowerupSND");
        AddExplosions(int(p.x), int(p.y), 1, 8);
        Powerups_list.Remove(p);
        AddPowerupInfo();
    });
}
