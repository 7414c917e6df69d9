// Which texel the bitmap font's letters take where the picture is scaled and a texel's edge
// falls right on pixel centres: both halves of a letter's quad must give such a column to the
// texel OpenGL gives it, whichever half the pixel lies in.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <set>
#include <vector>

#include "platform/cpu/raster.h"

namespace {

using plat::detail::CpuTexture;
using plat::detail::CpuVertex;
using plat::detail::Raster;

constexpr int kW = 200, kH = 420;

// A font-sized texture (16 x 6 cells of 8 x 16) lit only in texel column `lit`.
std::shared_ptr<CpuTexture> OneColumnLit(int lit) {
    auto t = std::make_shared<CpuTexture>();
    t->width = 128, t->height = 96, t->nearest = true;
    t->rgba.assign(size_t(t->width) * size_t(t->height) * 4, 0);
    for (int y = 0; y < t->height; ++y) {
        uint8_t* p = &t->rgba[(size_t(y) * size_t(t->width) + size_t(lit)) * 4];
        p[0] = p[1] = p[2] = p[3] = 255;
    }
    t->FindWhiteOrClear();
    return t;
}

// The columns lit on each row of a frame, drawn from black with the given triangles.
std::vector<std::set<int>> LitColumns(const std::vector<CpuVertex>& tris, std::shared_ptr<CpuTexture> tex) {
    std::vector<uint32_t> frame(size_t(kW) * size_t(kH), 0);
    Raster r;
    r.Target(frame.data(), kW, kH, kW);
    r.Triangles(tris.data(), tris.size(), std::move(tex), true, true, 0.0f);
    r.Draw();
    std::vector<std::set<int>> lit(kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if ((frame[size_t(y) * kW + size_t(x)] & 0xFFFFFF) != 0) lit[size_t(y)].insert(x);
    return lit;
}

// The '.' cell's quad as the CPU backend places it at 1280 x 960 (scale 1.25), split as a quad
// is: (top left, top right, bottom left), (top right, bottom right, bottom left).
std::vector<CpuVertex> DotQuad(float x0, float y0, float x1, float y1) {
    const float u0 = 14.0f / 16, v0 = 0, u1 = 15.0f / 16, v1 = 1.0f / 6;
    const CpuVertex a{x0, y0, u0, v0, {1, 1, 1, 1}}, b{x1, y0, u1, v0, {1, 1, 1, 1}}, c{x1, y1, u1, v1, {1, 1, 1, 1}},
        d{x0, y1, u0, v1, {1, 1, 1, 1}};
    return {a, b, d, b, c, d};
}

// Measured against Mesa's software OpenGL on the high-score table at 1280 x 960: pixel column
// 157 (u * 128 = 114 on its centre, to the last bit or a hair below) takes texel 113 on every row
// of the quad, upper-left half included.
TEST(FontTexels, BothHalvesOfAScaledLetterTakeOneTexelOnAnEdgeColumn) {
    struct Case {
        float x0, y0, x1, y1;
    } const cases[] = {{155, 357.5f, 165, 377.500031f}, {155, 377.500031f, 165, 397.5f}};
    for (const Case& k : cases) {
        SCOPED_TRACE("quad from row " + std::to_string(k.y0));
        const auto lit = LitColumns(DotQuad(k.x0, k.y0, k.x1, k.y1), OneColumnLit(113));
        // The rows whose centres lie inside, the corners taken on the rasteriser's 1/256 grid.
        const float top = std::round(k.y0 * 256) / 256, bottom = std::round(k.y1 * 256) / 256;
        int rows = 0;
        for (int y = 0; y < kH; ++y) {
            if (float(y) + 0.5f < top || float(y) + 0.5f >= bottom) {
                EXPECT_TRUE(lit[size_t(y)].empty()) << "row " << y;
                continue;
            }
            ++rows;
            EXPECT_EQ(lit[size_t(y)], (std::set<int>{156, 157})) << "row " << y;
        }
        EXPECT_EQ(rows, 20);   // 1.25 times a cell's 16 texels
    }
}

// Only the two halves of one quad share their planes: the upper-left half drawn alone (or
// beside a triangle that does not complete its rectangle) keeps its own, which give column 157
// texel 114.
TEST(FontTexels, AHalfWithoutItsPartnerKeepsItsOwnPlanes) {
    const std::vector<CpuVertex> quad = DotQuad(155, 377.500031f, 165, 397.5f);
    std::vector<CpuVertex> alone(quad.begin(), quad.begin() + 3);
    std::vector<CpuVertex> beside = alone;
    CpuVertex far_off = quad[4];
    far_off.x += 30;   // not the quad's corner: no rectangle
    beside.insert(beside.end(), {quad[3], far_off, quad[5]});
    for (const auto* tris : {&alone, &beside}) {
        const auto lit = LitColumns(*tris, OneColumnLit(114));
        // Row 390: its centre lies in the upper-left half at column 157.
        EXPECT_TRUE(lit[390].count(157)) << tris->size() << " corners";
    }
    const auto together = LitColumns(quad, OneColumnLit(114));
    EXPECT_FALSE(together[390].count(157));
}

}  // namespace
