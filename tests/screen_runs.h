// Every screen of the game and frames of play up to the dense scene, each as a way in, the keys
// pressed on the way (a ZV_INPUT_SCRIPT list) and the frames worth looking at; what the
// picture comparisons of the drawing backends run, in a window and without a display.
#pragma once

#include <vector>

#include "frontend/frontend.h"
#include "game/game.h"
#include "game/random.h"
#include "game/state.h"
#include "platform/platform.h"
#include "play/play.h"
#include "render/render.h"

namespace screen_runs {

inline void PlaySetUp() {
    Cleartypes(1);
    ResetGame(0);
    Wave = 1, Lives = 3, Score = 4560, GracePeriod = 0, IntermissionCounter = 0;
    NextBonusAt = 40000, NextBonusAt2 = 30000;
}

// The dense scene: wave 8's fragments, bursts, shots, craft, enemy shots, powerups and captions.
inline void DenseScene() {
    Cleartypes(1);
    ResetGame(0);
    Wave = 8, Lives = 4, Score = 0, IntermissionCounter = 0, GracePeriod = 0;
    NextBonusAt = 40000, NextBonusAt2 = 30000;
    for (int i = 0; i < 9; ++i) {
        const int x = Rand(0, 1023), y = Rand(0, 767);
        for (int k = 0; k < 3; ++k) AddEnemies(x, y, 2, 1.0f);
    }
    for (int k = 0; k < 10; ++k) AddEnemies(500, 400, 1, 2.0f);
    for (int i = 0; i < 60; ++i) {
        PlayerBullets& b = PlayerBullets_list.Add();
        const float h = float(Rand(0, 359));
        b.x = float(Rand(0, 1023)), b.y = float(Rand(0, 767));
        b.xspeed = 9 * sintab[int(h)], b.yspeed = -9 * costab[int(h)];
        b.angle = h, b.Life = Rand(30, 120);
    }
    const int kinds[8] = {1, 2, 3, 4, 5, 6, 7, 2};
    for (int kind : kinds) AddBoss(kind, Rand(150, 870), Rand(100, 667), kind == 2 || kind == 3 ? Rand(0, 359) : 0);
    for (int i = 0; i < 100; ++i) AddEnemyBullet(Rand(0, 1023), Rand(0, 767), Rand(0, 359), 9.0f);
    for (int i = 0; i < 20; ++i) AddExplosions(Rand(0, 1023), Rand(0, 767), 2, 0);
    for (int i = 0; i < 4; ++i) AddPowerups(Rand(32, 1000), Rand(32, 730));
    PowerupInfo& c = PowerupInfo_list.Add();
    c.x = 32, c.y = 600, c.count = 180, c.mode = 1, c.text = "Splitting the atom";
}

// The dense scene played on for `frames` frames.
inline void PlayDenseScene(int frames) {
    DenseScene();
    for (int f = 0; f < frames; ++f) {
        PlayFrame();
        plat::Flip();
    }
}

// A ship lost over a field of asteroids (none near the left edge, where the next ship waits).
inline void LoseAShip(int lives) {
    PlaySetUp();
    Lives = lives;
    for (int i = 0; i < 6; ++i) AddEnemies(Rand(300, 1000), Rand(40, 730), 1 + i % 3, 1.0f);
    player_x = 400, player_y = 300;
    LifeLostScreen();
}

struct Screen {
    const char* name;
    void (*enter)();
    const char* keys;
    std::vector<int> grabs;   // frames counted from the first one the screen presents
};

// Keys: 27 Escape, 32 Space, 37 Cursor (Left), 39 Cursor (Right), 40 Cursor (Down), 65 A,
// 78 N, 89 Y.
inline const Screen kScreens[] = {
    {"name entry", [] { SetPlayerName(1); }, "12+65 13-65 30+27", {3, 20}},
    {"menu, title, demonstration and exit question",
     [] {
         GameOver = 0;
         MainMenu();
     },
     "64+40 65-40 75+27 76-27 110+89", {20, 62, 80, 110}},
    {"settings", [] { Settings(); }, "20+27", {20}},
    {"key redefinition question", [] { RedefineKeys(); }, "12+78", {12}},
    // Y held answers yes and then stands for every key asked (the wait for a key draws nothing).
    {"key redefinition, the keys asked", [] { RedefineKeys(); }, "12+89 18-89 25+78", {13, 15, 17, 18, 24}},
    {"player name", [] { SetPlayerName(0); }, "12+27", {12}},
    {"glow amount", [] { GlowAmountAdjust(); }, "12+39 13-39 30+27", {12, 30}},
    // The last game's score is the local table's best: its row blinks (hidden, then shown).
    {"high scores",
     [] {
         LastScore = 250000;
         ShowScores(0);
     },
     "24+27", {12, 24}},
    {"information and credit", [] { ShowCredits(); }, "12+27", {12}},
    {"play and the game's exit question",
     [] {
         PlaySetUp();
         MainGame();
     },
     "6+37 10+27 11-27 40+89", {5, 12, 25, 40}},
    {"life lost, a ship left", [] { LoseAShip(3); }, "20+27 21-27", {5, 20, 21}},
    {"life lost and game over", [] { LoseAShip(1); }, "20+27 21-27 45+32", {5, 30, 45}},
    // Frames 1 and 2: a burst's twenty particles still lie on one spot, their faint halos piled.
    {"dense scene", [] { PlayDenseScene(48); }, "", {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 40, 48}},
};

}  // namespace screen_runs
