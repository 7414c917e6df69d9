// The vector stroke font: squared-off capitals on a 20 x 24 box, every stroke a glow line.
#include <cmath>

#include "game/state.h"
#include "render/render.h"
#include "text/glyph_data.h"
#include "text/text.h"

// Turns strings into glowing line segments: each character becomes a glyph number, and the number
// picks the FontData row that holds its strokes. FontInitialize has to fill the rows before the
// first drawing call, because a zeroed row still counts as one segment. The other drawing
// functions here all end in VectorFont, which is therefore also where text reaches the recorder.
const char* const font = " abcdefghijklmnopqrstuvwxyz&0123456789.,?=/-+()':;@!*>#";
int32_t FontData[kFontRows][kFontCols];
namespace text {
TextRecorder recorder = nullptr;   // shared with the pop-in text
}

void SetTextRecorder(TextRecorder recorder) { text::recorder = recorder; }

int GlyphNumber(char c) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (int g = 0; g < kFontRows; ++g)
        if (font[g] == c) return g;
    return 0;  // outside the set: drawn like a space
}

void FontInitialize() {
    int p = 0;
    for (int i = 1; i < kFontRows; ++i) {
        // The source has no separators, so p lands on the next glyph only when this one's count
        // and segments are read in full. With n = 13 a row uses 1 + 14 * 4 = 57 of its 60 columns.
        const int n = text::kGlyphSource[p++];
        FontData[i][0] = n;
        for (int k = 0; k <= n; ++k)
            for (int j = 0; j < 4; ++j) FontData[i][1 + 4 * k + j] = text::kGlyphSource[p++];
    }
}

void VectorFont(const std::string& text, float x, float y, uint32_t color, float angle, float scale,
                float rowscale, int absolute, int width) {
    float cx = x, cy = y;
    // Column and row become pixels: column 1 at scale 0.75 gives x = 21.
    if (absolute != 1) cx = x * 28.0f * scale, cy = y * 28.0f * rowscale;
    if (text::recorder) text::recorder(DrawnText{text, cx, cy, scale, scale, angle, color, width});
    const double rad = angle * M_PI / 180.0;
    const float ca = float(std::cos(rad)), sa = float(std::sin(rad));
    for (char ch : text) {
        const int g = GlyphNumber(ch);
        if (g >= 1) {
            const int32_t* row = FontData[g];
            for (int k = 0; k <= row[0]; ++k) {
                const int32_t* s = row + 1 + 4 * k;
                const float sx1 = s[0] * scale, sy1 = s[1] * scale, sx2 = s[2] * scale, sy2 = s[3] * scale;
                TPoly::Line(GlowingDot, 0, cx + sx1 * ca - sy1 * sa, cy + sx1 * sa + sy1 * ca, color,
                            cx + sx2 * ca - sy2 * sa, cy + sx2 * sa + sy2 * ca, color, width, 1, 0);
            }
        }
        // Only x advances, whatever the angle: glyphs turn about their own centres while the text
        // stays level.
        cx += 28.0f * scale;
    }
}

void VectorFont2(const std::string& text, float x, float y, uint32_t color, float angle, float scale,
                 float rowscale, int absolute) {
    VectorFont(text, x, y, color, angle, scale, rowscale, absolute, size32);
}

namespace {
std::string Pad(std::string text, size_t longer_than) {
    // Pads at least once, equally on both sides: 5 characters with a limit of 46 grow to 47.
    do text = " " + text + " ";
    while (text.size() <= longer_than);
    return text;
}
}  // namespace

void CentreText(const std::string& text, float y, uint32_t color) {
    VectorFont(Pad(text, 46), 1.0f, y, color, 0.0f, 0.75f, 0.75f, 0, size16);
}

void CentreTextNoQuotes(const std::string& text, float line) {
    VectorFont(Pad(text, 48), 1.0f, 25.0f + 1.5f * line, 0xFFFF8080, 0.0f, 0.75f, 0.75f, 0, size18);
}

void ShowLines(const std::vector<std::string>& table, float x) {
    // The first line is drawn without looking at it; the end of the table counts as "#",
    // and an empty table draws nothing.
    if (table.empty()) return;
    size_t i = 0;
    std::string line = table[i++];
    do {
        VectorFont(line, x, float(scratch::y), 0xFF40FFC0, 0.0f, 0.7f, 0.7f, 0, size16);
        // The row is shared state and stays advanced after the call, so a following block
        // continues below.
        scratch::y += 2;
        line = i < table.size() ? table[i++] : "#";
    } while (line != "#");
}
