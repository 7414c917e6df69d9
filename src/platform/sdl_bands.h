// Whole-screen glow-band layers (the background grid) drawn in one pass by a small shader
// program, for the SDL/OpenGL backend.
#pragma once

#include "gl.h"

namespace plat {
namespace detail {

class BandPainter {
public:
    // Draws the layers over the logical screen (screen_w x screen_h, in the current
    // projection), textured with `dot`. Leaves the fixed-function pipeline selected, blending back at source alpha,
    // one minus source alpha, and `dot` bound. False, with nothing drawn, when this context
    // has no shader support or the layers do not suit the one-pass drawing.
    bool Draw(unsigned dot, const gl::BandLayer* layers, int count, int screen_w, int screen_h);
    // The context the program lived in is gone.
    void Forget();

private:
    bool Build();

    bool tried_ = false;
    unsigned program_ = 0;
    int loc_dot_ = -1, loc_vert_ = -1, loc_horz_ = -1, loc_span_ = -1, loc_colour_ = -1, loc_layers_ = -1;
};

}  // namespace detail
}  // namespace plat
