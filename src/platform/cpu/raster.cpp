// The CPU backend's rasteriser (see raster.h): triangles filled and shaded as OpenGL's fixed
// function does it for the game's state (texture modulated by the colour, alpha blending), a
// band of rows at a time.
#include "platform/cpu/raster.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

#include "platform/cpu/edges.h"
#include "platform/cpu/vector_loops.h"

namespace plat {
namespace detail {
namespace {

// Where the linear filter takes its two texels along one axis, and the next one's weight in
// 256ths: the sample point in fixed point with 8 bits of fraction, as the software OpenGL the
// game's pictures were made with takes it: the place in texels rounded to the nearest 256th
// (halves to even), and the half texel to the first texel's centre taken off after that. A
// point a hair before a weight step (as interpolation leaves many) takes the step.
struct Tap {
    int i0, i1;
    int w;
};

inline Tap LinearTap(float coord, int size) {
    const float s = coord * float(size) * 256.0f;
    const int fixed = int(std::nearbyint(std::clamp(s, -65536.0f * 256.0f, 65536.0f * 256.0f))) - 128;
    int i0 = fixed >> 8, i1 = i0 + 1;
    const int w = fixed & 0xFF;
    i0 = std::clamp(i0, 0, size - 1);
    i1 = std::clamp(i1, 0, size - 1);
    return {i0, i1, w};
}

inline int Lerp(int a, int b, int w) { return a + (((b - a) * w + 128) >> 8); }

// The texture at (u, v): red, green, blue, alpha as bytes.
inline void Sample(const CpuTexture& t, float u, float v, uint32_t out[4]) {
    if (t.nearest) {
        const int x = std::clamp(int(std::floor(u * float(t.width))), 0, t.width - 1);
        const int y = std::clamp(int(std::floor(v * float(t.height))), 0, t.height - 1);
        const uint8_t* p = &t.rgba[(size_t(y) * size_t(t.width) + size_t(x)) * 4];
        for (int c = 0; c < 4; ++c) out[c] = p[c];
        return;
    }
    const Tap tx = LinearTap(u, t.width), ty = LinearTap(v, t.height);
    const size_t row0 = size_t(ty.i0) * size_t(t.width), row1 = size_t(ty.i1) * size_t(t.width);
    const uint8_t* a = &t.rgba[(row0 + size_t(tx.i0)) * 4];
    const uint8_t* b = &t.rgba[(row0 + size_t(tx.i1)) * 4];
    const uint8_t* c = &t.rgba[(row1 + size_t(tx.i0)) * 4];
    const uint8_t* d = &t.rgba[(row1 + size_t(tx.i1)) * 4];
    for (int k = 0; k < 4; ++k)
        out[k] = uint32_t(Lerp(Lerp(a[k], b[k], tx.w), Lerp(c[k], d[k], tx.w), ty.w));
}

// The alpha alone, for a texture white throughout.
inline uint32_t SampleAlpha(const CpuTexture& t, float u, float v) {
    const Tap tx = LinearTap(u, t.width), ty = LinearTap(v, t.height);
    const size_t row0 = size_t(ty.i0) * size_t(t.width), row1 = size_t(ty.i1) * size_t(t.width);
    const uint8_t* p = t.rgba.data() + 3;
    const int top = Lerp(p[(row0 + size_t(tx.i0)) * 4], p[(row0 + size_t(tx.i1)) * 4], tx.w);
    const int bottom = Lerp(p[(row1 + size_t(tx.i0)) * 4], p[(row1 + size_t(tx.i1)) * 4], tx.w);
    return uint32_t(Lerp(top, bottom, ty.w));
}

inline uint32_t Channel(float v) {
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return uint32_t(v + 0.5f);
}

// x * y / 255 rounded, for bytes: how the software OpenGL the game's pictures were made with
// multiplies colour channels.
inline uint32_t MulByte(uint32_t x, uint32_t y) {
    const uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// A fragment (bytes) laid on a pixel. Blending scales source and destination each by its byte
// weight, rounded, and adds them, as a window of 8 bits a channel is blended.
inline void Put(uint32_t& px, const uint32_t rgba[4], bool blend, float mask) {
    const uint32_t a = rgba[3];
    if (blend) {
        if (a == 0) return;
        const uint32_t keep = 255 - a;
        const uint32_t dr = (px >> 16) & 0xFF, dg = (px >> 8) & 0xFF, db = px & 0xFF;
        const uint32_t r = std::min(255u, MulByte(rgba[0], a) + MulByte(dr, keep));
        const uint32_t g = std::min(255u, MulByte(rgba[1], a) + MulByte(dg, keep));
        const uint32_t b = std::min(255u, MulByte(rgba[2], a) + MulByte(db, keep));
        px = (r << 16) | (g << 8) | b;
        return;
    }
    if (!(float(a) > mask * 255.0f)) return;
    px = (rgba[0] << 16) | (rgba[1] << 8) | rgba[2];
}

// A fragment piled onto a picture pixel (premultiplied colour, the share showing through on top).
inline void PutUnder(uint32_t& px, const uint32_t rgba[4]) {
    const uint32_t a = rgba[3];
    if (a == 0) return;
    const uint32_t keep = 255 - a;
    const uint32_t k = px >> 24, r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    px = (MulByte(k, keep) << 24) | (std::min(255u, MulByte(rgba[0], a) + MulByte(r, keep)) << 16) |
         (std::min(255u, MulByte(rgba[1], a) + MulByte(g, keep)) << 8) | std::min(255u, MulByte(rgba[2], a) + MulByte(b, keep));
}

// a / b rounded down, for a >= 0 and b > 0 below 2^52, given 1 / b: a guess in doubles put
// right, cheaper than dividing whole numbers of 64 bits in every row.
inline int64_t Quotient(int64_t a, int64_t b, double inv) {
    int64_t q = int64_t(double(a) * inv);
    while (q > 0 && q * b > a) --q;
    while ((q + 1) * b <= a) ++q;
    return q;
}

// The pixels i = 0, 1, ... of a row where e - i * step >= 0, narrowed into [lo, hi); `inv` is
// 1 / |step|.
inline void Inside(int64_t e, int64_t step, double inv, int64_t& lo, int64_t& hi) {
    if (step == 0) {
        if (e < 0) hi = lo;
    } else if (step > 0) {
        if (e < 0) hi = lo;
        else hi = std::min(hi, Quotient(e, step, inv) + 1);
    } else if (e < 0) {
        lo = std::max(lo, Quotient(-e + (-step) - 1, -step, inv));
    }
}

// Four floats or whole numbers side by side, added lane by lane (each lane's sum rounded as
// one float sum is).
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = int32_t __attribute__((vector_size(16)));

// One texture coordinate over a triangle as OpenGL's software rasteriser has it: its value at
// the frame's origin (with the half pixel to the centres folded in) and its steps across and
// down, worked out from the corners in its order of operations; at a pixel's column and row,
// origin + step down * row + step across * column, each multiply-add rounded once.
struct TexturePlane {
    float a0 = 0, dadx = 0, dady = 0;
    float At(int x, int y) const { return std::fma(dady, float(y), std::fma(dadx, float(x), a0)); }
};
struct TexturePlanes {
    TexturePlane u, v;
};

// The planes are worked out from one corner, and which one decides the rounding at texel edges
// on pixel centres: measured against that rasteriser, the lowest corner (the rightmost of two
// as low) matches it on the game's letters.
inline TexturePlanes PlanesOf(const CpuVertex& a, const CpuVertex& b, const CpuVertex& c) {
    const CpuVertex* q0 = &a;
    const CpuVertex* q1 = &b;
    const CpuVertex* q2 = &c;
    auto lower = [](const CpuVertex* p, const CpuVertex* q) { return p->y > q->y || (p->y == q->y && p->x > q->x); };
    if (lower(q1, q0) && !lower(q2, q1)) std::swap(q0, q1), std::swap(q1, q2);        // b, c, a
    else if (lower(q2, q0) && lower(q2, q1)) std::swap(q0, q2), std::swap(q1, q2);    // c, a, b
    const float x0c = q0->x - 0.5f, y0c = q0->y - 0.5f;
    const float dx01 = q0->x - q1->x, dy01 = q0->y - q1->y, dx20 = q2->x - q0->x, dy20 = q2->y - q0->y;
    const float e = dx01 * dy20, f = dy01 * dx20;
    const float ooa = 1.0f / (e - f);
    const float dx20o = dx20 * ooa, dy20o = dy20 * ooa, dx01o = dx01 * ooa, dy01o = dy01 * ooa;
    auto plane = [&](float a0, float a1, float a2) {
        const float da01 = a0 - a1, da20 = a2 - a0;
        TexturePlane p;
        p.dadx = da01 * dy20o - da20 * dy01o;
        p.dady = da20 * dx01o - da01 * dx20o;
        p.a0 = a0 - (p.dadx * x0c + p.dady * y0c);
        return p;
    };
    return {plane(q0->u, q1->u, q2->u), plane(q0->v, q1->v, q2->v)};
}


// Whether six corners are an upright rectangle drawn as two halves the way a quad is split,
// (a, b, d) then (b, c, d), its texture upright on it as well. OpenGL's software rasteriser
// sees such a pair as one rectangle and shades all of it with the second half's planes: where
// a texel edge falls right on pixel centres, the first half's own planes can round the other way.
inline bool RectangleHalves(const CpuVertex* v) {
    const CpuVertex &a = v[0], &b = v[1], &d = v[2], &b2 = v[3], &c = v[4], &d2 = v[5];
    auto same = [](const CpuVertex& p, const CpuVertex& q) { return p.x == q.x && p.y == q.y && p.u == q.u && p.v == q.v; };
    return same(b, b2) && same(d, d2) && a.x == d.x && a.y == b.y && c.x == b.x && c.y == d.y && a.u == d.u &&
           a.v == b.v && c.u == b.u && c.v == d.v && a.x != b.x && a.y != d.y;
}

// floor and ceil of a float as whole numbers (held inside +-2^30), without the library's calls.
inline int FloorInt(float v) {
    v = std::clamp(v, -1073741824.0f, 1073741824.0f);
    const int t = int(v);
    return t - (float(t) > v ? 1 : 0);
}
inline int CeilInt(float v) {
    v = std::clamp(v, -1073741824.0f, 1073741824.0f);
    const int t = int(v);
    return t + (float(t) < v ? 1 : 0);
}


// What drawing costs, in units of about one pixel of a glow line blended: a row cleared (or a
// picture copied over it) costs this many times less a pixel; a triangle and each of its rows
// cost this much to set up. Measured on the menu and on a busy frame of play.
constexpr uint64_t kClearedPerPixel = 16;
constexpr uint64_t kTriangleWork = 64, kRowWork = 8;
// Work a thread does alone in a frame: about 7 ms on a processor of today, under half the frame.
// Below it, waking helpers costs more processor time than they save (the menu's frame is about
// 1.9 million, 2.5 to 3.3 while its title pops in); above it, four threads share the rows, so
// that a busy frame is drawn in time (a dense frame of play is 4 to 8 million; two threads
// would leave it near 10 ms).
constexpr uint64_t kOneBandWork = 3500000;

}  // namespace

void CpuTexture::FindWhiteOrClear() {
    white_or_clear = true;
    for (size_t i = 0; i + 3 < rgba.size() && white_or_clear; i += 4)
        white_or_clear = rgba[i + 3] == 0 || (rgba[i] == 255 && rgba[i + 1] == 255 && rgba[i + 2] == 255);
}

void CpuTexture::MakeQuads() {
    quads.clear();
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4) return;
    auto at = [this](int x, int y) {
        x = std::clamp(x, 0, width - 1), y = std::clamp(y, 0, height - 1);
        return uint32_t(rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3]);
    };
    quads.reserve(size_t(width + 1) * size_t(height + 1));
    for (int y = -1; y < height; ++y)
        for (int x = -1; x < width; ++x)
            quads.push_back(at(x, y) | at(x + 1, y) << 8 | at(x, y + 1) << 16 | at(x + 1, y + 1) << 24);
}

void PictureRuns::Find(const uint32_t* picture, int w, int h) {
    // Gaps shorter than this are laid with the runs around them: a run costs more than a few
    // pixels of nothing.
    constexpr int kGap = 16;
    rows.assign(1, 0);
    runs.clear();
    packed.clear();
    packed_rows.assign(1, 0);
    if (!picture || w <= 0 || h <= 0) {
        rows.assign(size_t(std::max(h, 0)) + 1, 0);
        packed_rows.assign(rows.size(), 0);
        return;
    }
    rows.reserve(size_t(h) + 1);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = picture + size_t(y) * size_t(w);
        const size_t first = runs.size();
        for (int x = 0; x < w;) {
            if (row[x] == 0xFF000000u) {
                ++x;
                continue;
            }
            int end = x + 1;
            while (end < w && row[end] != 0xFF000000u) ++end;
            if (runs.size() > first && x - runs.back() < kGap)
                runs.back() = end;
            else
                runs.push_back(x), runs.push_back(end);
            x = end;
        }
        rows.push_back(uint32_t(runs.size()));
        for (size_t r = first; r < runs.size(); r += 2) packed.insert(packed.end(), row + runs[r], row + runs[r + 1]);
        packed_rows.push_back(uint32_t(packed.size()));
    }
}

void Raster::Target(uint32_t* pixels, int w, int h, int pitch) {
    px_ = pixels;
    w_ = w, h_ = h, pitch_ = pitch;
    base_ = put_back_ = false;
    for (auto& d : drawn_) d.assign(size_t(std::max(h, 0)) * 2, 0);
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
    ops_.push_back(Op{Kind::kClear, false, false, 0.0f, nullptr, nullptr, 0, 0, {0, 0, 0, 0}});
}

void Raster::Triangles(const CpuVertex* v, size_t count, std::shared_ptr<const CpuTexture> texture, bool smooth,
                       bool blend, float mask) {
    count -= count % 3;
    if (count == 0 || !px_) return;
    const CpuTexture* t = texture.get();
    if (t && (t->width <= 0 || t->height <= 0 || t->rgba.size() != size_t(t->width) * size_t(t->height) * 4)) return;
    if (texture && (held_.empty() || held_.back() != texture)) held_.push_back(std::move(texture));
    Op op{Kind::kTriangles, smooth, blend, mask, t, nullptr, uint32_t(vertices_.size()), uint32_t(count), {0, 0, 0, 0}};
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

void Raster::Picture(const uint8_t* picture, uint64_t version) {
    const size_t before = ops_.size();
    Picture(picture, clip_[0], clip_[1], clip_[2] - clip_[0], clip_[3] - clip_[1]);
    if (ops_.size() > before) ops_.back().version = version;
}

void Raster::Picture(const uint8_t* picture, int x, int y, int w, int h, const PictureRuns* runs) {
    if (!px_ || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > w_ || y + h > h_) return;
    Op op{Kind::kPicture, false, false, 0.0f, nullptr, picture, 0, 0, {x, y, w, h}};
    op.area = uint64_t(w) * uint64_t(h);
    if (runs && runs->rows.size() == size_t(h) + 1 && runs->rows.back() == runs->runs.size() &&
        runs->packed_rows.size() == runs->rows.size() && runs->packed_rows.back() == runs->packed.size()) {
        op.run_rows = runs->rows.data(), op.runs = runs->runs.data(), op.area = runs->packed.size();
        op.packed = runs->packed.data(), op.packed_rows = runs->packed_rows.data();
    }
    // Right after the clear, a picture is copied rather than laid.
    else if (JustCleared())
        op.area /= kClearedPerPixel;
    ops_.push_back(op);
}

bool Raster::Uses(const uint8_t* picture) const {
    for (const Op& op : ops_)
        if (op.kind == Kind::kPicture && op.picture == picture) return true;
    return false;
}

bool Raster::PaintedRows(const RowPainter* painter) {
    if (!painter || !JustCleared() || clip_[2] <= clip_[0] || clip_[3] <= clip_[1]) return false;
    Op op{Kind::kRows, false, false, 0.0f, nullptr, nullptr, 0, 0,
          {clip_[0], clip_[1], clip_[2] - clip_[0], clip_[3] - clip_[1]}};
    op.painter = painter;
    op.area = uint64_t(op.rect[2]) * uint64_t(op.rect[3]);
    ops_.push_back(op);
    return true;
}

bool Raster::Uses(const RowPainter* painter) const {
    for (const Op& op : ops_)
        if (op.kind == Kind::kRows && op.painter == painter) return true;
    return false;
}

void Raster::Draw() {
    if (ops_.empty() || !px_) return;
    if (ops_[0].kind == Kind::kClear && !picture_mode_) {
        // A new frame. Where it starts with the picture the frame already holds under the last
        // one's drawing, only what that drawing covered is put back: every other pixel still
        // holds the clear and the picture. A full frame now and then all the same (twice a
        // second), so that nothing written behind our back stays.
        const bool picture = ops_.size() > 1 && ops_[1].kind == Kind::kPicture && ops_[1].version != 0 &&
                             !ops_[1].runs;
        const Op* p = picture ? &ops_[1] : nullptr;
        put_back_ = p && base_ && p->version == base_version_ && p->picture == base_picture_ &&
                    std::equal(p->rect, p->rect + 4, base_rect_) && kept_frames_ < 30;
        kept_frames_ = put_back_ ? kept_frames_ + 1 : 0;
        base_ = p != nullptr;
        if (p) base_picture_ = p->picture, base_version_ = p->version, std::copy(p->rect, p->rect + 4, base_rect_);
        drawn_[0].swap(drawn_[1]);
        for (size_t y = 0; y < drawn_[0].size(); y += 2) drawn_[0][y] = w_, drawn_[0][y + 1] = 0;
    }
    const int bands = forced_bands_ ? forced_bands_ : BandsFor(Work());
    last_bands_ = bands;
    // Painted rows right after the clear, over the bands' threads: first the rows the others
    // are painted from, then the others, before anything is drawn over them.
    if (ops_.size() > 1 && ops_[1].kind == Kind::kRows) {
        const RowPainter* painter = ops_[1].painter;
        uint32_t* top_left = px_ + size_t(ops_[1].rect[1]) * size_t(pitch_) + size_t(ops_[1].rect[0]);
        InBands(bands, painter->FirstRows(), [&](int a, int b) { painter->PaintFirst(a, b, top_left, pitch_); });
        InBands(bands, ops_[1].rect[3], [&](int a, int b) { painter->PaintRest(a, b, top_left, pitch_); });
    }
    // Each thread walks every operation over its own band of rows.
    InBands(bands, h_, [this](int y0, int y1) { DrawRows(y0, y1); });
    ops_.clear();
    vertices_.clear();
    held_.clear();
}

template <class Part>
void Raster::InBands(int bands, int n, const Part& part) {
    if (bands <= 1) {
        part(0, n);
        return;
    }
    if (bands == 2) {
        helper_.Split(n, [&](int a, int b) { part(a, b); });
        return;
    }
    // Each half split again, on its own helper.
    helper_.Split(n, [&](int i0, int i1) {
        WorkSplitter& again = i0 == 0 ? quarter_[0] : quarter_[1];
        again.Split(i1 - i0, [&, i0](int a, int b) { part(i0 + a, i0 + b); });
    });
}

uint64_t Raster::Work() const {
    uint64_t work = 0;
    for (const Op& op : ops_) {
        switch (op.kind) {
            case Kind::kClear:
                work += uint64_t(w_) * uint64_t(h_) / kClearedPerPixel;
                break;
            case Kind::kPicture:
            case Kind::kRows:
                work += op.area;
                break;
            case Kind::kTriangles: {
                // Half of each triangle's box within the clip, and what setting it and its rows
                // up costs.
                const CpuVertex* v = &vertices_[op.first];
                for (uint32_t i = 0; i + 2 < op.count; i += 3) {
                    const float x0 = std::max(float(clip_[0]), std::min({v[i].x, v[i + 1].x, v[i + 2].x}));
                    const float x1 = std::min(float(clip_[2]), std::max({v[i].x, v[i + 1].x, v[i + 2].x}));
                    const float y0 = std::max(float(clip_[1]), std::min({v[i].y, v[i + 1].y, v[i + 2].y}));
                    const float y1 = std::min(float(clip_[3]), std::max({v[i].y, v[i + 1].y, v[i + 2].y}));
                    if (!(x0 < x1) || !(y0 < y1)) continue;
                    work += kTriangleWork + uint64_t((y1 - y0) * (float(kRowWork) + 0.5f * (x1 - x0)));
                }
                break;
            }
        }
    }
    return work;
}

int Raster::BandsFor(uint64_t work) { return work < kOneBandWork ? 1 : 4; }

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
    for (size_t i = 0; i < ops_.size(); ++i) {
        const Op& op = ops_[i];
        switch (op.kind) {
            case Kind::kClear:
                // A picture laid over black right after the clear is its own colour there.
                if (!picture_mode_ && i + 1 < ops_.size() && ops_[i + 1].kind == Kind::kPicture) {
                    ClearUnderPicture(ops_[++i], y0, y1);
                    break;
                }
                if (i + 1 < ops_.size() && ops_[i + 1].kind == Kind::kRows) {
                    ClearUnderRows(ops_[++i], y0, y1);
                    break;
                }
                for (int y = y0; y < y1; ++y) {
                    uint32_t* row = px_ + size_t(y) * size_t(pitch_);
                    if (picture_mode_)
                        std::fill(row, row + w_, 0xFF000000u);
                    else
                        std::memset(row, 0, size_t(w_) * 4);
                }
                break;
            case Kind::kTriangles: {
                const CpuVertex* v = &vertices_[op.first];
                const bool nearest = op.texture && op.texture->nearest;
                for (uint32_t i = 0; i + 2 < op.count; i += 3) {
                    // The first half of a letter's quad takes its texels from the second half's planes.
                    const CpuVertex* planes = v + i;
                    if (nearest && i + 5 < op.count && RectangleHalves(v + i)) planes = v + i + 3;
                    DrawTriangle(v[i], v[i + 1], v[i + 2], op, y0, y1, planes);
                }
                break;
            }
            case Kind::kRows:
                break;   // only ever right after the clear, drawn with it
            case Kind::kPicture: {
                const int px0 = op.rect[0], py0 = op.rect[1], pw = op.rect[2], ph = op.rect[3];
                const int from = std::max(y0, py0), to = std::min(y1, py0 + ph);
                for (int y = from; y < to; ++y) {
                    const uint8_t* p = op.picture + size_t(y - py0) * size_t(pw) * 4;
                    uint32_t* row = px_ + size_t(y) * size_t(pitch_) + px0;
                    if (!op.runs) {
                        LayPictureRow(row, p, pw);
                        Mark(y, px0, px0 + pw);
                        continue;
                    }
                    const uint32_t r0 = op.run_rows[y - py0], r1 = op.run_rows[y - py0 + 1];
                    const uint32_t* packed = op.packed + op.packed_rows[y - py0];
                    for (uint32_t r = r0; r < r1; r += 2) {
                        const int32_t a = op.runs[r], b = op.runs[r + 1];
                        LayPictureRow(row + a, reinterpret_cast<const uint8_t*>(packed), b - a);
                        packed += b - a;
                    }
                    if (r1 > r0) Mark(y, px0 + op.runs[r0], px0 + op.runs[r1 - 1]);
                }
                break;
            }
        }
    }
}

void Raster::ClearUnderPicture(const Op& op, int y0, int y1) {
    const int px0 = op.rect[0], py0 = op.rect[1], pw = op.rect[2], ph = op.rect[3];
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = px_ + size_t(y) * size_t(pitch_);
        if (put_back_) {
            // Only the pixels the last frame drew over: the picture's inside it, black beyond.
            const int lo = std::max(drawn_[1][size_t(y) * 2], 0), hi = std::min(drawn_[1][size_t(y) * 2 + 1], w_);
            if (lo >= hi) continue;
            if (y < py0 || y >= py0 + ph) {
                std::memset(row + lo, 0, size_t(hi - lo) * 4);
                continue;
            }
            const int a = std::max(lo, px0), b = std::min(hi, px0 + pw);
            if (lo < std::min(hi, px0)) std::memset(row + lo, 0, size_t(std::min(hi, px0) - lo) * 4);
            if (a < b) CopyPictureRow(row + a, op.picture + (size_t(y - py0) * size_t(pw) + size_t(a - px0)) * 4, b - a);
            if (std::max(lo, px0 + pw) < hi)
                std::memset(row + std::max(lo, px0 + pw), 0, size_t(hi - std::max(lo, px0 + pw)) * 4);
            continue;
        }
        if (y < py0 || y >= py0 + ph) {
            std::memset(row, 0, size_t(w_) * 4);
            continue;
        }
        std::memset(row, 0, size_t(px0) * 4);
        CopyPictureRow(row + px0, op.picture + size_t(y - py0) * size_t(pw) * 4, pw);
        std::memset(row + px0 + pw, 0, size_t(w_ - px0 - pw) * 4);
    }
}

void Raster::ClearUnderRows(const Op& op, int y0, int y1) {
    const int px0 = op.rect[0], py0 = op.rect[1], pw = op.rect[2], ph = op.rect[3];
    // The letterbox's rows and columns black; the painter's rows inside are painted already.
    const int from = std::clamp(py0, y0, y1), to = std::clamp(py0 + ph, y0, y1);
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = px_ + size_t(y) * size_t(pitch_);
        if (y < from || y >= to) {
            std::memset(row, 0, size_t(w_) * 4);
            continue;
        }
        std::memset(row, 0, size_t(px0) * 4);
        std::memset(row + px0 + pw, 0, size_t(w_ - px0 - pw) * 4);
    }
}

void Raster::DrawTriangle(const CpuVertex& a, const CpuVertex& b, const CpuVertex& c, const Op& op, int y0, int y1,
                          const CpuVertex* planes) {
    const CpuVertex* p0 = &a;
    const CpuVertex* p1 = &b;
    const CpuVertex* p2 = &c;
    const float* flat = c.rgba;   // the last corner's colour, without smooth shading
    float area = (p1->x - p0->x) * (p2->y - p0->y) - (p1->y - p0->y) * (p2->x - p0->x);
    if (!(area != 0.0f) || !std::isfinite(area)) return;
    if (area < 0.0f) std::swap(p1, p2), area = -area;
    const float top = std::min({p0->y, p1->y, p2->y}), bottom = std::max({p0->y, p1->y, p2->y});
    const float left = std::min({p0->x, p1->x, p2->x}), right = std::max({p0->x, p1->x, p2->x});
    // Rows and columns whose pixel centres can lie inside: roughly from the corners as given
    // (a pixel wider each way), then exactly from the corners on the grid. A corner a hair below
    // a row's centre lands on it on the grid, and a top edge through the centres takes that row.
    int ry0 = std::max({y0, clip_[1], CeilInt(top - 0.5f) - 1});
    int ry1 = std::min({y1, clip_[3], FloorInt(bottom - 0.5f) + 2});
    int cx0 = std::max(clip_[0], CeilInt(left - 0.5f) - 1);
    int cx1 = std::min(clip_[2], FloorInt(right - 0.5f) + 2);
    if (ry0 >= ry1 || cx0 >= cx1) return;
    const int64_t X0 = Snap(p0->x), Y0 = Snap(p0->y), X1 = Snap(p1->x), Y1 = Snap(p1->y), X2 = Snap(p2->x),
                  Y2 = Snap(p2->y);
    if ((X1 - X0) * (Y2 - Y0) - (Y1 - Y0) * (X2 - X0) <= 0) return;   // no area left on the grid
    {
        // The first and last pixel whose centre (i * kSub + kSub / 2) lies within [lo, hi].
        auto first = [](int64_t lo) { return -FloorDiv(-(lo - int64_t(kSub) / 2), int64_t(kSub)); };
        auto last = [](int64_t hi) { return FloorDiv(hi - int64_t(kSub) / 2, int64_t(kSub)); };
        ry0 = int(std::max<int64_t>(ry0, first(std::min({Y0, Y1, Y2}))));
        ry1 = int(std::min<int64_t>(ry1, last(std::max({Y0, Y1, Y2})) + 1));
        cx0 = int(std::max<int64_t>(cx0, first(std::min({X0, X1, X2}))));
        cx1 = int(std::min<int64_t>(cx1, last(std::max({X0, X1, X2})) + 1));
        if (ry0 >= ry1 || cx0 >= cx1) return;
    }
    const Edge edges[3] = {MakeEdge(X0, Y0, X1, Y1), MakeEdge(X1, Y1, X2, Y2), MakeEdge(X2, Y2, X0, Y0)};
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
    // The texture coordinates' planes as OpenGL's software rasteriser sets them up, for the
    // nearest texel.
    TexturePlanes plane;
    if (tex && tex->nearest) plane = planes ? PlanesOf(planes[0], planes[1], planes[2]) : PlanesOf(a, b, c);
    // One colour over the whole triangle: its bytes once, and white texels need only their alpha.
    bool one_colour = true;
    for (int k = 1; k < 3; ++k)
        for (int ch = 0; ch < 4; ++ch) one_colour = one_colour && attr[k][2 + ch] == attr[0][2 + ch];
    uint32_t colour[4];
    for (int ch = 0; ch < 4; ++ch) colour[ch] = Channel(attr[0][2 + ch] * 255.0f);
    // White texture times the colour: the colour bytes themselves.
    for (int ch = 0; ch < 3; ++ch) colour[ch] = MulByte(255, colour[ch]);
    // The common glow line goes to the vector loop whole: every row's pixels and texture
    // coordinates gathered first, then drawn in one run (rows are short; one run fills the
    // vector's lanes across them).
    // Lines whose colour changes along them (or across a triangle) go the same way, with each
    // pixel's colour beside its texture coordinates.
    const bool glow = tex && tex->alpha_only && !tex->nearest && (op.blend || picture_mode_) &&
                      tex->quads.size() == size_t(tex->width + 1) * size_t(tex->height + 1) &&
                      size_t(pitch_) * size_t(h_) <= size_t(INT32_MAX);
    const bool shaded = !one_colour;
    thread_local std::vector<float> us, vs, shades[4];
    thread_local std::vector<int32_t> places;
    size_t gathered = 0;
    // Each edge's step across a pixel, and one over it for the span's ends.
    const int64_t s0 = edges[0].dy * int64_t(kSub), s1 = edges[1].dy * int64_t(kSub), s2 = edges[2].dy * int64_t(kSub);
    const double inv0 = s0 != 0 ? 1.0 / double(std::abs(s0)) : 0.0, inv1 = s1 != 0 ? 1.0 / double(std::abs(s1)) : 0.0,
                 inv2 = s2 != 0 ? 1.0 / double(std::abs(s2)) : 0.0;
    // The span of centres inside a row from the edges, as floats (widened a pixel; each centre
    // is tested): false when the row has none.
    auto float_span = [&](int64_t gy, int& x0, int& x1) {
        float lo = float(cx0), hi = float(cx1);
        bool empty = false;
        for (const Edge& e : edges) {
            const double k = double(e.dx) * double(gy - e.py) + double(e.dy) * double(e.px);   // E = k - dy x
            if (e.dy > 0) hi = std::min(hi, float(k / double(e.dy) / kSub) + 1.0f);
            else if (e.dy < 0) lo = std::max(lo, float(k / double(e.dy) / kSub) - 1.0f);
            else if (e.At(0, gy) < 0) empty = true;
        }
        if (empty || !(lo < hi)) return false;
        x0 = std::max(cx0, FloorInt(lo)), x1 = std::min(cx1, CeilInt(hi));
        return true;
    };
    // Triangles near the screen step the edges' crossings from row to row in whole numbers: the
    // same span as the floats give, found without dividing (the floats only where a crossing
    // lies too near a whole pixel, or the span is a pixel or less wide, where they might not
    // agree), and the centres inside exactly.
    bool stepped = edge_stepping_;
    for (const int64_t g : {X0, Y0, X1, Y1, X2, Y2}) stepped = stepped && g > -kSteppedReach && g < kSteppedReach;
    // One for each edge (a level edge's is left unused), all three always, so that they stay
    // in registers.
    Crossing cross[3];
    const bool slanted[3] = {edges[0].dy != 0, edges[1].dy != 0, edges[2].dy != 0};
    if (stepped) {
        const int64_t gy0 = int64_t(ry0) * int64_t(kSub) + int64_t(kSub) / 2;
        #pragma GCC unroll 3
        for (int k = 0; k < 3; ++k)
            if (slanted[k]) cross[k].Start(edges[k], gy0);
    }
    // A row of a glow line in one colour: its texture coordinates at its first pixel, that
    // pixel's place, where its pixels go among those gathered, how many.
    struct GlowRow {
        float u = 0.0f, v = 0.0f;
        int32_t first = 0;
        size_t at = 0, n = 0;
    };
    // Four rows' pixels gathered at once, each row's coordinates stepped one pixel at a time
    // (the steps of one row wait on each other; four rows step side by side). The span's
    // pixels may come in any order: the four rows' first pixels, their second ones, ..., as
    // far as the shortest row reaches, then what each row has left. The rows' places among
    // those gathered follow each other, as they were taken.
    GlowRow waiting[4];
    int waits = 0;
    auto gather_rows = [&] {
        float* su = us.data();
        float* sv = vs.data();
        int32_t* sp = places.data();
        const float du = fx[0], dv = fx[1];
        size_t both = waiting[0].n;
        for (int k = 1; k < waits; ++k) both = std::min(both, waiting[k].n);
        if (waits < 4) both = 0;
        size_t at = waiting[0].at;
        float ul[4], vl[4];
        int32_t pl[4];
        for (int k = 0; k < 4; ++k) ul[k] = waiting[k].u, vl[k] = waiting[k].v, pl[k] = waiting[k].first;
        if (both > 0) {
            Floats4 u4, v4;
            Ints4 p4;
            std::memcpy(&u4, ul, sizeof u4), std::memcpy(&v4, vl, sizeof v4), std::memcpy(&p4, pl, sizeof p4);
            const Floats4 du4 = {du, du, du, du}, dv4 = {dv, dv, dv, dv};
            const Ints4 one = {1, 1, 1, 1};
            for (size_t i = 0; i < both; ++i, at += 4) {
                std::memcpy(su + at, &u4, sizeof u4), std::memcpy(sv + at, &v4, sizeof v4), std::memcpy(sp + at, &p4, sizeof p4);
                u4 += du4, v4 += dv4, p4 += one;
            }
            std::memcpy(ul, &u4, sizeof u4), std::memcpy(vl, &v4, sizeof v4), std::memcpy(pl, &p4, sizeof p4);
        }
        for (int k = 0; k < waits; ++k) {
            float u = ul[k], v = vl[k];
            int32_t place = pl[k];
            for (size_t i = both; i < waiting[k].n; ++i, ++at, u += du, v += dv, ++place) su[at] = u, sv[at] = v, sp[at] = place;
        }
        waits = 0;
    };
    // A row's span from the stepped crossings (the floats where they might not agree), and the
    // centres inside narrowed to [first, last): false when the row has none.
    auto stepped_span = [&](int64_t gy, int& x0, int& x1, int64_t& first, int64_t& last) {
        bool empty = false, widened = true;
        int64_t lo = cx0, hi = cx1;
        #pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const Crossing& c = cross[k];
            if (!slanted[k]) {
                empty = empty || edges[k].At(0, gy) < 0;
                continue;
            }
            int64_t bound = 0;
            widened = c.Widened(bound) && widened;
            if (c.left)
                first = std::max(first, c.Inside()), lo = std::max(lo, bound);
            else
                last = std::min(last, c.Inside()), hi = std::min(hi, bound);
        }
        if (empty) return false;
        if (widened && hi - lo >= 2) {
            x0 = int(lo), x1 = int(hi);
            return true;
        }
        return float_span(gy, x0, x1);
    };
    // The common glow line in one colour with its edges stepped: the loop below with only what
    // that needs, so that it keeps its crossings in registers.
    const bool quick = stepped && glow && !shaded;
    if (quick) {
        const float du = fx[0], dv = fx[1];
        for (int y = ry0; y < ry1; ++y) {
            if (y > ry0)
                #pragma GCC unroll 3
                for (int k = 0; k < 3; ++k) cross[k].Next();
            const int64_t gy = int64_t(y) * int64_t(kSub) + int64_t(kSub) / 2;
            int64_t first = INT64_MIN / 4, last = INT64_MAX / 4;   // the centres inside: [first, last)
            int x0 = 0, x1 = 0;
            if (!stepped_span(gy, x0, x1, first, last)) continue;
            Mark(y, x0, x1);
            // The texture coordinates at the row's first centre, then a step per pixel to the
            // first one inside, as below.
            const float yc = float(y) + 0.5f;
            const float ox = float(x0) + 0.5f - p0->x, oy = yc - p0->y;
            float u = f0[0] + fx[0] * ox + fy[0] * oy, v = f0[1] + fx[1] * ox + fy[1] * oy;
            const int64_t from = std::max<int64_t>(0, first - x0), to = std::min<int64_t>(x1 - x0, last - x0);
            if (from >= to) continue;
            const size_t n = size_t(to - from);
            if (us.size() < gathered + n + kGlowSpanPadding) {
                const size_t more = std::max(us.size() * 2, gathered + n + kGlowSpanPadding);
                us.resize(more), vs.resize(more), places.resize(more);
            }
            for (int64_t i = 0; i < from; ++i) u += du, v += dv;
            waiting[waits++] = GlowRow{u, v, int32_t(size_t(y) * size_t(pitch_) + size_t(x0 + from)), gathered, n};
            if (waits == 4) gather_rows();
            gathered += n;
        }
    }
    // The attributes a row needs: the texture coordinates alone for a glow line in one colour.
    const int attrs = glow && !shaded ? 2 : 6;
    if (!quick)
        for (int y = ry0; y < ry1; ++y) {
            if (stepped && y > ry0)
                #pragma GCC unroll 3
                for (int k = 0; k < 3; ++k) cross[k].Next();
            const float yc = float(y) + 0.5f;
            const int64_t gy = int64_t(y) * int64_t(kSub) + int64_t(kSub) / 2;
            int x0 = 0, x1 = 0;
            int64_t first = INT64_MIN / 4, last = INT64_MAX / 4;   // the centres inside: [first, last)
            if (stepped) {
                if (!stepped_span(gy, x0, x1, first, last)) continue;
            } else if (!float_span(gy, x0, x1)) {
                continue;
            }
            uint32_t* row = px_ + size_t(y) * size_t(pitch_);
            Mark(y, x0, x1);
            const int64_t gx0 = int64_t(x0) * int64_t(kSub) + int64_t(kSub) / 2;
            // The attributes at the row's first centre, then a step per pixel.
            const float ox = float(x0) + 0.5f - p0->x, oy = yc - p0->y;
            float at[6];
            for (int i = 0; i < attrs; ++i) at[i] = f0[i] + fx[i] * ox + fy[i] * oy;
            if (glow) {
                // The pixels whose centres all three edges take in, then their texture
                // coordinates (and colours) stepped one pixel at a time as below.
                int64_t lo = 0, hi = x1 - x0;
                if (stepped) {
                    lo = std::max(lo, first - x0), hi = std::min(hi, last - x0);
                } else {
                    const int64_t e0 = edges[0].At(gx0, gy), e1 = edges[1].At(gx0, gy), e2 = edges[2].At(gx0, gy);
                    Inside(e0, s0, inv0, lo, hi), Inside(e1, s1, inv1, lo, hi), Inside(e2, s2, inv2, lo, hi);
                }
                if (lo >= hi) continue;
                const size_t n = size_t(hi - lo);
                if (us.size() < gathered + n + kGlowSpanPadding) {
                    const size_t more = std::max(us.size() * 2, gathered + n + kGlowSpanPadding);
                    us.resize(more), vs.resize(more), places.resize(more);
                }
                if (shaded && shades[0].size() < us.size())
                    for (auto& c : shades) c.resize(us.size());
                const int32_t first = int32_t(size_t(y) * size_t(pitch_) + size_t(x0 + lo));
                float* su = us.data() + gathered;
                float* sv = vs.data() + gathered;
                int32_t* sp = places.data() + gathered;
                if (!shaded) {
                    float u = at[0], v = at[1];
                    for (int64_t i = 0; i < lo; ++i) u += fx[0], v += fx[1];
                    // Gathered beside the next rows (see gather_rows).
                    waiting[waits++] = GlowRow{u, v, first, gathered, n};
                    if (waits == 4) gather_rows();
                } else {
                    for (int64_t i = 0; i < lo; ++i)
                        for (int k = 0; k < 6; ++k) at[k] += fx[k];
                    float* sc[4] = {shades[0].data() + gathered, shades[1].data() + gathered, shades[2].data() + gathered,
                                    shades[3].data() + gathered};
                    for (size_t i = 0; i < n; ++i) {
                        su[i] = at[0], sv[i] = at[1], sp[i] = first + int32_t(i);
                        sc[0][i] = at[2], sc[1][i] = at[3], sc[2][i] = at[4], sc[3][i] = at[5];
                        for (int k = 0; k < 6; ++k) at[k] += fx[k];
                    }
                }
                gathered += n;
                continue;
            }
            int64_t e0 = edges[0].At(gx0, gy), e1 = edges[1].At(gx0, gy), e2 = edges[2].At(gx0, gy);
            if (one_colour && tex && tex->nearest && tex->white_or_clear && (op.blend || picture_mode_)) {
                // The bitmap font: one colour, the nearest texel's alpha alone matters (a texel
                // without alpha leaves the pixel as it is, whatever its colour). Scaled, texel
                // edges fall right on pixel centres: the texture coordinates come from the plane
                // worked out as OpenGL works it, so that each such centre takes the texel OpenGL's
                // rounding gives it.
                const float tw = float(tex->width), th = float(tex->height);
                const uint8_t* alphas = tex->rgba.data() + 3;
                for (int x = x0; x < x1; ++x, e0 -= s0, e1 -= s1, e2 -= s2) {
                    if ((e0 | e1 | e2) < 0) continue;
                    const int tx = std::clamp(FloorInt(plane.u.At(x, y) * tw), 0, tex->width - 1);
                    const int ty = std::clamp(FloorInt(plane.v.At(x, y) * th), 0, tex->height - 1);
                    const uint32_t a = MulByte(alphas[(size_t(ty) * size_t(tex->width) + size_t(tx)) * 4], colour[3]);
                    if (a == 0) continue;
                    const uint32_t frag[4] = {colour[0], colour[1], colour[2], a};
                    if (picture_mode_)
                        PutUnder(row[x], frag);
                    else
                        Put(row[x], frag, true, 0.0f);
                }
                continue;
            }
            if (one_colour && tex && tex->alpha_only && !tex->nearest) {
                // The common glow line: one colour, a white texture whose alpha alone varies.
                float u = at[0], v = at[1];
                const float du = fx[0], dv = fx[1];
                for (int x = x0; x < x1; ++x, e0 -= s0, e1 -= s1, e2 -= s2, u += du, v += dv) {
                    if ((e0 | e1 | e2) < 0) continue;
                    const uint32_t a = MulByte(SampleAlpha(*tex, u, v), colour[3]);
                    if (a == 0) continue;
                    const uint32_t frag[4] = {colour[0], colour[1], colour[2], a};
                    if (picture_mode_)
                        PutUnder(row[x], frag);
                    else
                        Put(row[x], frag, op.blend, op.mask);
                }
                continue;
            }
            for (int x = x0; x < x1; ++x, e0 -= s0, e1 -= s1, e2 -= s2) {
                if ((e0 | e1 | e2) >= 0) {
                    const uint32_t ca = Channel(at[5] * 255.0f);
                    uint32_t t[4] = {255, 255, 255, 255};
                    if (tex && ca != 0) {
                        if (tex->nearest)   // the nearest texel from OpenGL's planes, as the font's loop
                            Sample(*tex, plane.u.At(x, y), plane.v.At(x, y), t);
                        else if (tex->alpha_only)
                            t[3] = SampleAlpha(*tex, at[0], at[1]);
                        else
                            Sample(*tex, at[0], at[1], t);
                    }
                    // Texture times colour, each a byte.
                    const uint32_t frag[4] = {MulByte(t[0], Channel(at[2] * 255.0f)), MulByte(t[1], Channel(at[3] * 255.0f)),
                                              MulByte(t[2], Channel(at[4] * 255.0f)), MulByte(t[3], ca)};
                    if (picture_mode_)
                        PutUnder(row[x], frag);
                    else
                        Put(row[x], frag, op.blend, op.mask);
                }
                for (int i = 0; i < 6; ++i) at[i] += fx[i];
            }
        }
    if (waits > 0) gather_rows();
    if (gathered > 0) {
        GlowSpan span{px_, places.data(), us.data(), vs.data(), int(gathered), tex->quads.data(), tex->width,
                      tex->height, {colour[0], colour[1], colour[2], colour[3]}, picture_mode_};
        if (shaded)
            for (int k = 0; k < 4; ++k) span.shade[k] = shades[k].data();
        DrawGlowSpan(span);
    }
}

}  // namespace detail
}  // namespace plat
