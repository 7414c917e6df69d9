// The generated images and sounds embedded in the game: each one decodes to what the game
// expects — picture sizes and shapes, the glow dot's profile, audible unclipped sounds, clean loops.
#include <gtest/gtest.h>
#include <png.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "platform/resources.h"

namespace {

// ---- Decoding helpers -----------------------------------------------------------------------

struct Picture {
    bool ok = false;
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> pixels;  // in the file's own layout, RGB or RGBA
    const unsigned char* At(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; }
};

Picture DecodePng(const res::Blob& blob) {
    Picture pic;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!blob.data || !png_image_begin_read_from_memory(&image, blob.data, blob.size)) return pic;
    // 16-bit files would carry the linear flag; every game image is 8-bit RGB or RGBA.
    if ((image.format & PNG_FORMAT_FLAG_LINEAR) || !(image.format & PNG_FORMAT_FLAG_COLOR)) {
        png_image_free(&image);
        return pic;
    }
    pic.channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
    image.format = pic.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    pic.width = static_cast<int>(image.width);
    pic.height = static_cast<int>(image.height);
    pic.pixels.resize(PNG_IMAGE_SIZE(image));
    pic.ok = png_image_finish_read(&image, nullptr, pic.pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return pic;
}

struct Memory {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

size_t MemRead(void* dst, size_t size, size_t count, void* src) {
    auto* m = static_cast<Memory*>(src);
    const size_t n = std::min(size * count, m->size - m->pos);
    std::memcpy(dst, m->data + m->pos, n);
    m->pos += n;
    return size ? n / size : 0;
}

int MemSeek(void* src, ogg_int64_t offset, int whence) {
    auto* m = static_cast<Memory*>(src);
    const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->pos)
                                                                         : static_cast<ogg_int64_t>(m->size);
    const ogg_int64_t to = base + offset;
    if (to < 0 || to > static_cast<ogg_int64_t>(m->size)) return -1;
    m->pos = static_cast<size_t>(to);
    return 0;
}

long MemTell(void* src) { return static_cast<long>(static_cast<Memory*>(src)->pos); }

struct Audio {
    bool ok = false;
    int rate = 0, channels = 0;
    std::vector<float> mono;  // first channel
    double Seconds() const { return rate ? static_cast<double>(mono.size()) / rate : 0.0; }
};

Audio DecodeOgg(const res::Blob& blob) {
    Audio audio;
    if (!blob.data) return audio;
    Memory mem{blob.data, blob.size, 0};
    const ov_callbacks callbacks{MemRead, MemSeek, nullptr, MemTell};
    OggVorbis_File vf;
    if (ov_open_callbacks(&mem, &vf, nullptr, 0, callbacks) != 0) return audio;
    const vorbis_info* info = ov_info(&vf, -1);
    audio.rate = static_cast<int>(info->rate);
    audio.channels = info->channels;
    bool failed = false;
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        const long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n == 0) break;
        if (n < 0) {
            failed = true;
            break;
        }
        audio.mono.insert(audio.mono.end(), pcm[0], pcm[0] + n);
    }
    ov_clear(&vf);
    audio.ok = !failed && !audio.mono.empty();
    return audio;
}

// The join of a loop, where its last sample runs back into its first. Its step (first
// difference) must be no larger than the steps among the 512 samples either side, and its bend
// (second difference) no sharper than the sharpest bend anywhere else in the sound: a wave cut
// mid-cycle shows up in one or the other, even where the values on both sides happen to match.
struct Seam {
    double step = 0.0, local_step = 0.0;
    double bend = 0.0, other_bend = 0.0;
};

Seam MeasureSeam(const std::vector<float>& s) {
    const size_t n = s.size();
    auto at = [&](size_t i) { return static_cast<double>(s[i % n]); };  // i >= 0, wrapping round
    Seam seam;
    seam.step = std::fabs(at(0) - at(n - 1));
    const size_t span = std::min<size_t>(512, n / 2);
    for (size_t k = 1; k < span; ++k) {
        seam.local_step = std::max({seam.local_step, std::fabs(at(k) - at(k - 1)),
                                    std::fabs(at(n - k) - at(n - k - 1))});
    }
    // Bend at sample i is x[i+1] - 2 x[i] + x[i-1]; the two that straddle the join are the seam's.
    for (size_t i = 0; i < n; ++i) {
        const double bend = std::fabs(at(i + 1) - 2.0 * at(i) + at(i + n - 1));
        double& into = (i == 0 || i == n - 1) ? seam.bend : seam.other_bend;
        into = std::max(into, bend);
    }
    return seam;
}

// ---- Fixture --------------------------------------------------------------------------------

class Assets : public testing::Test {
protected:
    void SetUp() override {
        res::Clear();
        res::RegisterAll();
    }
    void TearDown() override { res::Clear(); }
};

const char* const kAllNames[] = {
    "res\\dot_white.png",      "res\\ship.png",           "res\\boss1.png",         "res\\boss2.png",
    "res\\boss3.png",          "res\\ufo1.png",           "res\\ufo2.png",          "res\\bullet.png",
    "res\\gradient.png",       "res\\BonusShip.ogg",      "res\\DingSND.ogg",       "res\\Explosion1.ogg",
    "res\\Glass1SND.ogg",      "res\\UfoFire.ogg",        "res\\PowerupSND.ogg",    "res\\ShieldHit.ogg",
    "res\\player_thrust.ogg",  "res\\player_shoot.ogg",   "res\\SaucerSND-loop.ogg", "res\\MotherSND-loop.ogg",
    "res\\exp1.ogg",           "res\\exp2.ogg",           "res\\exp3.ogg",          "res\\exp4.ogg",
    "res\\exp5.ogg",           "res\\exp6.ogg",           "res\\ufodie1.ogg",       "res\\ufodie2.ogg",
    "res\\MotherSentryDie.ogg", "res\\MothershipDie.ogg", "res\\LevelStart.ogg",    "res\\slide1.ogg",
    "res\\slide2.ogg",
};

TEST_F(Assets, RegistersEveryResourceOnceInOrder) {
    const std::vector<std::string> expected(std::begin(kAllNames), std::end(kAllNames));
    EXPECT_EQ(res::Names(), expected);
    for (const char* name : kAllNames) {
        const res::Blob blob = res::Find(name);
        EXPECT_NE(blob.data, nullptr) << name;
        EXPECT_GT(blob.size, 8u) << name;
    }
    // Registering again replaces, never duplicates.
    res::RegisterAll();
    EXPECT_EQ(res::Names().size(), expected.size());
}

// ---- Images -----------------------------------------------------------------------------------

TEST_F(Assets, ImagesDecodeToTheirSizes) {
    struct Case {
        const char* name;
        int width, height, channels;
    };
    const Case cases[] = {
        {"res\\dot_white.png", 128, 128, 4}, {"res\\ship.png", 29, 29, 3},  {"res\\boss1.png", 57, 57, 3},
        {"res\\boss2.png", 45, 45, 3},       {"res\\boss3.png", 45, 45, 3}, {"res\\ufo1.png", 41, 41, 3},
        {"res\\ufo2.png", 27, 27, 3},        {"res\\bullet.png", 3, 3, 3},  {"res\\gradient.png", 256, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture pic = DecodePng(res::Find(c.name));
        ASSERT_TRUE(pic.ok);
        EXPECT_EQ(pic.width, c.width);
        EXPECT_EQ(pic.height, c.height);
        EXPECT_EQ(pic.channels, c.channels);
    }
}

// Spot checks of each silhouette: lit where the shape is, black where it is not.
TEST_F(Assets, SilhouettesHaveTheirShapes) {
    struct Probe {
        const char* name;
        int x, y;
        int r, g, b;  // expected colour, within kTolerance
        const char* what;
    };
    constexpr int kTolerance = 12;
    const Probe probes[] = {
        {"res\\ship.png", 14, 20, 255, 255, 255, "hull centre"},
        {"res\\ship.png", 14, 4, 255, 255, 255, "tower"},
        {"res\\ship.png", 8, 4, 0, 0, 0, "beside the tower"},
        {"res\\ship.png", 0, 28, 0, 0, 0, "corner"},
        {"res\\boss1.png", 28, 28, 255, 255, 255, "centre"},
        {"res\\boss1.png", 2, 28, 255, 255, 255, "left point"},
        {"res\\boss1.png", 3, 3, 0, 0, 0, "corner"},
        {"res\\boss2.png", 22, 1, 255, 255, 255, "top of the rim"},
        {"res\\boss2.png", 22, 7, 128, 128, 128, "grey fill"},
        {"res\\boss2.png", 22, 12, 255, 255, 255, "inner diamond"},
        {"res\\boss2.png", 3, 3, 0, 0, 0, "corner"},
        {"res\\boss3.png", 22, 2, 170, 170, 170, "tip"},
        {"res\\boss3.png", 22, 20, 0, 0, 0, "hollow middle"},
        {"res\\boss3.png", 3, 41, 170, 170, 170, "left wing"},
        {"res\\ufo1.png", 20, 12, 128, 128, 128, "dome"},
        {"res\\ufo1.png", 20, 8, 255, 255, 255, "top of the dome"},
        {"res\\ufo1.png", 20, 22, 128, 128, 128, "rim"},
        {"res\\ufo1.png", 20, 30, 128, 128, 128, "lower hull"},
        {"res\\ufo1.png", 3, 3, 0, 0, 0, "corner"},
        {"res\\ufo2.png", 13, 14, 255, 255, 255, "body"},
        {"res\\ufo2.png", 3, 14, 255, 255, 255, "rim tip"},
        {"res\\ufo2.png", 2, 3, 0, 0, 0, "corner"},
        {"res\\bullet.png", 0, 0, 0, 255, 0, "corner"},
        {"res\\bullet.png", 1, 1, 0, 255, 0, "centre"},
        {"res\\bullet.png", 2, 2, 0, 255, 0, "corner"},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::string(p.name) + " " + p.what);
        const Picture pic = DecodePng(res::Find(p.name));
        ASSERT_TRUE(pic.ok);
        ASSERT_LT(p.x, pic.width);
        ASSERT_LT(p.y, pic.height);
        const unsigned char* px = pic.At(p.x, p.y);
        EXPECT_NEAR(px[0], p.r, kTolerance);
        EXPECT_NEAR(px[1], p.g, kTolerance);
        EXPECT_NEAR(px[2], p.b, kTolerance);
    }
}

TEST_F(Assets, GlowDotIsWhiteWithItsAlphaProfile) {
    const Picture dot = DecodePng(res::Find("res\\dot_white.png"));
    ASSERT_TRUE(dot.ok);
    ASSERT_EQ(dot.channels, 4);
    ASSERT_EQ(dot.width, 128);
    auto alpha = [&](int x, int y) { return static_cast<int>(dot.At(x, y)[3]); };

    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const unsigned char* p = dot.At(x, y);
            ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << "at " << x << "," << y;
            // Radially symmetric: mirrored left/right, up/down and across the diagonal.
            ASSERT_EQ(alpha(x, y), alpha(127 - x, y)) << "at " << x << "," << y;
            ASSERT_EQ(alpha(x, y), alpha(x, 127 - y)) << "at " << x << "," << y;
            ASSERT_EQ(alpha(x, y), alpha(y, x)) << "at " << x << "," << y;
        }
    }
    struct Level {
        int x;  // along row 63; the centre lies between pixels 63 and 64
        int alpha, tolerance;
    };
    const Level levels[] = {
        {63, 255, 0},  // the 2x2 centre
        {62, 172, 10},
        {61, 42, 8},
        {59, 28, 5},  // the halo starts about 4 px out
        {34, 14, 5},  // 30 px out
        {4, 2, 2},    // 60 px out
    };
    for (const Level& l : levels) EXPECT_NEAR(alpha(l.x, 63), l.alpha, l.tolerance) << "x=" << l.x;
    EXPECT_EQ(alpha(64, 64), 255);
    for (int corner : {0, 127}) {
        EXPECT_EQ(alpha(corner, corner), 0);
        EXPECT_EQ(alpha(corner, 127 - corner), 0);
    }
    // Falls steadily from the centre outwards, with no rings or steps.
    for (int x = 63; x > 0; --x) EXPECT_LE(alpha(x - 1, 63), alpha(x, 63)) << "x=" << x;
}

TEST_F(Assets, GradientIsAGreyRamp) {
    const Picture g = DecodePng(res::Find("res\\gradient.png"));
    ASSERT_TRUE(g.ok);
    ASSERT_EQ(g.width, 256);
    ASSERT_EQ(g.channels, 3);
    for (int x = 0; x < 256; ++x) {
        const unsigned char* p = g.At(x, 0);
        EXPECT_TRUE(p[0] == x && p[1] == x && p[2] == x) << "x=" << x;
    }
}

// ---- Sounds -----------------------------------------------------------------------------------

struct SoundCase {
    const char* name;
    double min_seconds, max_seconds;
    bool loop;
};

const SoundCase kSounds[] = {
    {"res\\BonusShip.ogg", 0.4, 1.5, false},      {"res\\DingSND.ogg", 0.1, 0.8, false},
    {"res\\Explosion1.ogg", 0.5, 1.6, false},     {"res\\Glass1SND.ogg", 0.3, 1.2, false},
    {"res\\UfoFire.ogg", 0.15, 0.35, false},      {"res\\PowerupSND.ogg", 0.2, 1.0, false},
    {"res\\ShieldHit.ogg", 0.1, 0.6, false},      {"res\\player_thrust.ogg", 0.3, 0.5, false},
    {"res\\player_shoot.ogg", 0.15, 0.3, false},  {"res\\SaucerSND-loop.ogg", 0.5, 2.0, true},
    {"res\\MotherSND-loop.ogg", 0.5, 2.0, true},  {"res\\exp1.ogg", 0.5, 1.5, false},
    {"res\\exp2.ogg", 0.5, 1.5, false},           {"res\\exp3.ogg", 0.5, 1.5, false},
    {"res\\exp4.ogg", 0.5, 1.5, false},           {"res\\exp5.ogg", 0.5, 1.5, false},
    {"res\\exp6.ogg", 0.5, 1.5, false},           {"res\\ufodie1.ogg", 0.5, 1.6, false},
    {"res\\ufodie2.ogg", 0.5, 1.6, false},        {"res\\MotherSentryDie.ogg", 0.2, 1.0, false},
    {"res\\MothershipDie.ogg", 1.0, 2.5, false},  {"res\\LevelStart.ogg", 0.5, 2.0, false},
    {"res\\slide1.ogg", 0.3, 1.2, false},         {"res\\slide2.ogg", 0.3, 1.2, false},
};

TEST_F(Assets, SoundsDecodeAudibleAndUnclipped) {
    constexpr double kMinRms = 0.02;   // about -34 dBFS
    constexpr double kMaxPeak = 0.708;  // -3 dBFS
    for (const SoundCase& c : kSounds) {
        SCOPED_TRACE(c.name);
        const Audio a = DecodeOgg(res::Find(c.name));
        ASSERT_TRUE(a.ok);
        EXPECT_TRUE(a.rate == 44100 || a.rate == 22050) << a.rate;
        EXPECT_TRUE(a.channels == 1 || a.channels == 2) << a.channels;
        EXPECT_GE(a.Seconds(), c.min_seconds);
        EXPECT_LE(a.Seconds(), c.max_seconds);
        double sum = 0.0, peak = 0.0;
        for (float s : a.mono) {
            sum += static_cast<double>(s) * s;
            peak = std::max(peak, static_cast<double>(std::fabs(s)));
        }
        EXPECT_GT(std::sqrt(sum / a.mono.size()), kMinRms);
        EXPECT_LT(peak, kMaxPeak);
    }
}

// The seam check itself: it passes whole cycles and catches a wave cut short, including a cut
// where the values on both sides of the join are equal but the slope is not.
TEST(AssetSeam, CatchesAWaveCutMidCycle) {
    auto sine = [](double cycles, double phase) {
        std::vector<float> s(44100);
        for (size_t i = 0; i < s.size(); ++i) {
            s[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * (cycles * i / s.size()) + phase));
        }
        return s;
    };
    const Seam whole = MeasureSeam(sine(40.0, 0.3));
    EXPECT_LE(whole.step, whole.local_step);
    EXPECT_LE(whole.bend, whole.other_bend);
    const Seam cut = MeasureSeam(sine(40.25, 0.0));
    EXPECT_GT(cut.step, 10.0 * cut.local_step);
    // Half a cycle short: the wave falls to zero at the end and rises from zero at the start, so
    // the step across the join looks ordinary and only the bend gives it away.
    const Seam mirrored = MeasureSeam(sine(40.5, 0.0));
    EXPECT_LE(mirrored.step, 1.01 * mirrored.local_step);
    EXPECT_GT(mirrored.bend, 10.0 * mirrored.other_bend);
}

TEST_F(Assets, LoopsJoinSeamlessly) {
    for (const SoundCase& c : kSounds) {
        if (!c.loop) continue;
        SCOPED_TRACE(c.name);
        const Audio a = DecodeOgg(res::Find(c.name));
        ASSERT_TRUE(a.ok);
        ASSERT_GT(a.mono.size(), 1024u);
        const Seam seam = MeasureSeam(a.mono);
        // The loop is not silent at the join, so there is something to measure.
        ASSERT_GT(seam.local_step, 0.001);
        EXPECT_LE(seam.step, seam.local_step);
        EXPECT_LE(seam.bend, seam.other_bend);
    }
}

}  // namespace
