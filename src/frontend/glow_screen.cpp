// The glow screen: seven sample shapes, one per glow level, and the caption of the chosen one.
#include "frontend/frontend.h"
#include "game/game.h"
#include "game/state.h"
#include "platform/gl.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "render/render.h"
#include "text/text.h"

namespace {
// Runs the glow screen frame by frame until Escape, Return or fire is hit. GlowAdjust, from -3 to
// 3, selects both the caption and the shape that spins in yellow. The arrow keys change it after
// the frame is drawn, and each change calls MakeGlowAmountAdjust at once, so there is nothing to
// confirm or cancel.
const char* const kGlowCaptions[7] = {"Glow amount: minimal",       "Glow amount: almost minimal",
                                      "Glow amount: below average", "Glow amount: normal",
                                      "Glow amount: above average", "Glow amount: maximum amount",
                                      "Glow amount: (probably) too much :-)"};
}  // namespace

void GlowAmountAdjust() {
    plat::FlushKeys();
    float spin = 0.0f;
    for (;;) {
        if (QuitRequested()) QuitProgram();
        plat::Cls();
        GridWorks();
        GridMove();
        // Everything but the spinning shape stands still while no key is pressed: kept as a
        // picture. The shapes lie apart, so the spinning one can come after the rest.
        gl::BeginLayer();
        VectorFont("set glow", 2.5f, 2.0f, 0xFF80FF40, 0.0f, 3.0f, 1.0f, 0, size24);
        VectorFont("use arrows to adjust glow and fire to exit.", 2.5f, 35.5f, 0xFF00FFFF, 0.0f, 0.75f, 0.75f, 0,
                   size20);
        CentreTextNoQuotes("The amount of glow shown can depend on", -12);
        CentreTextNoQuotes("you monitor, as they are all different.", -11);
        CentreTextNoQuotes("Use this to adjust the amount of glow", -9);
        CentreTextNoQuotes("if you think it needs more or less.", -8);
        int chosen_angle = -1;
        for (int a = -3; a <= 3; ++a) {
            // Advances once per shape, so seven times a frame: the chosen shape turns 3.5 degrees
            // per frame.
            spin += 0.5f;
            // 359.5 wraps to -0.5, which the cast to int turns into 0, so a chosen shape's angle
            // is never negative and -1 can stand for none.
            if (spin > 359.0f) spin -= 360.0f;
            if (a == GlowAdjust)
                chosen_angle = int(spin);
            else
                DrawEnemyShapes(float(512 + 140 * a), 512.0f, 0, 8, 36.0f, 0xFF009090);
        }
        // Level -3 reads caption 0 and level 3 caption 6; the test keeps a value outside that
        // range from indexing past the table.
        if (GlowAdjust >= -3 && GlowAdjust <= 3) CentreTextNoQuotes(kGlowCaptions[GlowAdjust + 3], 4);
        gl::EndLayer();
        if (chosen_angle >= 0) DrawEnemyShapes(float(512 + 140 * GlowAdjust), 512.0f, chosen_angle, 8, 36.0f, 0xFFFFFF00);
        // Each key is read into its own variable because || would stop at the first hit and leave
        // the others unasked.
        const bool lower_own = plat::KeyHit(leftkey), lower_left = plat::KeyHit(key::Left),
                   lower_up = plat::KeyHit(key::Up);
        if ((lower_own || lower_left || lower_up) && GlowAdjust > -3) {
            GlowAdjust -= 1;
            MakeGlowAmountAdjust();
        }
        const bool raise_own = plat::KeyHit(rightkey), raise_right = plat::KeyHit(key::Right),
                   raise_down = plat::KeyHit(key::Down);
        // Tested after the lowering, so hits both ways in one frame cancel out, except at -3,
        // where only the raise takes effect.
        if ((raise_own || raise_right || raise_down) && GlowAdjust < 3) {
            GlowAdjust += 1;
            MakeGlowAmountAdjust();
        }
        plat::Flip();
        const bool escape = plat::KeyHit(key::Escape), enter = plat::KeyHit(key::Return),
                   fire = plat::KeyHit(firekey);
        if (escape || enter || fire) break;
    }
    MakeGlowAmountAdjust();
}
