// The platform layer on the headless backend: keys, frame recording, the virtual clock,
// pictures and the overlap test, files, resources, the silent audio output and the font.
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/backend.h"
#include "platform/gl.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/resources.h"

namespace {

// Drives the plat, gl, res and headless interfaces and checks what they report back, so no
// display, sound card or real time is needed. Tests on this fixture start from a fresh headless
// state: they script keys or draw calls, move the virtual clock with Flip and Delay, then read the
// recorded frame or the answers of plat. Picture builds pixels in memory and encodes them as PNG,
// and Load sends those bytes through the real decoder, so picture tests need no files on disk.
// FileTest adds a temporary folder of its own. The FixPath, Resources and BitmapFont tests use no
// fixture, so nothing is reset before they run.
class PlatformTest : public testing::Test {
protected:
    void SetUp() override {
        // The backend is switched just once per process. Later tests find it already headless and
        // rely on Reset alone to drop what earlier ones left behind.
        if (!plat::IsHeadless()) plat::UseHeadlessBackend();
        headless::Reset();
    }
};

// ---- Pictures made on the spot --------------------------------------------------------------

struct Picture {
    int w, h, channels;
    std::vector<uint8_t> px;
    // The fill repeats over the whole buffer, so a fill as long as one pixel gives a solid
    // picture: {200, 100, 50} with 3 channels colours every pixel alike. It must not be empty,
    // because its size is the divisor.
    Picture(int w_, int h_, int ch, std::vector<uint8_t> fill)
        : w(w_), h(h_), channels(ch), px(static_cast<size_t>(w_) * h_ * ch) {
        for (size_t i = 0; i < px.size(); ++i) px[i] = fill[i % fill.size()];
    }
    // Pixels are stored row by row without padding, so in a 3 pixel wide RGB picture (2, 0) starts
    // at byte 6. Nothing is range checked: x and y must lie inside, and c must hold exactly one
    // pixel's worth of channels or it runs into the next.
    void Set(int x, int y, std::vector<uint8_t> c) {
        std::copy(c.begin(), c.end(), px.begin() + (static_cast<size_t>(y) * w + x) * channels);
    }
    // Encodes in two passes through libpng's simplified API: with no buffer the first call just
    // reports the size needed, and the second writes into a buffer of that size.
    std::vector<uint8_t> Png() const {
        png_image img;
        // libpng requires the structure to be zeroed and its version set before use, or it rejects
        // the call.
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = static_cast<png_uint_32>(w);
        img.height = static_cast<png_uint_32>(h);
        img.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
        png_alloc_size_t size = 0;
        // A row stride of 0 tells libpng that the rows are tightly packed, which is how px is laid
        // out.
        EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr));
        std::vector<uint8_t> out(size);
        EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr));
        // The second call stores the number of bytes really written in size, so the buffer is cut
        // to match.
        out.resize(size);
        return out;
    }
};

// Images have to go back through plat::FreeImage rather than delete. unique_ptr skips the deleter
// for null, so a refused picture can be held in an ImagePtr as well.
struct ImageDeleter {
    void operator()(plat::Image* i) const { plat::FreeImage(i); }
};
using ImagePtr = std::unique_ptr<plat::Image, ImageDeleter>;

// The PNG bytes die when this returns, so the tests depend on the image not pointing into them. A
// refused picture comes back as an empty pointer, which callers test with ASSERT_TRUE.
ImagePtr Load(const Picture& p) {
    auto png = p.Png();
    return ImagePtr(plat::LoadImage(png.data(), png.size()));
}

// The colour is deliberately far from black: LoadImage masks pure black, and these pictures must
// be solid in every pixel for the collision cases to hold.
ImagePtr Solid(int w, int h) { return Load(Picture(w, h, 3, {200, 100, 50})); }

// ---- Keyboard -----------------------------------------------------------------------------------

TEST_F(PlatformTest, KeyHitIsUsedUpByAskingAndHeldKeysStayHeld) {
    // 0 and 255 are the two ends of the key table; their neighbours -1 and 256 are tried as
    // invalid codes further down.
    for (int code : {0, key::Backspace, key::A, key::Escape, key::ShiftRight, key::Backslash, 255}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(plat::KeyHit(code));
        headless::HitKey(code);
        headless::HitKey(code);
        EXPECT_FALSE(plat::KeyDown(code));   // a hit without holding
        EXPECT_TRUE(plat::KeyHit(code));
        EXPECT_FALSE(plat::KeyHit(code));    // two hits, one answer: asking resets the count

        // Pressing does two things: it marks the key as held and counts one hit. The hit is used
        // up by the first question while the held state lasts until release.
        headless::PressKey(code);
        EXPECT_TRUE(plat::KeyDown(code));
        EXPECT_TRUE(plat::KeyHit(code));
        EXPECT_FALSE(plat::KeyHit(code));
        EXPECT_TRUE(plat::KeyDown(code));    // holding is not a new hit
        headless::ReleaseKey(code);
        EXPECT_FALSE(plat::KeyDown(code));
    }
}

TEST_F(PlatformTest, FlushKeysForgetsHitsButNotHeldKeys) {
    // This leaves both a pending hit and a held key, so the flush has to drop one and keep the
    // other for the same code.
    headless::PressKey(key::Left);
    headless::HitKey(key::Space);
    headless::HitKey(key::F1 + 11);
    plat::FlushKeys();
    EXPECT_FALSE(plat::KeyHit(key::Space));
    EXPECT_FALSE(plat::KeyHit(key::F1 + 11));
    EXPECT_FALSE(plat::KeyHit(key::Left));
    EXPECT_TRUE(plat::KeyDown(key::Left));
    headless::ReleaseAllKeys();
    EXPECT_FALSE(plat::KeyDown(key::Left));
}

TEST_F(PlatformTest, CodesOutsideTheTableAreNeverHeldOrHit) {
    // One step past either end catches an off-by-one in the range check, and the int extremes
    // catch a check that overflows or converts the code before comparing.
    for (int code : {-1, 256, 100000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(code);
        headless::PressKey(code);
        headless::HitKey(code);
        EXPECT_FALSE(plat::KeyDown(code));
        EXPECT_FALSE(plat::KeyHit(code));
        headless::ReleaseKey(code);
    }
    // Nothing leaked into the real table either.
    for (int code = 0; code < key::Count; ++code) {
        // ASSERT stops at the first leaked code, so a broken table gives one message instead of
        // one per key.
        ASSERT_FALSE(plat::KeyDown(code)) << code;
        ASSERT_FALSE(plat::KeyHit(code)) << code;
    }
}

TEST_F(PlatformTest, CloseRequestStaysSetUntilReset) {
    EXPECT_FALSE(plat::AppTerminate());
    headless::RequestClose();
    EXPECT_TRUE(plat::AppTerminate());
    // Neither a new frame nor a key flush may swallow the request; a main loop that does both
    // before asking still sees it.
    plat::Flip();
    plat::FlushKeys();
    EXPECT_TRUE(plat::AppTerminate());
    headless::Reset();
    EXPECT_FALSE(plat::AppTerminate());
}

// ---- Frames, recording and the clock ----------------------------------------------------------------

TEST_F(PlatformTest, RecordsGlowPrimitivesWithTheirState) {
    ASSERT_TRUE(plat::OpenWindow(1024, 768, false));
    const uint8_t red[4] = {255, 0, 0, 128};
    const uint8_t blue[4] = {0, 0, 255, 255};
    gl::Enable(gl::kTexture2D);
    gl::BindTexture(7);
    gl::Begin(gl::kTriangleStrip);
    EXPECT_TRUE(gl::PrimitiveOpen());
    // Colour, normal and texture coordinates are current state copied into the vertices that
    // follow. The first vertex is therefore red, and the two after the second Color4ubv are blue.
    gl::Color4ubv(red);
    gl::Normal3f(0, 1, 0);
    gl::TexCoord2f(0.25f, 0.5f);
    gl::Vertex3f(1, 2, 3);
    gl::Color4ubv(blue);
    gl::Vertex3f(4, 5, 6);
    gl::Vertex3f(7, 8, 9);
    gl::End();
    EXPECT_FALSE(gl::PrimitiveOpen());
    gl::BindTexture(9);
    gl::Begin(gl::kPolygon);
    gl::Vertex3f(10, 11, 12);
    gl::End();

    // This refers to the frame still being recorded, so it is checked before Flip, after which
    // Current() is empty again.
    const auto& f = headless::Current();
    ASSERT_EQ(f.bands.size(), 2u);
    EXPECT_EQ(f.bands[0].mode, gl::kTriangleStrip);
    EXPECT_EQ(f.bands[0].texture, 7u);
    EXPECT_EQ(f.bands[0].first, 0u);
    EXPECT_EQ(f.bands[0].count, 3u);
    EXPECT_EQ(f.bands[1].mode, gl::kPolygon);
    EXPECT_EQ(f.bands[1].texture, 9u);
    // A band is a range in the shared vertex list: the strip took indexes 0 to 2, so the polygon
    // starts at 3.
    EXPECT_EQ(f.bands[1].first, 3u);
    EXPECT_EQ(f.bands[1].count, 1u);
    ASSERT_EQ(f.vertices.size(), 4u);
    const auto& v0 = f.vertices[0];
    EXPECT_EQ(v0.x, 1);
    EXPECT_EQ(v0.z, 3);
    EXPECT_EQ(v0.ny, 1);
    EXPECT_EQ(v0.u, 0.25f);
    EXPECT_EQ(v0.v, 0.5f);
    // The colours are wrapped in vectors because comparing the arrays directly would compare
    // addresses, not the four bytes.
    EXPECT_EQ(std::vector<uint8_t>(v0.rgba, v0.rgba + 4), std::vector<uint8_t>(red, red + 4));
    EXPECT_EQ(f.vertices[1].rgba[2], 255);   // colour changes apply to the vertices that follow
    EXPECT_EQ(f.vertices[3].x, 10);
    EXPECT_EQ(f.texture_binds, 2);
    EXPECT_EQ(f.enables, std::vector<unsigned>{gl::kTexture2D});

    plat::Flip();
    // Flip hands the finished frame to LastFrame and starts an empty one, with counters such as
    // texture_binds back at zero.
    EXPECT_EQ(headless::LastFrame().bands.size(), 2u);
    EXPECT_EQ(headless::LastFrame().vertices.size(), 4u);
    EXPECT_TRUE(headless::Current().bands.empty());
    EXPECT_TRUE(headless::Current().vertices.empty());
    EXPECT_EQ(headless::Current().texture_binds, 0);
}

TEST_F(PlatformTest, TwoDLayerEndsOpenPrimitivesAndRecordsDrawState) {
    ASSERT_TRUE(plat::OpenWindow(1024, 768, false));
    ImagePtr img = Solid(4, 4);
    ASSERT_TRUE(img);
    plat::Cls();
    // The strip is left open on purpose, with no gl::End, to show that a 2D draw closes it.
    gl::Begin(gl::kTriangleStrip);
    gl::Vertex3f(0, 0, 0);
    // Epochs are compared just for being different, never for a particular value. A change shows
    // that the 2D drawing has disturbed the texture binding.
    uint32_t epoch = plat::BindEpoch();
    plat::SetColor(10, 20, 300);
    plat::SetAlpha(0.5f);
    plat::SetScale(2, 3);
    plat::DrawImage(img.get(), 100, 50, 0);
    EXPECT_FALSE(gl::PrimitiveOpen());
    EXPECT_NE(plat::BindEpoch(), epoch);
    plat::DrawText("SCORE 100", 8, 16);
    gl::Vertex3f(1, 1, 1);   // outside any primitive: ignored

    const auto& f = headless::Current();
    EXPECT_EQ(f.clears, 1);
    // One band with one vertex proves two things: the open strip was kept when DrawImage ended it,
    // and the stray vertex after the text was added nowhere.
    ASSERT_EQ(f.bands.size(), 1u);
    EXPECT_EQ(f.bands[0].count, 1u);
    ASSERT_EQ(f.images.size(), 1u);
    const auto& d = f.images[0];
    EXPECT_EQ(d.image, img.get());
    EXPECT_EQ(d.x, 100);
    EXPECT_EQ(d.y, 50);
    EXPECT_EQ(d.r, 10);
    EXPECT_EQ(d.g, 20);
    EXPECT_EQ(d.b, 255);   // colours are clamped to 0..255
    EXPECT_EQ(d.alpha, 0.5f);
    EXPECT_EQ(d.scale_x, 2);
    EXPECT_EQ(d.scale_y, 3);
    ASSERT_EQ(f.texts.size(), 1u);
    EXPECT_EQ(f.texts[0].text, "SCORE 100");
    EXPECT_EQ(f.texts[0].y, 16);
}

TEST_F(PlatformTest, RecordingOffKeepsCountsButRecordsNothing) {
    // Recording is switched off after SetUp has run, so the Reset there cannot turn it back on.
    headless::SetRecording(false);
    plat::Cls();
    gl::Begin(gl::kPolygon);
    gl::Vertex3f(0, 0, 0);
    gl::End();
    plat::DrawText("x", 0, 0);
    plat::Flip();
    EXPECT_TRUE(headless::LastFrame().bands.empty());
    EXPECT_TRUE(headless::LastFrame().vertices.empty());
    EXPECT_TRUE(headless::LastFrame().texts.empty());
    EXPECT_EQ(headless::FramesPresented(), 1);
    // Time passes even with recording off: one frame is 1000 / 60 = 16.67 ms, cut to 16.
    EXPECT_EQ(plat::Millisecs(), 16u);
}

TEST_F(PlatformTest, FlipMovesTheVirtualClockAndCallsTheHook) {
    struct Case {
        int flips;
        int delay;
        uint32_t ms;
    };
    // The clock is worked out from the total of frames at 60 per second, not by adding rounded
    // ones: 60 flips give 1000 ms, where 60 times 16 would give 960. In the last case 30 flips
    // give 500 ms and the delay adds 250.
    for (Case c : {Case{1, 0, 16}, Case{3, 0, 50}, Case{60, 0, 1000}, Case{600, 0, 10000}, Case{30, 250, 750}}) {
        headless::Reset();
        std::vector<long> seen;
        // The hook keeps a reference to seen, which dies at the end of this pass. The next pass
        // installs a new hook before its first Flip, and the code after the loop calls no Flip;
        // keep it that way when adding checks there.
        headless::SetFrameHook([&](long frame) { seen.push_back(frame); });
        for (int i = 0; i < c.flips; ++i) plat::Flip();
        plat::Delay(c.delay);
        EXPECT_EQ(plat::Millisecs(), c.ms) << c.flips << " flips";
        EXPECT_EQ(headless::FramesPresented(), c.flips);
        // The size is checked after the delay too, so it also shows that Delay does not call the
        // hook. ASSERT is needed because front() and back() on an empty vector are undefined.
        ASSERT_EQ(seen.size(), static_cast<size_t>(c.flips));
        EXPECT_EQ(seen.front(), 1);
        EXPECT_EQ(seen.back(), c.flips);
    }
    headless::SetClock(5000);
    plat::Delay(-20);   // a negative delay does not run the clock backwards
    EXPECT_EQ(plat::Millisecs(), 5000u);
}

TEST_F(PlatformTest, FrameHookScriptsKeysForTheFramesToCome) {
    // The hook runs inside Flip, before it returns, so a key changed in frame 2 is already visible
    // to the KeyDown right after the second Flip. Held is thus true for frames 2 and 3, and false
    // again from 4.
    headless::SetFrameHook([](long frame) {
        if (frame == 2) headless::PressKey(key::Return);
        if (frame == 4) headless::ReleaseKey(key::Return);
    });
    std::vector<bool> held;
    for (int i = 0; i < 5; ++i) {
        plat::Flip();
        held.push_back(plat::KeyDown(key::Return));
    }
    EXPECT_EQ(held, (std::vector<bool>{false, true, true, false, false}));
}

TEST_F(PlatformTest, EndProgramThrowsWithTheStatus) {
    for (int status : {0, 1, 42}) {
        try {
            // On this backend the call leaves by exception, which lets a test survive a program
            // end and read its status. The failure below is reached just when the call returns
            // normally.
            plat::EndProgram(status);
            ADD_FAILURE() << "EndProgram returned";
        } catch (const plat::ProgramEnd& e) {
            EXPECT_EQ(e.status, status);
        }
    }
}

TEST_F(PlatformTest, WindowsTitleDateAndTextures) {
    plat::SetTitle("Zerov Vexon");
    EXPECT_EQ(plat::Title(), "Zerov Vexon");
    // The date is a fixed one after Reset rather than today's, so results do not depend on when
    // the tests run.
    EXPECT_EQ(plat::CurrentDate(), "1 Jan 2026");
    headless::SetDate("15 Dec 2026");
    EXPECT_EQ(plat::CurrentDate(), "15 Dec 2026");

    // The pictures are loaded before a window exists. The 0 they get for a texture must not stick,
    // since the same images are asked again once the window is open.
    ImagePtr a = Solid(2, 2), b = Solid(2, 2);
    EXPECT_FALSE(plat::WindowOpen());
    EXPECT_EQ(gl::TextureOf(a.get(), 0), 0u);   // no window, no textures

    uint32_t epoch = plat::BindEpoch();
    ASSERT_TRUE(plat::OpenWindow(1024, 768, true));
    EXPECT_TRUE(plat::WindowOpen());
    EXPECT_TRUE(plat::IsFullScreen());
    EXPECT_NE(plat::BindEpoch(), epoch);
    unsigned ta = gl::TextureOf(a.get(), 0), tb = gl::TextureOf(b.get(), 0);
    EXPECT_NE(ta, 0u);
    EXPECT_NE(tb, 0u);
    EXPECT_NE(ta, tb);
    EXPECT_EQ(gl::TextureOf(a.get(), 0), ta);   // made once per window

    // Opening again makes a new window generation, and textures of the old one are no longer
    // valid. The image remembers the generation its texture was made for, so the next TextureOf
    // makes a new one.
    ASSERT_TRUE(plat::OpenWindow(1024, 768, false));   // replaces the window
    EXPECT_FALSE(plat::IsFullScreen());
    unsigned ta2 = gl::TextureOf(a.get(), 0);
    EXPECT_NE(ta2, 0u);
    EXPECT_NE(ta2, ta);
    EXPECT_EQ(a->texture_window, plat::detail::WindowGeneration());

    plat::Shutdown();
    EXPECT_FALSE(plat::WindowOpen());
    EXPECT_TRUE(plat::IsHeadless());
    EXPECT_EQ(plat::Title(), "Zerov Vexon");   // the title outlives the window
}

// ---- Pictures -------------------------------------------------------------------------------------

TEST_F(PlatformTest, LoadImageMasksPureBlackOnly) {
    // Both pictures start with opaque black and then a pixel one step away from it. They differ in
    // the third: opaque white in the RGB one, fully transparent grey in the RGBA one.
    Picture rgb(3, 1, 3, {0, 0, 0});
    rgb.Set(1, 0, {1, 0, 0});
    rgb.Set(2, 0, {255, 255, 255});
    Picture rgba(3, 1, 4, {0, 0, 0, 255});
    rgba.Set(1, 0, {0, 0, 1, 255});
    rgba.Set(2, 0, {9, 9, 9, 0});
    for (const Picture* p : {&rgb, &rgba}) {
        ImagePtr img = Load(*p);
        ASSERT_TRUE(img);
        EXPECT_EQ(plat::ImageWidth(img.get()), 3);
        EXPECT_EQ(plat::ImageHeight(img.get()), 1);
        // Decoded images have four bytes per pixel whatever the source had, so the alpha of pixel
        // n is at 4n + 3: bytes 3, 7 and 11.
        EXPECT_EQ(img->rgba[3], 0);     // black: masked
        EXPECT_EQ(img->rgba[7], 255);   // almost black: kept
    }
    EXPECT_EQ(Load(rgb)->rgba[11], 255);
    EXPECT_EQ(Load(rgba)->rgba[11], 0);   // transparent stays transparent
}

TEST_F(PlatformTest, MidHandleMovesTheHandleToTheCentre) {
    ImagePtr img = Solid(5, 8);
    EXPECT_EQ(img->handle_x, 0);
    plat::MidHandleImage(img.get());
    // Half of an odd width is kept as a fraction, so the handle falls in the middle of a pixel
    // instead of being rounded to 2 or 3.
    EXPECT_EQ(img->handle_x, 2.5f);
    EXPECT_EQ(img->handle_y, 4.0f);
    // A null image is accepted: the call does nothing, and the width of null is 0.
    plat::MidHandleImage(nullptr);
    EXPECT_EQ(plat::ImageWidth(nullptr), 0);
}

TEST_F(PlatformTest, DamagedPicturesAreRefused) {
    std::vector<uint8_t> good = Picture(4, 4, 3, {1, 2, 3}).Png();
    // Half of the file still has a valid signature, so the decoder has to notice the missing data
    // rather than the wrong type.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> garbage(300, 0x5A);
    std::vector<uint8_t> huge = good;
    // In a PNG the width follows 8 bytes of signature and 8 of chunk length and type, most
    // significant byte first, so byte 16 is its top byte and the width becomes 0x7F000004.
    huge[16] = 0x7F;   // width 2 billion in the header
    for (const auto* bytes : {&truncated, &garbage, &huge}) {
        EXPECT_EQ(plat::LoadImage(bytes->data(), bytes->size()), nullptr);
        EXPECT_EQ(plat::LoadPixmap(bytes->data(), bytes->size()), nullptr);
    }
    EXPECT_EQ(plat::LoadImage(nullptr, 0), nullptr);
    // The pointer is good but the length is zero, so the length alone must decide.
    EXPECT_EQ(plat::LoadPixmap(good.data(), 0), nullptr);
}

TEST_F(PlatformTest, ReadPixelGivesColourWords) {
    Picture rgb(2, 2, 3, {0, 0, 0});
    rgb.Set(1, 0, {0x12, 0x34, 0x56});
    Picture rgba(2, 1, 4, {0, 0, 0, 0});
    rgba.Set(0, 0, {0xAB, 0xCD, 0xEF, 0x80});
    auto a = rgb.Png(), b = rgba.Png();
    std::unique_ptr<plat::Pixmap, void (*)(plat::Pixmap*)> pa(plat::LoadPixmap(a.data(), a.size()), plat::FreePixmap);
    std::unique_ptr<plat::Pixmap, void (*)(plat::Pixmap*)> pb(plat::LoadPixmap(b.data(), b.size()), plat::FreePixmap);
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(plat::PixmapWidth(pa.get()), 2);
    EXPECT_EQ(plat::PixmapHeight(pb.get()), 1);
    struct Case {
        const plat::Pixmap* pm;
        int x, y;
        uint32_t want;
    };
    // Words are alpha, red, green, blue from the top byte down. RGB sources read as fully opaque,
    // and black stays 0xFF000000 because pixmaps are not masked as images are. Positions outside
    // and a null pixmap give 0, which is also the word of a fully transparent black pixel, so a
    // caller cannot tell the two apart.
    for (Case c : {Case{pa.get(), 1, 0, 0xFF123456u}, Case{pa.get(), 0, 1, 0xFF000000u},
                   Case{pb.get(), 0, 0, 0x80ABCDEFu}, Case{pb.get(), 1, 0, 0x00000000u}, Case{pa.get(), 2, 0, 0},
                   Case{pa.get(), -1, 0, 0}, Case{pa.get(), 0, 2, 0}, Case{nullptr, 0, 0, 0}}) {
        EXPECT_EQ(plat::ReadPixel(c.pm, c.x, c.y), c.want) << c.x << "," << c.y;
    }
}

TEST_F(PlatformTest, ImagesCollidePixelExactly) {
    ImagePtr sq = Solid(4, 4);
    ImagePtr dot = Solid(2, 2);
    ImagePtr bar = Solid(20, 2);
    // With the handle in the centre the bar is placed and turned about its middle, (10, 1). The
    // rotated cases below count on this.
    plat::MidHandleImage(bar.get());
    // Left half black: only the right half is solid.
    Picture half(4, 4, 3, {0, 0, 0});
    for (int y = 0; y < 4; ++y) {
        half.Set(2, y, {9, 9, 9});
        half.Set(3, y, {9, 9, 9});
    }
    ImagePtr masked = Load(half);

    using P = plat::Placement;
    struct Case {
        const char* what;
        const plat::Image* a;
        P pa;
        const plat::Image* b;
        P pb;
        bool hit;
    };
    // A 4 pixel square at 0 covers 0 to 4, so one at 3 shares a column and one at 4 shares just an
    // edge, which is no hit. The bar at (50, 50) covers x 40 to 60 and y 49 to 51 lying flat, but
    // x 49 to 51 and y 40 to 60 at 90 degrees, where it meets the dot at (49, 56). Positive angles
    // turn from +x towards +y. Scaled twice, the square reaches 8 and so covers the dot at 6.
    const Case cases[] = {
        {"overlap by one column", sq.get(), P{0, 0}, sq.get(), P{3, 0}, true},
        {"edges touch", sq.get(), P{0, 0}, sq.get(), P{4, 0}, false},
        {"one pixel apart", sq.get(), P{0, 0}, sq.get(), P{5, 0}, false},
        {"corner overlap", sq.get(), P{0, 0}, sq.get(), P{3, 3}, true},
        {"diagonal, corners touch", sq.get(), P{0, 0}, sq.get(), P{4, 4}, false},
        {"fractional positions", sq.get(), P{0.25f, 0}, sq.get(), P{3.25f, 0}, true},
        {"bar lying flat misses", bar.get(), P{50, 50}, dot.get(), P{49, 56}, false},
        {"bar turned upright hits", bar.get(), P{50, 50, 0, 90}, dot.get(), P{49, 56}, true},
        {"bar turned 45 degrees", bar.get(), P{50, 50, 0, 45}, dot.get(), P{55, 54}, true},
        {"bar turned -45 misses there", bar.get(), P{50, 50, 0, -45}, dot.get(), P{55, 54}, false},
        {"unscaled falls short", sq.get(), P{0, 0}, dot.get(), P{6, 0}, false},
        {"scaled twice reaches", sq.get(), P{0, 0, 0, 0, 2, 2}, dot.get(), P{6, 0}, true},
        {"scaled down shrinks", sq.get(), P{0, 0, 0, 0, 0.5f, 0.5f}, dot.get(), P{2, 0}, false},
        {"black half does not count", masked.get(), P{0, 0}, dot.get(), P{0, 1}, false},
        {"coloured half counts", masked.get(), P{0, 0}, dot.get(), P{1, 1}, true},
        {"zero scale never touches", sq.get(), P{0, 0, 0, 0, 0, 1}, sq.get(), P{0, 0}, false},
        {"nonsense position", sq.get(), P{NAN, 0}, sq.get(), P{0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::ImagesCollide(c.a, c.pa, c.b, c.pb), c.hit) << c.what;
        // The same pair is asked in both orders, because the answer must not depend on which image
        // is scanned and which is looked up.
        EXPECT_EQ(plat::ImagesCollide(c.b, c.pb, c.a, c.pa), c.hit) << c.what << " (swapped)";
    }
    EXPECT_FALSE(plat::ImagesCollide(nullptr, P{}, sq.get(), P{}));
}

// ---- Files -------------------------------------------------------------------------------------------

class FileTest : public PlatformTest {
protected:
    void SetUp() override {
        // This override replaces the base one, so the headless reset has to be called by hand.
        PlatformTest::SetUp();
        // Process id and test name together keep test processes running side by side out of each
        // other's folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("zv_files_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    // googletest calls this even after a failed ASSERT, so the folder goes away either way. File
    // objects in a test body are already closed by then.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void WriteRaw(const std::string& name, const std::string& bytes) const {
        // Binary mode keeps line ends as given. The stream is a temporary that closes at the end
        // of the statement, so the bytes are on disk when this returns.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::string ReadRaw(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir_;
};

TEST_F(FileTest, IntsAndLinesRoundTrip) {
    const std::vector<int32_t> ints = {0, 1, -1, 123456789, INT32_MIN, INT32_MAX};
    {
        // The writer lives in its own block so that it is closed, and its contents written out,
        // before the file is read back raw.
        auto f = plat::File::OpenWrite(Path("data.bin"));
        ASSERT_TRUE(f);
        for (int32_t v : ints) f->WriteInt(v);
        f->WriteLine("HI SCORE");
        f->WriteLine("");
        f->WriteLine(std::string("caf\xE9", 4));
        EXPECT_TRUE(f->Ok());
    }
    std::string raw = ReadRaw("data.bin");
    // Four bytes in and eight long picks out the second and third integers, 1 and -1.
    EXPECT_EQ(raw.substr(4, 8), std::string("\x01\x00\x00\x00\xFF\xFF\xFF\xFF", 8));   // little endian
    // Text follows the integers with no marker or length between them, so a reader must know how
    // many integers to expect. The byte 0xE9 goes through unconverted.
    EXPECT_EQ(raw.substr(ints.size() * 4), std::string("HI SCORE\r\n\r\ncaf\xE9\r\n"));

    auto f = plat::File::OpenRead(Path("data.bin"));
    ASSERT_TRUE(f);
    for (int32_t want : ints) {
        int32_t got = 0;
        ASSERT_TRUE(f->ReadInt(got));
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(f->ReadLine(), "HI SCORE");
    EXPECT_EQ(f->ReadLine(), "");
    EXPECT_EQ(f->ReadLine(), std::string("caf\xE9", 4));
    // Eof is already true once the last line is taken; it does not take a failed read first. Loops
    // of the form "while not Eof, ReadLine" depend on that.
    EXPECT_TRUE(f->Eof());
    EXPECT_EQ(f->ReadLine(), "");
}

TEST_F(FileTest, ReadLineHandlesLineEnds) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // A newline or a zero byte ends a line, and carriage returns are dropped wherever they stand,
    // so "a\rb" reads as "ab". A last line without an end still counts, while an end at the very
    // end of the file does not start another, empty line.
    const Case cases[] = {
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\ntwo", {"one", "two"}},
        {"a\rb\r\r\nc\r", {"ab", "c"}},
        {std::string("x\0y\n", 4), {"x", "y"}},
        {"\n\n", {"", ""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        WriteRaw("lines.txt", c.bytes);
        auto f = plat::File::OpenRead(Path("lines.txt"));
        ASSERT_TRUE(f);
        std::vector<std::string> got;
        // The guard stops the loop after ten lines should Eof fail to turn true, so a fault shows
        // up as a wrong list instead of a hang.
        for (int guard = 0; !f->Eof() && guard < 10; ++guard) got.push_back(f->ReadLine());
        EXPECT_EQ(got, c.lines) << testing::PrintToString(c.bytes);
    }
}

TEST_F(FileTest, ReadIntStopsAtTheEndEvenMidInteger) {
    // Six bytes are one whole integer, 42, and half of another.
    WriteRaw("short.bin", std::string("\x2A\x00\x00\x00\x07\x00", 6));
    auto f = plat::File::OpenRead(Path("short.bin"));
    ASSERT_TRUE(f);
    int32_t v = 0;
    EXPECT_TRUE(f->ReadInt(v));
    EXPECT_EQ(v, 42);
    EXPECT_FALSE(f->ReadInt(v));
    // A failed read leaves the caller's value as it was. It also uses up the two leftover bytes,
    // which is why Eof holds afterwards.
    EXPECT_EQ(v, 42);
    EXPECT_FALSE(f->ReadInt(v));
    EXPECT_TRUE(f->Eof());
}

TEST_F(FileTest, OpeningFailsCleanly) {
    EXPECT_EQ(plat::File::OpenRead(Path("missing.dat")), nullptr);
    EXPECT_EQ(plat::File::OpenWrite(Path("no/such/dir/x.dat")), nullptr);
    {
        auto w = plat::File::OpenWrite(Path("trunc.dat"));
        w->WriteLine("long old contents");
    }
    {
        auto w = plat::File::OpenWrite(Path("trunc.dat"));   // truncates
        // A file opened for writing has nothing to read: it counts as being at its end and refuses
        // ReadInt.
        EXPECT_TRUE(w->Eof());
        int32_t v;
        EXPECT_FALSE(w->ReadInt(v));
    }
    EXPECT_EQ(ReadRaw("trunc.dat"), "");
    // Backslashes in a path name directories.
    WriteRaw("inner.txt", "ok\n");
    auto f = plat::File::OpenRead(dir_.string() + "\\inner.txt");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ReadLine(), "ok");
}

TEST_F(FileTest, ReplacementsAreNewFilesOfTheirOwnBesideThePath) {
    WriteRaw("keep.dat", "old");
    std::string first, second;
    // Both replacements for one path are open at the same time, so their temporary names must
    // differ or one would overwrite the other.
    auto a = plat::File::OpenReplacement(Path("keep.dat"), first);
    auto b = plat::File::OpenReplacement(Path("keep.dat"), second);
    ASSERT_TRUE(a && b);
    EXPECT_NE(first, second);
    for (const std::string& t : {first, second}) {
        // The new file has to be in the same folder, since a rename replaces a file in one step
        // just within one file system.
        EXPECT_EQ(std::filesystem::path(t).parent_path(), dir_);
        // Searching backwards from position 0 can match nowhere else, so a result of 0 means
        // "starts with".
        EXPECT_EQ(t.rfind(Path("keep.dat"), 0), 0u) << t;   // named after the file it replaces
    }
    a->WriteLine("A");
    b->WriteLine("B");
    // Finish comes before reading back, because it reports whether everything written has reached
    // the file.
    EXPECT_TRUE(a->Finish());
    EXPECT_TRUE(b->Finish());
    EXPECT_EQ(ReadRaw(std::filesystem::path(first).filename().string()), "A\r\n");
    EXPECT_EQ(ReadRaw(std::filesystem::path(second).filename().string()), "B\r\n");
    EXPECT_EQ(ReadRaw("keep.dat"), "old");   // untouched until renamed over
    // No folder: no file, and the name is left alone.
    std::string none = "unchanged";
    EXPECT_EQ(plat::File::OpenReplacement(Path("no/such/dir/x.dat"), none), nullptr);
    EXPECT_EQ(none, "unchanged");
}

TEST_F(FileTest, FinalTargetFollowsLinks) {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ / "sub");
    // sub/real is never created, so these links dangle. The target must be found all the same, as
    // a file about to be written may not exist yet.
    fs::create_symlink(Path("sub/real"), Path("abs"));     // absolute
    fs::create_symlink("sub/real", Path("rel"));           // relative to the link's folder
    fs::create_symlink("../rel", Path("sub/up"));          // a chain through a folder above
    fs::create_symlink("loop2", Path("loop1"));
    fs::create_symlink("loop1", Path("loop2"));
    struct Case {
        std::string path, target;
    };
    const Case cases[] = {
        {Path("plain"), Path("plain")},   // no link, not even a file
        {Path("abs"), Path("sub/real")},
        {Path("rel"), Path("sub/real")},
        {Path("sub/up"), Path("sub/../sub/real")},
        {Path("loop1"), ""},
        {dir_.string() + "\\rel", Path("sub/real")},
    };
    for (const Case& c : cases) {
        const std::string got = plat::FinalTarget(c.path);
        if (c.target.empty()) {
            EXPECT_EQ(got, "") << c.path;
        } else {
            // Both sides are normalised because a followed chain may keep parts such as "sub/..".
            // The weak form is used since it accepts paths whose last part does not exist.
            EXPECT_EQ(fs::weakly_canonical(got), fs::weakly_canonical(c.target)) << c.path << " -> " << got;
        }
    }
}

TEST(FixPath, BackslashesBecomeSlashes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Replacement is character by character: doubled or trailing backslashes are neither merged
    // nor dropped.
    for (Case c : {Case{"res\\ship.png", "res/ship.png"}, Case{"a\\b\\c", "a/b/c"}, Case{"plain", "plain"},
                   Case{"", ""}, Case{"\\\\", "//"}, Case{"mixed/and\\", "mixed/and/"}}) {
        EXPECT_EQ(plat::FixPath(c.in), c.out);
    }
}

// ---- Resources --------------------------------------------------------------------------------------

TEST(Resources, RegisterFindNamesClear) {
    // Leave the registry as we found it for whoever runs next.
    std::vector<std::pair<std::string, res::Blob>> saved;
    // What is saved is the name with its data pointer and size, not a copy of the bytes. Names
    // come in the order of registration, so the loop at the end restores that order as well.
    for (const auto& n : res::Names()) saved.emplace_back(n, res::Find(n));

    // The arrays are static because the registry hands back the very pointer it was given, so the
    // data must live as long as its entry.
    static const unsigned char kShip[] = {1, 2, 3}, kBoom[] = {4, 5}, kShip2[] = {9};
    res::Clear();
    EXPECT_TRUE(res::Names().empty());
    res::Register("res\\ship.png", kShip, sizeof kShip);
    res::Register("res\\boom.ogg", kBoom, sizeof kBoom);
    EXPECT_EQ(res::Names(), (std::vector<std::string>{"res\\ship.png", "res\\boom.ogg"}));
    EXPECT_EQ(res::Find("res\\boom.ogg").data, kBoom);
    EXPECT_EQ(res::Find("res\\boom.ogg").size, 2u);
    // Lookup is an exact match: slashes are not converted, case counts, and a trailing space makes
    // a different name.
    for (const char* unknown : {"res/ship.png", "RES\\SHIP.PNG", "", "res\\ship.png "}) {
        EXPECT_EQ(res::Find(unknown).data, nullptr) << unknown;
        EXPECT_EQ(res::Find(unknown).size, 0u) << unknown;
    }
    res::Register("res\\ship.png", kShip2, sizeof kShip2);   // a second filing replaces the first
    EXPECT_EQ(res::Find("res\\ship.png").data, kShip2);
    EXPECT_EQ(res::Names().size(), 2u);
    res::Clear();
    EXPECT_EQ(res::Find("res\\ship.png").size, 0u);

    // The checks above are all EXPECT for this reason: a failed ASSERT would return early and
    // leave the registry without its original entries.
    for (const auto& [n, b] : saved) res::Register(n, b.data, b.size);
}

// ---- Audio ------------------------------------------------------------------------------------------

plat::Sound OneSecond(bool loop) {
    // 16000 samples over 2 channels are 8000 frames, which at a rate of 8000 last exactly one
    // second.
    plat::Sound s;
    s.channels = 2;
    s.rate = 8000;
    s.pcm.assign(16000, 100);
    s.loop = loop;
    return s;
}

TEST_F(PlatformTest, SilentOutputPlaysOneShotsForTheirLength) {
    EXPECT_TRUE(plat::AudioSilent());
    plat::Sound shot = OneSecond(false);
    EXPECT_DOUBLE_EQ(plat::SoundSeconds(&shot), 1.0);
    plat::Channel ch = plat::AllocChannel();
    EXPECT_NE(ch, 0u);
    EXPECT_FALSE(plat::ChannelPlaying(ch));
    plat::PlayOnChannel(ch, &shot);
    EXPECT_TRUE(plat::ChannelPlaying(ch));
    for (int i = 0; i < 59; ++i) plat::Flip();   // 983 ms
    EXPECT_TRUE(plat::ChannelPlaying(ch));
    // 983 + 17 = 1000 ms, and a sound is over once its full length has passed, not one millisecond
    // later.
    plat::Delay(17);
    EXPECT_FALSE(plat::ChannelPlaying(ch));
    plat::PlayOnChannel(ch, &shot);   // from the beginning again
    plat::Delay(500);
    plat::PauseChannel(ch, true);
    plat::Delay(5000);   // paused time does not count
    // A paused channel still counts as playing. Of the second run 500 ms had been heard, so after
    // resuming 499 ms more leave it playing and the next one ends it.
    EXPECT_TRUE(plat::ChannelPlaying(ch));
    plat::PauseChannel(ch, false);
    plat::Delay(499);
    EXPECT_TRUE(plat::ChannelPlaying(ch));
    plat::Delay(1);
    EXPECT_FALSE(plat::ChannelPlaying(ch));
}

TEST_F(PlatformTest, SilentOutputLoopsUntilStopped) {
    plat::Sound loop = OneSecond(true);
    plat::Channel ch = plat::AllocChannel();
    plat::PlayOnChannel(ch, &loop);
    plat::SetChannelVolume(ch, 0.3f);
    // An hour of virtual time is 3600 times the length of the sound, and takes no real waiting.
    plat::Delay(3600 * 1000);
    EXPECT_TRUE(plat::ChannelPlaying(ch));
    plat::StopChannel(ch);
    EXPECT_FALSE(plat::ChannelPlaying(ch));
}

TEST_F(PlatformTest, StaleChannelHandlesAreIgnored) {
    plat::Sound loop = OneSecond(true);
    plat::Channel old = plat::AllocChannel();
    plat::PlayOnChannel(old, &loop);
    headless::Reset();   // a new output: every channel made before is stale
    plat::Channel fresh = plat::AllocChannel();
    EXPECT_NE(fresh, old);
    EXPECT_FALSE(plat::ChannelPlaying(old));
    plat::PlayOnChannel(fresh, &loop);
    // The bad handles are one from the previous output, zero, one not given out yet, and the
    // largest value. Playing on them must not bring a channel to life.
    for (plat::Channel stale : {old, plat::Channel{0}, fresh + 1, ~plat::Channel{0}}) {
        plat::StopChannel(stale);
        plat::PauseChannel(stale, true);
        plat::SetChannelVolume(stale, 0);
        plat::PlayOnChannel(stale, &loop);
        EXPECT_FALSE(plat::ChannelPlaying(stale));
    }
    // None of the calls on bad handles may have landed on the live channel, for instance by using
    // just part of the handle as an index.
    EXPECT_TRUE(plat::ChannelPlaying(fresh));
    std::set<plat::Channel> handles{old, fresh};
    for (int i = 0; i < 100; ++i) handles.insert(plat::AllocChannel());
    EXPECT_EQ(handles.size(), 102u);   // never handed out twice
}

TEST_F(PlatformTest, AudioOutputsAreWhatTheBackendReports) {
    EXPECT_TRUE(plat::AudioOutputs().empty());
    headless::SetAudioOutputs({"Speakers", "Headphones"});
    EXPECT_EQ(plat::AudioOutputs(), (std::vector<std::string>{"Speakers", "Headphones"}));
}

// ---- The bitmap font ---------------------------------------------------------------------------------

TEST(BitmapFont, EveryPrintableCharacterHasItsOwnGlyphInsideTheCell) {
    std::set<std::vector<uint8_t>> shapes;
    for (int c = 32; c <= 126; ++c) {
        // A glyph is 16 bytes, one per row from the top. The lowest bit is the last column, which
        // stays clear so that neighbouring letters do not touch.
        const uint8_t* g = plat::detail::BitmapGlyph(static_cast<unsigned char>(c));
        ASSERT_NE(g, nullptr);
        std::vector<uint8_t> rows(g, g + 16);
        int ink = 0;
        for (uint8_t r : rows) ink += std::popcount(r);
        if (c == ' ') {
            EXPECT_EQ(ink, 0);
        } else {
            EXPECT_GE(ink, 3) << static_cast<char>(c);
        }
        for (int r = 0; r < 16; ++r) EXPECT_EQ(rows[r] & 1, 0) << static_cast<char>(c) << " spills into the gap";
        // Ink is confined to rows 3 to 14, which leaves space between lines of text.
        for (int r : {0, 1, 2, 15}) EXPECT_EQ(rows[r], 0) << static_cast<char>(c) << " row " << r;
        shapes.insert(rows);
    }
    // Codes 32 to 126 are 95 characters. The set drops equal bitmaps, so a lower count means that
    // two characters share a shape.
    EXPECT_EQ(shapes.size(), 95u);   // no two characters look the same
    for (int c : {0, 10, 31, 127, 200, 255}) {
        // Codes outside the printable range still give 16 readable rows, all blank, so drawing
        // code need not check for null.
        const uint8_t* g = plat::detail::BitmapGlyph(static_cast<unsigned char>(c));
        EXPECT_EQ(std::count(g, g + 16, 0), 16) << c;
    }
}

TEST(BitmapFont, CapitalsSitOnTheBaselineAndDescendersGoBelow) {
    // Finds the last row with ink by letting later rows overwrite earlier ones; a blank glyph
    // gives -1.
    auto lowest = [](char c) {
        const uint8_t* g = plat::detail::BitmapGlyph(static_cast<unsigned char>(c));
        int last = -1;
        for (int r = 0; r < 16; ++r) {
            if (g[r]) last = r;
        }
        return last;
    };
    for (char c : std::string("AHMXZ0189abcxz")) EXPECT_EQ(lowest(c), 11) << c;
    // With row 15 kept blank by the test above, descenders have rows 12 to 14 to end in.
    for (char c : std::string("gjpqy")) EXPECT_GT(lowest(c), 11) << c;
}

}  // namespace
