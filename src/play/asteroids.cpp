// The asteroid field: creation, drift and spin, drawing with the death flash, the radius
// test every collision uses, and shots against asteroids with splitting and scoring.
#include <cmath>

#include "audio/sound.h"
#include "game/random.h"
#include "game/state.h"
#include "play/play.h"
#include "render/render.h"

namespace {
constexpr double kDeg = M_PI / 180.0;
const int32_t kAsteroidScore[4] = {300, 200, 100, 150};   // sizes 1..4

// Splits an asteroid of size c + 1 at (a, b): three of size c, and for the mega asteroid
// `small` more of size 1 at double speed.
void Split(int a, int b, int c, int small) {
    if (c > 0)
        for (int i = 0; i < 3; ++i) AddEnemies(a, b, c, 1.0f);
    if (c == 3)
        for (int i = 0; i < small; ++i) AddEnemies(a, b, 1, 2.0f);
}
}  // namespace

void AddEnemies(int x, int y, int size, float speed) {
    if (IntermissionCounter != 0) return;
    Enemies& e = Enemies_list.Add();
    e.Life = 2;
    e.x = float(x), e.y = float(y);
    const int angle = Rand(0, 359);
    e.angle = float(angle);
    e.xspeed = float(std::sin(angle * kDeg) * speed);
    e.yspeed = float(-std::cos(angle * kDeg) * speed);
    e.rotation = float(angle);
    e.size = size;
}

void DrawAsteroid(int x, int y, int angle, int size, int flash) {
    if (size < 1 || size > 4) return;
    uint32_t color = size == 4 ? 0xFFFC9E4A : 0xFF6040FF;
    if (flash == 1) color = 0xFFFFFFFF;
    const int32_t* block = AsteroidBlock(size == 4 ? 3 : size, ((angle % 360) + 360) % 360);
    const float z = VectorZoom;
    for (int i = 0; i < 12; ++i) {   // twelve lines: the smaller rocks' last ones are empty
        const int32_t* l = OutlineLine(block, i);
        TPoly::Line(GlowingDot, 0, x + l[2] * z, y + l[3] * z, color, x + l[4] * z, y + l[5] * z, color, size16, 1, 0);
    }
}

void DrawAsteroids(int move) {
    Enemies_list.Walk([move](Enemies& e) {
        if (move == 1) {
            e.x += e.xspeed, e.y += e.yspeed;
            if (e.x < 0) e.x += 1024;
            if (e.x > 1023) e.x -= 1024;
            if (e.y < 0) e.y += 768;
            if (e.y > 767) e.y -= 768;
            e.rotation += 1;
            if (e.rotation > 359) e.rotation -= 360;
            if (e.TargettedLife > 0) e.TargettedLife -= 1;
        }
        DrawAsteroid(int(e.x), int(e.y), int(e.rotation), e.size, 0);
        if (e.Dead == 1) {
            for (int i = 0; i < 10; ++i) DrawAsteroid(int(e.x), int(e.y), int(e.rotation), e.size, 1);
            Enemies_list.Remove(e);
        }
    });
}

bool RadiusCollision(int x1, int y1, int x2, int y2, int r) {
    // The distance is strictly less than r exactly when its square is below r squared; the
    // squares of whole numbers are exact, so no root is needed.
    if (r <= 0) return false;
    const double dx = double(x1) - x2, dy = double(y1) - y2;
    return dx * dx + dy * dy < double(r) * r;
}

// The number is drawn whether or not the sound is on, so that the random numbers of play, and
// with them the game, do not depend on the sound switch.
void AstroidDestroyedSound() {
    static const char* const kNames[6] = {"exp1", "exp2", "exp3", "exp4", "exp5", "exp6"};
    const int n = Rand(1, 6);
    if (SoundON == 1) Sound::Play(kNames[n - 1]);
}

void CollissionBulletsAndAsteroids() {
    PlayerBullets_list.Walk([](PlayerBullets& b) {
        Enemies* e = Enemies_list.FindFirst(
            [&](Enemies& a) { return RadiusCollision(int(b.x), int(b.y), int(a.x), int(a.y), a.size * 10); });
        if (!e) return;
        const int a = int(e->x), bb = int(e->y);
        AddExplosions(a, bb, e->size - 1, 0);
        PlayerBullets_list.Remove(b);
        e->Life -= PlayerShotPower;
        if (e->Life >= 1) return;
        const int c = e->size - 1;
        if (c >= 0 && c <= 3) {
            if (ScoreModifier == 0) Score += kAsteroidScore[c];
            if (ScoreModifier == 2) Score += 3 * kAsteroidScore[c];
        }
        e->Dead = 1;
        Split(a, bb, c, 10);
    });
    EnemyBullets_list.Walk([](EnemyBullets& b) {
        Enemies* e = Enemies_list.FindFirst(
            [&](Enemies& a) { return RadiusCollision(int(b.x), int(b.y), int(a.x), int(a.y), a.size * 10); });
        if (!e) return;
        const int a = int(e->x), bb = int(e->y), c = e->size - 1;
        AddExplosions(a, bb, c, 0);
        EnemyBullets_list.Remove(b);
        e->Life -= 10;
        Enemies_list.Remove(*e);
        Split(a, bb, c, 12);
    });
}
