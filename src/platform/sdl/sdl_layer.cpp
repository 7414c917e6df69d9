// The cached layer's picture: a half-float texture the strips are drawn into through a
// framebuffer object, colour blended as on the screen and the "through" share kept in alpha.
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

// The calls for drawing into a half-float texture (OpenGL 3.0), fetched from the current context.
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

}  // namespace

bool LayerCache::Holds(const std::vector<BatchVertex>& triangles, unsigned texture, int w, int h) const {
    return valid_ && texture == made_with_ && w == w_ && h == h_ && triangles.size() == made_from_.size() &&
           std::memcmp(triangles.data(), made_from_.data(), triangles.size() * sizeof(BatchVertex)) == 0;
}

bool LayerCache::BeginPicture(int w, int h) {
    if (!tried_) {
        tried_ = true;
        usable_ = HasFramebuffers();
    }
    if (!usable_ || w <= 0 || h <= 0) return false;
    valid_ = false;
    if (texture_ == 0 || w != w_ || h != h_) {
        // The strips' own texture stays bound for drawing them.
        GLint strips_texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &strips_texture);
        if (texture_ == 0) {
            GLuint t = 0;
            glGenTextures(1, &t);
            if (t == 0) return false;
            texture_ = t;
        }
        glBindTexture(GL_TEXTURE_2D, texture_);
        ClampTexture(GL_NEAREST);
        // Half floats: the strips blend into it without rounding to 8 bits at every stroke, so
        // that the picture laid down rounds once, as the grid's does.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, GLuint(strips_texture));
        w_ = w, h_ = h;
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
    glViewport(0, 0, w, h);
    // Nothing drawn: no colour, all of the background showing through.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Colour as on the screen; the through share multiplied by one minus each strip's alpha.
    fb.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA);
    return true;
}

void LayerCache::EndPicture(const std::vector<BatchVertex>& triangles, unsigned texture) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    fb.BindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    made_from_ = triangles;
    made_with_ = texture;
    float l = float(w_), t = float(h_), r = 0, b = 0;
    for (const BatchVertex& v : triangles) {
        l = std::min(l, v.x), r = std::max(r, v.x);
        t = std::min(t, v.y), b = std::max(b, v.y);
    }
    // Whole pixels around every triangle, inside the screen.
    box_[0] = std::max(0.0f, std::floor(l)), box_[1] = std::max(0.0f, std::floor(t));
    box_[2] = std::min(float(w_), std::ceil(r)), box_[3] = std::min(float(h_), std::ceil(b));
    valid_ = true;
}

void LayerCache::Draw(TextureCopier& copier, unsigned& bound) {
    if (!valid_ || !(box_[2] > box_[0]) || !(box_[3] > box_[1])) return;
    glBindTexture(GL_TEXTURE_2D, texture_);
    bound = texture_;
    // The picture's rows run from the bottom of the screen up, as the window's do.
    const float w = float(w_), h = float(h_);
    copier.Draw(box_[0], box_[1], box_[2], box_[3], box_[0] / w, 1.0f - box_[1] / h, box_[2] / w,
                1.0f - box_[3] / h, false);
}

void LayerCache::Forget() {
    made_from_.clear();
    valid_ = false;
    texture_ = framebuffer_ = 0;
    tried_ = usable_ = false;
    w_ = h_ = 0;
}

}  // namespace detail
}  // namespace plat
