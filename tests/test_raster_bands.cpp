// How many threads the CPU rasteriser draws a frame on: one for a frame of little work (waking
// helpers would cost more than they save), four for a busy one; the same bytes in one, two or
// four bands, the painted rows of the moving grid included.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "platform/cpu/raster.h"

namespace {

using plat::detail::CpuVertex;
using plat::detail::Raster;

std::shared_ptr<plat::detail::CpuTexture> GlowTexture(std::mt19937& rng) {
    auto t = std::make_shared<plat::detail::CpuTexture>();
    t->width = t->height = 16;
    for (int i = 0; i < 256; ++i) t->rgba.insert(t->rgba.end(), {255, 255, 255, uint8_t(rng() % 256)});
    t->alpha_only = true;
    t->MakeQuads();
    return t;
}

// `count` triangles, each reaching across most of a w x h frame.
std::vector<CpuVertex> BigTriangles(std::mt19937& rng, int count, int w, int h) {
    std::uniform_real_distribution<float> jitter(-3.0f, 3.0f), uv(0.0f, 1.0f), channel(0.0f, 1.0f);
    std::vector<CpuVertex> v;
    for (int t = 0; t < count; ++t) {
        const float fw = float(w), fh = float(h);
        const float corners[3][2] = {{0, 0}, {fw, t % 2 ? fh : 0.0f}, {t % 2 ? 0.0f : fw, fh}};
        const float colour[4] = {channel(rng), channel(rng), channel(rng), 0.3f};
        for (const auto& c : corners)
            v.push_back(CpuVertex{c[0] + jitter(rng), c[1] + jitter(rng), uv(rng), uv(rng),
                                  {colour[0], colour[1], colour[2], colour[3]}});
    }
    return v;
}

// Paints the even rows of a rectangle from a list, then each odd row from the one above it.
class StripedPainter final : public plat::detail::RowPainter {
public:
    explicit StripedPainter(int rows) : rows_(rows) {}
    int FirstRows() const override { return (rows_ + 1) / 2; }
    void PaintFirst(int i0, int i1, uint32_t* frame, int pitch) const override {
        for (int i = i0; i < i1; ++i)
            for (int x = 0; x < 40; ++x) frame[size_t(2 * i) * size_t(pitch) + size_t(x)] = uint32_t(i * 977 + x * 31) & 0xFFFFFF;
    }
    void PaintRest(int y0, int y1, uint32_t* frame, int pitch) const override {
        for (int y = y0; y < y1; ++y)
            if (y % 2 == 1)
                for (int x = 0; x < 40; ++x)
                    frame[size_t(y) * size_t(pitch) + size_t(x)] = ~frame[size_t(y - 1) * size_t(pitch) + size_t(x)] & 0xFFFFFF;
    }

private:
    int rows_;
};

TEST(RasterBands, TheFramesWorkDecidesTheThreads) {
    // A handful of short lines on the menu's frame size stay on one thread, and so do a menu's
    // worth; a frame filled over and over again goes to four.
    struct Case {
        int triangles;
        bool big;
        int bands;
    } const cases[] = {{6, false, 1}, {1200, false, 1}, {3, true, 1}, {8, true, 1}, {12, true, 4}, {16, true, 4}};
    const int w = 1024, h = 768;
    std::mt19937 rng(5);
    auto tex = GlowTexture(rng);
    std::vector<uint32_t> frame(size_t(w) * size_t(h));
    for (const Case& c : cases) {
        std::vector<CpuVertex> tris;
        if (c.big) {
            tris = BigTriangles(rng, c.triangles, w, h);
        } else {
            // Glow lines' pieces: 30 x 20 pixels.
            std::uniform_real_distribution<float> at(0.0f, 990.0f), uv(0.0f, 1.0f);
            for (int t = 0; t < c.triangles; ++t) {
                const float x = at(rng), y = at(rng) * 0.75f;
                for (const auto& d : {std::pair{0.0f, 0.0f}, std::pair{30.0f, 0.0f}, std::pair{0.0f, 20.0f}})
                    tris.push_back(CpuVertex{x + d.first, y + d.second, uv(rng), uv(rng), {1, 1, 1, 1}});
            }
        }
        Raster r;
        r.Target(frame.data(), w, h, w);
        r.Clear();
        r.Triangles(tris.data(), tris.size(), tex, true, true, -1.0f);
        r.Draw();
        EXPECT_EQ(c.bands, r.LastBands()) << c.triangles << (c.big ? " big" : " small") << " triangles";
    }
}

TEST(RasterBands, OneTwoOrFourBandsDrawTheSameBytes) {
    const int w = 160, h = 121, pitch = 163;   // rows that split unevenly
    std::mt19937 rng(9);
    auto tex = GlowTexture(rng);
    std::vector<CpuVertex> tris = BigTriangles(rng, 6, w, h);
    std::uniform_real_distribution<float> at(-5.0f, 165.0f), uv(-0.1f, 1.1f);
    for (int t = 0; t < 90; ++t)
        tris.push_back(CpuVertex{at(rng), at(rng), uv(rng), uv(rng), {0.9f, 0.5f, 0.2f, 0.8f}});
    std::vector<uint32_t> picture(size_t(50) * size_t(30));
    for (uint32_t& p : picture) p = rng();
    for (const bool painted : {false, true}) {
        const StripedPainter painter(h - 4);
        std::vector<uint32_t> want;
        for (const int bands : {1, 2, 4}) {
            std::vector<uint32_t> frame(size_t(pitch) * size_t(h), 0x123456u);
            Raster r;
            r.Target(frame.data(), w, h, pitch);
            r.ForceBands(bands);
            r.Clip(3, 2, w - 1, h - 2);
            r.Clear();
            if (painted) {
                ASSERT_TRUE(r.PaintedRows(&painter));
            }
            r.Triangles(tris.data(), tris.size(), tex, true, true, -1.0f);
            r.Picture(reinterpret_cast<const uint8_t*>(picture.data()), 20, 70, 50, 30);
            r.Draw();
            EXPECT_EQ(bands, r.LastBands());
            if (want.empty()) {
                want = frame;
                continue;
            }
            ASSERT_EQ(want, frame) << bands << " bands" << (painted ? ", painted rows" : "");
        }
    }
}

}  // namespace
