// The CPU backend's rasteriser (see raster.h): triangles filled and shaded as OpenGL's fixed
// function does it for the game's state (texture modulated by the colour, alpha blending), a
// band of rows at a time.
#include "platform/cpu/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {
namespace detail {
namespace {

// A texel pair's blend as the linear filter with clamping takes it: the texel left of (or above)
// the sample point and the weight of the next one.
struct Tap {
    int i0, i1;
    float w;
};

inline Tap LinearTap(float coord, int size) {
    const float s = coord * float(size) - 0.5f;
    const float f = std::floor(s);
    int i0 = int(f), i1 = i0 + 1;
    const float w = s - f;
    i0 = std::clamp(i0, 0, size - 1);
    i1 = std::clamp(i1, 0, size - 1);
    return {i0, i1, w};
}

// The texture at (u, v): red, green, blue, alpha, 0..255.
inline void Sample(const CpuTexture& t, float u, float v, float out[4]) {
    if (t.nearest) {
        const int x = std::clamp(int(std::floor(u * float(t.width))), 0, t.width - 1);
        const int y = std::clamp(int(std::floor(v * float(t.height))), 0, t.height - 1);
        const uint8_t* p = &t.rgba[(size_t(y) * size_t(t.width) + size_t(x)) * 4];
        for (int c = 0; c < 4; ++c) out[c] = float(p[c]);
        return;
    }
    const Tap tx = LinearTap(u, t.width), ty = LinearTap(v, t.height);
    const size_t row0 = size_t(ty.i0) * size_t(t.width), row1 = size_t(ty.i1) * size_t(t.width);
    const uint8_t* a = &t.rgba[(row0 + size_t(tx.i0)) * 4];
    const uint8_t* b = &t.rgba[(row0 + size_t(tx.i1)) * 4];
    const uint8_t* c = &t.rgba[(row1 + size_t(tx.i0)) * 4];
    const uint8_t* d = &t.rgba[(row1 + size_t(tx.i1)) * 4];
    for (int k = 0; k < 4; ++k) {
        const float top = float(a[k]) + (float(b[k]) - float(a[k])) * tx.w;
        const float bottom = float(c[k]) + (float(d[k]) - float(c[k])) * tx.w;
        out[k] = top + (bottom - top) * ty.w;
    }
}

inline uint32_t Channel(float v) {
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return uint32_t(v + 0.5f);
}

// A fragment of colour (0..255) and alpha (0..1) laid on a pixel.
inline void Put(uint32_t& px, const float rgb[3], float alpha, bool blend, float mask) {
    if (blend) {
        if (!(alpha > 0.0f)) return;
        const float keep = 1.0f - alpha;
        const float dr = float((px >> 16) & 0xFF), dg = float((px >> 8) & 0xFF), db = float(px & 0xFF);
        px = (Channel(rgb[0] * alpha + dr * keep) << 16) | (Channel(rgb[1] * alpha + dg * keep) << 8) |
             Channel(rgb[2] * alpha + db * keep);
        return;
    }
    if (!(alpha > mask)) return;
    px = (Channel(rgb[0]) << 16) | (Channel(rgb[1]) << 8) | Channel(rgb[2]);
}

// One edge of a triangle whose inside lies on the positive side: E(x, y) = dx (y - py) - dy (x - px).
struct Edge {
    float dx, dy, px, py;
    bool tie;   // a pixel centre right on the edge belongs to this triangle
    float At(float x, float y) const { return dx * (y - py) - dy * (x - px); }
    bool Inside(float x, float y) const {
        const float e = At(x, y);
        return e > 0.0f || (e == 0.0f && tie);
    }
};

inline Edge MakeEdge(const CpuVertex& p, const CpuVertex& q) {
    Edge e{q.x - p.x, q.y - p.y, p.x, p.y, false};
    e.tie = e.dy < 0.0f || (e.dy == 0.0f && e.dx > 0.0f);
    return e;
}

}  // namespace

void Raster::Target(uint32_t* pixels, int w, int h, int pitch) {
    px_ = pixels;
    w_ = w, h_ = h, pitch_ = pitch;
    ops_.clear();
    vertices_.clear();
    held_.clear();
    Clip(0, 0, w, h);
}

void Raster::Clip(int x0, int y0, int x1, int y1) {
    clip_[0] = std::clamp(x0, 0, w_), clip_[1] = std::clamp(y0, 0, h_);
    clip_[2] = std::clamp(x1, clip_[0], w_), clip_[3] = std::clamp(y1, clip_[1], h_);
}

void Raster::Clear() {
    // Whatever was gathered before is covered anyway.
    ops_.clear();
    vertices_.clear();
    held_.clear();
    ops_.push_back(Op{Kind::kClear, false, false, 0.0f, nullptr, nullptr, 0, 0});
}

void Raster::Triangles(const CpuVertex* v, size_t count, std::shared_ptr<const CpuTexture> texture, bool smooth,
                       bool blend, float mask) {
    count -= count % 3;
    if (count == 0 || !px_) return;
    const CpuTexture* t = texture.get();
    if (t && (t->width <= 0 || t->height <= 0 || t->rgba.size() != size_t(t->width) * size_t(t->height) * 4)) return;
    if (texture && (held_.empty() || held_.back() != texture)) held_.push_back(std::move(texture));
    Op op{Kind::kTriangles, smooth, blend, mask, t, nullptr, uint32_t(vertices_.size()), uint32_t(count)};
    // Runs of triangles under one state are one operation.
    if (!ops_.empty()) {
        Op& last = ops_.back();
        if (last.kind == Kind::kTriangles && last.texture == t && last.smooth == smooth && last.blend == blend &&
            last.mask == mask && last.first + last.count == op.first) {
            last.count += op.count;
            vertices_.insert(vertices_.end(), v, v + count);
            return;
        }
    }
    vertices_.insert(vertices_.end(), v, v + count);
    ops_.push_back(op);
}

void Raster::Picture(const uint8_t* picture) {
    if (!px_) return;
    ops_.push_back(Op{Kind::kPicture, false, false, 0.0f, nullptr, picture, 0, 0});
}

void Raster::Draw() {
    if (ops_.empty() || !px_) return;
    // Bands of rows: each thread walks every operation over its own rows.
    helper_.Split(h_, [this](int y0, int y1) { DrawRows(y0, y1); });
    ops_.clear();
    vertices_.clear();
    held_.clear();
}

bool Raster::Lit() {
    Draw();
    if (!px_) return false;
    for (int y = 0; y < h_; ++y) {
        const uint32_t* row = px_ + size_t(y) * size_t(pitch_);
        for (int x = 0; x < w_; ++x)
            if ((row[x] & 0xFFFFFF) != 0) return true;
    }
    return false;
}

void Raster::DrawRows(int y0, int y1) {
    if (y1 <= y0) return;
    for (const Op& op : ops_) {
        switch (op.kind) {
            case Kind::kClear:
                for (int y = y0; y < y1; ++y) std::memset(px_ + size_t(y) * size_t(pitch_), 0, size_t(w_) * 4);
                break;
            case Kind::kTriangles: {
                const CpuVertex* v = &vertices_[op.first];
                for (uint32_t i = 0; i + 2 < op.count; i += 3) DrawTriangle(v[i], v[i + 1], v[i + 2], op, y0, y1);
                break;
            }
            case Kind::kPicture: {
                const int pw = clip_[2] - clip_[0];
                const int from = std::max(y0, clip_[1]), to = std::min(y1, clip_[3]);
                for (int y = from; y < to; ++y) {
                    const uint8_t* p = op.picture + size_t(y - clip_[1]) * size_t(pw) * 4;
                    uint32_t* row = px_ + size_t(y) * size_t(pitch_) + clip_[0];
                    for (int x = 0; x < pw; ++x, p += 4) {
                        const uint32_t d = row[x], k = p[3];
                        const uint32_t b = std::min(255u, p[0] + ((d & 0xFF) * k + 127) / 255);
                        const uint32_t g = std::min(255u, p[1] + (((d >> 8) & 0xFF) * k + 127) / 255);
                        const uint32_t r = std::min(255u, p[2] + (((d >> 16) & 0xFF) * k + 127) / 255);
                        row[x] = (r << 16) | (g << 8) | b;
                    }
                }
                break;
            }
        }
    }
}

void Raster::DrawTriangle(const CpuVertex& a, const CpuVertex& b, const CpuVertex& c, const Op& op, int y0, int y1) {
    const CpuVertex* p0 = &a;
    const CpuVertex* p1 = &b;
    const CpuVertex* p2 = &c;
    const float* flat = c.rgba;   // the last corner's colour, without smooth shading
    float area = (p1->x - p0->x) * (p2->y - p0->y) - (p1->y - p0->y) * (p2->x - p0->x);
    if (!(area != 0.0f) || !std::isfinite(area)) return;
    if (area < 0.0f) std::swap(p1, p2), area = -area;
    const float top = std::min({p0->y, p1->y, p2->y}), bottom = std::max({p0->y, p1->y, p2->y});
    const float left = std::min({p0->x, p1->x, p2->x}), right = std::max({p0->x, p1->x, p2->x});
    // Rows and columns whose pixel centres can lie inside.
    const int ry0 = std::max({y0, clip_[1], int(std::ceil(top - 0.5f))});
    const int ry1 = std::min({y1, clip_[3], int(std::floor(bottom - 0.5f)) + 1});
    const int cx0 = std::max(clip_[0], int(std::ceil(left - 0.5f)));
    const int cx1 = std::min(clip_[2], int(std::floor(right - 0.5f)) + 1);
    if (ry0 >= ry1 || cx0 >= cx1) return;
    const Edge edges[3] = {MakeEdge(*p0, *p1), MakeEdge(*p1, *p2), MakeEdge(*p2, *p0)};
    // Each attribute as a plane over the triangle: f0 + fx (x - x0) + fy (y - y0).
    const float d1x = p1->x - p0->x, d1y = p1->y - p0->y, d2x = p2->x - p0->x, d2y = p2->y - p0->y;
    const float inv = 1.0f / area;
    float f0[6], fx[6], fy[6];
    const float* vals[3] = {nullptr, nullptr, nullptr};
    float attr[3][6];
    const CpuVertex* ps[3] = {p0, p1, p2};
    for (int k = 0; k < 3; ++k) {
        attr[k][0] = ps[k]->u, attr[k][1] = ps[k]->v;
        for (int ch = 0; ch < 4; ++ch) attr[k][2 + ch] = op.smooth ? ps[k]->rgba[ch] : flat[ch];
        vals[k] = attr[k];
    }
    for (int i = 0; i < 6; ++i) {
        const float e1 = vals[1][i] - vals[0][i], e2 = vals[2][i] - vals[0][i];
        f0[i] = vals[0][i];
        fx[i] = (e1 * d2y - e2 * d1y) * inv;
        fy[i] = (e2 * d1x - e1 * d2x) * inv;
    }
    const CpuTexture* tex = op.texture;
    for (int y = ry0; y < ry1; ++y) {
        const float yc = float(y) + 0.5f;
        // The span of centres inside, from the edges (widened a pixel; each centre is tested).
        float lo = float(cx0), hi = float(cx1);
        bool empty = false;
        for (const Edge& e : edges) {
            const float k = e.dx * (yc - e.py) + e.dy * e.px;   // E = k - dy x
            if (e.dy > 0.0f) hi = std::min(hi, k / e.dy + 1.0f);
            else if (e.dy < 0.0f) lo = std::max(lo, k / e.dy - 1.0f);
            else if (k < 0.0f) empty = true;
        }
        if (empty || !(lo < hi)) continue;
        const int x0 = std::max(cx0, int(std::floor(lo))), x1 = std::min(cx1, int(std::ceil(hi)));
        uint32_t* row = px_ + size_t(y) * size_t(pitch_);
        for (int x = x0; x < x1; ++x) {
            const float xc = float(x) + 0.5f;
            if (!edges[0].Inside(xc, yc) || !edges[1].Inside(xc, yc) || !edges[2].Inside(xc, yc)) continue;
            const float ox = xc - p0->x, oy = yc - p0->y;
            float at[6];
            for (int i = 0; i < 6; ++i) at[i] = f0[i] + fx[i] * ox + fy[i] * oy;
            float t[4] = {255.0f, 255.0f, 255.0f, 255.0f};
            if (tex) Sample(*tex, at[0], at[1], t);
            const float rgb[3] = {t[0] * at[2], t[1] * at[3], t[2] * at[4]};
            Put(row[x], rgb, t[3] / 255.0f * at[5], op.blend, op.mask);
        }
    }
}

}  // namespace detail
}  // namespace plat
