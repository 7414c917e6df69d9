// One game: the first wave, the frame loop in its fixed order, the exit question and
// the wave check. The life-lost sequence and Game Over screen are in lifelost.cpp.
#include "audio/sound.h"
#include "game/game.h"
#include "game/random.h"
#include "game/state.h"
#include "persist/persist.h"
#include "platform/gl.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "play/play.h"
#include "render/render.h"
#include "replay/replay.h"
#include "text/text.h"

int32_t ChangePlayerCoords;

void ResetGameShellState() { ChangePlayerCoords = 0; }

bool QuitRequested() { return plat::AppTerminate() || (plat::KeyDown(key::ControlLeft) && plat::KeyDown(key::Q)); }

namespace {
// An asteroid of the given size somewhere in or just beyond the field (y drawn first).
void AddRandomAsteroid(int size, float speed) {
    const int y = Rand(-64, 800);
    const int x = Rand(-64, 1088);
    AddEnemies(x, y, size, speed);
}

void StartGame() {
    if (SoundON == 1) Sound::Play("LevelStart");
    AddPowerupsToQue(4);
    IntermissionCounter = 0;
    AddRandomAsteroid(3, 1.0f);
    AddRandomAsteroid(3, 1.0f);
    AddRandomAsteroid(4, 1.25f);
    Wave = 1, Dead = 0, Lives = 4, Score = 0, ShieldType = 3, ShieldLife = 255, GameOver = 0;
    NextBonusAt = 40000, NextBonusAt2 = 30000, EndThisFunction = 0, GracePeriod = 100;
    PlayerShotPower = 2, CurrentPlayerShip = 0;
    SetEnertia();
    ScoreModifier = 0;
}

void DrawShip() {
    DrawPlayerShip(CurrentPlayerShip, Thrusting, int(player_x), int(player_y), int(player_turnangle));
}

// Escape during play: the field stands still until the player answers.
void ExitQuestion() {
    TestZoom = 25.0f;
    plat::FlushKeys();
    int answer = 0;
    do {
        plat::Cls();
        GridWorks();
        MoveAndShowPlayerBullets(0);
        MoveAndShowEnemyBullets(0);
        DrawExplosions(0);
        DrawShip();
        DrawAsteroids(0);
        DrawAndCollisionPlayerAndPowerups(0);
        DrawBosses(0);
        if (QuitRequested()) QuitProgram();
        gl::BeginLayer();   // the question's lines hold still once it has popped in
        VectorFontPop2("exit game (y/n)", 11.5f, 20.0f, 0xFFFFFFFF, TestZoom, 1.0f, 1.0f, 0);
        VectorFont("press right key for no", 14.0f, 28.5f, 0xFFFF40FF, 0.0f, 0.75f, 0.75f, 0, size16);
        VectorFont("press left key for yes", 14.0f, 30.0f, 0xFFFF40FF, 0.0f, 0.75f, 0.75f, 0, size16);
        gl::EndLayer();
        GUI();
        plat::Flip();
        answer = 0;
        // Every key is asked so that each hit is used up; a no in the same frame wins.
        const bool yes_y = plat::KeyHit(key::Y), yes_left = plat::KeyHit(leftkey), yes_ret = plat::KeyHit(key::Return);
        if (yes_y || yes_left || yes_ret) answer = 1;
        const bool no_n = plat::KeyHit(key::N), no_right = plat::KeyHit(rightkey), no_esc = plat::KeyHit(key::Escape);
        if (no_n || no_right || no_esc) answer = 2;
        if (TestZoom > 0) TestZoom -= 1.0f;
    } while (answer == 0);
    GameOver = answer == 1 ? 3 : 0;
    if (GameOver == 3) {
        // The game is left with craft perhaps still in flight: their hums end with it.
        StopSaucerSound();
        StopMothershipSound();
    }
    TestZoom = 25.0f;
    plat::Delay(100);
    plat::FlushKeys();
}
}  // namespace

void PlayFrame() {
    plat::Cls();
    TPoly::_Begin();
    GridWorks();
    Controls();
    DoFriction();
    MovePlayer();
    UFOlogic();
    CollissionPlayerAndAsteroids();
    MoveAndShowPlayerBullets(1);
    MoveAndShowEnemyBullets(1);
    CollissionBulletsAndAsteroids();
    CheckBulletTargets();
    DrawExplosions(1);
    DrawShip();
    DrawAsteroids(1);
    PowerupQueControl();
    PowerupAsteroidCollission();
    DrawAndCollisionPlayerAndPowerups(1);
    DrawBosses(1);
    GUI();
    LevelCompletedCheck();
    TPoly::_End();
}

void MainGame() {
    BeginGameRecording();
    StartGame();
    while (GameOver <= 0) {
        PlayFrame();
        plat::Flip();
        if (Dead == 1) LifeLostScreen();
        if (GracePeriod > 0) GracePeriod -= 1;
        if (QuitRequested()) {
            QuitDuringGame();   // a game being watched again stops here, with nothing kept
            if (GameOver > 0) {   // the game was already over
                InsertScoreIntoLocaHighscoreList(Score);
                KeepFinishedGame();
            }
            QuitProgram();
        }
        // A game that has just ended cannot be resumed through the question.
        if (GameOver <= 0 && plat::KeyHit(key::Escape)) ExitQuestion();
    }
    EndGameRecording(GameOver == 3 ? GameEnd::Left : GameEnd::Lost);
    if (!WatchingReplay()) {
        InsertScoreIntoLocaHighscoreList(Score);
        KeepFinishedGame();   // its score waits for the next sync
    }
}

void LevelCompletedCheck() {
    if (!Enemies_list.Empty() || !Bosses_list.Empty()) return;
    EnemyBullets_list.Clear();
    PlayerBullets_list.Clear();
    IntermissionCounter += 1;
    if (IntermissionCounter % 60 < 30)
        VectorFont("Wave complete", 18.0f, 15.0f, 0xFFFF4040, 0.0f, 0.75f, 0.75f, 0, size16);
    if (IntermissionCounter > 300) {
        Cleartypes(0);
        StopSaucerSound();
        StopMothershipSound();
        IntermissionCounter = 0;
        Wave += 1;
        const int n = Wave < 8 ? Wave : 8;
        for (int i = 0; i < n + 1; ++i) AddRandomAsteroid(3, 1.0f);
        if (Rand(1, 100) > 50) AddRandomAsteroid(4, 1.25f);
        ScoreModifier = 0, GracePeriod = 100, GameOver = 0, TimeSinceLastUFO = 0, TimeSinceLastUFOloft = 0;
    }
}

void ResetGame(int) {
    player_x = 512.0f, player_y = 386.0f, player_dx = 0.0f, player_dy = 0.0f;
    SetEnertia();
    StopSaucerSound();
    StopMothershipSound();
    Dead = 0, ShieldOn = 0, ShieldType = 1, ShieldLife = 255, GracePeriod = 150, PlayerShotPower = 2;
    TimeSinceLastUFO = 0, ScoreModifier = 0;
}

void Cleartypes(int all) {
    PlayerBullets_list.Clear();
    EnemyBullets_list.Clear();
    Explosions_list.Clear();
    Enemies_list.Clear();
    FlyingLines_list.Clear();
    Bosses_list.Clear();
    if (all == 1) {
        Powerups_list.Clear();
        PowerupQue_list.Clear();
    }
}
