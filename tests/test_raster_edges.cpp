// The CPU rasteriser's coverage at the edges of a triangle: which pixel centres a triangle takes
// is decided by its corners on the 1/256-pixel grid, as OpenGL decides it, even where the corner
// as given lies a hair off a row's or column's centre.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/cpu/raster.h"

namespace {

using plat::detail::CpuVertex;
using plat::detail::Raster;

// A rectangle as two triangles sharing a diagonal, white at half alpha, blended over black: a
// pixel taken once shows 128, twice 192.
void Rect(Raster& r, float x0, float y0, float x1, float y1) {
    auto at = [](float x, float y) { return CpuVertex{x, y, 0, 0, {1, 1, 1, 0.5f}}; };
    const CpuVertex v[6] = {at(x0, y0), at(x1, y0), at(x0, y1), at(x1, y0), at(x1, y1), at(x0, y1)};
    r.Triangles(v, 6, nullptr, true, true, -1.0f);
}

}  // namespace

TEST(RasterEdges, CentresOnTheGridDecideTheRowsAndColumnsTaken) {
    struct Case {
        const char* name;
        float top, mid, bottom, left, right;   // two rectangles, one above the other, meeting at mid
        int row0, row1, col0, col1;            // the pixels taken: rows [row0, row1), columns [col0, col1)
    };
    const float hair = 2e-5f;   // well under 1/512 pixel: nothing on the grid
    const Case cases[] = {
        {"on the centres", 10.5f, 15.5f, 20.5f, 5.5f, 30.5f, 10, 20, 5, 30},
        {"a hair below the centres", 10.5f + hair, 15.5f + hair, 20.5f + hair, 5.5f + hair, 30.5f + hair, 10, 20, 5,
         30},
        {"a hair above the centres", 10.5f - hair, 15.5f - hair, 20.5f - hair, 5.5f - hair, 30.5f - hair, 10, 20, 5,
         30},
        {"between the centres", 10.2f, 15.7f, 20.9f, 5.1f, 30.6f, 10, 21, 5, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> px(64 * 32, 0);
        Raster r;
        r.Target(px.data(), 64, 32, 64);
        Rect(r, c.left, c.top, c.right, c.mid);
        Rect(r, c.left, c.mid, c.right, c.bottom);
        r.Draw();
        long wrong = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool in = y >= c.row0 && y < c.row1 && x >= c.col0 && x < c.col1;
                const uint32_t want = in ? 0x808080u : 0u;
                if ((px[size_t(y) * 64 + size_t(x)] & 0xFFFFFF) != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << px[size_t(y) * 64 + size_t(x)];
            }
        EXPECT_EQ(wrong, 0);
    }
}
