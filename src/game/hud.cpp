// The heads-up display along the top edge, and the bonus ships it awards.
#include <string>

#include "audio/sound.h"
#include "game/game.h"
#include "game/state.h"
#include "platform/gl.h"
#include "render/render.h"
#include "text/text.h"

namespace {
// The last `digits` digits of a non-negative number, padded with zeros.
std::string Digits(int32_t value, int digits) {
    std::string s = std::to_string(value);
    if (int(s.size()) > digits) return s.substr(s.size() - digits);
    return std::string(digits - s.size(), '0') + s;
}
}  // namespace

void GUI() {
    // The display changes seldom: its lines are kept as one picture while they stay the same.
    gl::BeginLayer();
    VectorFont("score: " + Digits(Score, 7), 1.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.5f, 0.5f, 0, size16);
    VectorFont("wave: " + Digits(Wave, 2), 65.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.5f, 0.5f, 0, size16);
    VectorFont("Next bonus at: " + std::to_string(NextBonusAt), 40.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.5f, 0.5f, 0, size16);
    VectorFont("lives: ", 20.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.5f, 0.5f, 0, size16);

    VectorZoom = 0.8f;
    int c = Lives - 1;
    if (c > 4) c = 4;
    for (int b = 0; b <= c; ++b) DrawLives(6, 370 + 38 * b, 13, 0);
    VectorZoom = 1.0f;
    gl::EndLayer();

    if (Score > NextBonusAt) {
        NextBonusAt2 += 10000;
        NextBonusAt += NextBonusAt2;
        Lives += 1;
        if (SoundON == 1) Sound::Play("BonusShip");
    }
}

void DrawLives(int n, int x, int y, int angle) {
    const int32_t* block = PlayerShipBlock(0, ((angle % 360) + 360) % 360);
    const int last = n < kMaxOutlineLine ? n : kMaxOutlineLine;
    for (int k = 0; k <= last; ++k) {
        const int32_t* l = OutlineLine(block, k);
        TPoly::Line(GlowingDot, 0, x + l[2] * VectorZoom, y + l[3] * VectorZoom, uint32_t(l[1]),
                    x + l[4] * VectorZoom, y + l[5] * VectorZoom, uint32_t(l[1]), size16, 1, 0);
    }
}
