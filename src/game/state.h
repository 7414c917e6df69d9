// The shared game state: progress, the player's ship, shields, settings and keys,
// high-score tables and the loaded images. Defined in state.cpp with program-start values.
#pragma once

#include <cstdint>
#include <string>

namespace plat {
struct Image;
struct Pixmap;
}

// ---- Trigonometry in whole degrees, 0..360 ----
extern float sintab[361], costab[361];

// ---- Game progress and flow ----
extern int32_t Score, Wave, Lives, NextBonusAt, NextBonusAt2;
extern int32_t GameOver;              // >0 ends the in-game loop: 1 last ship lost, 3 left via the question
extern int32_t Dead;                  // 1 from the ship's destruction until the life-lost sequence resets it
extern int32_t IntermissionCounter;   // frames since the wave was cleared, 0 while playing
extern int32_t GracePeriod;           // frames of invulnerability left
extern int32_t ScoreModifier;         // 0 normal, 1 unpredictable (nothing), 2 triple
extern int32_t PlayerShotPower;
extern int32_t TimeSinceLastUFO, TimeSinceLastUFOloft;
extern int32_t EndThisFunction;       // set by the Game Over key scan
extern float TestZoom;                // pop-in step of the yes/no questions
extern int32_t newkey;                // key code found by the last key scan
extern float VectorZoom;              // factor on outline coordinates (0.8 for the HUD icons)
extern std::string Message;           // newer-version notice

// ---- The player's ship ----
extern float player_x, player_y, player_dx, player_dy, player_turnangle;
extern int32_t CurrentPlayerShip, Thrusting, ShipRadius;
extern float player_maxspeed, player_friction, player_xacceleration, player_yaccelerationu,
    player_yaccelerationd, player_turnacceleration, player_turnfriction, player_turnmax, player_turnspeed;
extern int32_t player_frame;

// ---- Shields and weapons ----
extern int32_t ShieldOn, ShieldLife, ShieldType, ShieldAngle, FireMode, PlayerFireDelay;

// ---- Settings, switches and keys (kept in the settings file) ----
extern int32_t leftkey, rightkey, thrustkey, firekey, shieldkey;
extern int32_t SoundON, GridON, FullScreen, GlowAdjust;
extern std::string PlayerName, HomeFolder;

// ---- High scores ----
constexpr int kHighscoreSlots = 26;   // entries 0..24 used
extern std::string HighscoreNames[kHighscoreSlots], HighscoreScores[kHighscoreSlots],
    HighscoreLevels[kHighscoreSlots];
extern std::string LocalHighscoreNames[kHighscoreSlots], LocalHighscoreScores[kHighscoreSlots],
    LocalHighscoreLevels[kHighscoreSlots];
extern int32_t LastScore, PersonalHighScore;

// ---- Title logo ----
constexpr int kLogoArraySize = 1575;
extern int32_t VexonLogoArray[kLogoArraySize];

// ---- Images loaded at start-up ----
extern plat::Image *GlowingDot, *shipimage, *Boss1image, *Boss2image, *Boss3image, *Ufo1image,
    *Ufo2image, *BulletImage;
extern plat::Pixmap* Gradient;

// ---- Scratch that carries meaning between operations ----
namespace scratch {
extern int32_t x, y;                  // the shell's burst point; the text row counter
extern int32_t cl;                    // colour word set during start-up
}  // namespace scratch

// Puts every global above back to its program-start value (images are forgotten, not freed).
void ResetSharedState();
