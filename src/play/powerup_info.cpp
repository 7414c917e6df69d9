// Powerup captions: the yellow text that rises from the lower left, rests, shakes and
// flies off to the right; a weapon or score effect lasts until a caption leaves.
#include <cmath>

#include "game/random.h"
#include "game/state.h"
#include "play/play.h"
#include "render/render.h"
#include "text/text.h"

void EndPreviousPowerups() {
    PowerupInfo_list.Walk([](PowerupInfo& p) { p.mode = 4; });
}

void DrawPowerupInfo() {
    PowerupInfo_list.Walk([](PowerupInfo& p) {
        float jx = 0.0f, jy;
        if (p.mode == 1) p.count += 4;
        jy = float(-150.0 * std::cos(p.count * M_PI / 180.0));
        if (p.mode == 1) {
            if (p.count > 500) p.mode = 2;
        } else if (p.mode == 2) {
            if (++p.count2 > 90) p.mode = 3, p.count2 = 0;
        } else if (p.mode == 3) {
            jx = Rnd(-8.0f, 8.0f);
            jy += Rnd(-8.0f, 8.0f);
            if (++p.count2 > 30) p.mode = 4, p.count2 = 0;
        } else if (p.mode == 4) {
            p.x += float(p.count2);
            p.count2 = int32_t(float(p.count2) + 1.1f);
            if (p.x > 1023.0f) {
                PowerupInfo_list.Remove(p);
                ScoreModifier = 0;
                FireMode = 0;
            }
        }
        VectorFont(p.text, p.x + jx, p.y + jy, 0xFFFFFF00, 0.0f, 0.75f, 0.75f, 1, size16);
    });
}
