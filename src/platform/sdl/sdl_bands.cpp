// The grid's layers as one picture for the SDL/OpenGL backend: worked out on the CPU (see
// platform/cpu/band_picture.h), uploaded to a screen-sized texture while the layers hold still.
#include "platform/sdl/sdl_bands.h"

#include <SDL.h>
#include <GL/gl.h>

namespace plat {
namespace detail {

void BandPainter::Forget() {
    texture_ = 0;
    uploaded_ = false;
}

bool BandPainter::Draw(const Image& dot, const gl::BandLayer* layers, int count, int screen_w, int screen_h,
                       bool over_black, TextureCopier& copier, unsigned& bound) {
    if (screen_w <= 0 || screen_h <= 0 || !BandPicture::Suits(dot, layers, count)) return false;
    const bool same = uploaded_ && picture_.Shows(dot, layers, count, screen_w, screen_h);
    if (texture_ == 0) {
        GLuint t = 0;
        glGenTextures(1, &t);
        if (t == 0) return false;
        texture_ = t;
        texture_w_ = texture_h_ = 0;
        uploaded_ = false;
    }
    glBindTexture(GL_TEXTURE_2D, texture_);
    bound = texture_;
    if (!same || !uploaded_) {
        picture_.Make(dot, layers, count, screen_w, screen_h);
        const std::vector<uint8_t>& pixels = picture_.Picture();
        if (texture_w_ != screen_w || texture_h_ != screen_h) {
            ClampTexture(GL_NEAREST);
            // Unsized, so that the texture keeps the picture's own byte order.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, screen_w, screen_h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
            texture_w_ = screen_w, texture_h_ = screen_h;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, screen_w, screen_h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        }
        uploaded_ = true;
    }
    // dst = picture colour + through * dst; over black that is the picture colour itself.
    copier.Draw(0, 0, float(screen_w), float(screen_h), 0, 0, 1, 1, over_black);
    return true;
}

}  // namespace detail
}  // namespace plat
