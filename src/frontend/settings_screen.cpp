// The settings screen: six function keys over the title logo and the moving grid.
#include <string>
#include <vector>

#include "audio/sound.h"
#include "frontend/frontend.h"
#include "game/game.h"
#include "game/state.h"
#include "persist/persist.h"
#include "platform/gl.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "render/render.h"
#include "text/text.h"

namespace {
// The F-numbers are only text: the key tests in Settings() decide what runs, so both must change
// together.
const std::vector<std::string> kSettingsText = {
    "F1 = Toggle fullscreen mode", "F2 = Toggle sound on/off", "F3 = Toggle grid on/off", "F4 = Set controlkeys",
    "F5 = Set playername",         "F6 = Set amount of glow",  " ",                       "#"};

void Ding() {
    if (SoundON == 1) Sound::Play("DingSND");
}
}  // namespace

void Settings() {
    do {
        if (QuitRequested()) QuitProgram();
        DrawMenuBackdrop();
        gl::BeginLayer();   // the screen's text stands still: kept as a picture
        CentreText("press        to return", 35, 0xFF40C0FF);
        CentreText("      escape          ", 35, 0xFFFFFF00);
        VectorFont("(" + PlayerName + ")", 29.5f, 23.3f, 0xFFFFFFFF, 0.0f, 0.75f, 0.75f, 0, size16);
        scratch::y = 17;
        ShowLines(kSettingsText, 12.0f);
        gl::EndLayer();
        if (plat::KeyHit(key::F1)) {
            // Flipped before the window opens, since OpenGameWindow() takes no argument; 1 -
            // FullScreen swaps 0 and 1, so the same step undoes it.
            FullScreen = 1 - FullScreen;
            Ding();
            if (!OpenGameWindow()) {   // the mode is not available: back to the one that worked
                FullScreen = 1 - FullScreen;
                OpenGameWindow();
            }
        }
        // Function keys are counted from F1, so their codes must be consecutive: F1 + 1 is F2, F1
        // + 5 is F6.
        if (plat::KeyHit(key::F1 + 1)) {
            SoundON = 1 - SoundON;
            // Comes after the switch, and Ding() plays only when SoundON is 1: turning sound on is
            // heard, turning it off is silent.
            Ding();
        }
        if (plat::KeyHit(key::F1 + 2)) {
            GridON = 1 - GridON;
            Ding();
        }
        if (plat::KeyHit(key::F1 + 3)) {
            Ding();
            // Runs its own loop and flushes the keys before returning, so that an Escape answering
            // no there does not also end this screen.
            RedefineKeys();
        }
        if (plat::KeyHit(key::F1 + 4)) {
            Ding();
            SetPlayerName(0);
        }
        if (plat::KeyHit(key::F1 + 5)) {
            Ding();
            GlowAmountAdjust();
        }
        plat::Flip();
    } while (!plat::KeyHit(key::Escape));
}
