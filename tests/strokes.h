// Reading glow lines back from the headless frame record: each capped band's vertices 2
// and 3 straddle the first end, 4 and 5 the second; half their distance is the width.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/headless/headless.h"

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
