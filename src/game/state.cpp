// Definitions of the shared game state with the values they hold when the program starts.
#include "game/state.h"

#include "platform/platform.h"

// Indexed by whole degrees, 0 to 360 with both ends, hence 361 entries: sintab[90] is 1. They hold
// zeros until StartUp fills them.
float sintab[361], costab[361];

int32_t Score, Wave, Lives, NextBonusAt, NextBonusAt2;
// MainGame runs while GameOver is 0 or less; leaving through the exit question sets 3.
// IntermissionCounter counts frames after a cleared field, and the next wave starts when it
// reaches 301.
int32_t GameOver, Dead, IntermissionCounter, GracePeriod, ScoreModifier, PlayerShotPower;
int32_t TimeSinceLastUFO, TimeSinceLastUFOloft, EndThisFunction;
// ExitQuestion sets 25 and takes off 1 a frame, so its title pops in over 25 frames.
float TestZoom;
int32_t newkey;
float VectorZoom = 1.0f;
std::string Message;

float player_x = 512.0f, player_y = 386.0f, player_dx, player_dy, player_turnangle;
int32_t CurrentPlayerShip, Thrusting = 13, ShipRadius;
float player_maxspeed = 5.0f, player_friction = 0.02f, player_xacceleration = 0.11f,
      player_yaccelerationu = 0.11f, player_yaccelerationd = 0.11f, player_turnacceleration = 0.18f,
      player_turnfriction = 0.08f, player_turnmax = 3.0f, player_turnspeed = 0.0f;
int32_t player_frame;

int32_t ShieldOn, ShieldLife = 255, ShieldType, ShieldAngle, FireMode, PlayerFireDelay;

int32_t leftkey = 37, rightkey = 39, thrustkey = 164, firekey = 162, shieldkey = 32;
int32_t SoundON, GridON = 1, FullScreen, GlowAdjust;
// "noname" marks a name not yet chosen: RunProgram then asks for one before the menu, comparing
// without regard to case.
std::string PlayerName = "noname", HomeFolder;

// Scores and levels are kept as text, one index per row across the three arrays.
std::string HighscoreNames[kHighscoreSlots], HighscoreScores[kHighscoreSlots], HighscoreLevels[kHighscoreSlots];
std::string LocalHighscoreNames[kHighscoreSlots], LocalHighscoreScores[kHighscoreSlots],
    LocalHighscoreLevels[kHighscoreSlots];
int32_t LastScore, PersonalHighScore;

int32_t VexonLogoArray[kLogoArraySize];

// A pointer stays null when its resource is not found. ResetSharedState frees what these hold.
plat::Image *GlowingDot, *shipimage, *Boss1image, *Boss2image, *Boss3image, *Ufo1image, *Ufo2image, *BulletImage;
plat::Pixmap* Gradient;

namespace scratch {
int32_t x, y, cl;
}

// Repeats the starting values above by hand, so a variable added or a default changed there has to
// be followed here, or a reset would differ from a fresh start.
void ResetSharedState() {
    // After this the tables are unusable until StartUp runs again.
    for (float& f : sintab) f = 0.0f;
    for (float& f : costab) f = 0.0f;
    Score = Wave = Lives = NextBonusAt = NextBonusAt2 = 0;
    GameOver = Dead = IntermissionCounter = GracePeriod = ScoreModifier = PlayerShotPower = 0;
    TimeSinceLastUFO = TimeSinceLastUFOloft = EndThisFunction = 0;
    TestZoom = 0.0f;
    newkey = 0;
    VectorZoom = 1.0f;
    Message.clear();

    player_x = 512.0f, player_y = 386.0f, player_dx = player_dy = player_turnangle = 0.0f;
    CurrentPlayerShip = 0, Thrusting = 13, ShipRadius = 0;
    player_maxspeed = 5.0f, player_friction = 0.02f, player_xacceleration = 0.11f;
    player_yaccelerationu = 0.11f, player_yaccelerationd = 0.11f, player_turnacceleration = 0.18f;
    player_turnfriction = 0.08f, player_turnmax = 3.0f, player_turnspeed = 0.0f;
    player_frame = 0;

    ShieldOn = 0, ShieldLife = 255, ShieldType = 0, ShieldAngle = 0, FireMode = 0, PlayerFireDelay = 0;

    leftkey = 37, rightkey = 39, thrustkey = 164, firekey = 162, shieldkey = 32;
    SoundON = 0, GridON = 1, FullScreen = 0, GlowAdjust = 0;
    PlayerName = "noname";
    HomeFolder.clear();

    for (int i = 0; i < kHighscoreSlots; ++i) {
        HighscoreNames[i].clear(), HighscoreScores[i].clear(), HighscoreLevels[i].clear();
        LocalHighscoreNames[i].clear(), LocalHighscoreScores[i].clear(), LocalHighscoreLevels[i].clear();
    }
    LastScore = PersonalHighScore = 0;
    for (int32_t& v : VexonLogoArray) v = 0;

    for (plat::Image** img : {&GlowingDot, &shipimage, &Boss1image, &Boss2image, &Boss3image, &Ufo1image, &Ufo2image,
                              &BulletImage}) {
        // The loop goes over the addresses of the globals, so that each one is cleared too and a
        // second reset cannot free the same image again.
        plat::FreeImage(*img);
        *img = nullptr;
    }
    plat::FreePixmap(Gradient);
    Gradient = nullptr;
    scratch::x = scratch::y = scratch::cl = 0;
}
