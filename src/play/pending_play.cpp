// TEMPORARY placeholders so the menu's demonstration field links until the enemy shots and
// the powerup drift are merged in. Delete this file when the real ones arrive.
#include <cmath>

#include "play/play.h"

void AddEnemyBullet(int x, int y, int angle, float speed) {
    EnemyBullets& b = EnemyBullets_list.Add();
    b.x = float(x), b.y = float(y), b.Life = 100;
    b.xspeed = speed * float(std::sin(angle * M_PI / 180.0));
    b.yspeed = -speed * float(std::cos(angle * M_PI / 180.0));
}
void MoveAndShowEnemyBullets(int) {}
void PowerupAsteroidCollission() {}
void DrawAndCollisionPlayerAndPowerups(int) {}
