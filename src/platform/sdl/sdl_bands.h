// Whole-screen glow-band layers (the background grid) for the SDL/OpenGL backend: the
// layers' picture is worked out on the CPU, kept in a screen-sized texture while the layers
// hold still, and laid over the screen with one quad (see sdl_copy.h).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/backend.h"
#include "platform/gl.h"
#include "platform/sdl/sdl_copy.h"
#include "platform/cpu/band_picture.h"

namespace plat {
namespace detail {

class BandPainter {
public:
    // Draws the layers over the logical screen (screen_w x screen_h, in the current
    // projection), as lines textured with `dot` would leave it under alpha blending. Leaves
    // blending at source alpha, one minus source alpha, 2D texturing as it found it, and its
    // own texture bound (returned in `bound`). False, with nothing drawn, when the layers do
    // not suit this drawing (bands of one direction that overlap, more than three layers).
    // With `over_black` the screen is known to be black, and the picture is copied rather than
    // blended (the same result). `copier` lays the picture down.
    bool Draw(const Image& dot, const gl::BandLayer* layers, int count, int screen_w, int screen_h,
              bool over_black, TextureCopier& copier, unsigned& bound);
    // The context the texture lived in is gone.
    void Forget();

    // The picture itself (see band_picture.h); exposed for tests and benchmarks.
    const std::vector<uint8_t>& Picture() const { return picture_.Picture(); }
    void Compose(const Image& dot, const gl::BandLayer* layers, int count, int w, int h) {
        picture_.Compose(dot, layers, count, w, h);
    }

private:
    BandPicture picture_;
    unsigned texture_ = 0;              // holds the picture in the current context
    int texture_w_ = 0, texture_h_ = 0;
    bool uploaded_ = false;
};

}  // namespace detail
}  // namespace plat
