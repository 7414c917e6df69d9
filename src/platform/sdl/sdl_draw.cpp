// The SDL backend's drawing: the 2D layer (clear, images, bitmap text, textures) and the glow
// renderer's OpenGL calls, gathered into batches of triangles that look exactly like
// immediate mode.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/sdl/sdl_backend.h"

namespace plat {
namespace detail {
namespace {

// The font sheet: characters 32..127 in 16 columns by 6 rows of 8 x 16 cells.
constexpr int kFontColumns = 16;
constexpr int kFontRows = 6;
constexpr int kFontSheetW = kFontColumns * kTextCellWidth;
constexpr int kFontSheetH = kFontRows * kTextCellHeight;

// A new texture holding straight RGBA pixels, clamped at its edges and left bound; 0 when GL
// gives none.
GLuint UploadTexture(int w, int h, const void* rgba, GLint filter) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (tex == 0) return 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    ClampTexture(filter);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return tex;
}

}  // namespace

// Binds a texture for the 2D layer and sets up masking or blending; puts back the
// texture enable and the alpha test afterwards. The binding itself stays changed (the
// platform layer bumps the bind epoch for it).
class SdlBackend::Textured2D {
public:
    Textured2D(SdlBackend& b, GLuint tex) : texture_was_on_(glIsEnabled(GL_TEXTURE_2D) == GL_TRUE) {
        if (!texture_was_on_) glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, tex);
        b.gl_bound_ = tex;
        // Without alpha blending the 2D layer masks: transparent pixels are not drawn.
        // The test is on the texture's own alpha: the fragment's alpha is the texture's
        // times the drawing alpha, so the threshold scales with it.
        mask_ = !b.alpha_blend_;
        if (mask_) {
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, 0.5f * Draw().alpha);
        }
    }
    ~Textured2D() {
        if (mask_) glDisable(GL_ALPHA_TEST);
        if (!texture_was_on_) glDisable(GL_TEXTURE_2D);
    }
    Textured2D(const Textured2D&) = delete;
    Textured2D& operator=(const Textured2D&) = delete;

private:
    bool texture_was_on_;
    bool mask_ = false;
};

void SdlBackend::Cls() {
    if (cpu_) return CpuCls();
    if (!ctx_ || ImmediatePrimitiveOpen()) return;
    FlushBatch();
    FollowDrawableSize();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    just_cleared_ = true;
    if (window_frames_ == 0 && !strips_readied_) ReadyStrips();
}

// A software renderer readies its way of drawing a kind of primitive the first time it draws
// one, which takes a while. A window's first frame is cleared before anything else: one
// empty glow strip drawn there, while the renderer's threads do the clearing, readies the
// lines' way of drawing before the first frame that has them. It covers no pixel.
void SdlBackend::ReadyStrips() {
    strips_readied_ = true;
    if (!alpha_blend_) return;
    glFlush();   // the clearing starts now
    // A texture like the glow's dot as far as drawing goes: straight RGBA, filtered, clamped.
    const uint8_t white[2 * 2 * 4] = {255, 255, 255, 255, 255, 255, 255, 255,
                                      255, 255, 255, 255, 255, 255, 255, 255};
    const GLuint tex = UploadTexture(2, 2, white, GL_LINEAR);
    if (tex == 0) return;
    const bool texturing = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;
    if (!texturing) glEnable(GL_TEXTURE_2D);
    const BatchVertex strip[3] = {};   // all at one point: a triangle without area
    DrawTriangles(strip, 3);
    if (!texturing) glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, gl_bound_);
    glDeleteTextures(1, &tex);
}

void SdlBackend::SetAlphaBlend() {
    if (cpu_) {
        alpha_blend_ = true;
        return cpu_draw_.SetAlphaBlend();
    }
    alpha_blend_ = true;
    if (!ctx_ || ImmediatePrimitiveOpen()) return;
    FlushBatch();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void SdlBackend::DrawImage(Image* img, float x, float y, int frame) {
    if (cpu_) return cpu_draw_.DrawImage(img, x, y, frame);
    if (!ctx_ || !img || ImmediatePrimitiveOpen()) return;
    just_cleared_ = false;
    FlushBatch();
    const unsigned tex = MakeTexture(img);
    if (tex == 0) return;
    (void)frame;  // an image is a single frame
    const DrawState& d = Draw();
    const float x0 = x - img->handle_x * d.scale_x;
    const float y0 = y - img->handle_y * d.scale_y;
    const float x1 = x0 + static_cast<float>(img->width) * d.scale_x;
    const float y1 = y0 + static_cast<float>(img->height) * d.scale_y;
    Textured2D scope(*this, tex);
    glColor4f(d.r / 255.0f, d.g / 255.0f, d.b / 255.0f, d.alpha);
    glBegin(GL_QUADS);
    TextureCopier::Corners({x0, y0, x1, y1, 0, 0, 1, 1});
    glEnd();
}

void SdlBackend::DrawText(const std::string& text, float x, float y) {
    if (cpu_) return cpu_draw_.DrawText(text, x, y);
    if (!ctx_ || text.empty() || ImmediatePrimitiveOpen()) return;
    just_cleared_ = false;
    // Strips sent before the text are drawn before it; text after text waits to go with it.
    if (!batch_.empty()) FlushBatch();
    const unsigned tex = FontTexture();
    if (tex == 0) return;
    const DrawState& d = Draw();
    const float rgba[4] = {d.r / 255.0f, d.g / 255.0f, d.b / 255.0f, d.alpha};
    float cx = x;
    for (unsigned char c : text) {
        const uint8_t* glyph = c >= 32 && c <= 126 ? BitmapGlyph(c) : nullptr;
        // A glyph without pixels (the space) leaves the screen as it is.
        bool some = false;
        for (int row = 0; glyph && row < kTextCellHeight; ++row) some = some || glyph[row] != 0;
        if (some) {
            const int cell = c - 32;
            const float u0 = static_cast<float>(cell % kFontColumns) / kFontColumns;
            const float v0 = static_cast<float>(cell / kFontColumns) / kFontRows;
            TextQuad q{{cx, y, cx + kTextCellWidth, y + kTextCellHeight, u0, v0, u0 + 1.0f / kFontColumns,
                        v0 + 1.0f / kFontRows},
                       {rgba[0], rgba[1], rgba[2], rgba[3]}};
            text_.push_back(q);
        }
        cx += kTextCellWidth;
    }
    // Without alpha blending the text masks by a threshold that follows the drawing alpha:
    // drawn at once, under the state it was asked for.
    if (!alpha_blend_) FlushText();
}

void SdlBackend::FlushText() {
    if (text_.empty()) return;
    if (!ctx_ || font_texture_ == 0) {
        text_.clear();
        return;
    }
    const unsigned was_bound = gl_bound_;
    {
        Textured2D scope(*this, font_texture_);
        glBegin(GL_QUADS);
        for (const TextQuad& q : text_) {
            glColor4fv(q.rgba);
            TextureCopier::Corners(q.at);
        }
        glEnd();
    }
    text_.clear();
    // Drawn later than asked for: what was bound then, and the current colour and texture
    // coordinates, are put back.
    if (gl_bound_ != was_bound) {
        glBindTexture(GL_TEXTURE_2D, was_bound);
        gl_bound_ = was_bound;
    }
    glColor4fv(cur_.rgba);
    glTexCoord2f(cur_.u, cur_.v);
}

void SdlBackend::FreeTexture(Image* img) {
    if (cpu_) return cpu_draw_.FreeTexture(img);
    if (!img) return;
    if (ctx_ && img->texture != 0 && img->texture_window == WindowGeneration() && !ImmediatePrimitiveOpen()) {
        FlushBatch();
        GLuint t = img->texture;
        glDeleteTextures(1, &t);
        if (gl_bound_ == t) gl_bound_ = 0;
        BumpBindEpoch();
    }
    img->texture = 0;
    img->texture_window = 0;
}

unsigned SdlBackend::TextureOf(const Image* img, int frame) {
    if (cpu_) return cpu_draw_.TextureOf(img, frame);
    (void)frame;
    if (!ctx_ || !img) return 0;
    // The texture cache lives in the image; making it does not change the picture.
    auto* mut = const_cast<Image*>(img);
    if (HasTexture(*mut)) return mut->texture;
    // No texture can be made inside glBegin/glEnd. The caller binds the new texture
    // next, which would end the primitive anyway; end it now.
    if (ImmediatePrimitiveOpen()) GlEnd();
    const GLuint keep = gl_bound_;
    const unsigned tex = MakeTexture(mut);
    glBindTexture(GL_TEXTURE_2D, keep);
    gl_bound_ = keep;
    return tex;
}

void SdlBackend::GlEnable(unsigned cap) {
    if (cpu_) return cpu_draw_.Enable(cap);
    // Nothing else turns these off (the 2D layer puts back what it changes), so an
    // enable seen before is already in force and costs no flush.
    if (std::find(enabled_caps_.begin(), enabled_caps_.end(), cap) != enabled_caps_.end()) return;
    if (ImmediatePrimitiveOpen()) return;  // OpenGL ignores it inside glBegin/glEnd
    enabled_caps_.push_back(cap);
    if (!ctx_) return;  // applied when the next window's context is set up
    FlushBatch();
    glEnable(cap);
}

void SdlBackend::GlBindTexture(unsigned texture) {
    if (cpu_) return cpu_draw_.BindTexture(texture);
    if (!ctx_ || ImmediatePrimitiveOpen() || texture == gl_bound_) return;
    FlushBatch();
    glBindTexture(GL_TEXTURE_2D, texture);
    gl_bound_ = texture;
}

void SdlBackend::GlShadeModel(unsigned mode) {
    if (cpu_) return cpu_draw_.ShadeModel(mode);
    if (mode == shade_model_ || ImmediatePrimitiveOpen()) return;
    shade_model_ = mode;
    if (!ctx_) return;
    FlushBatch();
    glShadeModel(mode);
}

void SdlBackend::GlBegin(unsigned mode) {
    if (cpu_) return cpu_draw_.Begin(mode);
    just_cleared_ = false;
    if (prim_open_) GlEnd();
    prim_open_ = true;
    prim_mode_ = mode;
    prim_direct_ = !batching_ || !Batchable(mode);
    if (!ctx_) return;
    if (prim_direct_) {
        FlushBatch();
        glBegin(mode);
    } else {
        prim_.clear();
    }
}

void SdlBackend::GlEnd() {
    if (cpu_) return cpu_draw_.End();
    if (!prim_open_) return;
    prim_open_ = false;
    if (!ctx_) return;
    if (prim_direct_) {
        glEnd();
    } else {
        AppendTriangles();
    }
}

void SdlBackend::GlColor(const uint8_t rgba[4]) {
    if (cpu_) return cpu_draw_.Color(rgba);
    for (int i = 0; i < 4; ++i) cur_.rgba[i] = static_cast<float>(rgba[i]) / 255.0f;
    if (ctx_ && Direct()) glColor4ubv(rgba);
}

void SdlBackend::GlNormal(float x, float y, float z) {
    if (cpu_) return;
    cur_.nx = x;
    cur_.ny = y;
    cur_.nz = z;
    if (ctx_ && Direct()) glNormal3f(x, y, z);
}

void SdlBackend::GlTexCoord(float u, float v) {
    if (cpu_) return cpu_draw_.TexCoord(u, v);
    cur_.u = u;
    cur_.v = v;
    if (ctx_ && Direct()) glTexCoord2f(u, v);
}

void SdlBackend::GlVertex(float x, float y, float z) {
    if (cpu_) return cpu_draw_.Vertex(x, y);
    if (!prim_open_ || !ctx_) return;
    if (prim_direct_) {
        glVertex3f(x, y, z);
        return;
    }
    BatchVertex v = cur_;
    v.x = x;
    v.y = y;
    v.z = z;
    prim_.push_back(v);
}

void SdlBackend::GlFlush() {
    if (cpu_) return;
    if (ctx_ && !ImmediatePrimitiveOpen()) FlushBatch();
}

void SdlBackend::GlVertices(const float* v, int count) {
    if (cpu_) {
        if (cpu_draw_.PrimitiveOpen()) cpu_draw_.Vertices(v, count);
        return;
    }
    if (count <= 0) return;
    if (!prim_open_ || !ctx_ || !prim_direct_) {
        Backend::GlVertices(v, count);   // batched (or nothing open): through the current attributes
        return;
    }
    uint32_t c = 0;
    for (int i = 0; i < count; ++i, v += 9) {
        std::memcpy(&c, &v[6], sizeof c);
        glColor4ub(GLubyte(c >> 16), GLubyte(c >> 8), GLubyte(c), GLubyte(c >> 24));
        glNormal3f(v[3], v[4], v[5]);
        glTexCoord2f(v[7], v[8]);
        glVertex3f(v[0], v[1], v[2]);
    }
    // Keep the remembered attributes in step with what OpenGL now holds.
    v -= 9;
    for (int i = 0; i < 4; ++i) cur_.rgba[i] = float((c >> (i == 3 ? 24 : 16 - 8 * i)) & 0xFF) / 255.0f;
    cur_.nx = v[3], cur_.ny = v[4], cur_.nz = v[5];
    cur_.u = v[7], cur_.v = v[8];
}

void SdlBackend::GlSetBatching(bool on) {
    if (cpu_) {
        batching_ = on;
        return;
    }
    if (on == batching_) return;
    if (prim_open_) GlEnd();
    FlushBatch();
    capturing_ = false;
    batching_ = on;
    if (!on && ctx_) SyncCurrentAttributes();
}

bool SdlBackend::GlBandLayers(Image* dot, const gl::BandLayer* layers, int count) {
    if (cpu_) return cpu_draw_.BandLayers(dot, layers, count);
    // The picture blends as the game's alpha blending does, so only under it.
    if (!band_layers_ || !ctx_ || prim_open_ || !alpha_blend_ || !dot) return false;
    // The picture has one texel per logical pixel: on a scaled view the lines themselves
    // keep their sharper look.
    if (!UnscaledView()) return false;
    // A window's first frame with the grid draws it as lines, like the rest of the frame: the
    // software renderer then readies one way of drawing for that frame instead of two, and
    // the window's first picture reaches the screen sooner. The picture takes over from the
    // next frame.
    if (first_grid_frame_ < 0) first_grid_frame_ = window_frames_;
    if (first_grid_frame_ == window_frames_) return false;
    FlushBatch();
    unsigned bound = gl_bound_;
    const bool drawn = bands_.Draw(*dot, layers, count, logical_w_, logical_h_, just_cleared_, copier_, bound);
    just_cleared_ = false;
    gl_bound_ = bound;
    // The quad's texture coordinates became OpenGL's current ones; put ours back.
    if (drawn) glTexCoord2f(cur_.u, cur_.v);
    // The picture opens the frame: a software renderer can lay it down while the rest is sent.
    if (drawn) glFlush();
    return drawn;
}

// The view shows the logical screen pixel for pixel (not scaled to the window).
bool SdlBackend::UnscaledView() const {
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return viewport[2] == logical_w_ && viewport[3] == logical_h_;
}

// Whether the frame drawn so far has any pixel that is not black (for the frame log).
bool SdlBackend::BackBufferLit() {
    if (cpu_) return cpu_draw_.Lit();
    if (!ctx_ || ImmediatePrimitiveOpen()) return false;
    FlushBatch();
    // Nothing drawn since the screen was cleared to black (a start-up frame): black, without
    // waiting for the clearing and reading it back.
    if (just_cleared_) return false;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    if (dw <= 0 || dh <= 0) return false;
    // Read in the buffer's own byte order (no conversion), a band of rows at a time, up to the
    // first lit pixel: the check is timed with the frame, so it keeps out of the way.
    constexpr int kRows = 32;
    std::vector<uint8_t> px(static_cast<size_t>(dw) * kRows * 4);
    glReadBuffer(GL_BACK);
    for (int y = 0; y < dh; y += kRows) {
        const int rows = std::min(kRows, dh - y);
        glReadPixels(0, y, dw, rows, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
        const size_t n = static_cast<size_t>(dw) * static_cast<size_t>(rows) * 4;
        for (size_t i = 0; i < n; i += 4)
            if (px[i] != 0 || px[i + 1] != 0 || px[i + 2] != 0) return true;
    }
    return false;
}

void SdlBackend::SyncCurrentAttributes() {
    glColor4fv(cur_.rgba);
    glNormal3f(cur_.nx, cur_.ny, cur_.nz);
    glTexCoord2f(cur_.u, cur_.v);
}

bool SdlBackend::HasTexture(const Image& img) const {
    return img.texture != 0 && img.texture_window == WindowGeneration();
}

// The image's texture for this window, made (and left bound) when it has none yet.
unsigned SdlBackend::MakeTexture(Image* img) {
    if (HasTexture(*img)) return img->texture;
    if (img->width <= 0 || img->height <= 0 ||
        img->rgba.size() != static_cast<size_t>(img->width) * static_cast<size_t>(img->height) * 4)
        return 0;
    const GLuint tex = UploadTexture(img->width, img->height, img->rgba.data(), GL_LINEAR);
    if (tex == 0) return 0;
    gl_bound_ = tex;
    img->texture = tex;
    img->texture_window = WindowGeneration();
    return tex;
}

// The bitmap font as one texture per window: white where a glyph pixel is set.
unsigned SdlBackend::FontTexture() {
    if (font_texture_ != 0) return font_texture_;
    std::vector<uint8_t> sheet(static_cast<size_t>(kFontSheetW) * kFontSheetH * 4, 0);
    for (int c = 32; c <= 126; ++c) {
        const uint8_t* glyph = BitmapGlyph(static_cast<unsigned char>(c));
        if (!glyph) continue;
        const int cell = c - 32;
        const int ox = (cell % kFontColumns) * kTextCellWidth;
        const int oy = (cell / kFontColumns) * kTextCellHeight;
        for (int row = 0; row < kTextCellHeight; ++row) {
            for (int col = 0; col < kTextCellWidth; ++col) {
                if (!(glyph[row] & (0x80 >> col))) continue;
                uint8_t* p = &sheet[(static_cast<size_t>(oy + row) * kFontSheetW + ox + col) * 4];
                p[0] = p[1] = p[2] = p[3] = 255;
            }
        }
    }
    const GLuint tex = UploadTexture(kFontSheetW, kFontSheetH, sheet.data(), GL_NEAREST);
    if (tex == 0) return 0;
    gl_bound_ = tex;
    font_texture_ = tex;
    return tex;
}

bool SdlBackend::Batchable(unsigned mode) {
    return mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN ||
           mode == GL_QUADS || mode == GL_POLYGON;
}

void SdlBackend::Tri(size_t a, size_t b, size_t c) {
    batch_.push_back(prim_[a]);
    batch_.push_back(prim_[b]);
    batch_.push_back(prim_[c]);
}

// The gathered primitive as separate triangles, each keeping its vertex order and its
// last vertex the one OpenGL takes the flat colour from, so that the picture is the
// same as immediate mode's.
void SdlBackend::AppendTriangles() {
    const size_t n = prim_.size();
    switch (prim_mode_) {
        case GL_TRIANGLES:
            for (size_t i = 0; i + 2 < n; i += 3) Tri(i, i + 1, i + 2);
            break;
        case GL_TRIANGLE_STRIP:
            if (n == 8) line_starts_.push_back(batch_.size());   // maybe a glow line
            for (size_t i = 0; i + 2 < n; ++i) {
                if (i % 2 == 0)
                    Tri(i, i + 1, i + 2);
                else
                    Tri(i + 1, i, i + 2);
            }
            break;
        case GL_TRIANGLE_FAN:
            for (size_t i = 1; i + 1 < n; ++i) Tri(0, i, i + 1);
            break;
        case GL_QUADS:
            for (size_t i = 0; i + 3 < n; i += 4) {
                Tri(i, i + 1, i + 3);
                Tri(i + 1, i + 2, i + 3);
            }
            break;
        case GL_POLYGON:  // a polygon takes its flat colour from its first vertex
            for (size_t i = 1; i + 1 < n; ++i) Tri(i, i + 1, 0);
            break;
        default:
            break;
    }
    prim_.clear();
}

void SdlBackend::FlushBatch() {
    FlushText();
    FlushStrips();
}

void SdlBackend::FlushStrips() {
    // With nothing waiting, a layer being gathered goes on (a texture bound for its first
    // strips, an image drawn before them keep their order).
    if (batch_.empty() || !ctx_) {
        batch_.clear();
        line_starts_.clear();
        return;
    }
    capturing_ = false;   // something else comes between the strips: they are drawn as usual
    DrawBatch();
    StartDrawingEarly();
    batch_.clear();
    line_starts_.clear();
}

// A software renderer draws what it was sent when told to flush, on threads of its own, while
// the game goes on sending the rest of the frame: sent on in parts of some size, a frame is
// drawn sooner than when it all waits for the end of the frame. (A graphics card's driver just
// hands the commands over a little sooner.)
void SdlBackend::StartDrawingEarly() {
    for (size_t i = 0; i + 2 < batch_.size(); i += 3) {
        const BatchVertex &a = batch_[i], &b = batch_[i + 1], &c = batch_[i + 2];
        queued_area_ += 0.5 * std::fabs(double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y));
    }
    if (queued_area_ < kDrawEarlyArea) return;
    glFlush();
    queued_area_ = 0;
}

void SdlBackend::DrawBatch() {
    const bool textured =
        std::find(enabled_caps_.begin(), enabled_caps_.end(), unsigned(GL_TEXTURE_2D)) != enabled_caps_.end();
    // The first frame with lines in a window draws them as strips: it reaches the screen without
    // waiting for the shader, which the next frame builds.
    if (!line_starts_.empty() && first_lines_frame_ < 0) first_lines_frame_ = window_frames_;
    if (line_starts_.empty() || !textured || !lines_.Ready(first_lines_frame_ < window_frames_)) {
        DrawTriangles(batch_.data(), batch_.size());
        return;
    }
    const bool smooth = shade_model_ == 0 || shade_model_ == GL_SMOOTH;
    size_t from = 0;   // batch_ is drawn (or its lines gathered) up to here
    line_quads_.clear();
    for (const size_t start : line_starts_) {
        // The strip's corners, from its six triangles.
        const BatchVertex* t = &batch_[start];
        const BatchVertex v[8] = {t[0], t[1], t[2], t[5], t[8], t[11], t[14], t[17]};
        one_line_.clear();
        if (!LineQuad(v, one_line_, smooth)) continue;
        if (start > from) {   // triangles come between: the lines gathered so far go first, then they
            lines_.Draw(line_quads_);
            line_quads_.clear();
            DrawTriangles(&batch_[from], start - from);
        }
        line_quads_.insert(line_quads_.end(), one_line_.begin(), one_line_.end());
        from = start + 18;
    }
    lines_.Draw(line_quads_);
    if (from < batch_.size()) DrawTriangles(&batch_[from], batch_.size() - from);
    // Some drivers let the shader's attribute arrays overwrite the current colour or normal.
    SyncCurrentAttributes();
}

void SdlBackend::DrawTriangles(const BatchVertex* v, size_t count) {
    const GLsizei stride = sizeof(BatchVertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, &v->x);
    glNormalPointer(GL_FLOAT, stride, &v->nx);
    glColorPointer(4, GL_FLOAT, stride, v->rgba);
    glTexCoordPointer(2, GL_FLOAT, stride, &v->u);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // The colour array leaves the current colour undefined; put ours back.
    glColor4fv(cur_.rgba);
}

// ---- Cached layers -------------------------------------------------------------------------

void SdlBackend::GlBeginLayer() {
    if (cpu_) return cpu_draw_.BeginLayer();
    capturing_ = false;
    // Only gathered strips can be kept, blended as the game blends, on an unscaled view (the
    // picture has one texel per logical pixel).
    if (!batching_ || !ctx_ || prim_open_ || !alpha_blend_ || !UnscaledView()) return;
    FlushBatch();
    // A frame's layers are told apart by their order in it, whatever becomes of each.
    current_slot_ = layer_slot_++;
    capturing_ = current_slot_ < kMaxLayers;
}

void SdlBackend::GlEndLayer() {
    if (cpu_) return cpu_draw_.EndLayer();
    if (!capturing_) return;
    capturing_ = false;
    FlushText();   // text asked for among the layer's strips goes first, as it was asked first
    if (prim_open_ || batch_.empty()) return;   // left to the next flush
    if (layers_.size() <= current_slot_) layers_.resize(current_slot_ + 1);
    LayerCache& layer = layers_[current_slot_];
    switch (layer.Compare(batch_, gl_bound_, logical_w_, logical_h_)) {
        case LayerCache::Verdict::kChanging:
            return;   // an animation: making a picture each frame would only add to drawing it
        case LayerCache::Verdict::kSteady:
            if (!MakeLayerPicture(layer)) return;   // drawn as usual
            break;
        case LayerCache::Verdict::kPicture:
            break;
    }
    batch_.clear();
    line_starts_.clear();
    unsigned bound = gl_bound_;
    layer.Draw(copier_, bound);
    gl_bound_ = bound;
    just_cleared_ = false;
    // The glow renderer remembers the texture it bound last; it is bound no longer.
    BumpBindEpoch();
    // The quad's texture coordinates became OpenGL's current ones; put ours back.
    glTexCoord2f(cur_.u, cur_.v);
}

// The gathered strips drawn into the layer's picture instead of the screen.
bool SdlBackend::MakeLayerPicture(LayerCache& layer) {
    int box[4];
    if (!layer.Reach(box)) {
        layer.KeepNothing();
        return true;
    }
    if (!painter_.Begin(box[0], box[1], box[2], box[3], logical_w_, logical_h_)) return false;
    DrawBatch();
    std::vector<uint8_t> pixels;
    painter_.End(pixels);
    const GLuint strips_texture = gl_bound_;
    const bool kept = layer.Keep(box, pixels);
    glBindTexture(GL_TEXTURE_2D, strips_texture);
    return kept;
}

}  // namespace detail
}  // namespace plat
