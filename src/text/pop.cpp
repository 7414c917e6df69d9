// Pop-in text: every letter grows from nothing, overshoots and settles within 25 frames.
#include "game/state.h"
#include "render/render.h"
#include "text/text.h"

float FontPopDataAlt[32];
namespace text {
extern TextRecorder recorder;
}

namespace {
const float kPopCurve[26] = {0.0f,  0.05f, 0.10f, 0.15f, 0.20f, 0.25f, 0.30f, 0.35f, 0.40f,
                             0.45f, 0.50f, 0.55f, 0.60f, 0.65f, 0.75f, 0.85f, 1.0f,  1.15f,
                             1.25f, 1.30f, 1.30f, 1.25f, 1.20f, 1.15f, 1.05f, 1.0f};
}

void InitializeFontPopData() {
    for (int i = 0; i < 26; ++i) FontPopDataAlt[i] = kPopCurve[i];
}

void VectorFontPop2(const std::string& text, float x, float y, uint32_t color, float step, float scale,
                    float rowscale, int absolute) {
    // Steps outside 0..25 are never asked for; keep them on the ends of the curve (before the
    // start nothing shows yet, past the end the text is settled), and clamp before turning the
    // entry into an integer so that no step, however wild, reads outside the table.
    const float e = 25.0f - step;
    const int k = !(e > 0.0f) ? 0 : e >= 25.0f ? 25 : int(e);
    const float g = FontPopDataAlt[k] * scale;
    float cx = x, cy = y;
    if (absolute != 1) cx = x * 28.0f * scale, cy = y * 28.0f * rowscale;
    if (text::recorder) text::recorder(DrawnText{text, cx, cy, scale, g, 0.0f, color, size16});
    for (char ch : text) {
        const int n = GlyphNumber(ch);
        if (n >= 1) {
            const int32_t* row = FontData[n];
            for (int s = 0; s <= row[0]; ++s) {
                const int32_t* p = row + 1 + 4 * s;
                TPoly::Line(GlowingDot, 0, cx + g * p[0], cy + g * p[1], color, cx + g * p[2], cy + g * p[3], color,
                            size16, 1, 0);
            }
        }
        cx += 28.0f * scale;
    }
}

void ResetTextState() {
    for (auto& row : FontData)
        for (int32_t& v : row) v = 0;
    for (float& f : FontPopDataAlt) f = 0.0f;
}
