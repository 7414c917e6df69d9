// The information screen: a block of text about the game over the moving grid, and the credit.
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "game/game.h"
#include "game/state.h"
#include "platform/gl.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "render/render.h"
#include "text/text.h"

namespace {
const std::vector<std::string> kInfoText = {
    "Rocks, saucers and motherships in pure glow.",
    " ",
    "Lots of pickups available. You can choose to",
    "use them, and run the risk of the bad ones,",
    "or get more effective - or cooler - firepower.",
    " ",
    "powerups include lots of different weapons,",
    "three types of shields, two different ships,",
    "some that will weed out among the asteroids",
    "and one that will break them apart, but you",
    "may also get one that will add asteroids or",
    "instantly appearing saucers or motherships.",
    " ",
    "     ...and lots of other surprises. ;-)",
    "#",
};
}  // namespace

void ShowCredits() {
    bool leave = false;
    while (!leave) {
        if (QuitRequested()) QuitProgram();   // the settings are saved before the program ends
        plat::Cls();
        TPoly::_Begin();
        GridWorks();
        GridMove();
        gl::BeginLayer();   // the text stands still: kept as a picture
        VectorFont("instructions", 0.5f, 2.0f, 0xFFFFFFFF, 0.0f, 3.0f, 1.0f, 0, size16);
        scratch::y = 7;
        ShowLines(kInfoText, 3.0f);
        CentreText(CreditLine, 35, 0xFF40C0FF);
        gl::EndLayer();
        TPoly::_End();
        plat::Flip();
        const bool esc = plat::KeyHit(key::Escape), fire = plat::KeyHit(firekey);
        leave = esc || fire;
    }
}
