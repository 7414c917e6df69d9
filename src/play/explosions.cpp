// Short-lived effects: particle bursts, the spokes out of which a powerup materialises,
// growing rings, star spirals and the streaks of a downed saucer.
#include <cmath>

#include "audio/sound.h"
#include "game/random.h"
#include "game/state.h"
#include "platform/platform.h"
#include "play/play.h"
#include "render/render.h"

namespace {
// AddExplosions turns a kind number into one or more records in Explosions_list; DrawExplosions
// walks that list, draws each record by its kind and, when move is 1, advances it and removes it
// once it is spent. The kind decides what the shared fields mean: radius is a spoke's length, a
// ring's size or a star's step. Kind 6 also starts other effects, a ring and later a burst with
// the powerup. A new kind needs a case in both functions.
constexpr double kDeg = M_PI / 180.0;
const uint32_t kStarColors[6] = {0xFFFFFFFF, 0xFFFFFF00, 0xFFFF00FF, 0xFFFF0000, 0xFFFF7C35, 0xFF2020FF};

Explosions& Make(int x, int y, int kind) {
    Explosions& e = Explosions_list.Add();
    e.WhichKind = kind;
    e.x = float(x), e.y = float(y);
    return e;
}

void Particle(Explosions& e, int r, int g, int b, int move) {
    plat::SetColor(r, g, b);
    plat::DrawImage(GlowingDot, e.x, e.y, 0);
    if (move != 1) return;
    e.x += e.xspeed, e.y += e.yspeed;
    // The record is drawn before it ages, so a life of 30 lasts 31 moving calls; with move at 0 it
    // stays frozen.
    if (--e.life < 0) Explosions_list.Remove(e);
}

// Three streaks along the flight direction f, side by side across it (s), the middle one leading.
void Streaks(const Explosions& e, float fx, float fy, float sx, float sy) {
    const float x = e.x, y = e.y;
    // For a streak flying right, f is (1, 0) and s is (0, 1): the outer lines run from x to x + 20
    // at y - 12 and y + 12, the middle one from x + 12 to x + 32.
    TPoly::Line(GlowingDot, 0, x - 12 * sx, y - 12 * sy, 0xFFF95119, x - 12 * sx + 20 * fx, y - 12 * sy + 20 * fy,
                0xFFF95119, size16, 1, 0);
    TPoly::Line(GlowingDot, 0, x + 12 * fx, y + 12 * fy, 0xFFFBC200, x + 32 * fx, y + 32 * fy, 0xFFFBC200, size16, 1, 0);
    TPoly::Line(GlowingDot, 0, x + 12 * sx, y + 12 * sy, 0xFFF95119, x + 12 * sx + 20 * fx, y + 12 * sy + 20 * fy,
                0xFFF95119, size16, 1, 0);
}
}  // namespace

void AddExplosions(int x, int y, int size, int kind) {
    switch (kind) {
    case 6:
        for (int i = 0; i < 18; ++i) {
            Explosions& e = Make(x, y, kind);
            // Eighteen spokes 20 degrees apart close the full circle.
            e.angle = i * 20;
            e.radius = 400.0f;
        }
        return;
    case 7: {
        Explosions& e = Make(x, y, kind);
        e.radius = 1.0f;
        return;
    }
    case 8:
        for (int i = 0; i < 12; ++i) {
            Explosions& e = Make(x, y, kind);
            e.angle = i * 30;
            e.radius = 1.0f;
            e.life = 120;
            // The draw of 1..6 becomes index 0..5. The colour's top bit is set, so it is kept as a
            // signed value and cast back when drawn.
            e.color = int32_t(kStarColors[Rand(1, 6) - 1]);
        }
        return;
    case 12: Make(x, y, kind).yspeed = -12.0f; return;
    case 15: Make(x, y, kind).xspeed = 12.0f; return;
    case 18: Make(x, y, kind).yspeed = 12.0f; return;
    case 21: Make(x, y, kind).xspeed = -12.0f; return;
    case 0:
    case 4:
    case 5:
        for (int i = 0; i < 20; ++i) {
            Explosions& e = Make(x, y, kind);
            const int a = Rand(0, 359);
            e.angle = a;
            e.radius = float(size * 10);
            e.life = Rand(30, 70);
            // Separate factors for x and y keep the burst from being a perfect circle. Separate
            // statements also fix the order of the random draws.
            const float r1 = Rnd(1.0f, 2.0f);
            const float r2 = Rnd(1.0f, 2.0f);
            e.xspeed = float(std::sin(a * kDeg) * r1);
            e.yspeed = float(-std::cos(a * kDeg) * r2);
        }
        if (kind == 0) AstroidDestroyedSound();   // plays only with the sound on
        return;
    default:
        return;
    }
}

void DrawExplosions(int move) {
    plat::SetScale(0.3f, 0.3f);
    bool event_fired = false;   // at most one materialisation event per pass
    Explosions_list.Walk([&](Explosions& e) {
        switch (e.WhichKind) {
        case 0: Particle(e, 96, 64, 255, move); break;
        case 4: Particle(e, 192, 192, 192, move); break;
        case 5: Particle(e, 255, 255, 0, move); break;
        case 6: {
            const double a = e.angle * kDeg;
            const float sa = float(std::sin(a)), ca = float(std::cos(a));
            TPoly::Line(GlowingDot, 0, e.x + 20 * sa, e.y - 20 * ca, 0xFFFF0000, e.x + e.radius * sa,
                        e.y - e.radius * ca, 0xFFFFFF00, size18, 1, 0);
            if (move != 1) break;
            e.angle = (e.angle + 2) % 360;
            e.radius -= 8;
            const int x = int(e.x), y = int(e.y);
            // The radius drops from 400 by 8 a move, whole numbers a float holds exactly, so the
            // equality is met on move 40 (and 240 on move 20). All spokes of a set get there in
            // the same pass; without the flag each would release a powerup.
            if (e.radius == 80.0f && !event_fired) {
                AddExplosions(x, y, 0, 5);
                event_fired = true;
                if (SoundON == 1) Sound::Play("PowerupSND");
                AddPowerups(x, y);
            }
            if (e.radius == 240.0f && !event_fired) {
                AddExplosions(x, y, 0, 7);
                event_fired = true;
            }
            // e is used here after AddExplosions may have added records, so adding must not
            // relocate existing ones. The spoke goes on move 48, at radius 16.
            if (e.radius < 20) Explosions_list.Remove(e);
            break;
        }
        case 7:
            DrawEnemyShapes(e.x, e.y, e.angle, 12, e.radius, 0xFFFFFF00);
            if (move != 1) break;
            e.angle = (e.angle + 2) % 360;
            e.radius += 1;
            if (e.radius > 30) Explosions_list.Remove(e);
            break;
        case 8: {
            DrawShape(0, int(e.x), int(e.y), e.angle, e.size, uint32_t(e.color));
            if (move != 1) break;
            e.angle -= 3;
            if (e.angle < 0) e.angle += 360;
            // The radius is the distance covered per move, 1.4 at first and growing, while the
            // heading turns back 3 degrees; together they make a widening spiral.
            e.radius += 0.4f;
            const double a = e.angle * kDeg;
            e.x += float(std::sin(a) * e.radius);
            e.y -= float(std::cos(a) * e.radius);
            e.size += 0.2f;
            if (--e.life < 0) Explosions_list.Remove(e);
            break;
        }
        case 12:
        case 15:
        case 18:
        case 21: {
            plat::SetColor(255, 255, 255);
            const bool vertical = e.WhichKind == 12 || e.WhichKind == 18;
            const float fx = e.WhichKind == 15 ? 1.0f : e.WhichKind == 21 ? -1.0f : 0.0f;
            const float fy = e.WhichKind == 18 ? 1.0f : e.WhichKind == 12 ? -1.0f : 0.0f;
            Streaks(e, fx, fy, vertical ? 1.0f : 0.0f, vertical ? 0.0f : 1.0f);
            if (move != 1) break;
            e.x += e.xspeed, e.y += e.yspeed;
            // Streaks have no life count; each is tested only against the edge it flies towards.
            if ((e.WhichKind == 12 && e.y < -20) || (e.WhichKind == 15 && e.x > 1024) ||
                (e.WhichKind == 18 && e.y > 768) || (e.WhichKind == 21 && e.x < -30))
                Explosions_list.Remove(e);
            break;
        }
        default: break;
        }
    });
    // Scale and colour outlast this call, so both are put back for whatever draws next.
    plat::SetScale(1.0f, 1.0f);
    plat::SetColor(255, 255, 255);
}
