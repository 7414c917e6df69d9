// The CPU rasteriser's shortcuts: a picture right after the clear written as its own colour,
// a kept picture laid only where it has anything, a still picture put back only where the last
// frame drew, the bitmap font sampled by its alpha alone. Each must leave the bytes the plain
// way leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/cpu/edges.h"
#include "platform/cpu/raster.h"
#include "platform/cpu/vector_loops.h"

namespace {

using plat::detail::PictureRuns;
using plat::detail::Raster;

constexpr uint32_t kNothing = 0xFF000000u;

uint32_t MulByte(uint32_t x, uint32_t y) {
    const uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// One picture pixel (blue, green, red, through from the lowest byte) over one frame pixel.
uint32_t Laid(uint32_t d, uint32_t p) {
    if (p == kNothing) return d;
    const uint32_t k = p >> 24;
    const uint32_t b = std::min(255u, (p & 0xFF) + MulByte(d & 0xFF, k));
    const uint32_t g = std::min(255u, (p >> 8 & 0xFF) + MulByte(d >> 8 & 0xFF, k));
    const uint32_t r = std::min(255u, (p >> 16 & 0xFF) + MulByte(d >> 16 & 0xFF, k));
    return r << 16 | g << 8 | b;
}

// A picture mostly of nothing, with some runs of colour and showing-through.
std::vector<uint32_t> SparsePicture(std::mt19937& rng, int w, int h) {
    std::vector<uint32_t> p(size_t(w) * size_t(h), kNothing);
    for (uint32_t& px : p)
        if (rng() % 5 == 0) px = rng();
    for (int i = 0; i < h; ++i) {   // and a longer run on some rows
        const int a = int(rng() % unsigned(w)), b = std::min(w, a + int(rng() % 40));
        for (int x = a; x < b; ++x) p[size_t(i) * size_t(w) + size_t(x)] = rng() | 0x01;
    }
    return p;
}

TEST(RasterShortcuts, CopyOverBlackIsTheLaidPicture) {
    std::mt19937 rng(3);
    for (int n = 0; n < 70; ++n) {
        std::vector<uint32_t> picture(static_cast<size_t>(n)), got(static_cast<size_t>(n), 0xDEADBEEFu), want(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) picture[size_t(i)] = i % 3 == 0 ? kNothing : rng();
        for (int i = 0; i < n; ++i) want[size_t(i)] = Laid(0, picture[size_t(i)]);
        plat::detail::CopyPictureRow(got.data(), reinterpret_cast<const uint8_t*>(picture.data()), n);
        ASSERT_EQ(want, got) << "length " << n;
    }
}

TEST(RasterShortcuts, FindsRunsAndTakesShortGapsIn) {
    // Row 0: two pixels, a gap of 3, one pixel, a gap of 20, two pixels. Row 1: nothing.
    // Row 2: the whole row.
    const int w = 40;
    std::vector<uint32_t> p(size_t(w) * 3, kNothing);
    for (int x : {2, 3, 7, 28, 29}) p[size_t(x)] = 0x00102030u;
    for (int x = 0; x < w; ++x) p[size_t(2 * w + x)] = 0x80000000u;
    PictureRuns runs;
    runs.Find(p.data(), w, 3);
    EXPECT_EQ((std::vector<uint32_t>{0, 4, 4, 6}), runs.rows);
    EXPECT_EQ((std::vector<int32_t>{2, 8, 28, 30, 0, 40}), runs.runs);
    // The runs' pixels one after another, gaps taken in included.
    std::vector<uint32_t> packed(p.begin() + 2, p.begin() + 8);
    packed.insert(packed.end(), p.begin() + 28, p.begin() + 30);
    packed.insert(packed.end(), p.begin() + 2 * w, p.end());
    EXPECT_EQ(packed, runs.packed);
    EXPECT_EQ((std::vector<uint32_t>{0, 8, 8, 48}), runs.packed_rows);
    EXPECT_EQ(48u, runs.packed.size());
}

// A frame of `fw` x `fh` pixels (pitch `pitch`) drawn through the rasteriser, against the same
// worked out pixel by pixel.
struct Case {
    const char* what;
    bool clear;       // the frame is cleared first
    bool between;     // something is drawn between the clear and the picture
    bool runs;        // the picture comes with its runs
    int x, y, w, h;   // the picture's place
};

TEST(RasterShortcuts, PicturesLayAsOnePixelAtATime) {
    const int fw = 97, fh = 61, pitch = 101;
    const Case cases[] = {
        {"clear, then a picture the size of the frame", true, false, false, 0, 0, fw, fh},
        {"clear, then a picture inside it", true, false, false, 5, 7, 60, 40},
        {"clear, then a kept picture at the right edge", true, false, true, 40, 0, fw - 40, 30},
        {"clear, a line, then the picture", true, true, false, 3, 2, 80, 50},
        {"a kept picture over what the frame holds", false, false, true, 1, 9, 90, 45},
        {"a picture over what the frame holds", false, false, false, 11, 3, 70, 50},
    };
    std::mt19937 rng(17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> frame(size_t(pitch) * size_t(fh));
        for (uint32_t& px : frame) px = rng() & 0xFFFFFF;
        const std::vector<uint32_t> picture = SparsePicture(rng, c.w, c.h);
        PictureRuns runs;
        runs.Find(picture.data(), c.w, c.h);
        // The line between: one opaque white triangle over the top left, no texture.
        const plat::detail::CpuVertex tri[3] = {
            {0, 0, 0, 0, {1, 1, 1, 1}}, {30.25f, 0, 0, 0, {1, 1, 1, 1}}, {0, 30.25f, 0, 0, {1, 1, 1, 1}}};
        std::vector<uint32_t> want = frame;
        if (c.clear)
            for (int y = 0; y < fh; ++y) std::fill_n(want.begin() + y * pitch, fw, 0u);
        Raster r;
        r.Target(frame.data(), fw, fh, pitch);
        if (c.clear) r.Clear();
        if (c.between) {
            r.Triangles(tri, 3, nullptr, true, true, 0.0f);
            // That triangle's pixels: centres inside x + y < 30.25 (none lies on an edge).
            for (int y = 0; y < fh; ++y)
                for (int x = 0; x < fw; ++x)
                    if (float(x) + 0.5f + float(y) + 0.5f < 30.25f) want[size_t(y * pitch + x)] = 0xFFFFFF;
        }
        r.Picture(reinterpret_cast<const uint8_t*>(picture.data()), c.x, c.y, c.w, c.h, c.runs ? &runs : nullptr);
        r.Draw();
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                uint32_t& d = want[size_t((c.y + y) * pitch + c.x + x)];
                d = Laid(d, picture[size_t(y * c.w + x)]);
            }
        // Pixels past each row's width (the pitch's padding) are left alone too.
        ASSERT_EQ(want, frame);
    }
}

// Frames that start with the same picture each time (the still grid): only what the frame
// before drew over is put back, and every frame must still come out as one drawn afresh. The
// lines move from frame to frame; some frames change the picture or leave it out.
TEST(RasterShortcuts, FramesOnAStillPictureComeOutAsFreshOnes) {
    const int fw = 90, fh = 64, pitch = 96;
    std::mt19937 rng(29);
    const std::vector<uint32_t> still = SparsePicture(rng, fw - 7, fh - 3), other = SparsePicture(rng, fw - 7, fh - 3);
    std::vector<uint32_t> kept = SparsePicture(rng, 30, 20);
    PictureRuns kept_runs;
    kept_runs.Find(kept.data(), 30, 20);
    std::vector<uint32_t> frame(size_t(pitch) * size_t(fh), 0x123456u);
    Raster shown;
    shown.Target(frame.data(), fw, fh, pitch);
    for (int f = 0; f < 45; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        // Frame 10 changes the picture, 11 goes back to the still one, 20 has none at all.
        const std::vector<uint32_t>& picture = f == 10 ? other : still;
        const uint64_t version = f == 10 ? 2 : 1;
        std::vector<plat::detail::CpuVertex> tris;
        const float x = float(f * 7 % 80), y = float(f * 5 % 50);
        for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, std::pair{25.0f, 0.0f}, std::pair{0.0f, 18.0f}})
            tris.push_back({x + dx - 8, y + dy - 3, 0, 0, {1, 0.5f, 0.25f, 0.75f}});
        auto draw = [&](Raster& r) {
            r.Clip(4, 1, fw - 3, fh - 2);
            r.Clear();
            if (f != 20) r.Picture(reinterpret_cast<const uint8_t*>(picture.data()), version);
            r.Triangles(tris.data(), tris.size(), nullptr, true, true, 0.0f);
            if (f % 3 == 0) r.Picture(reinterpret_cast<const uint8_t*>(kept.data()), f % 50, 40, 30, 20, &kept_runs);
            r.Draw();
        };
        draw(shown);
        std::vector<uint32_t> fresh(frame.size(), 0x123456u);
        Raster r;
        r.Target(fresh.data(), fw, fh, pitch);
        draw(r);
        ASSERT_EQ(fresh, frame);
    }
}

// A texture sampled at the nearest texel whose texels are white or without alpha (the bitmap
// font) takes the alpha alone; the same texture not known to be so goes the plain way.
TEST(RasterShortcuts, NearestWhiteOrClearTextureDrawsAsThePlainWay) {
    std::mt19937 rng(31);
    auto font = std::make_shared<plat::detail::CpuTexture>();
    font->width = 9, font->height = 5, font->nearest = true;
    for (int i = 0; i < 45; ++i) {
        // White with any alpha, or no alpha with any colour.
        if (rng() % 2) font->rgba.insert(font->rgba.end(), {255, 255, 255, uint8_t(rng() % 256)});
        else font->rgba.insert(font->rgba.end(), {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0});
    }
    auto plain = std::make_shared<plat::detail::CpuTexture>(*font);
    font->FindWhiteOrClear();
    ASSERT_TRUE(font->white_or_clear);
    const int w = 50, h = 40;
    std::uniform_real_distribution<float> at(-5.0f, 55.0f), uv(-0.2f, 1.2f);
    for (int trial = 0; trial < 40; ++trial) {
        const bool under = trial % 2 == 1;
        std::vector<uint32_t> a(size_t(w) * size_t(h));
        for (uint32_t& p : a) p = under ? rng() : rng() & 0xFFFFFF;
        std::vector<uint32_t> b = a;
        const float colour[4] = {float(rng() % 256) / 255, float(rng() % 256) / 255, float(rng() % 256) / 255,
                                 float(rng() % 256) / 255};
        std::vector<plat::detail::CpuVertex> tris;
        for (int k = 0; k < 12; ++k) {
            plat::detail::CpuVertex v{at(rng), at(rng), uv(rng), uv(rng), {}};
            std::copy(colour, colour + 4, v.rgba);
            tris.push_back(v);
        }
        for (auto [frame, tex] : {std::pair{&a, font}, std::pair{&b, plain}}) {
            Raster r;
            r.Target(frame->data(), w, h, w);
            r.PictureMode(under);
            r.Triangles(tris.data(), tris.size(), tex, true, true, 0.0f);
            r.Draw();
        }
        ASSERT_EQ(b, a) << "trial " << trial;
    }
}

// Rows stepped from edge to edge in whole numbers against every row's span from floats: corners
// anywhere, on half pixels and on the 1/256 grid (crossings right on whole pixels), slivers,
// and corners far off the frame, for each way a triangle is filled.
TEST(RasterShortcuts, SteppedEdgesDrawAsSpansFromFloats) {
    std::mt19937 rng(41);
    auto texel = [&](bool white) {
        const uint8_t a = uint8_t(rng() % 256);
        return white ? std::vector<uint8_t>{255, 255, 255, a}
                     : std::vector<uint8_t>{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), a};
    };
    auto make = [&](bool white, bool nearest) {
        auto t = std::make_shared<plat::detail::CpuTexture>();
        t->width = 8, t->height = 8, t->nearest = nearest;
        for (int i = 0; i < 64; ++i) {
            const std::vector<uint8_t> c = texel(white);
            t->rgba.insert(t->rgba.end(), c.begin(), c.end());
        }
        t->alpha_only = white;
        return t;
    };
    auto glow = make(true, false);
    glow->MakeQuads();
    auto font = make(true, true);
    font->FindWhiteOrClear();
    const std::shared_ptr<const plat::detail::CpuTexture> textures[] = {glow, make(true, false), font,
                                                                        make(false, false), nullptr};
    const int w = 61, h = 47;
    std::uniform_real_distribution<float> at(-8.0f, 69.0f), far(-40000.0f, 40000.0f), uv(-0.2f, 1.2f),
        near(-2.0f, 2.0f);
    for (int trial = 0; trial < 150; ++trial) {
        const int corners = trial % 5;   // anywhere, half pixels, the grid, slivers, far off
        auto place = [&](float v) {
            if (corners == 1) return std::round(v * 2.0f) / 2.0f;
            if (corners == 2) return std::round(v * 256.0f) / 256.0f;
            return v;
        };
        const bool under = trial % 3 == 1, smooth = trial % 2 == 0;
        std::vector<uint32_t> a(size_t(w) * size_t(h));
        for (uint32_t& p : a) p = under ? rng() : rng() & 0xFFFFFF;
        std::vector<uint32_t> b = a;
        std::vector<plat::detail::CpuVertex> tris;
        for (int t = 0; t < 8; ++t) {
            float x = at(rng), y = at(rng);
            for (int k = 0; k < 3; ++k) {
                plat::detail::CpuVertex v{place(at(rng)), place(at(rng)), uv(rng), uv(rng), {}};
                if (corners == 3) v.x = x + near(rng), v.y = y + (k == 1 ? 30.0f : near(rng));
                if (corners == 4 && k > 0) v.x = far(rng), v.y = far(rng);
                for (float& c : v.rgba) c = float(rng() % 256) / 255.0f;
                tris.push_back(v);
            }
        }
        const auto& tex = textures[(trial / 5) % 5];
        for (auto [frame, stepping] : {std::pair{&a, true}, std::pair{&b, false}}) {
            Raster r;
            r.Target(frame->data(), w, h, w);
            r.Clip(1, 2, w - 2, h - 1);
            r.PictureMode(under);
            r.EdgeStepping(stepping);
            r.Triangles(tris.data(), tris.size(), tex, smooth, true, -1.0f);
            r.Draw();
        }
        ASSERT_EQ(b, a) << "trial " << trial;
    }
}

// An edge's crossing stepped down the rows against the floats and a search centre by centre:
// the first centre inside (or one past the last) always, the widened bound whenever it is
// given. Edges anywhere up to 40000 pixels out, edges made to cross a row a hair off a whole
// pixel, where floats round onto it, and edges right on a centre or a grid unit beside it.
TEST(RasterShortcuts, CrossingsSteppedDownTheRowsAgreeWithFloats) {
    using plat::detail::Crossing;
    using plat::detail::Edge;
    std::mt19937 rng(43);
    std::uniform_int_distribution<int64_t> at(-2000 * 256, 40000 * 256), whole(1, 32000), tall(2000, 200000),
        row(0, 1000);
    int given = 0, hair = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        Edge e{};
        int64_t y = row(rng);
        if (trial % 3 == 0) {
            e = plat::detail::MakeEdge(at(rng), at(rng), at(rng), at(rng));
        } else if (trial % 3 == 2) {   // right on a centre, or a grid unit beside it
            const int64_t cx = whole(rng) * 256 + 128, cy = y * 256 + 128, d = tall(rng), off = int64_t(rng() % 2);
            if (rng() % 2)
                e = plat::detail::MakeEdge(cx, cy + 1, cx + off, cy + 1 - d);   // dy < 0
            else
                e = plat::detail::MakeEdge(cx, cy - 1, cx + off, cy - 1 + d);   // dy > 0
        } else {   // through (n -+ 1/D grid units, the row's centre)
            const int64_t n = whole(rng) * 256, d = tall(rng), gy = y * 256 + 128, off = rng() % 2 ? 1 : -1;
            if (rng() % 2)
                e = plat::detail::MakeEdge(n, gy + 1, n - off, gy + 1 - d);   // dy < 0
            else
                e = plat::detail::MakeEdge(n, gy - 1, n + off, gy - 1 + d);   // dy > 0
        }
        if (e.dy == 0) continue;
        Crossing c;
        c.Start(e, y * 256 + 128);
        for (int step = 0; step < 6; ++step, ++y, c.Next()) {
            const int64_t gy = y * 256 + 128;
            const double k = double(e.dx) * double(gy - e.py) + double(e.dy) * double(e.px);
            const float q = float(k / double(e.dy) / 256.0f);
            const int64_t want_bound = e.dy < 0 ? int64_t(std::floor(q - 1.0f)) : int64_t(std::ceil(q + 1.0f));
            int64_t bound = 0;
            if (c.Widened(bound)) {
                ++given;
                ASSERT_EQ(want_bound, bound) << "trial " << trial << " row " << y;
            } else if (int64_t(std::floor(q)) >= 0 && int64_t(std::floor(q)) < 32000) {
                ++hair;
            }
            // The centres inside, searched from near the crossing.
            auto inside = [&](int64_t x) { return e.At(x * 256 + 128, gy) >= 0; };
            int64_t x = int64_t(std::floor(q)) - 2;
            if (e.dy < 0) {
                while (!inside(x)) ++x;
                while (inside(x - 1)) --x;
            } else {
                while (inside(x)) ++x;
                while (!inside(x - 1)) --x;
            }
            ASSERT_EQ(x, c.Inside()) << "trial " << trial << " row " << y;
        }
    }
    // Most bounds come from the stepping; the hairs are left to the floats.
    EXPECT_GT(given, 10000);
    EXPECT_GT(hair, 500);
}

}  // namespace
