// The player's shots: the volleys of the ten fire modes, how plain shots, homing missiles
// and cluster shells fly and are drawn, and the missiles' target marks.
#include <cmath>

#include "audio/sound.h"
#include "game/random.h"
#include "game/state.h"
#include "platform/platform.h"
#include "play/play.h"
#include "render/render.h"

namespace {
constexpr double kDeg = M_PI / 180.0;

// Appends one shot at heading `heading` with speed `speed`, starting `dist` along `start_heading`
// from (px, py).
PlayerBullets& Shot(float px, float py, float start_heading, float dist, float heading, float speed, int life,
                    int type, float stored_angle) {
    PlayerBullets& b = PlayerBullets_list.Add();
    b.x = float(px + dist * std::sin(start_heading * kDeg));
    b.y = float(py - dist * std::cos(start_heading * kDeg));
    b.xspeed = float(speed * std::sin(heading * kDeg));
    b.yspeed = float(-speed * std::cos(heading * kDeg));
    b.angle = stored_angle;
    b.Life = life;
    b.shottype = type;
    return b;
}

// A plain shot of the common kind: 12 along its own heading, which it also stores.
void Plain(float heading, float speed, int life) { Shot(player_x, player_y, heading, 12, heading, speed, life, 0, heading); }

// The first untargeted asteroid within the nearest 50-pixel ring (100 .. 650), or nullptr.
Enemies* FindMissileTarget() {
    for (int r = 100; r <= 650; r += 50) {
        Enemies* e = Enemies_list.FindFirst([r](Enemies& a) {
            return RadiusCollision(int(player_x), int(player_y), int(a.x), int(a.y), r) && a.TargettedLife == 0 &&
                   a.id == 0;
        });
        if (e) return e;
    }
    return nullptr;
}

bool MarkInUse(int m) {
    return PlayerBullets_list.FindFirst([m](PlayerBullets& b) { return b.id == m; }) ||
           Enemies_list.FindFirst([m](Enemies& e) { return e.id == m; });
}

void Wrap(PlayerBullets& b) {
    if (b.x < 0) b.x += 1024;
    if (b.x > 1023) b.x -= 1024;
    if (b.y < 0) b.y += 768;
    if (b.y > 767) b.y -= 768;
}

// Ages a shot; true when it has run out.
bool Age(PlayerBullets& b) { return --b.Life < 0; }
}  // namespace

void AddPlayerBullet(int mode) {
    const float h = player_turnangle;
    switch (mode) {
    case 0:
        Plain(h, 9, 120);
        PlayerFireDelay = 15;
        break;
    case 1: {
        Enemies* target = FindMissileTarget();
        if (!target) return;  // nothing in reach: no shot, no sound, the next press tries again
        // A mark already carried by a shot or an asteroid would tie two missiles to one
        // target; such a draw is repeated.
        int m = Rand(1, 10000);
        while (MarkInUse(m)) m = Rand(1, 10000);
        target->id = m;
        PlayerBullets& b = Shot(player_x, player_y, h, 12, h, 7, 200, 1, h);
        b.id = m;
        PlayerFireDelay = 13;
        break;
    }
    case 2:
        for (int a = 0; a < 360; a += 18) Shot(player_x, player_y, float(a), 12, float(a), 7, 30, 0, h);
        PlayerFireDelay = 13;
        break;
    case 3:
        Plain(h, 7, 90);
        Plain(float(int(h + 180)), 7, 90);
        PlayerFireDelay = 13;
        break;
    case 4:
        Plain(h, 7, 90);
        Plain(float(int(h - 10)), 7, 90);
        Plain(float(int(h + 10)), 7, 90);
        PlayerFireDelay = 13;
        break;
    case 5:
        Plain(h, 7, 90);
        Plain(float(int(h + 180)), 7, 90);
        Plain(float(int(h + 270)), 7, 90);
        Plain(float(int(h + 90)), 7, 90);
        PlayerFireDelay = 13;
        break;
    case 6:
        Shot(player_x, player_y, h, 16, h, 7, 90, 0, h);
        Shot(player_x, player_y, h, 1, h, 7, 90, 0, h);
        Shot(player_x, player_y, h + 180, 16, h, 7, 90, 0, h);
        PlayerFireDelay = 13;
        break;
    case 7:
        Shot(player_x, player_y, h, 16, h, 4, 50, 7, h);
        PlayerFireDelay = 40;
        break;
    case 8:
        for (int a = 0; a < 360; a += 45)
            Shot(float(scratch::x), float(scratch::y), float(a), 12, float(a), 9, 40, 0, float(a));
        PlayerFireDelay = 10;
        break;
    case 9:
        for (int side = -1; side <= 1; side += 2) {
            const float sx = float(player_x + 16 * std::sin((h + 90 * side) * kDeg));
            const float sy = float(player_y - 16 * std::cos((h + 90 * side) * kDeg));
            Shot(sx, sy, h, 20, h, 4, 100, 0, h);
        }
        PlayerFireDelay = 20;
        break;
    default:
        return;
    }
    if (SoundON == 1) Sound::Play("player_shoot");
}

void MoveAndShowPlayerBullets(int move) {
    plat::SetScale(0.5f, 0.5f);
    PlayerBullets_list.Walk([move](PlayerBullets& b) {
        plat::SetColor(255, 255, 255);
        if (b.shottype == 0) {
            plat::DrawImage(GlowingDot, b.x, b.y, 0);
            if (move != 1) return;
            b.x += b.xspeed, b.y += b.yspeed;
            Wrap(b);
            if (Age(b)) PlayerBullets_list.Remove(b);
        } else if (b.shottype == 1) {
            const double a = b.angle * kDeg;
            const float vx = float(6 * std::sin(a)), vy = float(-6 * std::cos(a));
            TPoly::Line(GlowingDot, 0, b.x, b.y, 0xFFFFFFFF, b.x + vx, b.y + vy, 0xFFFFFFFF, size20, 1, 0);
            if (move != 1) return;
            // A missile whose target is gone flies straight on along its heading and ages
            // like any shot, so it never lingers.
            const Enemies* e = Enemies_list.FindFirst([&](Enemies& t) { return b.id > 0 && t.id == b.id; });
            if (e) {
                // The heading from the missile to its target.
                const double bearing =
                    std::fmod(std::atan2(double(b.y - e->y), double(b.x - e->x)) / kDeg + 270.0, 360.0);
                double d = bearing - b.angle;
                if (d < 0) d += 360;
                if (d >= 360) d -= 360;
                if (d > 2 && d <= 180) {
                    b.angle += 8;
                    if (b.angle >= 360) b.angle -= 360;
                } else if (d > 180 && d < 358) {
                    b.angle -= 8;
                    if (b.angle < 0) b.angle += 360;
                }
            }
            b.x += vx, b.y += vy;
            Wrap(b);
            if (Age(b)) PlayerBullets_list.Remove(b);
        } else if (b.shottype == 7) {
            DrawEnemyShapes(b.x, b.y, int(b.angle), 6, 6.0f, 0xFF00FFFF);
            if (move != 1) return;
            b.x += b.xspeed, b.y += b.yspeed;
            b.angle = float((int(b.angle) + 3) % 360);
            scratch::x = int(b.x), scratch::y = int(b.y);
            Wrap(b);
            if (Age(b)) {
                AddPlayerBullet(8);
                PlayerBullets_list.Remove(b);
            }
        }
    });
    plat::SetScale(1.0f, 1.0f);
}

void CheckBulletTargets() {
    Enemies_list.Walk([](Enemies& e) {
        if (e.id == 0) return;   // nothing to free
        const bool carried = PlayerBullets_list.FindFirst([&](PlayerBullets& b) { return b.id > 0 && b.id == e.id; });
        if (!carried) e.id = 0;
    });
}
