// After the ship is destroyed: the burst and its debris, "Life Lost", then either the
// wait for a clear spot and a new ship, or the Game Over screen.
#include "audio/sound.h"
#include "frontend/frontend.h"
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

namespace {
// The three phases after a loss: the burst, the Game Over screen, the wait for a clear spot.
enum class Wreck { Burst, GameOver, Respawn };

// What every frame after the loss shows: the field going on without the ship, its debris
// and the headline. The craft fly on throughout; their shots stand hidden during the burst.
void DrawWreckFrame(Wreck phase) {
    plat::Cls();
    GridWorks();
    GUI();
    ShowExplodingShip();
    if (phase == Wreck::Respawn) DrawBosses(1);
    DrawAsteroids(1);
    DrawExplosions(1);
    if (phase != Wreck::Respawn) DrawBosses(1);
    if (phase != Wreck::Burst) MoveAndShowEnemyBullets(1);
    PowerupAsteroidCollission();
    DrawAndCollisionPlayerAndPowerups(1);
    gl::BeginLayer();   // the headline stands still: kept as a picture
    VectorFont("Life Lost", 5.0f, 3.0f, 0xFFFFFFFF, 0.0f, 2.0f, 2.0f, 0, size16);
    gl::EndLayer();
}

// The ship bursts into nine flying lines of its outline at angle 0.
void BurstShip() {
    const int x = int(player_x), y = int(player_y);
    AddExplosions(x, y, 0, 7);
    for (int i = 0; i < 3; ++i) AddExplosions(x, y, 0, 4);
    FlyingLines_list.Clear();
    const int32_t* block = PlayerShipBlock(CurrentPlayerShip, 0);
    for (int k = 0; k < 9; ++k) {
        const int32_t* l = OutlineLine(block, k);
        FlyingLines& f = FlyingLines_list.Add();
        f.col = l[1];
        f.x1 = l[2] + player_x, f.y1 = l[3] + player_y;
        f.x2 = l[4] + player_x, f.y2 = l[5] + player_y;
        f.angle = float(Rand(0, 359));
    }
    if (SoundON == 1) Sound::Play("Explosion1");
    player_x = -100.0f, player_y = 384.0f;
}

void GameOverScreen() {
    plat::FlushKeys();
    EndThisFunction = 0;
    ChangePlayerCoords = 0;
    do {
        if (QuitRequested()) {
            QuitDuringGame();   // a game being watched again stops here, with nothing kept
            InsertScoreIntoLocaHighscoreList(Score);   // the game is over: its score is kept
            KeepFinishedGame();
            QuitProgram();
        }
        DrawWreckFrame(Wreck::GameOver);
        gl::BeginLayer();   // the text stands still: kept as a picture
        CentreText("Sorry, but while you may know", 14, 0xFFFEA82E);
        CentreText("how to nail a rock you don't", 16, 0xFFFEA82E);
        CentreText("seem to have the stones for it.", 18, 0xFFFEA82E);
        CentreText("press any key to continue.", 35, 0xFFFF4030);
        VectorFont("Game Over", 5.0f, 10.0f, 0xFFFFFFFF, 0.0f, 2.0f, 2.0f, 0, size16);
        gl::EndLayer();
        LoopedPressAnyKey();
        if (++ChangePlayerCoords > 150) {
            ChangePlayerCoords = 0;
            player_x = float(Rand(30, 1000));
            player_y = float(Rand(30, 740));
        }
        plat::Flip();
    } while (!(plat::KeyHit(key::Escape) || EndThisFunction == 1));
    plat::FlushKeys();
}
}  // namespace

void LifeLostScreen() {
    BurstShip();
    int frames = 0;
    do {
        if (QuitRequested()) QuitProgram();
        DrawWreckFrame(Wreck::Burst);
        plat::Flip();
        ++frames;
    } while (frames <= 180 && !plat::KeyHit(key::Escape));

    ResetGame(0);
    player_x = -100.0f, player_y = 384.0f;
    PlayerBullets_list.Clear();
    EnemyBullets_list.Clear();
    Lives -= 1;
    if (Lives <= 0) GameOver = 1;

    if (GameOver == 1) {
        GameOverScreen();
    } else {
        EnemyBullets_list.Clear();
        frames = 0;
        bool near;
        do {
            if (QuitRequested()) QuitProgram();
            DrawWreckFrame(Wreck::Respawn);
            near = Enemies_list.FindFirst([](Enemies& e) {
                return RadiusCollision(int(player_x), int(player_y), int(e.x), int(e.y), 100);
            }) != nullptr;
            plat::Flip();
            ++frames;
        } while (near && frames <= 240 && !plat::KeyHit(key::Escape));
        player_x = 512.0f, player_y = 384.0f, player_turnangle = 0.0f;
    }
    plat::FlushKeys();
}

void LoopedPressAnyKey() {
    EndThisFunction = 0;
    newkey = 0;
    for (const KeyNameEntry* e = KeyNames; e->code != 255; ++e)
        if (plat::KeyHit(e->code)) {
            newkey = e->code;
            break;
        }
    if (newkey > 0 && newkey != 255) EndThisFunction = 1;
}
