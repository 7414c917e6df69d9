// The title logo: "ZEROV VEXON" in outlined block letters between two wings.
#pragma once

namespace frontend {

// kLogoTable[0] is the number of line segments (173); then one record of eight integers per
// segment: the colour as 0xAARRGGBB (cast to int), x1, y1, x2, y2 in logo units about the
// logo's anchor (x right, y down), then the red, green and blue of the colour (0-255).
// Colour groups: 0xFFFA8A00 the upper line "ZEROV", 0xFFBE5400 the lower line "VEXON",
// 0xFFFEFE00 the left wing and 0xFFFEFE01 the right wing (same yellow; the lowest byte of the
// colour word only tells the two wings apart, its blue column is 0).
extern const int kLogoTable[1 + 173 * 8];

}  // namespace frontend
