// The moving grid painted straight into the frame's rows, against the same grid made into a
// picture first and copied in: the same bytes, frame after frame, whatever else is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cpu/band_picture.h"
#include "platform/cpu/cpu_draw.h"
#include "platform/cpu/raster.h"

namespace {

using plat::detail::BandPicture;
using plat::detail::CpuDrawer;
using plat::detail::Raster;

// A soft round dot, white with its alpha falling off from the centre, a little tinted so the
// colour channels are sampled too.
plat::Image Dot() {
    plat::Image d;
    d.width = d.height = 32;
    d.rgba.resize(size_t(d.width) * size_t(d.height) * 4);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            const float dx = (float(x) + 0.5f - 16.0f) / 16.0f, dy = (float(y) + 0.5f - 16.0f) / 16.0f;
            const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            uint8_t* p = &d.rgba[(size_t(y) * size_t(d.width) + size_t(x)) * 4];
            p[0] = 255, p[1] = uint8_t(200 + x), p[2] = uint8_t(220 + y), p[3] = uint8_t(std::lround(a * a * 255.0f));
        }
    return d;
}

// The game's three layers with the fine and middle ones drifted by `t` frames.
void Layers(int t, gl::BandLayer out[3]) {
    const float x1 = float((96 - (2 * t) % 96) % 96), x2 = float((64 - t % 64) % 64), y3 = float(t % 128);
    out[0] = {64, x2, 0, 17, 13, 0, 767, 0, 1023, 0xFF30286E, 16};
    out[1] = {96, x1, 0, 11, 9, 0, 767, 0, 1023, 0xFF4F233B, 21};
    out[2] = {128, -128, y3, 10, 7, 0, 767, 0, 1023, 0xFF484848, 24};
}

void Triangle(CpuDrawer& d, float x, float y, uint8_t r) {
    const uint8_t c[4] = {r, 90, 40, 200};
    d.Begin(0x0004);
    d.Color(c);
    d.Vertex(x, y), d.Vertex(x + 300, y + 40), d.Vertex(x + 60, y + 250);
    d.End();
}

struct View {
    const char* what;
    int w, h, pitch;
    bool before;   // a triangle drawn before the grid
};

TEST(BandFrame, PaintedStraightIntoTheFrameIsThePictureCopiedIn) {
    const plat::Image dot = Dot();
    const View views[] = {
        {"unscaled", 1024, 768, 1024, false},     {"unscaled, drawn before", 1024, 768, 1024, true},
        {"letterboxed", 1280, 1024, 1280, false}, {"letterboxed, drawn before", 1280, 1024, 1280, true},
        {"scaled apart, wider rows", 1000, 700, 1037, false},
        {"pillarboxed", 1600, 900, 1600, false},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.what);
        CpuDrawer straight, copied;
        copied.BandsStraightIntoFrame(false);
        // Whatever the frames held before: the clear must cover it in both.
        std::vector<uint32_t> a(size_t(v.pitch) * size_t(v.h), 0xDEADBEEFu), b = a;
        straight.Target(a.data(), v.w, v.h, v.pitch, 1024, 768);
        copied.Target(b.data(), v.w, v.h, v.pitch, 1024, 768);
        // Ten moving frames, then four with the grid held still (made into a picture and only
        // put back where the frame before drew), then moving again.
        for (int f = 0; f < 18; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            const int t = f < 10 ? f : (f < 14 ? 10 : f);
            gl::BandLayer layers[3];
            Layers(t, layers);
            for (CpuDrawer* d : {&straight, &copied}) {
                d->SetAlphaBlend();
                d->Cls();
                if (v.before) Triangle(*d, 100, 200, 250);
                ASSERT_TRUE(d->BandLayers(const_cast<plat::Image*>(&dot), layers, 3));
                // The straight path is taken where it can be: a moving grid first in the frame.
                const bool painted = d->Frame().Uses(&d->Bands());
                EXPECT_EQ(d == &straight && !v.before && (f < 10 || f >= 14 || f == 10), painted);
                Triangle(*d, float(40 + 7 * f), float(30 + 5 * f), uint8_t(20 * f));
                d->Finish();
            }
            ASSERT_EQ(a, b);
        }
    }
}

// The painter alone, its rows split as the rasteriser's threads might split them: each part
// painted on its own, the rows worked out first and the rest from them, agrees with the picture.
TEST(BandFrame, AnyRowsPaintedOnTheirOwnAreThePicturesRows) {
    const plat::Image dot = Dot();
    gl::BandLayer layers[3];
    Layers(7, layers);
    const int w = 1024, h = 768;
    BandPicture picture, painter;
    picture.Make(dot, layers, 3, w, h);
    painter.Plan(dot, layers, 3, w, h);
    ASSERT_TRUE(painter.Holds(dot, layers, 3, w, h));
    for (const int parts : {1, 3, 4, 7, 97}) {
        SCOPED_TRACE(std::to_string(parts) + " parts");
        std::vector<uint32_t> frame(size_t(w) * size_t(h), 0x12345678u);
        const int first = painter.FirstRows();
        EXPECT_LT(first, h);   // the grid repeats: some rows are copies
        for (int p = 0; p < parts; ++p) painter.PaintFirst(first * p / parts, first * (p + 1) / parts, frame.data(), w);
        for (int p = 0; p < parts; ++p) painter.PaintRest(h * p / parts, h * (p + 1) / parts, frame.data(), w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t want;
                std::memcpy(&want, &picture.Picture()[(size_t(y) * size_t(w) + size_t(x)) * 4], 4);
                ASSERT_EQ(want & 0xFFFFFFu, frame[size_t(y) * size_t(w) + size_t(x)]) << x << ", " << y;
            }
    }
}

// The rasteriser takes painted rows only right after the clear.
TEST(BandFrame, PaintedRowsOnlyRightAfterTheClear) {
    const plat::Image dot = Dot();
    gl::BandLayer layers[3];
    Layers(0, layers);
    BandPicture painter;
    painter.Plan(dot, layers, 3, 64, 48);
    std::vector<uint32_t> frame(64 * 48);
    Raster r;
    EXPECT_FALSE(r.PaintedRows(&painter));   // no frame
    r.Target(frame.data(), 64, 48, 64);
    EXPECT_FALSE(r.PaintedRows(&painter));   // nothing cleared
    r.Clear();
    EXPECT_TRUE(r.PaintedRows(&painter));
    EXPECT_FALSE(r.PaintedRows(&painter));   // once
    EXPECT_TRUE(r.Uses(&painter));
    r.Draw();
    EXPECT_FALSE(r.Uses(&painter));
}

}  // namespace
