// The rasteriser's busiest loops, several pixels at a time on whatever vector unit the processor
// has (chosen when the program runs): the glow line across one row of a triangle, and a kept
// picture laid over a row of the frame.
#pragma once

#include <cstdint>

namespace plat {
namespace detail {

// A run of pixels anywhere in a frame (the rows of a triangle one after another), each drawn
// once: `places` are distinct.
struct GlowSpan {
    uint32_t* pixels;          // the frame's first pixel
    const int32_t* places;     // each pixel's place from there
    const float* u;            // each pixel's texture coordinates; these three are `count` long
    const float* v;            // and readable kGlowSpanPadding values past the end
    int count;
    const uint32_t* quads;     // the texture's CpuTexture::quads
    int width, height;         // the texture's size
    uint32_t colour[4];        // red, green, blue, alpha as bytes
    bool under;                // piled under a picture's pixels instead of blended over a screen
    // Or each pixel's own colour, red, green, blue, alpha 0..1 (`count` long and readable past
    // the end as `u`), turned into bytes as the one-pixel loop turns them.
    const float* shade[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The widest vector's lanes: what `places`, `u` and `v` are read past their end.
constexpr int kGlowSpanPadding = 16;

// Draws the run exactly as one pixel at a time would: the glow dot's alpha sampled with the
// linear filter at each pixel, times the colour, blended over the pixels; the same bytes.
void DrawGlowSpan(const GlowSpan& span);
// `count` pixels of a picture (bytes: premultiplied blue, green, red, the share showing through) laid
// over a row of the frame: each channel the picture's plus the frame's scaled by that share.
// Pixels where the picture has nothing (all showing through, no colour) are left as they are.
void LayPictureRow(uint32_t* row, const uint8_t* picture, int count);
// The same over a row of black: the picture's colour itself (the share showing through shows
// black), written over whatever the row held.
void CopyPictureRow(uint32_t* row, const uint8_t* picture, int count);

}  // namespace detail
}  // namespace plat
