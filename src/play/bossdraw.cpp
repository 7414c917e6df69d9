// The hostile craft in flight: each frame every saucer, mothership and sentry is drawn,
// moved, tested pixel-exactly against the ship, the player's shots and the saucers' shots,
// lets saucers fire, and is destroyed with its bursts, sounds and released sentries.
#include <cmath>

#include "audio/sound.h"
#include "game/random.h"
#include "game/state.h"
#include "platform/platform.h"
#include "play/play.h"
#include "render/render.h"

bool CraftTouches(const Bosses& b, const plat::Image* mask, const plat::Image* other, int x, int y,
                  float rotation) {
    if (!mask || !other) return false;
    // Two pictures whose centres lie further apart than their diagonals together cannot
    // touch, which spares most pairs the pixel walk.
    const plat::Placement pb{float(int(b.X)), float(int(b.Y)), 0, float(int(b.Angle))};
    const int wa = plat::ImageWidth(mask), ha = plat::ImageHeight(mask);
    const int wb = plat::ImageWidth(other), hb = plat::ImageHeight(other);
    const double reach = std::sqrt(double(wa * wa + ha * ha)) + std::sqrt(double(wb * wb + hb * hb)) + 2.0;
    const double dx = double(pb.x) - x, dy = double(pb.y) - y;
    if (dx * dx + dy * dy > reach * reach) return false;
    return plat::ImagesCollide(other, plat::Placement{float(x), float(y), 0, rotation}, mask, pb);
}

namespace {
constexpr double kDeg = M_PI / 180.0;

// What destroyed a craft; it decides the effects that go with the burst.
enum class Cause { PlayerShot, EnemyShot, ShieldThrow, ShieldRam };

bool IsSaucer(int kind) { return kind >= 4 && kind <= 7; }
bool IsLarge(int kind) { return kind == 4 || kind == 6; }

int ShapeOf(int kind) {
    if (kind == 6) return 4;
    if (kind == 7) return 5;
    return kind;
}

}  // namespace

plat::Image* CraftMask(int kind) {
    switch (kind) {
        case 1: return Boss1image;
        case 2: return Boss2image;
        case 3: return Boss3image;
        case 4: case 6: return Ufo1image;
        case 5: case 7: return Ufo2image;
        default: return nullptr;
    }
}

namespace {
bool Touches(const Bosses& b, const plat::Image* mask, const plat::Image* other, int x, int y, float rotation) {
    return CraftTouches(b, mask, other, x, y, rotation);
}

void Destroy(Bosses& b, Cause cause) {
    const int kind = b.WhichOne;
    const float X = b.X, Y = b.Y;
    const int x = int(X), y = int(Y);
    AddExplosions(x, y, 1, 4);
    Bosses_list.Remove(b);
    const bool loud = SoundON == 1 && cause != Cause::ShieldThrow;
    if (kind == 1) {
        AddBoss(2, int(X + 15), y, 0);
        AddBoss(2, int(X - 8), int(Y - 11), 60);
        AddBoss(2, int(X - 6), int(Y + 12), 110);
        StopMothershipSound();
        if (loud) Sound::Play("MothershipDie");
    } else if (kind == 2) {
        if (cause != Cause::EnemyShot) {
            AddBoss(3, x, int(Y - 12), 0);
            AddBoss(3, x, int(Y + 12), 90);
        }
        if (loud) Sound::Play("MotherSentryDie");
    } else if (kind == 3) {
        if (loud) Sound::Play("MotherSentryDie");
    } else if (IsSaucer(kind)) {
        StopSaucerSound();
        TimeSinceLastUFO = 0;
        if (loud) Sound::Play(IsLarge(kind) ? "ufodie1" : "ufodie2");
        if (cause == Cause::PlayerShot)
            for (int k : {12, 15, 18, 21}) AddExplosions(x, y, 1, k);
    }
}

// The ship against a craft. True when the pass over the craft must end for this frame.
bool ShipContact(Bosses& b, const plat::Image* mask) {
    if (!Touches(b, mask, shipimage, int(player_x), int(player_y), player_turnangle)) return false;
    if (ShieldOn == 0) {
        if (GracePeriod == 0) Dead = 1;
        return false;
    }
    if (ShieldLife <= 0) return false;
    const int kind = b.WhichOne;
    if (ShieldType == 2) {
        const int a = GetAngleForCoords(int(player_x), int(player_y), int(b.X), int(b.Y));
        const float f = float(4 - kind) * 1.5f;
        player_dx = costab[a] * f;
        player_dy = -sintab[a] * f;
        DoFriction();
        MovePlayer();
        if (kind == 1 || kind == 2) {
            Destroy(b, Cause::ShieldThrow);
            return true;
        }
    } else if (ShieldType == 3) {
        Destroy(b, Cause::ShieldRam);
        return kind <= 3;
    }
    return false;
}

void PlayerShots(Bosses& b, const plat::Image* mask) {
    PlayerBullets* hit = PlayerBullets_list.FindFirst(
        [&](PlayerBullets& s) { return Touches(b, mask, BulletImage, int(s.x), int(s.y), 0.0f); });
    if (!hit) return;
    PlayerBullets_list.Remove(*hit);
    Destroy(b, Cause::PlayerShot);
}

void EnemyShots(Bosses& b, const plat::Image* mask) {
    EnemyBullets* hit = EnemyBullets_list.FindFirst(
        [&](EnemyBullets& s) { return Touches(b, mask, BulletImage, int(s.x), int(s.y), 0.0f); });
    if (!hit) return;
    EnemyBullets_list.Remove(*hit);
    Destroy(b, Cause::EnemyShot);
}

// A saucer's aimed shot, once in a hundred frames on average after its grace.
void SaucerFire(Bosses& b) {
    if (Rand(1, 100) != 8) return;
    // The heading to the ship. The remainder keeps its sign, so a ship up and to the left
    // gives a heading between -90 and 0, and its whole value is cut toward zero; the shot's
    // sine and cosine take a negative angle as it is.
    const double h = std::fmod(std::atan2(double(player_y) - b.Y, double(player_x) - b.X) / kDeg + 90.0, 360.0);
    // A grace that starts below zero (the late waves) has run out as well.
    if (b.NoshootGrace > 0) return;
    AddEnemyBullet(int(b.X), int(b.Y), int(h), IsLarge(b.WhichOne) ? 9.0f : 10.0f);
    if (SoundON == 1) Sound::Play("UfoFire");
}

// One craft's moving frame. True when the whole pass ends here.
bool MoveCraft(Bosses& b, const plat::Image* mask) {
    const int kind = b.WhichOne;
    if (kind == 1) {
        b.Y += float(Rand(-1, 1));
        b.X += b.xspeed;
    } else if (kind == 2 || kind == 3) {
        const int a = int(GetAngleForFollowingPlayer(int(b.X), int(b.Y), int(b.Angle), 3.0f));
        b.Angle = float(a);
        const float s = kind == 2 ? 2.0f : 3.0f;
        b.xspeed = float(s * std::sin(a * kDeg));
        b.yspeed = float(-s * std::cos(a * kDeg));
        b.X += b.xspeed, b.Y += b.yspeed;
    } else if (IsSaucer(kind)) {
        b.Y += float(Rand(-1, 1));
        const float step = kind == 4 ? 3.0f : kind == 5 ? 4.0f : kind == 6 ? -3.0f : -4.0f;
        b.X += step;
        const bool gone = step > 0 ? b.X > 1050 : b.X < -30;
        if (gone) {
            Bosses_list.Remove(b);
            StopSaucerSound();
            TimeSinceLastUFO = 0;
            return false;
        }
        ShipContact(b, mask);   // a saucer never ends the pass
        if (b.removed_) return false;
        SaucerFire(b);
        PlayerShots(b, mask);
        return false;
    } else {
        return false;
    }
    if (ShipContact(b, mask)) return true;
    PlayerShots(b, mask);
    if (b.removed_) return false;
    EnemyShots(b, mask);
    return false;
}
}  // namespace

void DrawBosses(int move) {
    bool ended = false;
    Bosses_list.Walk([&](Bosses& b) {
        if (ended) return;
        if (b.NoshootGrace > 0) b.NoshootGrace -= 1;
        DrawShape(ShapeOf(b.WhichOne), int(b.X), int(b.Y), int(b.Angle), 1.0f, 0xFFFFFFFF);
        if (move == 1) {
            ended = MoveCraft(b, CraftMask(b.WhichOne));
            if (ended || b.removed_) return;
        }
        if (b.WhichOne >= 1 && b.WhichOne <= 3) {
            if (b.X < -30) b.X += 1054;
            if (b.X > 1050) b.X -= 1075;
            if (b.Y < -30) b.Y += 798;
            if (b.Y > 790) b.Y -= 815;
        }
    });
}

float GetAngleForFollowingPlayer(int x, int y, int angle, float turn) {
    const double d = std::fmod(std::atan2(double(y) - player_y, double(x) - player_x) / kDeg + 270.0, 360.0);
    double diff = d - angle;
    if (diff < 0) diff += 360.0;
    if (diff >= 360.0) diff -= 360.0;
    if (diff > 2 && diff <= 180) {
        angle = int(angle + turn);
        if (angle >= 360) angle -= 360;
    } else if (diff > 180 && diff < 358) {
        angle = int(angle - turn);
        if (angle < 0) angle += 360;
    }
    return float(angle);
}
