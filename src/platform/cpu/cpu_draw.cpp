// The 2D layer and the glow renderer's calls on the CPU (see cpu_draw.h): primitives turned
// into triangles as OpenGL assembles them, in the frame's own pixels, handed to the rasteriser.
#include "platform/cpu/cpu_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {
namespace detail {
namespace {

constexpr unsigned kTriangles = 0x0004, kTriangleStrip = 0x0005, kTriangleFan = 0x0006, kQuads = 0x0007,
                   kPolygon = 0x0009, kTexture2D = 0x0DE1;

// The font sheet: characters 32..127 in 16 columns by 6 rows of 8 x 16 cells.
constexpr int kFontColumns = 16, kFontRows = 6;

}  // namespace

void CpuDrawer::Target(uint32_t* pixels, int w, int h, int pitch, int logical_w, int logical_h) {
    raster_.Target(pixels, w, h, pitch);
    logical_w_ = logical_w > 0 ? logical_w : 1024;
    logical_h_ = logical_h > 0 ? logical_h : 768;
    // The largest centred part of the frame with the logical screen's shape.
    int vw = w, vh = h;
    if (long(w) * logical_h_ > long(h) * logical_w_)
        vw = int(long(h) * logical_w_ / logical_h_);
    else
        vh = int(long(w) * logical_h_ / logical_w_);
    // As OpenGL places its viewport: from the bottom left, so an odd margin leaves its extra
    // row at the top.
    const int vx = (w - vw) / 2, vy_bottom = (h - vh) / 2;
    const int vy = h - vy_bottom - vh;
    scale_x_ = float(vw) / float(logical_w_), scale_y_ = float(vh) / float(logical_h_);
    unscaled_ = vw == logical_w_ && vh == logical_h_;
    m00_ = float(2.0 / double(logical_w_)), m11_ = float(2.0 / (0.0 - double(logical_h_)));
    port_sx_ = float(vw) / 2, port_tx_ = float(vx) + float(vw) / 2;
    port_sy_ = -float(vh) / 2, port_ty_ = float(h) - (float(vy_bottom) + float(vh) / 2);
    raster_.Clip(vx, vy, vx + vw, vy + vh);
    view_clip_[0] = vx, view_clip_[1] = vy, view_clip_[2] = vx + vw, view_clip_[3] = vy + vh;
    layers_.clear();   // pictures of another frame size mean nothing here
}

void CpuDrawer::NewWindow() {
    textures_.clear();
    font_.reset();
    open_ = false;
    prim_.clear();
    bound_ = 0;
    bands_.Forget();
    layers_.clear();
    capturing_ = false;
    captured_.clear();
}

void CpuDrawer::Cls() {
    if (open_) return;
    LetLayerGo();
    layer_slot_ = 0;
    raster_.Clear();
}

void CpuDrawer::LetLayerGo() {
    if (!capturing_) return;
    capturing_ = false;
    if (captured_any_)
        raster_.Triangles(captured_.data(), captured_.size(), captured_texture_, captured_smooth_, blend_, -1.0f);
    captured_.clear();
    captured_any_ = false;
}

void CpuDrawer::BeginLayer() {
    LetLayerGo();
    if (!HasTarget() || open_ || !blend_) return;
    capturing_ = layer_slot_ < kMaxLayers;
    captured_.clear();
    captured_any_ = false;
    captured_texture_.reset();
}

void CpuDrawer::EndLayer() {
    if (!capturing_ || open_) {
        LetLayerGo();
        return;
    }
    capturing_ = false;
    const size_t slot = layer_slot_++;
    if (!captured_any_) return;
    if (layers_.size() <= slot) layers_.resize(slot + 1);
    Layer& l = layers_[slot];
    const bool same = l.texture == captured_texture_ && l.smooth == captured_smooth_ &&
                      l.vertices.size() == captured_.size() &&
                      std::memcmp(l.vertices.data(), captured_.data(), captured_.size() * sizeof(CpuVertex)) == 0;
    if (!same) {
        l.vertices.swap(captured_);
        l.texture = captured_texture_;
        l.smooth = captured_smooth_;
        l.steady = 0;
        l.pictured = false;
        l.picture.clear();
        l.picture.shrink_to_fit();
        raster_.Triangles(l.vertices.data(), l.vertices.size(), l.texture, l.smooth, blend_, -1.0f);
        captured_.clear();
        captured_any_ = false;
        return;
    }
    captured_.clear();
    captured_any_ = false;
    // An animation changes every frame: only lines that held still for a frame become a picture.
    if (++l.steady < 2 && !l.pictured) {
        raster_.Triangles(l.vertices.data(), l.vertices.size(), l.texture, l.smooth, blend_, -1.0f);
        return;
    }
    if (!l.pictured) {
        // The picture covers the strips' reach within the view.
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        for (const CpuVertex& v : l.vertices)
            x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
        const int* clip = nullptr;
        (void)clip;
        const int fx0 = std::max(0, int(std::floor(x0)) - 1), fy0 = std::max(0, int(std::floor(y0)) - 1);
        const int fx1 = std::min(raster_.Width(), int(std::ceil(x1)) + 1);
        const int fy1 = std::min(raster_.Height(), int(std::ceil(y1)) + 1);
        if (fx1 <= fx0 || fy1 <= fy0) {
            l.pictured = true;
            l.box[2] = 0;
            return;
        }
        l.box[0] = fx0, l.box[1] = fy0, l.box[2] = fx1 - fx0, l.box[3] = fy1 - fy0;
        l.picture.assign(size_t(l.box[2]) * size_t(l.box[3]), 0xFF000000u);
        layer_raster_.Target(l.picture.data(), l.box[2], l.box[3], l.box[2]);
        // Only the view's pixels are drawn, as on the screen.
        layer_raster_.Clip(view_clip_[0] - fx0, view_clip_[1] - fy0, view_clip_[2] - fx0, view_clip_[3] - fy0);
        layer_raster_.PictureMode(true);
        std::vector<CpuVertex> moved = l.vertices;
        for (CpuVertex& v : moved) v.x -= float(fx0), v.y -= float(fy0);
        layer_raster_.Triangles(moved.data(), moved.size(), l.texture, l.smooth, true, -1.0f);
        layer_raster_.Draw();
        layer_raster_.Target(nullptr, 0, 0, 0);
        l.runs.Find(l.picture.data(), l.box[2], l.box[3]);
        l.pictured = true;
    }
    if (l.box[2] > 0)
        raster_.Picture(reinterpret_cast<const uint8_t*>(l.picture.data()), l.box[0], l.box[1], l.box[2], l.box[3],
                        &l.runs);
}

CpuVertex CpuDrawer::At(float x, float y, float u, float v, const float rgba[4]) const {
    CpuVertex c;
    // Where OpenGL puts the corner, to the last rounding: on a scaled view that decides which
    // pixel centres lie right on a texel's edge, and on which side. The viewport's multiply-add
    // rounds once: in double the product and the sum are exact for a view's sizes (a few
    // thousand pixels, halves), so only the last rounding to float is left.
    const float nx = m00_ * x - 1.0f, ny = m11_ * y + 1.0f;
    c.x = float(double(nx) * double(port_sx_) + double(port_tx_));
    c.y = float(double(ny) * double(port_sy_) + double(port_ty_));
    c.u = u, c.v = v;
    std::memcpy(c.rgba, rgba, sizeof c.rgba);
    return c;
}

void CpuDrawer::Quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                     const float rgba[4], std::shared_ptr<const CpuTexture> texture) {
    const CpuVertex a = At(x0, y0, s0, t0, rgba), b = At(x1, y0, s1, t0, rgba), c = At(x1, y1, s1, t1, rgba),
                    d = At(x0, y1, s0, t1, rgba);
    const CpuVertex tri[6] = {a, b, d, b, c, d};
    // Without alpha blending the 2D layer masks at half the drawing alpha.
    raster_.Triangles(tri, 6, std::move(texture), true, blend_, blend_ ? 0.0f : 0.5f * Draw().alpha);
}

void CpuDrawer::DrawImage(Image* img, float x, float y, int frame) {
    LetLayerGo();
    if (!img || open_ || !HasTarget()) return;
    TextureOf(img, frame);
    auto tex = TextureFor(img);
    if (!tex) return;
    const DrawState& d = Draw();
    const float x0 = x - img->handle_x * d.scale_x, y0 = y - img->handle_y * d.scale_y;
    const float x1 = x0 + float(img->width) * d.scale_x, y1 = y0 + float(img->height) * d.scale_y;
    const float rgba[4] = {d.r / 255.0f, d.g / 255.0f, d.b / 255.0f, d.alpha};
    Quad(x0, y0, x1, y1, 0, 0, 1, 1, rgba, std::move(tex));
}

std::shared_ptr<const CpuTexture> CpuDrawer::FontTexture() {
    if (font_) return font_;
    auto t = std::make_shared<CpuTexture>();
    t->width = kFontColumns * kTextCellWidth, t->height = kFontRows * kTextCellHeight;
    t->nearest = true;
    t->rgba.assign(size_t(t->width) * size_t(t->height) * 4, 0);
    for (int c = 32; c <= 126; ++c) {
        const uint8_t* glyph = BitmapGlyph(static_cast<unsigned char>(c));
        if (!glyph) continue;
        const int cell = c - 32;
        const int ox = (cell % kFontColumns) * kTextCellWidth, oy = (cell / kFontColumns) * kTextCellHeight;
        for (int row = 0; row < kTextCellHeight; ++row)
            for (int col = 0; col < kTextCellWidth; ++col)
                if (glyph[row] & (0x80 >> col)) {
                    uint8_t* p = &t->rgba[(size_t(oy + row) * size_t(t->width) + size_t(ox + col)) * 4];
                    p[0] = p[1] = p[2] = p[3] = 255;
                }
    }
    t->FindWhiteOrClear();
    font_ = std::move(t);
    return font_;
}

void CpuDrawer::DrawText(const std::string& text, float x, float y) {
    LetLayerGo();
    if (text.empty() || open_ || !HasTarget()) return;
    auto font = FontTexture();
    const DrawState& d = Draw();
    const float rgba[4] = {d.r / 255.0f, d.g / 255.0f, d.b / 255.0f, d.alpha};
    float cx = x;
    for (unsigned char c : text) {
        if (c >= 33 && c <= 126) {
            const int cell = c - 32;
            const float u0 = float(cell % kFontColumns) / kFontColumns, v0 = float(cell / kFontColumns) / kFontRows;
            Quad(cx, y, cx + kTextCellWidth, y + kTextCellHeight, u0, v0, u0 + 1.0f / kFontColumns,
                 v0 + 1.0f / kFontRows, rgba, font);
        }
        cx += kTextCellWidth;
    }
}

void CpuDrawer::FreeTexture(Image* img) {
    if (!img) return;
    if (img->texture != 0) textures_.erase(img->texture);
    img->texture = 0;
    img->texture_window = 0;
}

unsigned CpuDrawer::TextureOf(const Image* img, int) {
    if (!img || !HasTarget()) return 0;
    auto* cache = const_cast<Image*>(img);   // the name is part of the image's cached state
    if (cache->texture == 0 || cache->texture_window != WindowGeneration() || !textures_.count(cache->texture)) {
        cache->texture = next_name_++;
        if (next_name_ == 0) next_name_ = 1;
        cache->texture_window = WindowGeneration();
        Name(cache->texture, img);
    }
    return cache->texture;
}

void CpuDrawer::Name(unsigned name, const Image* img) {
    if (name == 0 || !img || textures_.count(name)) return;
    if (img->width <= 0 || img->height <= 0 || img->rgba.size() != size_t(img->width) * size_t(img->height) * 4)
        return;
    auto t = std::make_shared<CpuTexture>();
    t->width = img->width, t->height = img->height;
    t->rgba = img->rgba;
    t->alpha_only = true;
    for (size_t i = 0; i < t->rgba.size() && t->alpha_only; i += 4)
        t->alpha_only = t->rgba[i] == 255 && t->rgba[i + 1] == 255 && t->rgba[i + 2] == 255;
    if (t->alpha_only) t->MakeQuads();
    textures_[name] = std::move(t);
}

std::shared_ptr<const CpuTexture> CpuDrawer::TextureFor(const Image* img) {
    if (!img || img->texture == 0) return nullptr;
    const auto it = textures_.find(img->texture);
    return it == textures_.end() ? nullptr : it->second;
}

void CpuDrawer::Enable(unsigned cap) {
    if (cap == kTexture2D) textured_ = true;
}

void CpuDrawer::Begin(unsigned mode) {
    if (open_) End();
    open_ = true;
    mode_ = mode;
    prim_.clear();
}

void CpuDrawer::Color(const uint8_t rgba[4]) {
    for (int i = 0; i < 4; ++i) rgba_[i] = float(rgba[i]) / 255.0f;
}

void CpuDrawer::Vertex(float x, float y) {
    if (!open_) return;
    prim_.push_back(At(x, y, u_, v_, rgba_));
}

void CpuDrawer::Vertices(const float* v, int count) {
    for (int i = 0; i < count; ++i, v += 9) {
        uint32_t c = 0;
        std::memcpy(&c, &v[6], sizeof c);
        const uint8_t rgba[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)};
        Color(rgba);
        TexCoord(v[7], v[8]);
        Vertex(v[0], v[1]);
    }
}

void CpuDrawer::Tri(size_t a, size_t b, size_t c) {
    tris_.push_back(prim_[a]);
    tris_.push_back(prim_[b]);
    tris_.push_back(prim_[c]);
}

// The primitive as separate triangles, each keeping its vertex order and its last vertex the
// one OpenGL takes the flat colour from.
void CpuDrawer::End() {
    if (!open_) return;
    open_ = false;
    const size_t n = prim_.size();
    tris_.clear();
    switch (mode_) {
        case kTriangles:
            for (size_t i = 0; i + 2 < n; i += 3) Tri(i, i + 1, i + 2);
            break;
        case kTriangleStrip:
            for (size_t i = 0; i + 2 < n; ++i) {
                if (i % 2 == 0)
                    Tri(i, i + 1, i + 2);
                else
                    Tri(i + 1, i, i + 2);
            }
            break;
        case kTriangleFan:
            for (size_t i = 1; i + 1 < n; ++i) Tri(0, i, i + 1);
            break;
        case kQuads:
            for (size_t i = 0; i + 3 < n; i += 4) Tri(i, i + 1, i + 3), Tri(i + 1, i + 2, i + 3);
            break;
        case kPolygon:   // a polygon takes its flat colour from its first vertex
            for (size_t i = 1; i + 1 < n; ++i) Tri(i, i + 1, 0);
            break;
        default:
            break;
    }
    prim_.clear();
    if (tris_.empty() || !HasTarget()) return;
    std::shared_ptr<const CpuTexture> tex;
    if (textured_) {
        const auto it = textures_.find(bound_);
        if (it != textures_.end()) tex = it->second;
    }
    if (capturing_) {
        // One texture and one shading for the whole layer, else it goes out as usual.
        if (captured_any_ && (tex != captured_texture_ || smooth_ != captured_smooth_)) LetLayerGo();
    }
    if (capturing_) {
        captured_texture_ = tex;
        captured_smooth_ = smooth_;
        captured_any_ = true;
        captured_.insert(captured_.end(), tris_.begin(), tris_.end());
        return;
    }
    raster_.Triangles(tris_.data(), tris_.size(), std::move(tex), smooth_, blend_, -1.0f);
}

bool CpuDrawer::BandLayers(Image* dot, const gl::BandLayer* layers, int count) {
    LetLayerGo();
    // The picture blends as the game's alpha blending does; it has the view's own pixels, the
    // layers scaled to them where the view is scaled, across and down each by its own scale.
    if (!band_layers_ || !HasTarget() || open_ || !blend_ || !dot) return false;
    if (!BandPicture::Suits(*dot, layers, count)) return false;
    const int vw = view_clip_[2] - view_clip_[0], vh = view_clip_[3] - view_clip_[1];
    if (vw <= 0 || vh <= 0) return false;
    if (!bands_.Shows(*dot, layers, count, vw, vh, scale_x_, scale_y_)) {
        // An earlier picture of this frame is drawn before it changes.
        if (raster_.Uses(bands_.Picture().data()) || raster_.Uses(&bands_)) raster_.Draw();
        // Moving layers first thing in a frame are painted straight into it; layers that held
        // still since the last frame become the picture the frames after it keep.
        if (bands_straight_ && raster_.JustCleared() && !bands_.Holds(*dot, layers, count, vw, vh, scale_x_, scale_y_)) {
            bands_.Plan(*dot, layers, count, vw, vh, scale_x_, scale_y_);
            if (raster_.PaintedRows(&bands_)) return true;
        }
        bands_.Make(*dot, layers, count, vw, vh, scale_x_, scale_y_);
    }
    raster_.Picture(bands_.Picture().data(), bands_.Version());
    return true;
}

}  // namespace detail
}  // namespace plat
