// The title logo table: its size, colour groups and their extents, and the lettering's first strokes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>

#include "frontend/logo_data.h"

namespace {

// The four group counts below, 72 + 69 + 16 + 16, add up to this number, which leaves no room for
// a segment of a fifth colour.
constexpr int kSegments = 173;

struct Record {
    uint32_t colour;
    int x1, y1, x2, y2, r, g, b;
};

// Element 0 holds the count and each record takes eight ints after it, so record 2 starts at
// element 17. Nothing checks i here; callers keep it below kSegments. The fields of Record must
// stay in column order, because the braces fill them by position.
Record At(int i) {
    const int* p = frontend::kLogoTable + 1 + 8 * i;
    return {static_cast<uint32_t>(p[0]), p[1], p[2], p[3], p[4], p[5], p[6], p[7]};
}

struct Group {
    uint32_t colour;
    int r, g, b;
    int count, min_x, max_x, min_y, max_y;
};

// upper line "ZEROV", lower line "VEXON", left wing, right wing
constexpr Group kGroups[] = {
    {0xFFFA8A00u, 250, 138, 0, 72, -324, 322, -298, -196},
    {0xFFBE5400u, 190, 84, 0, 69, -324, 322, -192, -90},
    {0xFFFEFE00u, 254, 254, 0, 16, -462, -328, -342, -64},
    {0xFFFEFE01u, 254, 254, 0, 16, 326, 460, -340, -64},
};

TEST(LogoData, HoldsOneHundredSeventyThreeRecords) {
    EXPECT_EQ(std::size(frontend::kLogoTable), 1u + kSegments * 8);
    EXPECT_EQ(frontend::kLogoTable[0], kSegments);
}

TEST(LogoData, ColourGroupsHaveTheirCountsExtentsAndRgb) {
    for (const Group& grp : kGroups) {
        SCOPED_TRACE(testing::Message() << std::hex << grp.colour);
        // The rgb columns repeat the colour word; only the wings' tag byte is left out of blue.
        EXPECT_EQ(grp.r, int(grp.colour >> 16 & 0xFF));
        EXPECT_EQ(grp.g, int(grp.colour >> 8 & 0xFF));
        // The extremes start inverted so that the first matching record replaces them. If a colour
        // matched nothing they would keep these values, and the extent checks would fail along
        // with the count.
        int count = 0, min_x = INT_MAX, max_x = INT_MIN, min_y = INT_MAX, max_y = INT_MIN;
        for (int i = 0; i < kSegments; ++i) {
            const Record rec = At(i);
            if (rec.colour != grp.colour) continue;
            ++count;
            EXPECT_EQ(rec.r, grp.r) << "record " << i;
            EXPECT_EQ(rec.g, grp.g) << "record " << i;
            EXPECT_EQ(rec.b, grp.b) << "record " << i;
            min_x = std::min({min_x, rec.x1, rec.x2});
            max_x = std::max({max_x, rec.x1, rec.x2});
            min_y = std::min({min_y, rec.y1, rec.y2});
            max_y = std::max({max_y, rec.y1, rec.y2});
        }
        EXPECT_EQ(count, grp.count);
        EXPECT_EQ(min_x, grp.min_x);
        EXPECT_EQ(max_x, grp.max_x);
        EXPECT_EQ(min_y, grp.min_y);
        EXPECT_EQ(max_y, grp.max_y);
    }
}

TEST(LogoData, EverySegmentIsInRangeAndHasLength) {
    for (int i = 0; i < kSegments; ++i) {
        const Record rec = At(i);
        SCOPED_TRACE(testing::Message() << "record " << i);
        EXPECT_TRUE(std::any_of(std::begin(kGroups), std::end(kGroups),
                                [&](const Group& g) { return g.colour == rec.colour; }));
        // The limits are the outermost extents of the four groups: x from the left wing's -462 to
        // the right wing's 460, y from the left wing's -342 to the -64 both wings reach.
        for (int x : {rec.x1, rec.x2}) EXPECT_TRUE(x >= -462 && x <= 460) << x;
        for (int y : {rec.y1, rec.y2}) EXPECT_TRUE(y >= -342 && y <= -64) << y;
        EXPECT_TRUE(rec.x1 != rec.x2 || rec.y1 != rec.y2);
    }
}

TEST(LogoData, LowerLineOpensWithTheTopAndRightEdgeOfItsV) {
    // The table starts with the lower line, although kGroups lists the upper one first. Each
    // stroke begins where the one before ends: right to (-188, -192), down to (-188, -150), then
    // slanting to (-218, -120).
    const int expected[3][8] = {
        {static_cast<int>(0xFFBE5400u), -324, -192, -188, -192, 190, 84, 0},
        {static_cast<int>(0xFFBE5400u), -188, -192, -188, -150, 190, 84, 0},
        {static_cast<int>(0xFFBE5400u), -188, -150, -218, -120, 190, 84, 0},
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 8; ++j) EXPECT_EQ(frontend::kLogoTable[1 + 8 * i + j], expected[i][j]) << i << "," << j;
}

}  // namespace
