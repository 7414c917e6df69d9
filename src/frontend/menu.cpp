// The main menu: the title logo over the demonstration field, five items with a pointer that
// shoots when it moves, Tab to the settings, and the question whether to leave.
#include "audio/sound.h"
#include "frontend/frontend.h"
#include "game/game.h"
#include "game/random.h"
#include "game/state.h"
#include "platform/gl.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "play/play.h"
#include "render/render.h"
#include "text/text.h"

const char* const CreditLine = "zerov vexon - a glowing vector rock shooter";

namespace {
constexpr int kItems = 5;
const char* const kItemNames[kItems] = {"start game", "settings", "hiscores", "infobank", "exit"};
constexpr float kItemRows[kItems] = {23.0f, 24.5f, 26.0f, 27.5f, 29.0f};
constexpr int kPointerX = 384, kPointerY = 484, kPointerStep = 31;

void PlayIfSoundOn(const char* name) {
    if (SoundON == 1) Sound::Play(name);
}


void DrawMenuTitle() { VectorFont("mainmenu", 14.5f, 15.0f, 0xFFFF00FF, 0.0f, 1.0f, 1.0f, 0, size16); }

void DrawFieldAndPowerups() {
    DrawAsteroids(1);
    PowerupAsteroidCollission();
    DrawAndCollisionPlayerAndPowerups(1);
}

// "exit menu (y/n)": yes sets GameOver to 1, no to 0.
void AskWhetherToLeave() {
    TestZoom = 25.0f;
    plat::FlushKeys();
    int answer = 0;
    while (answer == 0) {
        if (QuitRequested()) QuitProgram();
        DrawMenuBackdrop();
        DrawFieldAndPowerups();
        DrawExplosions(1);
        gl::BeginLayer();   // the question's lines hold still once it has popped in
        DrawMenuTitle();
        VectorFontPop2("exit menu (y/n)", 11.5f, 20.0f, 0xFFFFFFFF, TestZoom, 1.0f, 1.0f, 0);
        VectorFont("press right key for no", 14.0f, 28.5f, 0xFFFF40FF, 0.0f, 0.75f, 0.75f, 0, size16);
        VectorFont("press left key for yes", 14.0f, 30.0f, 0xFFFF40FF, 0.0f, 0.75f, 0.75f, 0, size16);
        CentreText(CreditLine, 35, 0xFF40C0FF);
        gl::EndLayer();
        TPoly::_End();
        plat::Flip();
        // Every key is asked so that each hit is used up; a no in the same frame wins.
        const bool yes_y = plat::KeyHit(key::Y), yes_left = plat::KeyHit(leftkey);
        if (yes_y || yes_left) answer = 1;
        const bool no_n = plat::KeyHit(key::N), no_right = plat::KeyHit(rightkey), no_esc = plat::KeyHit(key::Escape);
        if (no_n || no_right || no_esc) answer = 2;
        if (TestZoom > 0) TestZoom -= 1.0f;
    }
    TestZoom = 25.0f;
    GameOver = answer == 1 ? 1 : 0;
    plat::FlushKeys();
}

void PlayGame() {
    plat::FlushKeys();
    Cleartypes(1);
    ResetGame(0);
    MainGame();
}
}  // namespace

// What the menu, its question and the settings share: the moving grid and the arriving logo.
void DrawMenuBackdrop() {
    plat::Cls();
    TPoly::_Begin();
    GridWorks();
    ShowLogoAnimation();
    plat::SetAlpha(0.75f);
    // Once the logo has arrived its lines are kept as a picture.
    gl::BeginLayer();
    ShowVexonLogo(512, 386, 0, 1.0f, LogoYfall, YellowSlide);
    gl::EndLayer();
    plat::SetAlpha(1.0f);
    GridMove();
}

void PrepmenuAsteroids() {
    // A game left between waves must not keep the field empty: asteroids are only made
    // while no wave-complete pause runs.
    IntermissionCounter = 0;
    Enemies_list.Clear();
    Powerups_list.Clear();
    const int sizes[] = {3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1};
    for (int size : sizes) {
        const int x = Rand(-64, 1088);
        const int y = Rand(-64, 800);
        AddEnemies(x, y, size, 1.0f);
    }
    for (int i = 0; i < 5; ++i) {
        const int x = Rand(32, 1000);
        const int y = Rand(32, 730);
        AddPowerups(x, y);
    }
    player_x = 2000.0f, player_y = 2000.0f;
}

void MainMenu() {
    PrepmenuAsteroids();
    int selected = 0;
    int blink = 0;
    do {
        if (QuitRequested()) QuitProgram();   // the settings are saved before the program ends
        DrawMenuBackdrop();
        // The menu's lines change only when the pointer moves: kept as a picture meanwhile.
        gl::BeginLayer();
        DrawMenuTitle();
        for (int i = 0; i < kItems; ++i)
            VectorFont(kItemNames[i], 20.0f, kItemRows[i], 0xFFFFFF00, 0.0f, 0.75f, 0.75f, 0, size16);
        CentreText(CreditLine, 35, 0xFF40C0FF);
        DrawShape(5, kPointerX, kPointerY + kPointerStep * selected, 0, 1.0f, 0xFFFFFFFF);
        gl::EndLayer();
        DrawFieldAndPowerups();
        MoveAndShowEnemyBullets(1);
        DrawExplosions(1);
        if (!Message.empty()) {
            blink = (blink + 1) % 60;
            if (blink > 29) VectorFont(Message, 20.0f, 2.0f, 0xFFFFFFFF, 0.0f, 0.5f, 0.5f, 0, size16);
        }
        const bool down = plat::KeyHit(key::Down), up = plat::KeyHit(key::Up);
        for (int step : {down ? 1 : 0, up ? -1 : 0}) {
            if (step == 0) continue;
            selected = (selected + step + kItems) % kItems;
            PlayIfSoundOn("UfoFire");
            AddEnemyBullet(kPointerX, kPointerY + kPointerStep * selected, 90, 9.0f);
        }
        TPoly::_End();
        plat::Flip();

        if (plat::KeyHit(key::Tab)) Settings();
        const bool ret = plat::KeyHit(key::Return), fire = plat::KeyHit(firekey);
        if (ret || fire) {
            switch (selected) {
            case 0:
                PlayGame();
                // A game left while craft were flying must not leave their hums droning on.
                StopSaucerSound();
                StopMothershipSound();
                selected = 0;
                GameOver = 0;
                ResetTitleAnimation();
                PrepmenuAsteroids();
                plat::FlushKeys();
                break;
            case 1:
                PlayIfSoundOn("MotherSentryDie");
                Settings();
                PlayIfSoundOn("MotherSentryDie");
                break;
            case 2:
                PlayIfSoundOn("MotherSentryDie");
                ShowScores(0);
                ResetTitleAnimation();
                break;
            case 3:
                PlayIfSoundOn("MotherSentryDie");
                ShowCredits();
                ResetTitleAnimation();
                break;
            default:
                GameOver = 2;
                break;
            }
        }
        if (plat::KeyHit(key::Escape)) GameOver = 2;
        if (GameOver == 2) AskWhetherToLeave();
        // A close request that came with this frame lets start-up save and end the program.
    } while (GameOver != 1 && !plat::AppTerminate());
}

void ResetFrontendState() { ResetTitleAnimation(); }
