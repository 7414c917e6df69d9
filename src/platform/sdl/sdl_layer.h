// Cached layers for the SDL/OpenGL backend: strips that come out the same frame after frame (the
// heads-up display, a screen's fixed text, the title logo once it has arrived) are drawn once
// into a picture of their own, premultiplied colour and the share of the background that shows
// through, and that picture is laid over the screen where the strips reach, until they change.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sdl/sdl_copy.h"

namespace plat {
namespace detail {

struct BatchVertex;

// Draws strips into a picture through a framebuffer object, blended as on the screen, and hands
// back the picture's pixels. One serves every layer of a window.
class LayerPainter {
public:
    // Starts drawing into a picture of the logical screen's rectangle l, t - r, b (whole pixels):
    // nothing drawn yet, each strip blended as on the screen. False, with nothing changed, when
    // the context cannot draw into a texture (before OpenGL 3).
    bool Begin(int l, int t, int r, int b, int screen_w, int screen_h);
    // Drawing goes back to the window; the picture's pixels go into `out` (blue, green, red,
    // through, a byte each; rows from the bottom, as the window's).
    void End(std::vector<uint8_t>& out);
    // The context the picture lived in is gone.
    void Forget();

private:
    unsigned texture_ = 0, framebuffer_ = 0;
    int texture_w_ = 0, texture_h_ = 0;
    bool tried_ = false, usable_ = false;
    int viewport_[4] = {0, 0, 0, 0};
    int w_ = 0, h_ = 0;
};

class LayerCache {
public:
    // What the strips gathered for the layer this frame call for.
    enum class Verdict {
        kPicture,    // the picture shows exactly these strips: lay it down
        kSteady,     // they came out as in the frame before: make the picture of them, then lay it down
        kChanging,   // they differ from the frame before (an animation): draw them as usual
    };
    // Compares the triangles (textured with `texture`, on a screen of this size) with the
    // frame before's; remembers them when they differ.
    Verdict Compare(const std::vector<BatchVertex>& triangles, unsigned texture, int w, int h);
    // Where the remembered triangles reach, in whole pixels inside the screen (l, t, r, b); false
    // when nowhere.
    bool Reach(int box[4]) const;
    // Keeps the painted pixels (see LayerPainter::End) of the rectangle `box` as the picture of
    // the remembered triangles; the parts of it with nothing in them are left out when it is
    // laid down. False when the texture cannot be had (the strips are then drawn as usual).
    bool Keep(const int box[4], const std::vector<uint8_t>& pixels);
    // The remembered triangles reach nowhere on the screen: their picture is nothing.
    void KeepNothing();
    // Lays the picture over the screen; its texture is left bound (returned in `bound`).
    void Draw(TextureCopier& copier, unsigned& bound);
    // The context the picture lived in is gone.
    void Forget();

    // How many pictures have been made and laid down since the program started (for tests).
    static long Made();
    static long Laid();

private:
    std::vector<BatchVertex> last_;   // the triangles of the frame before
    unsigned last_texture_ = 0;
    int w_ = 0, h_ = 0;
    bool pictured_ = false;          // the picture shows last_
    unsigned texture_ = 0;           // the picture, 8 bits a channel, the size of its box
    int texture_w_ = 0, texture_h_ = 0;
    std::vector<TextureCopier::Rect> parts_;   // where the picture has something in it
};

}  // namespace detail
}  // namespace plat
