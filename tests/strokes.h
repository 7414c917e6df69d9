// Reading glow lines back from the headless frame record: each capped band's vertices 2
// and 3 straddle the first end, 4 and 5 the second; half their distance is the width.
// And the texts a screen shows, taken from the vector font as it draws them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "text/text.h"

struct Stroke {
    float x1, y1, x2, y2;
    float width;
    uint32_t color;
};

// The stroke a capped band draws.
inline Stroke StrokeOfBand(const headless::FrameRecord& r, const headless::Band& b) {
    const headless::Vertex* v = &r.vertices[b.first];
    const uint8_t* c = v[2].rgba;
    return {(v[2].x + v[3].x) / 2, (v[2].y + v[3].y) / 2, (v[4].x + v[5].x) / 2, (v[4].y + v[5].y) / 2,
            std::hypot(v[2].x - v[3].x, v[2].y - v[3].y) / 2,
            uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]};
}

// The strokes drawn into the current frame since band `first`.
inline std::vector<Stroke> StrokesFrom(size_t first) {
    const headless::FrameRecord& r = headless::Current();
    std::vector<Stroke> out;
    for (size_t i = first; i < r.bands.size(); ++i) {
        const headless::Band& b = r.bands[i];
        EXPECT_EQ(b.count, 8u) << "every stroke is a capped band";
        if (b.count == 8) out.push_back(StrokeOfBand(r, b));
    }
    return out;
}

// Every stroke of a recorded frame (other bands, such as images' quads, are passed over).
inline std::vector<Stroke> StrokesOf(const headless::FrameRecord& r) {
    std::vector<Stroke> out;
    for (const headless::Band& b : r.bands)
        if (b.count == 8) out.push_back(StrokeOfBand(r, b));
    return out;
}

// The strokes that `draw` adds to the current frame.
template <typename Fn>
std::vector<Stroke> Drawn(Fn&& draw) {
    const size_t before = headless::Current().bands.size();
    draw();
    return StrokesFrom(before);
}

// ---- Texts ----

// While it lives, every text the vector font draws is added to the headless frame record.
class ScreenTextRecord {
public:
    ScreenTextRecord() { SetTextRecorder(&Note); }
    ~ScreenTextRecord() { SetTextRecorder(nullptr); }
    ScreenTextRecord(const ScreenTextRecord&) = delete;
    ScreenTextRecord& operator=(const ScreenTextRecord&) = delete;

private:
    static void Note(const DrawnText& d) {
        headless::RecordVectorText({d.text, d.x, d.y, d.scale, d.glyph, d.angle, d.color, d.width});
    }
};

// A text as a screen lays it out: its first character centred on column `col` and row `row`
// of character cells 28 x scale pixels wide and 28 x rowscale pixels high.
struct TextAt {
    std::string text;
    float col, row, scale, rowscale;
    uint32_t color;
    int width;
};

// A text centred on a row of 21-pixel cells: spaces on both sides, at least once, until it
// is longer than `longer_than` characters, then drawn from column 1.
inline std::string PaddedText(std::string text, size_t longer_than) {
    do text = " " + text + " ";
    while (text.size() <= longer_than);
    return text;
}
inline TextAt CentredAt(const std::string& text, float row, uint32_t color, int width) {
    return {PaddedText(text, 46), 1.0f, row, 0.75f, 0.75f, color, width};
}
// An explanatory line of the settings screens: light red, centred on line `line` of its own
// grid (row 25 + 1.5 x line of 21-pixel cells).
inline TextAt ExplanationAt(const std::string& text, float line, int width) {
    return {PaddedText(text, 48), 1.0f, 25.0f + 1.5f * line, 0.75f, 0.75f, 0xFFFF8080, width};
}

inline std::string Describe(const headless::VectorTextDraw& t) {
    std::ostringstream o;
    o << '"' << t.text << "\" at (" << t.x << ", " << t.y << ") scale " << t.scale << " glyph " << t.glyph
      << " angle " << t.angle << " colour " << std::hex << t.color << std::dec << " width " << t.width;
    return o.str();
}

// `shown` holds exactly the texts of `expected`, in that order, each at its cell, upright,
// at its size, in its colour and with its stroke width.
inline void ExpectTexts(const std::vector<headless::VectorTextDraw>& shown, const std::vector<TextAt>& expected) {
    std::ostringstream all;
    for (const headless::VectorTextDraw& t : shown) all << "\n  " << Describe(t);
    SCOPED_TRACE("texts shown:" + all.str());
    EXPECT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size() && i < expected.size(); ++i) {
        const TextAt& e = expected[i];
        const headless::VectorTextDraw& t = shown[i];
        SCOPED_TRACE("text " + std::to_string(i) + ": \"" + e.text + "\"");
        EXPECT_EQ(t.text, e.text);
        EXPECT_NEAR(t.x, e.col * 28.0f * e.scale, 0.01f) << "column " << e.col;
        EXPECT_NEAR(t.y, e.row * 28.0f * e.rowscale, 0.01f) << "row " << e.row;
        EXPECT_FLOAT_EQ(t.scale, e.scale);
        EXPECT_FLOAT_EQ(t.glyph, e.scale);
        EXPECT_EQ(t.angle, 0.0f);
        EXPECT_EQ(t.color, e.color) << std::hex << t.color << " instead of " << e.color;
        EXPECT_EQ(t.width, e.width);
    }
}
