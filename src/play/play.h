// Play: the ship's motion, drawing, shields and loss; player weapons; asteroids; powerups;
// saucers and motherships with their shots; explosions and line debris. The records of
// each kind live in their object lists.
#pragma once

#include <cstdint>
#include <string>

#include "game/objlist.h"

// ---- Records ----
struct PlayerBullets : ObjRecord {
    float x, y, xspeed, yspeed, angle;
    int32_t Life, id, shottype, hp;
};
struct EnemyBullets : ObjRecord {
    float x, y, xspeed, yspeed, angle;
    int32_t Life;
};
struct Explosions : ObjRecord {
    float x, y;
    int32_t angle;
    float radius, angle2, xspeed, yspeed;
    int32_t life, WhichKind, color;
    float size;
};
struct Enemies : ObjRecord {              // an asteroid
    float x, y, angle, xspeed, yspeed, rotation;
    int32_t size, id, TargettedLife, Life, Dead;
};
struct Enemies2 : ObjRecord {             // snapshot of an asteroid while the field is split
    float x, y;
    int32_t size;
};
struct Powerups : ObjRecord {
    float x, y, PowerupAngle1, PowerupAngle2, dx, dy;
    int32_t frame;
    float maxspeed, friction, xacceleration, yaccelerationu, yaccelerationd, turnacceleration, turnfriction,
        turnmax, turnspeed, turnangle, speed, angle;
    int32_t id;                           // tells two powerups apart when they bounce
};
struct PowerupQue : ObjRecord {
    float x, y;
    int32_t timer;
};
struct FlyingLines : ObjRecord {          // a line of a burst ship
    float x1, y1, x2, y2;
    int32_t col;
    float angle, rotation;
};
struct Bosses : ObjRecord {               // saucers, motherships and sentries
    int32_t WhichOne;
    float X, Y, Angle, xspeed, yspeed;
    int32_t NoshootGrace;
};
struct PowerupInfo : ObjRecord {          // a floating powerup caption
    float x, y;
    std::string text;
    int32_t count, count2, mode;
    float temp2i;
};

extern ObjList<PlayerBullets> PlayerBullets_list;
extern ObjList<EnemyBullets> EnemyBullets_list;
extern ObjList<Explosions> Explosions_list;
extern ObjList<Enemies> Enemies_list;
extern ObjList<Enemies2> Enemies2_list;
extern ObjList<Powerups> Powerups_list;
extern ObjList<PowerupQue> PowerupQue_list;
extern ObjList<FlyingLines> FlyingLines_list;
extern ObjList<Bosses> Bosses_list;
extern ObjList<PowerupInfo> PowerupInfo_list;

// ---- Ship controls and motion ----
void Controls();
void DoFriction();
void MovePlayer();
void SetEnertia();

// ---- Ship drawing, shields and loss ----
void DrawPlayerShip(int ship, int lastline, int x, int y, int heading);
void CollissionPlayerAndAsteroids();
void ShowExplodingShip();

// ---- Player weapons ----
void AddPlayerBullet(int mode);
void MoveAndShowPlayerBullets(int move);
void CheckBulletTargets();

// ---- Asteroids ----
void AddEnemies(int x, int y, int size, float speed);
void DrawAsteroids(int move);
void DrawAsteroid(int x, int y, int angle, int size, int flash);
bool RadiusCollision(int x1, int y1, int x2, int y2, int r);
void CollissionBulletsAndAsteroids();
void AstroidDestroyedSound();

// ---- Explosions and debris ----
void AddExplosions(int x, int y, int size, int kind);
void DrawExplosions(int move);

// ---- Powerups ----
void AddPowerupsToQue(int n);
void PowerupQueControl();
void AddPowerups(int x, int y);
void PowerupAsteroidCollission();
void PowerupFriction();
void DrawAndCollisionPlayerAndPowerups(int move);

// ---- Saucers and motherships ----
// Kinds (WhichOne): 1 mothership, 2 sentry, 3 small sentry, 4/6 large saucer flying
// right/left, 5/7 small saucer flying right/left.
constexpr int kFirstSpawnNumber = 15, kLastSpawnNumber = 19;   // rows of the spawn table
void UFOlogic();
void AddBoss(int kind, int x, int y, int angle);
void SpawnBossFromTable(int number);   // 15..19: the row's craft at its side, random height
void StopSaucerSound();
void StopMothershipSound();
void DrawBosses(int move);
float GetAngleForFollowingPlayer(int x, int y, int angle, float turn);

// ---- Enemy shots ----
void AddEnemyBullet(int x, int y, int angle, float speed);
void MoveAndShowEnemyBullets(int move);

// ---- Powerup effects and captions ----
void AddPowerupInfo();
void DrawPowerupInfo();
void EndPreviousPowerups();

// Empties every list (program-start state of this subsystem).
void ResetPlayState();
