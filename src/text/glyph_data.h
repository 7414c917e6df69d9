// Source table of the vector font's glyphs.
#pragma once

namespace text {

// Glyphs 1 to 54 of the font (glyph 0, the space, draws nothing), one after another with no
// separator: each is n, the number of its line segments minus one (0 to 13), followed by
// n + 1 segments as x1, y1, x2, y2. Coordinates are on the glyph grid: origin at the centre of
// the character cell, x to the right, y down, every point within x -10..10 and y -12..12.
// The cell pitch is 28 units. 54 glyphs with 240 segments in all: 54 + 240 * 4 integers.
extern const int kGlyphSource[1014];

}  // namespace text
