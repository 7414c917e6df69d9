// Settings defaults and the game window.
#include <cstdio>

#include "game/state.h"
#include "persist/persist.h"
#include "platform/platform.h"
#include "render/render.h"

bool OpenGameWindow() {
    if (!plat::OpenWindow(1024, 768, FullScreen == 1)) return false;
    plat::SetAlphaBlend();
    TPoly::Initialise();
    return true;
}

void LoadSettings() {
    leftkey = 37, rightkey = 39, thrustkey = 164, firekey = 162, shieldkey = 32;
    PlayerName = "noname";
    FullScreen = 0, SoundON = 1, GridON = 1;
    const std::string blank(1, ' ');
    for (int i = 0; i < 25; ++i) HighscoreNames[i] = blank, HighscoreScores[i] = blank, HighscoreLevels[i] = blank;
    if (!OpenGameWindow()) {
        std::fprintf(stderr, "zerov-vexon: cannot open a 1024x768 window (is a display available?)\n");
        plat::EndProgram(1);
    }
    MakeGlowAmountAdjust();
}
