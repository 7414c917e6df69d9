// The headless backend with real pixels: it records and runs its virtual clock as always, and
// draws every frame with the CPU backend's own code into a frame in memory, so that a test (or
// a tool) can look at a frame, or write it to a PNG, without any display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {
// Selects the headless backend drawing frames of w x h pixels (the logical screen fitted in).
// `as_window`: drawn as the CPU backend draws in a window (the grid as one picture, still
// layers kept), faster, and the grid's lines are then not in the recorded frames.
void UseHeadlessPixelBackend(int w = 1024, int h = 768, bool as_window = false);
}  // namespace plat

namespace headless {
// The last presented frame: 0x00RRGGBB words, rows from the top. Empty unless the pixel
// backend is active and has presented a frame.
const std::vector<uint32_t>& FramePixels();
int FrameWidth();
int FrameHeight();
// The frame being drawn now, drawn up to here (what would be presented next).
const std::vector<uint32_t>& DrawnSoFar();
// Off: presenting keeps no copy of the frame, and FramePixels is the frame drawn, good only
// until drawing goes on (for a frame hook that takes each frame as it comes). On at the start
// of every pixel backend.
void KeepShownFrames(bool on);
}  // namespace headless

namespace plat::cpu {
// Writes 0x00RRGGBB pixels (rows from the top) as an 8-bit RGB PNG; false on any error.
bool WritePng(const std::string& path, const uint32_t* pixels, int w, int h);
}  // namespace plat::cpu
