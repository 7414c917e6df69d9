// Vector text: the glowing stroke font, centred and block texts, and the pop-in text
// of the yes/no questions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- Vector font ----
extern const char* const font;                  // the 55 characters, glyph number = position
constexpr int kFontRows = 55, kFontCols = 60;
extern int32_t FontData[kFontRows][kFontCols];
int GlyphNumber(char c);                        // 0 for a space or a character outside the set

void FontInitialize();
void VectorFont(const std::string& text, float x, float y, uint32_t color, float angle, float scale,
                float rowscale, int absolute, int width);
void VectorFont2(const std::string& text, float x, float y, uint32_t color, float angle, float scale,
                 float rowscale, int absolute);
void CentreText(const std::string& text, float y, uint32_t color);
void CentreTextNoQuotes(const std::string& text, float line);
// Draws the lines of `table` up to the line "#" from row scratch::y on, two rows apart.
void ShowLines(const std::vector<std::string>& table, float x);

// ---- Pop-in text ----
extern float FontPopDataAlt[32];
void InitializeFontPopData();
void VectorFontPop2(const std::string& text, float x, float y, uint32_t color, float step, float scale,
                    float rowscale, int absolute);

void ResetTextState();   // leaves the text recorder alone

// ---- Record of the text drawn ----
// One call of the vector font as the screen shows it. Off unless a recorder is set (the
// headless tests set one); then every VectorFont and VectorFontPop2 call is handed to it.
struct DrawnText {
    std::string text;
    float x, y;        // pixel centre of the first character's cell
    float scale;       // cell pitch over 28, and the size of settled glyphs
    float glyph;       // size the glyphs are drawn at (below or above scale while popping in)
    float angle;
    uint32_t color;
    int width;
};
using TextRecorder = void (*)(const DrawnText&);
void SetTextRecorder(TextRecorder recorder);   // nullptr turns recording off
