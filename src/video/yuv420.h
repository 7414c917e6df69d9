// The video's pictures in the encoder's own colours: the game's 0x00RRGGBB frames turned into
// studio-range BT.601 Y, Cb, Cr planes, the colours kept at half size both ways.
#pragma once

#include <cstdint>

// ---- Converting a frame ----
// w x h pixels (both even), rows from the top, `pitch` words apart, into the three planes
// (each with its own stride in bytes). Black stays exactly black (16, 128, 128).
void ToYuv420(const uint32_t* pixels, int w, int h, int pitch, uint8_t* y, int y_stride, uint8_t* cb,
              int cb_stride, uint8_t* cr, int cr_stride);
