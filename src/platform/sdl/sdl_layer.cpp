// The cached layers' pictures: the strips are drawn into a texture through a framebuffer object
// (colour blended as on the screen, the "through" share kept in alpha), read back to find where
// they left something, and kept in an 8-bit texture the size of their reach, which a software
// renderer lays down several times faster than a half-float one.
#include "platform/sdl/sdl_layer.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sdl/sdl_backend.h"

namespace plat {
namespace detail {
namespace {

// The calls for drawing into a texture (OpenGL 3.0), fetched from the current context.
struct FramebufferCalls {
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
    PFNGLBLENDFUNCSEPARATEPROC BlendFuncSeparate;
} fb;

bool HasFramebuffers() {
    if (!GlVersionAtLeast(3)) return false;
    return FetchGl(fb.GenFramebuffers, "glGenFramebuffers") && FetchGl(fb.DeleteFramebuffers, "glDeleteFramebuffers") &&
           FetchGl(fb.BindFramebuffer, "glBindFramebuffer") &&
           FetchGl(fb.FramebufferTexture2D, "glFramebufferTexture2D") &&
           FetchGl(fb.CheckFramebufferStatus, "glCheckFramebufferStatus") &&
           FetchGl(fb.BlendFuncSeparate, "glBlendFuncSeparate");
}

// The picture is laid down in tiles of this many pixels a side, only where they hold something.
constexpr int kTile = 32;

long g_made = 0, g_laid = 0;

}  // namespace

// ---- Painting ----------------------------------------------------------------------------------

bool LayerPainter::Begin(int l, int t, int r, int b, int screen_w, int screen_h) {
    if (!tried_) {
        tried_ = true;
        usable_ = HasFramebuffers();
    }
    const int w = r - l, h = b - t;
    if (!usable_ || w <= 0 || h <= 0) return false;
    if (texture_ == 0 || w > texture_w_ || h > texture_h_) {
        // The strips' own texture stays bound for drawing them.
        GLint strips_texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &strips_texture);
        if (texture_ == 0) {
            GLuint tex = 0;
            glGenTextures(1, &tex);
            if (tex == 0) return false;
            texture_ = tex;
        }
        texture_w_ = std::max(w, texture_w_), texture_h_ = std::max(h, texture_h_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        ClampTexture(GL_NEAREST);
        // Eight bits a channel, as the window has: every stroke rounds as it does there, so that
        // where the screen under the layer is black the picture is the very pixels the strips
        // would have left.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture_w_, texture_h_, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, GLuint(strips_texture));
        if (framebuffer_ == 0) {
            GLuint f = 0;
            fb.GenFramebuffers(1, &f);
            framebuffer_ = f;
        }
        if (framebuffer_ == 0) return false;
        fb.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        fb.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        const bool complete = fb.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        fb.BindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete) {
            usable_ = false;
            return false;
        }
    }
    fb.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    // The whole logical screen, moved so that the rectangle's bottom left pixel is the
    // picture's first: row b - 1 of the screen is the picture's row 0, as in a window.
    glViewport(-l, b - screen_h, screen_w, screen_h);
    // Nothing drawn: no colour, all of the background showing through.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Colour as on the screen; the through share multiplied by one minus each strip's alpha.
    fb.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA);
    w_ = w, h_ = h;
    return true;
}

void LayerPainter::End(std::vector<uint8_t>& out) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    out.resize(size_t(w_) * size_t(h_) * 4);
    glReadPixels(0, 0, w_, h_, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    fb.BindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
}

void LayerPainter::Forget() {
    texture_ = framebuffer_ = 0;
    texture_w_ = texture_h_ = 0;
    tried_ = usable_ = false;
}

// ---- Keeping -----------------------------------------------------------------------------------

LayerCache::Verdict LayerCache::Compare(const std::vector<BatchVertex>& triangles, unsigned texture, int w, int h) {
    const bool same = texture == last_texture_ && w == w_ && h == h_ && triangles.size() == last_.size() &&
                      std::memcmp(triangles.data(), last_.data(), triangles.size() * sizeof(BatchVertex)) == 0;
    if (same) return pictured_ ? Verdict::kPicture : Verdict::kSteady;
    last_ = triangles;
    last_texture_ = texture;
    w_ = w, h_ = h;
    pictured_ = false;
    return Verdict::kChanging;
}

bool LayerCache::Reach(int box[4]) const {
    float l = float(w_), t = float(h_), r = 0, b = 0;
    for (const BatchVertex& v : last_) {
        l = std::min(l, v.x), r = std::max(r, v.x);
        t = std::min(t, v.y), b = std::max(b, v.y);
    }
    // Whole pixels around every triangle, inside the screen.
    box[0] = int(std::max(0.0f, std::floor(l))), box[1] = int(std::max(0.0f, std::floor(t)));
    box[2] = int(std::min(float(w_), std::ceil(r))), box[3] = int(std::min(float(h_), std::ceil(b)));
    return box[2] > box[0] && box[3] > box[1];
}

bool LayerCache::Keep(const int box[4], const std::vector<uint8_t>& pixels) {
    const int w = box[2] - box[0], h = box[3] - box[1];
    if (w <= 0 || h <= 0 || pixels.size() != size_t(w) * size_t(h) * 4) return false;
    if (texture_ == 0) {
        GLuint tex = 0;
        glGenTextures(1, &tex);
        if (tex == 0) return false;
        texture_ = tex;
        texture_w_ = texture_h_ = 0;
    }
    glBindTexture(GL_TEXTURE_2D, texture_);
    if (w != texture_w_ || h != texture_h_) {
        ClampTexture(GL_NEAREST);
        // Unsized, so that the texture keeps the pixels' own byte order (the window's), which
        // the software renderer copies fastest.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        texture_w_ = w, texture_h_ = h;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    }
    // The tiles with something in them, as runs along each row of tiles. A pixel with nothing
    // is no colour and all of the background showing through: laying it down changes nothing.
    parts_.clear();
    const float tw = float(w), th = float(h);
    auto blank = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x0)) * 4];
            for (int x = x0; x < x1; ++x, p += 4)
                if (p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 255) return false;
        }
        return true;
    };
    for (int j0 = 0; j0 < h; j0 += kTile) {
        const int j1 = std::min(h, j0 + kTile);
        int run = -1;   // where the current run of tiles began
        const int tiles = (w + kTile - 1) / kTile;
        for (int k = 0; k <= tiles; ++k) {
            const int i0 = k * kTile;
            const bool some = k < tiles && !blank(i0, std::min(w, i0 + kTile), j0, j1);
            if (some && run < 0) run = i0;
            if (!some && run >= 0) {
                const int i1 = std::min(w, i0);
                // Picture rows run from the bottom of the box up, as the window's do.
                parts_.push_back({float(box[0] + run), float(box[3] - j1), float(box[0] + i1), float(box[3] - j0),
                                  float(run) / tw, float(j1) / th, float(i1) / tw, float(j0) / th});
                run = -1;
            }
        }
    }
    pictured_ = true;
    ++g_made;
    return true;
}

void LayerCache::KeepNothing() {
    parts_.clear();
    pictured_ = true;
    ++g_made;
}

void LayerCache::Draw(TextureCopier& copier, unsigned& bound) {
    ++g_laid;
    if (parts_.empty()) return;
    glBindTexture(GL_TEXTURE_2D, texture_);
    bound = texture_;
    copier.Draw(parts_.data(), parts_.size(), false);
}

void LayerCache::Forget() {
    last_.clear();
    last_texture_ = 0;
    w_ = h_ = 0;
    pictured_ = false;
    texture_ = 0;
    texture_w_ = texture_h_ = 0;
    parts_.clear();
}

long LayerCache::Made() { return g_made; }
long LayerCache::Laid() { return g_laid; }

}  // namespace detail
}  // namespace plat
