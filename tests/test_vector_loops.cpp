// The CPU rasteriser's vector loops against the one-pixel arithmetic they stand for: the glow
// dot's alpha through the linear filter blended over a run of pixels (in a row or scattered over
// a frame), and a kept picture laid over a row, byte for byte, on random runs of every length
// around a vector's width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <hwy/targets.h>

#include "platform/cpu/raster.h"
#include "platform/cpu/vector_loops.h"

namespace {

// Runs `check` once on each kind of vector unit the loops were built for that this processor
// has (the widest is what the game uses; the others stand in on other processors).
template <class Check>
void OnEveryVectorUnit(const Check& check) {
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    for (const int64_t target : targets) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        check();
    }
    hwy::SetSupportedTargetsForTest(0);
    EXPECT_GE(targets.size(), 2u) << "the plain one-lane loop at least beside a vector unit's";
}

uint32_t MulByte(uint32_t x, uint32_t y) {
    const uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

int Lerp(int a, int b, int w) { return a + (((b - a) * w + 128) >> 8); }

// The linear filter's alpha at (u, v), one pixel at a time.
uint32_t AlphaAt(const plat::detail::CpuTexture& t, float u, float v) {
    auto tap = [](float c, int size, int& i0, int& i1, int& w) {
        const float s = c * float(size) * 256.0f;
        const int fixed = int(std::nearbyint(std::clamp(s, -65536.0f * 256.0f, 65536.0f * 256.0f))) - 128;
        i0 = std::clamp(fixed >> 8, 0, size - 1), i1 = std::clamp((fixed >> 8) + 1, 0, size - 1), w = fixed & 0xFF;
    };
    int x0, x1, wx, y0, y1, wy;
    tap(u, t.width, x0, x1, wx);
    tap(v, t.height, y0, y1, wy);
    auto a = [&](int x, int y) { return int(t.rgba[(size_t(y) * size_t(t.width) + size_t(x)) * 4 + 3]); };
    return uint32_t(Lerp(Lerp(a(x0, y0), a(x1, y0), wx), Lerp(a(x0, y1), a(x1, y1), wx), wy));
}

// Where the filter's weights step: the place in texels is rounded to the nearest 256th (halves
// to even) before the half texel to the first centre is taken off, so a sample point a hair
// short of a step (as interpolation leaves many) takes it. A row of four texels, alphas 0, 200,
// 0, 255; white at full alpha over black shows the filtered alpha itself.
TEST(VectorLoops, FilterWeightsStepAtTheNearest256thOfATexel) {
    plat::detail::CpuTexture row;
    row.width = 4, row.height = 1;
    for (const uint8_t a : {0, 200, 0, 255}) row.rgba.insert(row.rgba.end(), {255, 255, 255, a});
    row.alpha_only = true;
    row.MakeQuads();
    struct Case {
        float texels;   // u times the width
        uint32_t alpha;
    };
    const Case cases[] = {
        {1.5f, 200},                       // on the second texel's centre
        {1.5f - 1e-5f, 200},               // a hair before it: still on it (not 199, a 255th short)
        {2.0f, 100},                       // half way to the third
        {2.0f - 1e-5f, 100},               // a hair before half way: the half weight (not 101)
        {512.5f / 256.0f, 100},            // half a 256th past half way: even, back to half
        {513.5f / 256.0f, 98},             // one and a half: even, two 256ths on
        {0.25f, 0},                        // before the first centre: the edge texel
        {3.9f, 255},                       // past the last centre: the edge texel
    };
    for (const Case& c : cases) {
        std::vector<float> u(1 + plat::detail::kGlowSpanPadding, c.texels / 4.0f), v(u.size(), 0.5f);
        std::vector<int32_t> places(u.size(), -1);
        places[0] = 0;
        uint32_t pixel = 0;
        const plat::detail::GlowSpan span{&pixel, places.data(), u.data(), v.data(), 1, row.quads.data(), row.width,
                                          row.height, {255, 255, 255, 255}, false};
        plat::detail::DrawGlowSpan(span);
        EXPECT_EQ(pixel & 0xFF, c.alpha) << "at " << c.texels << " texels";
    }
}

TEST(VectorLoops, GlowSpanBlendsAsOnePixelAtATime) {
  OnEveryVectorUnit([] {
    std::mt19937 rng(11);
    plat::detail::CpuTexture dot;
    dot.width = 13, dot.height = 7;   // odd sizes: the edges clamp unevenly
    for (int i = 0; i < dot.width * dot.height; ++i)
        dot.rgba.insert(dot.rgba.end(), {255, 255, 255, uint8_t(i % 5 == 0 ? 0 : rng() % 256)});
    dot.alpha_only = true;
    dot.MakeQuads();
    std::uniform_real_distribution<float> coord(-0.3f, 1.3f);   // beyond both edges too
    for (int trial = 0; trial < 400; ++trial) {
        const int n = int(rng() % 40);
        const bool under = trial % 2 == 1;
        std::vector<float> u(size_t(n) + plat::detail::kGlowSpanPadding), v(u.size());
        // The run's pixels in a frame twice its size, in any order (even trials: in a row).
        std::vector<uint32_t> got(size_t(2 * n + 1)), want;
        std::vector<int32_t> places(size_t(2 * n + 1));
        for (size_t i = 0; i < places.size(); ++i) places[i] = int32_t(i);
        if (trial % 4 >= 2) std::shuffle(places.begin(), places.end(), rng);
        places.resize(size_t(n) + plat::detail::kGlowSpanPadding, -1);   // past the end: not to be used
        for (int i = 0; i < n; ++i) u[size_t(i)] = coord(rng), v[size_t(i)] = coord(rng);
        for (uint32_t& p : got) p = rng();
        if (!under)
            for (uint32_t& p : got) p &= 0xFFFFFF;
        want = got;
        const uint32_t colour[4] = {uint32_t(rng() % 256), uint32_t(rng() % 256), uint32_t(rng() % 256), uint32_t(rng() % 256)};
        for (int i = 0; i < n; ++i) {
            const uint32_t a = MulByte(AlphaAt(dot, u[size_t(i)], v[size_t(i)]), colour[3]);
            if (a == 0) continue;
            uint32_t& p = want[size_t(places[size_t(i)])];
            const uint32_t keep = 255 - a;
            const uint32_t r = std::min(255u, MulByte(colour[0], a) + MulByte(p >> 16 & 0xFF, keep));
            const uint32_t g = std::min(255u, MulByte(colour[1], a) + MulByte(p >> 8 & 0xFF, keep));
            const uint32_t b = std::min(255u, MulByte(colour[2], a) + MulByte(p & 0xFF, keep));
            p = (under ? MulByte(p >> 24, keep) << 24 : 0) | r << 16 | g << 8 | b;
        }
        const plat::detail::GlowSpan span{got.data(), places.data(), u.data(), v.data(), n, dot.quads.data(), dot.width, dot.height,
                                          {colour[0], colour[1], colour[2], colour[3]}, under};
        plat::detail::DrawGlowSpan(span);
        ASSERT_EQ(want, got) << "trial " << trial;
    }
  });
}

// Whole glow lines through the rasteriser: a texture with its quads goes through the vector
// loop (every row of a triangle in one run), the same texture without them pixel by pixel;
// in one colour and with the colour shaded across the triangle.
TEST(VectorLoops, GlowTrianglesDrawAsOnePixelAtATime) {
    std::mt19937 rng(23);
    auto fast = std::make_shared<plat::detail::CpuTexture>();
    fast->width = fast->height = 16;
    for (int i = 0; i < 256; ++i) fast->rgba.insert(fast->rgba.end(), {255, 255, 255, uint8_t(rng() % 256)});
    fast->alpha_only = true;
    auto slow = std::make_shared<plat::detail::CpuTexture>(*fast);
    fast->MakeQuads();
    const int w = 67, h = 53, pitch = 70;
    std::uniform_real_distribution<float> at(-10.0f, 75.0f), uv(-0.2f, 1.2f);
    for (int trial = 0; trial < 60; ++trial) {
        const bool under = trial % 3 == 2;
        std::vector<uint32_t> a(size_t(pitch) * size_t(h));
        for (uint32_t& p : a) p = under ? rng() : rng() & 0xFFFFFF;
        std::vector<uint32_t> b = a;
        // A few triangles, corners anywhere (off the frame too), in one colour or (odd trials)
        // a colour of each corner's own, a little beyond 0 .. 1 too.
        const bool shaded = trial % 2 == 1;
        std::uniform_real_distribution<float> channel(shaded ? -0.1f : 0.0f, shaded ? 1.1f : 1.0f);
        std::vector<plat::detail::CpuVertex> tris;
        const float colour[4] = {channel(rng), channel(rng), channel(rng), channel(rng)};
        auto corner = [&] {
            plat::detail::CpuVertex v{at(rng), at(rng), uv(rng), uv(rng), {}};
            std::copy(colour, colour + 4, v.rgba);
            if (shaded)
                for (float& c : v.rgba) c = channel(rng);
            return v;
        };
        for (int t = 0; t < 6; ++t) tris.push_back(corner()), tris.push_back(corner()), tris.push_back(corner());
        for (auto [frame, tex] : {std::pair{&a, fast}, std::pair{&b, slow}}) {
            plat::detail::Raster r;
            r.Target(frame->data(), w, h, pitch);
            r.Clip(2, 3, w - 1, h - 2);
            r.PictureMode(under);
            r.Triangles(tris.data(), tris.size(), tex, true, true, -1.0f);
            r.Draw();
        }
        ASSERT_EQ(b, a) << "trial " << trial;
    }
}

TEST(VectorLoops, PictureLaysAsOnePixelAtATime) {
  OnEveryVectorUnit([] {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 400; ++trial) {
        const int n = int(rng() % 70);
        std::vector<uint8_t> picture;
        std::vector<uint32_t> got(static_cast<size_t>(n)), want;
        for (int i = 0; i < n; ++i) {
            // Nothing, only colour, a share showing through, or anything.
            const uint32_t kind = rng() % 4, k = kind == 0 ? 255 : kind == 1 ? 0 : rng() % 256;
            for (int c = 0; c < 3; ++c) picture.push_back(kind == 0 ? 0 : uint8_t(rng() % 256));
            picture.push_back(uint8_t(k));
            got[size_t(i)] = rng() & 0xFFFFFF;
        }
        want = got;
        for (int i = 0; i < n; ++i) {
            const uint8_t* p = &picture[size_t(i) * 4];
            const uint32_t d = want[size_t(i)], k = p[3];
            if (k == 255 && (p[0] | p[1] | p[2]) == 0) continue;
            const uint32_t b = std::min(255u, p[0] + MulByte(d & 0xFF, k));
            const uint32_t g = std::min(255u, p[1] + MulByte(d >> 8 & 0xFF, k));
            const uint32_t r = std::min(255u, p[2] + MulByte(d >> 16 & 0xFF, k));
            want[size_t(i)] = r << 16 | g << 8 | b;
        }
        plat::detail::LayPictureRow(got.data(), picture.data(), n);
        ASSERT_EQ(want, got) << "trial " << trial;
    }
  });
}

}  // namespace
