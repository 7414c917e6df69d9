// The CPU rasteriser's vector loops against the one-pixel arithmetic they stand for: the glow
// dot's alpha through the linear filter blended over a row, and a kept picture laid over a row,
// byte for byte, on random rows of every length around a vector's width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/cpu/raster.h"
#include "platform/cpu/vector_loops.h"

namespace {

uint32_t MulByte(uint32_t x, uint32_t y) {
    const uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

int Lerp(int a, int b, int w) { return a + (((b - a) * w + 128) >> 8); }

// The linear filter's alpha at (u, v), one pixel at a time.
uint32_t AlphaAt(const plat::detail::CpuTexture& t, float u, float v) {
    auto tap = [](float c, int size, int& i0, int& i1, int& w) {
        const float s = (c * float(size) - 0.5f) * 256.0f;
        const int fixed = int(std::floor(std::clamp(s, -65536.0f * 256.0f, 65536.0f * 256.0f)));
        i0 = std::clamp(fixed >> 8, 0, size - 1), i1 = std::clamp((fixed >> 8) + 1, 0, size - 1), w = fixed & 0xFF;
    };
    int x0, x1, wx, y0, y1, wy;
    tap(u, t.width, x0, x1, wx);
    tap(v, t.height, y0, y1, wy);
    auto a = [&](int x, int y) { return int(t.rgba[(size_t(y) * size_t(t.width) + size_t(x)) * 4 + 3]); };
    return uint32_t(Lerp(Lerp(a(x0, y0), a(x1, y0), wx), Lerp(a(x0, y1), a(x1, y1), wx), wy));
}

TEST(VectorLoops, GlowSpanBlendsAsOnePixelAtATime) {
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
        std::vector<uint32_t> got(static_cast<size_t>(n)), want;
        for (int i = 0; i < n; ++i) u[size_t(i)] = coord(rng), v[size_t(i)] = coord(rng), got[size_t(i)] = rng();
        if (!under)
            for (uint32_t& p : got) p &= 0xFFFFFF;
        want = got;
        const uint32_t colour[4] = {uint32_t(rng() % 256), uint32_t(rng() % 256), uint32_t(rng() % 256), uint32_t(rng() % 256)};
        for (int i = 0; i < n; ++i) {
            const uint32_t a = MulByte(AlphaAt(dot, u[size_t(i)], v[size_t(i)]), colour[3]);
            if (a == 0) continue;
            uint32_t& p = want[size_t(i)];
            const uint32_t keep = 255 - a;
            const uint32_t r = std::min(255u, MulByte(colour[0], a) + MulByte(p >> 16 & 0xFF, keep));
            const uint32_t g = std::min(255u, MulByte(colour[1], a) + MulByte(p >> 8 & 0xFF, keep));
            const uint32_t b = std::min(255u, MulByte(colour[2], a) + MulByte(p & 0xFF, keep));
            p = (under ? MulByte(p >> 24, keep) << 24 : 0) | r << 16 | g << 8 | b;
        }
        const plat::detail::GlowSpan span{got.data(), u.data(), v.data(), n, dot.quads.data(), dot.width, dot.height,
                                          {colour[0], colour[1], colour[2], colour[3]}, under};
        plat::detail::DrawGlowSpan(span);
        ASSERT_EQ(want, got) << "trial " << trial;
    }
}

TEST(VectorLoops, PictureLaysAsOnePixelAtATime) {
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
}

}  // namespace
