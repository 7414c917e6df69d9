// The font's glyph source table: its shape, its box, and the glyphs the rest of the game leans on.
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "text/glyph_data.h"

namespace {

using Segment = std::array<int, 4>;
using Glyph = std::vector<Segment>;

// Held as an int so that the signed position p in WalkTable compares with it without a sign
// conversion.
constexpr int kTableSize = static_cast<int>(std::size(text::kGlyphSource));
// The index of a character here is its glyph number. The space at index 0 has no entry in the
// table, so 55 characters stand for 54 glyphs.
const std::string kChars = " abcdefghijklmnopqrstuvwxyz&0123456789.,?=/-+()':;@!*>#";

// Walks the table glyph by glyph. Stops at the first count outside 0..13 or at a glyph that would
// run off the end, so a broken table gives a short result instead of a read out of bounds.
struct Walk {
    std::vector<Glyph> glyphs;  // glyphs[0] is glyph number 1
    int consumed = 0;
};

Walk WalkTable() {
    Walk w;
    int p = 0;
    while (p < kTableSize) {
        const int n = text::kGlyphSource[p];
        // The stored count is one less than the number of segments, so a glyph takes 1 + 4 * (n +
        // 1) entries: 5 for n = 0 and 57 for n = 13. The test runs before p moves, so on a break p
        // still points at the offending count.
        if (n < 0 || n > 13 || p + 1 + 4 * (n + 1) > kTableSize) break;
        ++p;
        Glyph g;
        for (int k = 0; k <= n; ++k, p += 4)
            g.push_back({text::kGlyphSource[p], text::kGlyphSource[p + 1], text::kGlyphSource[p + 2],
                         text::kGlyphSource[p + 3]});
        w.glyphs.push_back(g);
    }
    w.consumed = p;
    return w;
}

const Glyph& GlyphOf(const Walk& w, char c) {
    // glyphs starts at number 1, hence the - 1: 'a' is at index 1 and gives glyphs[0]. For a space
    // or an unknown character the index is huge and at() throws. The reference points into w, so w
    // must outlive it.
    return w.glyphs.at(kChars.find(c) - 1);
}

TEST(GlyphData, WalkReadsFiftyFourGlyphsOfTwoHundredFortySegmentsAndUsesTheWholeTable) {
    // 54 counts plus 240 segments of 4 numbers make 54 + 960 = 1014.
    ASSERT_EQ(kTableSize, 1014);
    const Walk w = WalkTable();
    ASSERT_EQ(w.glyphs.size(), 54u);
    EXPECT_EQ(w.consumed, 1014);
    size_t segments = 0;
    for (const Glyph& g : w.glyphs) segments += g.size();
    EXPECT_EQ(segments, 240u);
}

TEST(GlyphData, EveryPointLiesInTheGlyphBox) {
    const Walk w = WalkTable();
    ASSERT_EQ(w.glyphs.size(), 54u);
    for (size_t i = 0; i < w.glyphs.size(); ++i)
        for (const Segment& s : w.glyphs[i]) {
            SCOPED_TRACE("glyph '" + std::string(1, kChars[i + 1]) + "'");
            EXPECT_TRUE(s[0] >= -10 && s[0] <= 10 && s[2] >= -10 && s[2] <= 10);
            EXPECT_TRUE(s[1] >= -12 && s[1] <= 12 && s[3] >= -12 && s[3] <= 12);
        }
}

TEST(GlyphData, FixedGlyphsAreExact) {
    const Glyph box = {{-10, 12, -10, -12}, {10, -12, 10, 12}, {10, -12, -10, -12}, {-10, 12, 10, 12}};
    Glyph zero = box, hash = box;
    zero.push_back({-10, 12, 10, -12});
    // Both diagonals, the upright and the crossbar go on top of the box, eight segments in all.
    hash.insert(hash.end(), {{-10, 12, 10, -12}, {-10, -12, 10, 12}, {0, -12, 0, 12}, {-10, 0, 10, 0}});
    const struct {
        char c;
        Glyph segments;
    } cases[] = {
        {'a', {{-10, 12, -10, -4}, {-10, -4, -4, -12}, {-4, -12, 4, -12}, {4, -12, 10, -4}, {10, -4, 10, 12},
               {-10, 2, 10, 2}}},
        {'o', box},
        {'0', zero},
        {'i', {{8, -12, -8, -12}, {0, 12, 0, -12}, {-8, 12, 8, 12}}},
        {'.', {{-1, 9, -1, 7}, {1, 7, 1, 9}}},
        {'-', {{-7, 0, 7, 0}, {-7, 0, 7, 0}}},
        {'>', {{10, 0, 1, -9}, {10, 0, 1, 9}, {1, -9, 1, -4}, {1, 9, 1, 4}, {1, 4, -10, 4}, {1, -4, -10, -4},
               {-10, -4, -6, 0}, {6, 0, 3, -3}, {6, 0, 3, 3}, {6, 0, -6, 0}, {-6, 0, -10, 4}}},
        {'#', hash},
    };
    const Walk w = WalkTable();
    ASSERT_EQ(w.glyphs.size(), 54u);
    // Vector equality also fixes the order and direction of the segments, so a glyph that looks
    // the same but is stored differently fails.
    for (const auto& c : cases) EXPECT_EQ(GlyphOf(w, c.c), c.segments) << "glyph '" << c.c << "'";
}

TEST(GlyphData, MinusAndSlashLayTheirOneStrokeTwice) {
    const Walk w = WalkTable();
    ASSERT_EQ(w.glyphs.size(), 54u);
    for (char c : {'-', '/'}) {
        const Glyph& g = GlyphOf(w, c);
        ASSERT_EQ(g.size(), 2u) << c;
        EXPECT_EQ(g[0], g[1]) << c;
        EXPECT_NE(g[0][0], g[0][2]) << c;  // a real stroke, not a point
    }
    const Segment slash = GlyphOf(w, '/')[0];
    EXPECT_NE(slash[1], slash[3]);                                      // diagonal
    // y grows downwards, so a stroke that rises to the right has x and y differences of opposite
    // sign.
    EXPECT_LT((slash[2] - slash[0]) * (slash[3] - slash[1]), 0);        // rising to the right
}

TEST(GlyphData, AtSignIsTheOnlyFourteenSegmentGlyph) {
    const Walk w = WalkTable();
    ASSERT_EQ(w.glyphs.size(), 54u);
    for (size_t i = 0; i < w.glyphs.size(); ++i)
        EXPECT_EQ(w.glyphs[i].size() == 14, kChars[i + 1] == '@') << "glyph '" << kChars[i + 1] << "'";
}

}  // namespace
