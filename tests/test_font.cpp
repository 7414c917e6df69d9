// The vector font and the pop-in text, judged by the glow strokes they hand to the renderer.
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "strokes.h"
#include "text/glyph_data.h"
#include "text/text.h"

namespace {


// Strokes are compared in drawing order. A `tol` of 0 asks for identical end points, while widths
// keep their own small tolerance and colours must match exactly. The size assertion leaves only
// this helper, so the calling test carries on after it.
void ExpectSameStrokes(const std::vector<Stroke>& got, const std::vector<Stroke>& want, float tol = 1e-3f) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("stroke " + std::to_string(i));
        EXPECT_NEAR(got[i].x1, want[i].x1, tol);
        EXPECT_NEAR(got[i].y1, want[i].y1, tol);
        EXPECT_NEAR(got[i].x2, want[i].x2, tol);
        EXPECT_NEAR(got[i].y2, want[i].y2, tol);
        EXPECT_NEAR(got[i].width, want[i].width, 1e-3f);
        EXPECT_EQ(got[i].color, want[i].color);
    }
}

// What a text should draw: each glyph's segments, scaled by `glyph` about its cell centre,
// turned by `angle` degrees; centres start at (cx, cy) and step `pitch` to the right.
// Spaces and characters outside the set only take their cell.
std::vector<Stroke> Expected(const std::string& text, float cx, float cy, float pitch, float glyph, float angle,
                             float width, uint32_t color) {
    // With y growing downwards, a positive angle turns the glyph clockwise on screen: at 90
    // degrees the point (-10, 12) goes to (-12, -10).
    const double a = angle * M_PI / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    std::vector<Stroke> out;
    const std::string set = font;
    // The step to the next centre sits in the loop header so that `continue` still uses up a cell
    // for a character without a glyph.
    for (size_t i = 0; i < text.size(); ++i, cx += pitch) {
        // The cast keeps bytes above 0x7F from reaching tolower as negative values, for which its
        // behaviour is undefined.
        const char c = char(std::tolower(static_cast<unsigned char>(text[i])));
        const size_t g = set.find(c);
        // Glyph 0, the space, has to be skipped by hand: its row is all zeros, and a leading 0
        // would otherwise mean one segment.
        if (c == '\0' || g == std::string::npos || g == 0) continue;
        const int32_t* row = FontData[g];
        // The first column holds the number of segments minus one, hence the `<=`. Each segment
        // takes four columns, x1, y1, x2, y2, so the second starts at column 5.
        for (int k = 0; k <= row[0]; ++k) {
            const int32_t* s = row + 1 + 4 * k;
            auto at = [&](int x, int y, float& ox, float& oy) {
                ox = float(cx + glyph * (x * ca - y * sa));
                oy = float(cy + glyph * (x * sa + y * ca));
            };
            Stroke st{0, 0, 0, 0, width, color};
            at(s[0], s[1], st.x1, st.y1);
            at(s[2], s[3], st.x2, st.y2);
            out.push_back(st);
        }
    }
    return out;
}

constexpr uint32_t kWhite = 0xFFFFFFFF;

class FontTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        plat::Flip();   // start from an empty frame record
        TPoly::_Begin();
    }
};

// ---- The glyph table after start-up ----

TEST_F(FontTest, GlyphTableIsFilledFromTheSourceAndStaysInTheBox) {
    for (int32_t v : FontData[0]) EXPECT_EQ(v, 0) << "the space has no glyph";
    // `p` moves through the packed source in step with the table: one count per glyph, then four
    // numbers per segment. Both must be laid out in the same glyph order.
    int p = 0, segments = 0;
    for (int g = 1; g < kFontRows; ++g) {
        SCOPED_TRACE(std::string("glyph '") + font[g] + "'");
        const int n = FontData[g][0];
        ASSERT_GE(n, 0);
        // Checked with an assertion before the count is used, since it bounds the reads along the
        // row below: 14 segments need 1 + 14 * 4 = 57 columns.
        ASSERT_LE(n, 13);                      // at most 14 segments
        EXPECT_EQ(n, text::kGlyphSource[p++]);
        segments += n + 1;
        for (int k = 0; k <= n; ++k) {
            const int32_t* s = &FontData[g][1 + 4 * k];
            for (int j = 0; j < 4; ++j) EXPECT_EQ(s[j], text::kGlyphSource[p++]);
            EXPECT_TRUE(s[0] >= -10 && s[0] <= 10 && s[2] >= -10 && s[2] <= 10);
            EXPECT_TRUE(s[1] >= -12 && s[1] <= 12 && s[3] >= -12 && s[3] <= 12);
        }
        // Columns after the last segment must be zero; a glyph with a count of 1 fills columns 0
        // to 8, so the check begins at 9.
        for (int c = 1 + 4 * (n + 1); c < kFontCols; ++c) EXPECT_EQ(FontData[g][c], 0) << "column " << c;
    }
    // The totals agree with each other: 54 counts and 240 segments of four numbers make 54 + 960 =
    // 1014.
    EXPECT_EQ(p, 1014);
    EXPECT_EQ(segments, 240);
}

TEST_F(FontTest, GlyphNumbersFollowTheCharacterSet) {
    EXPECT_EQ(std::string(font).size(), 55u);
    for (int g = 0; g < kFontRows; ++g) EXPECT_EQ(GlyphNumber(font[g]), g) << font[g];
    EXPECT_EQ(GlyphNumber('A'), 1);
    EXPECT_EQ(GlyphNumber('Z'), 26);
    // Characters without a glyph share number 0 with the space. The bytes from 0x80 up are
    // negative where char is signed, so they must not be used as an index directly.
    for (char c : {'"', '%', '~', '\t', '\0', '\n', char(0xE9), char(0x80), char(0xFF)}) EXPECT_EQ(GlyphNumber(c), 0);
}

// ---- VectorFont ----

TEST_F(FontTest, CapitalsDrawTheSmallLettersStrokes) {
    const std::string small = "abcdefghijklmnopqrstuvwxyz zerov vexon";
    std::string caps = small;
    for (char& c : caps) c = char(std::toupper(static_cast<unsigned char>(c)));
    const auto a = Drawn([&] { VectorFont(small, 30, 40, kWhite, 0, 1, 1, 1, 16); });
    const auto b = Drawn([&] { VectorFont(caps, 30, 40, kWhite, 0, 1, 1, 1, 16); });
    // Two empty drawings would also match each other, so make sure that something was drawn.
    ASSERT_FALSE(a.empty());
    ExpectSameStrokes(b, a, 0.0f);
    // At scale 1 the centres stand 28 pixels apart; other scales multiply that pitch.
    ExpectSameStrokes(a, Expected(small, 30, 40, 28, 1, 0, 16, kWhite));
}

TEST_F(FontTest, CharactersOutsideTheSetKeepABlankCell) {
    const auto spaced = Drawn([] { VectorFont("a b", 100, 50, kWhite, 0, 1, 1, 1, 16); });
    ASSERT_EQ(spaced.size(), size_t(FontData[1][0] + 1 + FontData[2][0] + 1));
    // "b" sits two pitches to the right of "a".
    ExpectSameStrokes(spaced, Expected("a b", 100, 50, 28, 1, 0, 16, kWhite));
    // The literals are split after \xE9 and \x80 because a hex escape takes in every hex digit
    // that follows, and "b" is one.
    for (const char* odd : {"a\"b", "a%b", "a~b", "a\tb", "a\xE9" "b", "a\x80" "b"}) {
        SCOPED_TRACE(odd);
        ExpectSameStrokes(Drawn([&] { VectorFont(odd, 100, 50, kWhite, 0, 1, 1, 1, 16); }), spaced, 0.0f);
    }
    // The length is given because the constructor would otherwise stop at the zero byte and leave
    // only "a".
    const std::string with_nul("a\0b", 3);
    ExpectSameStrokes(Drawn([&] { VectorFont(with_nul, 100, 50, kWhite, 0, 1, 1, 1, 16); }), spaced, 0.0f);
    EXPECT_TRUE(Drawn([] { VectorFont("\"%  ", 100, 50, kWhite, 0, 1, 1, 1, 16); }).empty());
    EXPECT_TRUE(Drawn([] { VectorFont("", 100, 50, kWhite, 0, 1, 1, 1, 16); }).empty());
}

TEST_F(FontTest, HashDrawsTheBoxGlyph) {
    const auto s = Drawn([] { VectorFont("#", 200, 300, kWhite, 0, 1, 1, 1, 16); });
    // Offsets from the glyph's centre in drawing order: four sides, two diagonals, then the
    // upright and level middle lines. The first stroke runs from (190, 312) to (190, 288).
    const std::vector<std::vector<float>> box = {
        {-10, 12, -10, -12}, {10, -12, 10, 12}, {10, -12, -10, -12}, {-10, 12, 10, 12},
        {-10, 12, 10, -12},  {-10, -12, 10, 12}, {0, -12, 0, 12},    {-10, 0, 10, 0}};
    ASSERT_EQ(s.size(), box.size());
    for (size_t i = 0; i < box.size(); ++i) {
        EXPECT_FLOAT_EQ(s[i].x1, 200 + box[i][0]);
        EXPECT_FLOAT_EQ(s[i].y1, 300 + box[i][1]);
        EXPECT_FLOAT_EQ(s[i].x2, 200 + box[i][2]);
        EXPECT_FLOAT_EQ(s[i].y2, 300 + box[i][3]);
    }
}

TEST_F(FontTest, AngleTurnsEachGlyphClockwiseAboutItsCentreWhileAdvancingRight) {
    // "l" is a stem on the left and a foot at the bottom. A quarter turn clockwise on screen
    // (y down) takes a point (x, y) about the centre to (-y, x): the stem lies along the top,
    // the foot down the left side.
    const auto s = Drawn([] { VectorFont("ll", 100, 200, 0xFF00FF00, 90, 2, 5, 1, 12); });
    ASSERT_EQ(FontData[12][0], 1);
    ASSERT_EQ(s.size(), 4u);
    for (int c = 0; c < 2; ++c) {
        // The pitch is 28 * 2 = 56 and runs to the right even though the letters are turned. The
        // row scale of 5 has no effect on absolute placement.
        const float cx = 100 + 56 * c;
        for (int k = 0; k < 2; ++k) {
            const int32_t* g = &FontData[12][1 + 4 * k];
            const Stroke& st = s[2 * c + k];
            // (x, y) becomes (-y, x) and is doubled by the scale, so the glyph's y decides the
            // place across the screen and its x the place down.
            EXPECT_NEAR(st.x1, cx - 2 * g[1], 1e-3);
            EXPECT_NEAR(st.y1, 200 + 2 * g[0], 1e-3);
            EXPECT_NEAR(st.x2, cx - 2 * g[3], 1e-3);
            EXPECT_NEAR(st.y2, 200 + 2 * g[2], 1e-3);
            EXPECT_NEAR(st.width, 12, 1e-3);
            EXPECT_EQ(st.color, 0xFF00FF00u);
        }
    }
    // Any angle: the same text turned glyph by glyph, centres unmoved.
    for (float angle : {30.0f, 180.0f, 270.0f, -45.0f}) {
        SCOPED_TRACE(angle);
        // Scale 1.5 gives the pitch of 28 * 1.5 = 42 at every angle.
        ExpectSameStrokes(Drawn([&] { VectorFont("vexon 42!", 300, 100, kWhite, angle, 1.5f, 1, 1, 16); }),
                          Expected("vexon 42!", 300, 100, 42, 1.5f, angle, 16, kWhite));
    }
}

struct PlaceCase {
    const char* name;
    float x, y, scale, rowscale;
    int absolute;
    float cx, cy;   // centre of the first character
};

TEST_F(FontTest, AbsoluteAndCellPlacement) {
    // Only a flag of exactly 1 takes x and y as pixels. Otherwise x counts cells of 28 * scale and
    // y rows of 28 * rowscale: (2, 3) at 0.5 and 1.5 gives 2 * 14 = 28 and 3 * 42 = 126.
    const PlaceCase cases[] = {
        {"absolute", 100, 50, 2.0f, 3.0f, 1, 100, 50},
        {"absolute ignores rowscale", 100, 50, 2.0f, 0.25f, 1, 100, 50},
        {"cells", 2, 3, 0.5f, 1.5f, 0, 28, 126},
        {"cells, rowscale moves the row only", 2, 3, 0.5f, 0.5f, 0, 28, 42},
        {"any other flag means cells", 4, 10, 0.75f, 0.75f, 2, 84, 210},
        {"negative flag means cells", 1, 1, 1.0f, 2.0f, -1, 28, 56},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameStrokes(Drawn([&] { VectorFont("o1", c.x, c.y, kWhite, 0, c.scale, c.rowscale, c.absolute, 16); }),
                          Expected("o1", c.cx, c.cy, 28 * c.scale, c.scale, 0, 16, kWhite));
    }
}

TEST_F(FontTest, VectorFont2TakesItsWidthFromTheGlowSetting) {
    for (int level : {-3, 0, 3}) {
        GlowAdjust = level;
        // Works out the glow sizes from GlowAdjust; without this call the new level would not
        // reach `size32`.
        MakeGlowAmountAdjust();
        SCOPED_TRACE(level);
        const auto s = Drawn([] { VectorFont2("keys", 3, 2, 0xFF8080FF, 0, 3, 1, 0); });
        ExpectSameStrokes(s, Expected("keys", 252, 56, 84, 3, 0, float(size32), 0xFF8080FF));
        ASSERT_FALSE(s.empty());
        // Each level adds 3 pixels to a base of 32, so -3 gives 23 and 3 gives 41.
        EXPECT_NEAR(s[0].width, float(32 + 3 * level), 1e-3);
    }
}

// ---- Centred lines ----

struct PadCase {
    std::string text;
    int lead;   // blank cells before the text
};

TEST_F(FontTest, CentreTextPadsPastFortySixCharacters) {
    // The blanks come to (46 - length) / 2 + 1 rounded down, and never fewer than one: 10
    // characters give 19, 11 give 18, and 46 or 60 both give 1.
    const PadCase cases[] = {{"abcdefghij", 19}, {"abcdefghijk", 18}, {std::string(45, 'x'), 1},
                             {std::string(44, 'x'), 2}, {std::string(46, 'x'), 1}, {std::string(60, 'x'), 1},
                             {"a", 23}};
    for (const PadCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = Drawn([&] { CentreText(c.text, 5, 0xFF00FFFF); });
        // Column 1 of the 21-pixel grid is the first padded cell; row 5 is 105 pixels down.
        ExpectSameStrokes(s, Expected(c.text, 21.0f * (1 + c.lead), 105, 21, 0.75f, 0, 16, 0xFF00FFFF));
        // The same line written out with real blanks from column 1 must give the same strokes,
        // which ties the padding to VectorFont's cell placement.
        ExpectSameStrokes(s, Drawn([&] {
                              VectorFont(std::string(c.lead, ' ') + c.text, 1, 5, 0xFF00FFFF, 0, 0.75f, 0.75f, 0, 16);
                          }));
    }
    EXPECT_TRUE(Drawn([] { CentreText("", 5, kWhite); }).empty());
}

TEST_F(FontTest, CentreTextNoQuotesUsesItsLineGridAndKeepsQuotes) {
    // The same rule as CentreText but with 48 in place of 46: 10 characters give 38 / 2 + 1 = 20
    // blanks.
    const PadCase cases[] = {{"abcdefghij", 20}, {"abcdefghijk", 19}, {std::string(48, 'x'), 1},
                             {std::string(46, 'x'), 2}};
    for (const PadCase& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectSameStrokes(Drawn([&] { CentreTextNoQuotes(c.text, 0); }),
                          Expected(c.text, 21.0f * (1 + c.lead), 25 * 21, 21, 0.75f, 0, 18, 0xFFFF8080));
    }
    // Line -12 is row 7, line 4 row 31, half lines fall between rows.
    const struct {
        float line, y;
    } lines[] = {{-12, 7 * 21}, {4, 31 * 21}, {1, 26.5f * 21}};
    // A line number turns into row 25 + 1.5 * line: -12 gives 7, 4 gives 31 and 1 gives 26.5. The
    // single "o" gets 24 blanks and so stands in column 25.
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        ExpectSameStrokes(Drawn([&] { CentreTextNoQuotes("o", l.line); }),
                          Expected("o", 21.0f * 25, l.y, 21, 0.75f, 0, 18, 0xFFFF8080));
    }
    // The apostrophe is drawn, the double quote leaves a blank cell; nothing is taken out.
    const std::string quoted = "press \"f1\" 'now'";   // 16 characters: 17 blanks in front
    const auto s = Drawn([&] { CentreTextNoQuotes(quoted, 0); });
    ExpectSameStrokes(s, Expected(quoted, 21.0f * 18, 525, 21, 0.75f, 0, 18, 0xFFFF8080));
    const int apostrophe = FontData[47][0] + 1;
    // Used only for its number of strokes, so position, pitch and width can all be 0. Spaces and
    // double quotes are left out because they draw nothing.
    const int letters = int(Expected("pressf1now", 0, 0, 0, 1, 0, 0, 0).size());
    EXPECT_EQ(int(s.size()), letters + 2 * apostrophe);
}

TEST_F(FontTest, ShowLinesDrawsUpToTheHashLineTwoRowsApart) {
    const std::vector<std::string> settings = {"f1 - sound on/off", "f2 - grid on/off", "f3 - full screen",
                                               "f4 - glow",         "f5 - keys",        "f6 - name",
                                               " ",                 "#"};
    // `scratch::y` passes the row in and out: ShowLines starts at it and leaves it two rows below
    // the last line it took. Seven lines from row 17 end at 31.
    scratch::y = 17;
    const auto s = Drawn([&] { ShowLines(settings, 2); });
    EXPECT_EQ(scratch::y, 31);
    std::vector<Stroke> want;
    // Seven lines, without the closing "#". The line with a single space draws nothing but still
    // takes its two rows. Scale 0.7 makes cells of 28 * 0.7 = 19.6 pixels.
    for (int i = 0; i < 7; ++i) {
        const auto line = Expected(settings[i], 2 * 19.6f, (17 + 2 * i) * 19.6f, 19.6f, 0.7f, 0, 16, 0xFF40FFC0);
        want.insert(want.end(), line.begin(), line.end());
    }
    ExpectSameStrokes(s, want);

    // The terminator is never drawn, nor anything after it.
    scratch::y = 0;
    const auto one = Drawn([] { ShowLines({"ab", "#", "cd", "#"}, 0); });
    // One line moves the row by 2; the terminator takes no row of its own.
    EXPECT_EQ(scratch::y, 2);
    ExpectSameStrokes(one, Expected("ab", 0, 0, 19.6f, 0.7f, 0, 16, 0xFF40FFC0));

    // "#" inside a longer line is the box glyph.
    scratch::y = 1;
    const auto boxed = Drawn([] { ShowLines({"a#", "#"}, 0); });
    EXPECT_EQ(scratch::y, 3);
    ExpectSameStrokes(boxed, Expected("a#", 0, 19.6f, 19.6f, 0.7f, 0, 16, 0xFF40FFC0));
}

TEST_F(FontTest, ShowLinesStopsAtTheEndOfATableWithoutTerminator) {
    scratch::y = 4;
    const auto s = Drawn([] { ShowLines({"ab", "cd"}, 1); });
    // The end of the table closes it just as "#" would, so two lines move the row from 4 to 8, and
    // an empty table leaves it where it was.
    EXPECT_EQ(scratch::y, 8);
    auto want = Expected("ab", 19.6f, 4 * 19.6f, 19.6f, 0.7f, 0, 16, 0xFF40FFC0);
    const auto second = Expected("cd", 19.6f, 6 * 19.6f, 19.6f, 0.7f, 0, 16, 0xFF40FFC0);
    want.insert(want.end(), second.begin(), second.end());
    ExpectSameStrokes(s, want);

    scratch::y = 4;
    EXPECT_TRUE(Drawn([] { ShowLines({}, 1); }).empty());
    EXPECT_EQ(scratch::y, 4);
}

// ---- Pop-in text ----

TEST_F(FontTest, PopInCurveIsLoadedAtStartUp) {
    const float curve[26] = {0.0f,  0.05f, 0.10f, 0.15f, 0.20f, 0.25f, 0.30f, 0.35f, 0.40f,
                             0.45f, 0.50f, 0.55f, 0.60f, 0.65f, 0.75f, 0.85f, 1.0f,  1.15f,
                             1.25f, 1.30f, 1.30f, 1.25f, 1.20f, 1.15f, 1.05f, 1.0f};
    for (int i = 0; i < 26; ++i) EXPECT_EQ(FontPopDataAlt[i], curve[i]) << i;
    // The curve has 26 values, and the rest of the table stays zero up to entry 31. Reading past
    // the settled 1.0 at entry 25 would make the text vanish.
    for (int i = 26; i < 32; ++i) EXPECT_EQ(FontPopDataAlt[i], 0.0f) << i;
}

struct PopCase {
    float step;
    float glyph;   // size of the glyphs relative to `scale`; 0 draws nothing
};

TEST_F(FontTest, PopInGrowsEachLetterAboutItsFinalCentre) {
    const std::string q = "Exit game (y/n)";
    // The step counts down to 0, and the entry used is 25 - step rounded down: 24 gives entry 1
    // with 0.05, 5.5 gives entry 19 with 1.3, and 0 gives entry 25 with 1.0. The text therefore
    // grows past full size before it settles.
    const PopCase cases[] = {{25, 0},      {24.5f, 0},  {24, 0.05f}, {9, 1.0f},   {6, 1.3f},
                             {5, 1.3f},    {5.5f, 1.3f}, {1, 1.05f},  {0.5f, 1.05f}, {0, 1.0f}};
    for (const PopCase& c : cases) {
        SCOPED_TRACE(c.step);
        // Absolute placement at scale 1, and cell placement at scale 0.75 with its own row pitch.
        const auto a = Drawn([&] { VectorFontPop2(q, 200, 300, 0xFFFFFFFF, c.step, 1, 1, 1); });
        const auto b = Drawn([&] { VectorFontPop2(q, 3, 10, 0xFF00FF00, c.step, 0.75f, 1.5f, 0); });
        if (c.glyph == 0) {
            // Every stroke shrinks to a point, and a stroke without length draws nothing.
            EXPECT_TRUE(a.empty());
            EXPECT_TRUE(b.empty());
            continue;
        }
        // Only the glyph size follows the curve. The pitch stays at 28, and at 21 for the scale of
        // 0.75, so letters swell around their final places and do not slide.
        ExpectSameStrokes(a, Expected(q, 200, 300, 28, c.glyph, 0, 16, 0xFFFFFFFF));
        ExpectSameStrokes(b, Expected(q, 63, 420, 21, 0.75f * c.glyph, 0, 16, 0xFF00FF00));
    }
}

TEST_F(FontTest, PopInSettledDrawsExactlyWhatTheFontDraws) {
    for (int level : {0, 2}) {
        GlowAdjust = level;
        MakeGlowAmountAdjust();
        // Compared with tolerance 0, so the text cannot jump by even a rounding error when a
        // caller changes from one function to the other. Both take their width from `size16`,
        // which moves with the glow level.
        ExpectSameStrokes(Drawn([] { VectorFontPop2("exit menu (y/n)", 120, 384, 0xFF40FF40, 0, 1.2f, 1, 1); }),
                          Drawn([] { VectorFont("exit menu (y/n)", 120, 384, 0xFF40FF40, 0, 1.2f, 1, 1, size16); }),
                          0.0f);
        ExpectSameStrokes(Drawn([] { VectorFontPop2("Exit Menu", 2, 7, 0xFF40FF40, 0, 0.8f, 2, 0); }),
                          Drawn([] { VectorFont("exit menu", 2, 7, 0xFF40FF40, 0, 0.8f, 2, 0, size16); }), 0.0f);
    }
}

TEST_F(FontTest, PopInStepsOutsideTheCurveStayOnItsEnds) {
    // Before the start of the curve nothing shows yet; past its end the text is settled.
    const float inf = std::numeric_limits<float>::infinity();
    // Very large, infinite and NaN steps must be caught while still floats, because converting
    // such a value to an integer index is undefined. NaN counts as not yet started and draws
    // nothing, while any negative step counts as settled.
    const PopCase cases[] = {{25.5f, 0}, {26, 0},    {1000, 0},   {1e30f, 0},  {inf, 0},
                             {-0.5f, 1}, {-1, 1},    {-7.25f, 1}, {-1e30f, 1}, {-inf, 1},
                             {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const PopCase& c : cases) {
        SCOPED_TRACE(c.step);
        const auto s = Drawn([&] { VectorFontPop2("ok", 100, 100, kWhite, c.step, 1, 1, 1); });
        if (c.glyph == 0)
            EXPECT_TRUE(s.empty());
        else
            ExpectSameStrokes(s, Expected("ok", 100, 100, 28, c.glyph, 0, 16, kWhite));
    }
}

}  // namespace
