// The saucers' shots (also the menu cursor's): made, moved, wrapped round the field, aged
// and drawn as small glowing dots. What they hit is tested by the things they hit.
#include <cmath>

#include "game/state.h"
#include "platform/platform.h"
#include "play/play.h"

namespace {
constexpr double kDeg = M_PI / 180.0;
}

void AddEnemyBullet(int x, int y, int angle, float speed) {
    EnemyBullets& b = EnemyBullets_list.Add();
    b.x = float(x), b.y = float(y);
    b.Life = 100;
    b.xspeed = float(speed * std::sin(angle * kDeg));
    b.yspeed = float(-speed * std::cos(angle * kDeg));
}

void MoveAndShowEnemyBullets(int move) {
    plat::SetScale(0.5f, 0.5f);
    EnemyBullets_list.Walk([move](EnemyBullets& b) {
        plat::SetColor(255, 255, 255);
        plat::DrawImage(GlowingDot, b.x, b.y, 0);
        if (move != 1) return;
        b.x += b.xspeed, b.y += b.yspeed;
        if (b.x < 0) b.x += 1024;
        if (b.x > 1023) b.x -= 1024;
        if (b.y < 0) b.y += 768;
        if (b.y > 767) b.y -= 768;
        b.Life -= 1;
        if (b.Life < 0) EnemyBullets_list.Remove(b);
    });
    plat::SetScale(1.0f, 1.0f);
    plat::SetColor(255, 255, 255);
}
