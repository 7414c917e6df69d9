// A cached layer for the SDL/OpenGL backend: strips that come out the same frame after frame
// (the heads-up display) are drawn once into a picture of their own, premultiplied colour and
// the share of the background that shows through, and that picture is laid over the screen
// where the strips reach, until they change.
#pragma once

#include <vector>

#include "platform/sdl/sdl_copy.h"

namespace plat {
namespace detail {

struct BatchVertex;

class LayerCache {
public:
    // Whether the picture was made from exactly these triangles, textured with `texture`, on a
    // screen of this size.
    bool Holds(const std::vector<BatchVertex>& triangles, unsigned texture, int w, int h) const;
    // Starts making the picture: drawing goes into it (w x h, nothing drawn yet), each strip
    // blended as on the screen. False, with nothing changed, when the context cannot draw
    // into a half-float texture (before OpenGL 3).
    bool BeginPicture(int w, int h);
    // The triangles (textured with `texture`) are in the picture: drawing goes back to the window.
    void EndPicture(const std::vector<BatchVertex>& triangles, unsigned texture);
    // Lays the picture over the screen where its triangles reach; its texture is left bound
    // (returned in `bound`).
    void Draw(TextureCopier& copier, unsigned& bound);
    // The context the picture lived in is gone.
    void Forget();

private:
    std::vector<BatchVertex> made_from_;
    unsigned made_with_ = 0;   // the triangles' texture
    int w_ = 0, h_ = 0;
    bool valid_ = false;
    unsigned texture_ = 0, framebuffer_ = 0;
    bool tried_ = false, usable_ = false;
    int viewport_[4] = {0, 0, 0, 0};
    float box_[4] = {0, 0, 0, 0};   // the triangles' reach: left, top, right, bottom
};

}  // namespace detail
}  // namespace plat
