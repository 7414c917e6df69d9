// The glow strips of one recorded frame drawn two ways into a frame of 32-bit pixels, to weigh
// pixman (affine-transformed, bilinear-filtered pieces of the dot composited with OVER) against
// the CPU rasteriser's own loops. Only benchmarks include this.
#pragma once

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/cpu/raster.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace strips {

// The glow dot's pixels (straight RGBA bytes, rows from the top).
struct Dot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// One glow line as the glow renderer sends it: a strip of eight corners.
struct Strip {
    headless::Vertex v[8];
};

// The frame's capped glow lines (eight-corner triangle strips).
inline std::vector<Strip> GlowStrips(const headless::FrameRecord& f) {
    std::vector<Strip> out;
    for (const headless::Band& b : f.bands) {
        if (b.mode != 0x0005 || b.count != 8) continue;
        Strip s;
        for (int i = 0; i < 8; ++i) s.v[i] = f.vertices[b.first + uint32_t(i)];
        out.push_back(s);
    }
    return out;
}

// ---- Our own loops ----------------------------------------------------------------------------
// The strips as triangles in OpenGL's order for a strip, for the rasteriser.
inline std::vector<plat::detail::CpuVertex> Triangles(const std::vector<Strip>& strips) {
    std::vector<plat::detail::CpuVertex> out;
    out.reserve(strips.size() * 18);
    auto at = [](const headless::Vertex& v) {
        return plat::detail::CpuVertex{v.x, v.y, v.u, v.v,
                                       {v.rgba[0] / 255.0f, v.rgba[1] / 255.0f, v.rgba[2] / 255.0f, v.rgba[3] / 255.0f}};
    };
    for (const Strip& s : strips)
        for (int i = 0; i + 2 < 8; ++i) {
            const int a = i % 2 == 0 ? i : i + 1, b = i % 2 == 0 ? i + 1 : i;
            out.push_back(at(s.v[a])), out.push_back(at(s.v[b])), out.push_back(at(s.v[i + 2]));
        }
    return out;
}

inline std::shared_ptr<plat::detail::CpuTexture> DotTexture(const Dot& dot) {
    auto t = std::make_shared<plat::detail::CpuTexture>();
    t->width = dot.width, t->height = dot.height, t->rgba = dot.rgba, t->alpha_only = true;
    t->MakeQuads();
    return t;
}

// ---- pixman -----------------------------------------------------------------------------------
// The dot in one colour, premultiplied, with the two pieces a strip takes from it: the column
// pair around the middle (the body) and the right half (the caps).
struct ColouredDot {
    std::vector<uint32_t> argb;
    pixman_image_t* body = nullptr;
    pixman_image_t* cap = nullptr;
    int body_x = 0, cap_x = 0;   // their first texel column in the dot
};

class PixmanStrips {
public:
    explicit PixmanStrips(const Dot& dot) : dot_(dot) {}
    ~PixmanStrips() {
        for (auto& [word, c] : dots_) pixman_image_unref(c.body), pixman_image_unref(c.cap);
        if (dst_) pixman_image_unref(dst_);
    }
    PixmanStrips(const PixmanStrips&) = delete;
    PixmanStrips& operator=(const PixmanStrips&) = delete;

    void Target(uint32_t* pixels, int w, int h) {
        if (dst_) pixman_image_unref(dst_);
        dst_ = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, pixels, w * 4);
        w_ = w, h_ = h;
    }

    // Every strip's three quads, each a piece of the dot mapped onto it (the strip takes its
    // first corner's colour throughout: the game's lines have one colour).
    void Draw(const std::vector<Strip>& strips) {
        for (const Strip& s : strips) {
            const ColouredDot& c = Coloured(s.v[0].rgba);
            Piece(c.cap, c.cap_x, s.v[0], s.v[1], s.v[2]);
            Piece(c.body, c.body_x, s.v[2], s.v[3], s.v[4]);
            Piece(c.cap, c.cap_x, s.v[4], s.v[5], s.v[6]);
        }
    }

private:
    const ColouredDot& Coloured(const uint8_t rgba[4]) {
        const uint32_t word = uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2] | uint32_t(rgba[3]) << 24;
        auto it = dots_.find(word);
        if (it != dots_.end()) return it->second;
        ColouredDot& c = dots_[word];
        const int w = dot_.width, h = dot_.height;
        c.argb.resize(size_t(w) * size_t(h));
        auto mul = [](uint32_t x, uint32_t y) {
            const uint32_t t = x * y + 128;
            return (t + (t >> 8)) >> 8;
        };
        for (size_t i = 0; i < c.argb.size(); ++i) {
            const uint32_t a = mul(dot_.rgba[i * 4 + 3], rgba[3]);
            c.argb[i] = a << 24 | mul(rgba[0], a) << 16 | mul(rgba[1], a) << 8 | mul(rgba[2], a);
        }
        // The body's u (0.4985 .. 0.5015) reads the two columns around the middle, the caps' the
        // half from there out.
        c.body_x = w / 2 - 1, c.cap_x = w / 2 - 1;
        c.body = Sub(c, c.body_x, 2);
        c.cap = Sub(c, c.cap_x, w - c.cap_x);
        return c;
    }

    pixman_image_t* Sub(ColouredDot& c, int x, int columns) {
        pixman_image_t* img = pixman_image_create_bits(PIXMAN_a8r8g8b8, columns, dot_.height, c.argb.data() + x,
                                                       dot_.width * 4);
        pixman_image_set_filter(img, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        pixman_image_set_repeat(img, PIXMAN_REPEAT_NONE);
        return img;
    }

    // The parallelogram through a, b, c (its fourth corner b + c - a) with the piece's texels
    // mapped affinely from the corners' texture coordinates, laid over its bounding box.
    void Piece(pixman_image_t* src, int first_column, const headless::Vertex& a, const headless::Vertex& b,
               const headless::Vertex& c) {
        const double W = dot_.width, H = dot_.height;
        const double s0 = a.u * W - first_column, t0 = a.v * H;
        const double ds1 = b.u * W - first_column - s0, dt1 = b.v * H - t0;
        const double ds2 = c.u * W - first_column - s0, dt2 = c.v * H - t0;
        const double dx1 = b.x - a.x, dy1 = b.y - a.y, dx2 = c.x - a.x, dy2 = c.y - a.y;
        const double det = dx1 * dy2 - dx2 * dy1;
        if (!(std::fabs(det) > 1e-9)) return;
        // [s t] = M ([x y] - a) + [s0 t0]
        const double m00 = (ds1 * dy2 - ds2 * dy1) / det, m01 = (ds2 * dx1 - ds1 * dx2) / det;
        const double m10 = (dt1 * dy2 - dt2 * dy1) / det, m11 = (dt2 * dx1 - dt1 * dx2) / det;
        const double c0 = s0 - m00 * a.x - m01 * a.y, c1 = t0 - m10 * a.x - m11 * a.y;
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        t.matrix[0][0] = pixman_double_to_fixed(m00), t.matrix[0][1] = pixman_double_to_fixed(m01);
        t.matrix[0][2] = pixman_double_to_fixed(c0);
        t.matrix[1][0] = pixman_double_to_fixed(m10), t.matrix[1][1] = pixman_double_to_fixed(m11);
        t.matrix[1][2] = pixman_double_to_fixed(c1);
        pixman_image_set_transform(src, &t);
        const double xs[4] = {a.x, b.x, c.x, b.x + c.x - a.x}, ys[4] = {a.y, b.y, c.y, b.y + c.y - a.y};
        double x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
        for (int i = 1; i < 4; ++i)
            x0 = std::fmin(x0, xs[i]), x1 = std::fmax(x1, xs[i]), y0 = std::fmin(y0, ys[i]), y1 = std::fmax(y1, ys[i]);
        const int ix0 = std::max(0, int(std::floor(x0))), iy0 = std::max(0, int(std::floor(y0)));
        const int ix1 = std::min(w_, int(std::ceil(x1))), iy1 = std::min(h_, int(std::ceil(y1)));
        if (ix1 <= ix0 || iy1 <= iy0) return;
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst_, ix0, iy0, 0, 0, ix0, iy0, ix1 - ix0, iy1 - iy0);
    }

    const Dot& dot_;
    std::unordered_map<uint32_t, ColouredDot> dots_;
    pixman_image_t* dst_ = nullptr;
    int w_ = 0, h_ = 0;
};

}  // namespace strips
