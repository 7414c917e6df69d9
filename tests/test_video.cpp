// Videos of replays: the off-line mixer's sound track, and the program's --video made of a
// regression demo, read back and held against the game's own frames and sounds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/backend.h"
#include "platform/cpu/headless_pixels.h"
#include "replay_games.h"
#include "video/video.h"
#include "video/yuv420.h"
#include "video_decode.h"

namespace fs = std::filesystem;

namespace {

// Tests the sound mixer by plain arithmetic and the colour conversion against its formula, then
// runs the built programs as child processes and reads back the videos they write. Where a video
// is held against the game, the replay is played again in this process: a frame hook keeps chosen
// pictures while a mixer, fed through the sound tap, builds the track. Hook, tap and backend
// belong to the whole process, so they are set before the replay runs and put back after it. The
// program tests work in a folder of their own that goes away with the test.
std::string Demo(const char* name) { return std::string(ZV_DEMO_DIR) + "/" + name; }

// A sound of `frames` sample frames, every one `value` (on every channel).
plat::Sound Constant(int frames, int16_t value, int channels = 1, int rate = kTrackRate, bool loop = false) {
    plat::Sound s;
    // Values are counted per channel, s.frames per moment: 150 stereo frames hold 300 values but
    // still last 150 frames.
    s.pcm.assign(size_t(frames) * size_t(channels), value);
    s.channels = channels, s.rate = rate, s.loop = loop;
    s.frames = size_t(frames);
    return s;
}

// ---- The mixer ----

TEST(TrackMixer, PlaysEachSoundAtItsVolumeHeldWhilePausedRepeatedWhenLooped) {
    struct Case {
        const char* what;
        plat::Sound sound;
        float volume;
        int pause_after, resume_after;   // in 100-frame steps; -1: never
        int stop_after;
        std::vector<int> expect;         // left sample at the start of each 100-frame step
    };
    // Steps begin at frames 0, 100, 200 and so on, so a sound of 250 frames is heard at the start
    // of three steps and gone at the fourth. Paused at step 1 and resumed at step 3, it goes on
    // from its frame 100, which leaves two more steps with sound.
    const std::vector<Case> cases = {
        {"one-shot, full volume, then silent", Constant(250, 1000), 1.0f, -1, -1, -1, {1000, 1000, 1000, 0, 0}},
        {"half volume", Constant(250, 1000), 0.5f, -1, -1, -1, {500, 500, 500, 0, 0}},
        {"paused for two steps, goes on where it was", Constant(250, 1000), 1.0f, 1, 3, -1, {1000, 0, 0, 1000, 1000, 0}},
        {"looped, until stopped", Constant(150, 800, 1, kTrackRate, true), 1.0f, -1, -1, 4, {800, 800, 800, 800, 0}},
        {"half the rate lasts twice as long", Constant(100, 1000, 1, kTrackRate / 2), 1.0f, -1, -1, -1, {1000, 1000, 0}},
        {"stereo keeps its sides", Constant(150, -700, 2), 1.0f, -1, -1, -1, {-700, -700, 0}},
    };
    for (const Case& c : cases) {
        TrackMixer m;
        m.Volume(7, c.volume);
        m.Played(7, &c.sound);
        std::vector<int16_t> out;
        for (size_t step = 0; step < c.expect.size(); ++step) {
            // Pause, resume and stop come before the mixing, so they must already show in the
            // first sample of the same step.
            if (int(step) == c.pause_after) m.Paused(7, true);
            if (int(step) == c.resume_after) m.Paused(7, false);
            if (int(step) == c.stop_after) m.Stopped(7);
            m.Mix(100, out);
            // The one vector serves all steps, so 200 values (100 stereo frames) each time also
            // shows that Mix replaces its content and does not append.
            ASSERT_EQ(out.size(), 200u);
            EXPECT_EQ(out[0], c.expect[step]) << c.what << ", step " << step;
            EXPECT_EQ(out[1], c.expect[step]) << c.what << ", right side, step " << step;
        }
        EXPECT_EQ(m.Voices(), 0u) << c.what << ": played out or stopped, the channel is let go";
    }
}

TEST(TrackMixer, SoundsAddUpAndClipAtTheEdge) {
    // 20000 - 3000 gives 17000; with the second 20000 the sum is 37000, beyond 16 bits, and must
    // stop at 32767 instead of wrapping to a negative value.
    const plat::Sound a = Constant(100, 20000), b = Constant(100, 20000), c = Constant(100, -3000);
    TrackMixer m;
    m.Played(1, &a);
    m.Played(2, &c);
    std::vector<int16_t> out;
    m.Mix(10, out);
    EXPECT_EQ(out[0], 17000);
    m.Played(3, &b);
    m.Mix(10, out);
    EXPECT_EQ(out[0], 32767);
    m.Played(1, &a);   // played again on its channel: from the start, not twice
    m.Stopped(3);
    // The -3000 sound has played 20 of its 100 frames and ends after 80 more; the restarted one
    // has all 100 ahead. So frame 0 holds 17000 and frame 94 holds 20000 alone.
    m.Mix(95, out);
    EXPECT_EQ(out[0], 17000);
    EXPECT_EQ(out[2 * 94], 20000) << "the one played again is still sounding after the other ended";
}

// ---- The pictures' colours ----

// The studio-range BT.601 values of a colour (a 2 x 2 block's mean for Cb and Cr).
struct Ycc {
    double y, cb, cr;
};
Ycc Bt601(double r, double g, double b) {
    // Takes 0 to 255 per colour and leaves the result unrounded. The three luma weights add up to
    // 219, so white gives 16 + 219 = 235; each chroma row adds up to 0, so any grey gives 128.
    return {16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255, 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255,
            128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255};
}

TEST(Yuv420, PlainColoursComeOutAtTheirStudioValues) {
    // Red, for one: luma 16 + 65.481 is 81 when rounded, Cb 128 - 37.797 is 90 and Cr 128 + 112 is
    // 240.
    const struct {
        uint32_t rgb;
        int y, cb, cr;
    } cases[] = {{0x000000, 16, 128, 128}, {0xFFFFFF, 235, 128, 128}, {0xFF0000, 81, 90, 240},
                 {0x00FF00, 145, 54, 34},  {0x0000FF, 41, 240, 110},  {0x808080, 126, 128, 128},
                 {0xFF000000, 16, 128, 128}};   // the unused top byte counts for nothing
    for (const auto& c : cases) {
        // Wide enough for whole runs of sixteen and a few pixels after them.
        constexpr int kW = 36, kH = 4;
        std::vector<uint32_t> px(kW * kH, c.rgb);
        // Cb and Cr have one value for each 2 x 2 block, so their planes are 18 by 2 here.
        std::vector<uint8_t> y(kW * kH), cb(kW / 2 * kH / 2), cr(kW / 2 * kH / 2);
        ToYuv420(px.data(), kW, kH, kW, y.data(), kW, cb.data(), kW / 2, cr.data(), kW / 2);
        // A plain picture has the same colour in each block, so every value must match exactly, in
        // the runs of sixteen as well as in the 4 pixels left over.
        for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(y[i], c.y) << std::hex << c.rgb << std::dec << " at " << i;
        for (int i = 0; i < kW / 2 * kH / 2; ++i) {
            ASSERT_EQ(cb[i], c.cb) << std::hex << c.rgb << std::dec << " at " << i;
            ASSERT_EQ(cr[i], c.cr) << std::hex << c.rgb << std::dec << " at " << i;
        }
    }
}

TEST(Yuv420, EveryPixelAndBlockOfAFrameWithinStridesAsTheFormulaHasIt) {
    // Lines of colour over black, noise here and there: runs of black, runs with something on
    // them, the last pixels of each row beyond whole runs; rows `pitch` words apart, planes
    // with wider strides than they need (whose margins stay as they were).
    constexpr int kW = 150, kH = 38, kPitch = 161, kYs = 160, kCs = 90;
    std::vector<uint32_t> px(size_t(kPitch) * kH, 0);
    // The seed is fixed, so a failure comes back with the same picture.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int yy = 0; yy < kH; ++yy)
        for (int x = 0; x < kW; ++x) {
            uint32_t& p = px[size_t(yy) * kPitch + x];
            if (x % 37 == 5 || yy == 9 || (x > 100 && yy > 20)) p = next() & 0xFFFFFF;
            // The last column is always coloured: 150 is nine runs of sixteen and 6 pixels more,
            // and a tail that was left out or taken for black would show here.
            if (x == kW - 1) p = 0x20FF40;
        }
    // The formula never gives less than 16, so a 7 can only be a byte nobody wrote. That is right
    // in the margins; inside the picture it would be at least 9 steps off.
    std::vector<uint8_t> y(size_t(kYs) * kH, 7), cb(size_t(kCs) * kH / 2, 7), cr(size_t(kCs) * kH / 2, 7);
    ToYuv420(px.data(), kW, kH, kPitch, y.data(), kYs, cb.data(), kCs, cr.data(), kCs);
    // Shift 16 picks red, 8 green and 0 blue out of a 0xRRGGBB word.
    auto at = [&](int x, int yy, int shift) { return double(px[size_t(yy) * kPitch + x] >> shift & 0xFF); };
    int worst = 0;
    for (int yy = 0; yy < kH; ++yy)
        for (int x = 0; x < kYs; ++x) {
            if (x >= kW) {
                ASSERT_EQ(y[size_t(yy) * kYs + x], 7) << "beyond the row at " << x << ", " << yy;
                continue;
            }
            const Ycc want = Bt601(at(x, yy, 16), at(x, yy, 8), at(x, yy, 0));
            // Errors are kept as whole tenths of a step, so one number can hold the worst of all
            // three planes.
            worst = std::max(worst, int(std::lround(std::fabs(y[size_t(yy) * kYs + x] - want.y) * 10)));
        }
    for (int yy = 0; yy < kH / 2; ++yy)
        for (int x = 0; x < kCs; ++x) {
            if (x >= kW / 2) {
                ASSERT_EQ(cb[size_t(yy) * kCs + x], 7);
                ASSERT_EQ(cr[size_t(yy) * kCs + x], 7);
                continue;
            }
            double r = 0, g = 0, b = 0;
            // k runs over the block's four pixels: k % 2 is the column, k / 2 the row. The colours
            // are averaged first and converted once.
            for (int k = 0; k < 4; ++k)
                r += at(2 * x + k % 2, 2 * yy + k / 2, 16) / 4, g += at(2 * x + k % 2, 2 * yy + k / 2, 8) / 4,
                    b += at(2 * x + k % 2, 2 * yy + k / 2, 0) / 4;
            const Ycc want = Bt601(r, g, b);
            worst = std::max(worst, int(std::lround(std::fabs(cb[size_t(yy) * kCs + x] - want.cb) * 10)));
            worst = std::max(worst, int(std::lround(std::fabs(cr[size_t(yy) * kCs + x] - want.cr) * 10)));
        }
    // Rounding to a whole step can be off by 0.5, which counts as 5; a limit of 6 lets through
    // errors below 0.65.
    EXPECT_LE(worst, 6) << "tenths of a step off the formula";   // rounding to whole steps, and a little
}

// ---- The program ----

struct Ran {
    // Stays -1 when the program could not be started through the shell or did not end by a normal
    // exit.
    int status = -1;
    std::string out;
};
Ran RunGame(const std::string& args, const char* program = ZV_GAME_BIN) {
    Ran r;
    // The arguments reach the shell as they are, so callers quote their own paths. The error
    // stream is dropped; out holds only what the program prints on its standard output.
    FILE* p = ::popen((std::string("'") + program + "' " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    // Output is read to its end first, so the program is never cut off in the middle of printing;
    // pclose then waits for it and gives its exit status.
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class VideoTest : public ReplayTest {
protected:
    void SetUp() override {
        ReplayTest::SetUp();
        // mkdtemp writes the folder's real name over the X's, so this must be an array of our own
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zv_video_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        ReplayTest::TearDown();
        // A test may have switched to the pixel backend; the next one must not inherit it.
        plat::UseHeadlessBackend();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The order is whatever the file system gives, so sort before comparing with a list.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }
    std::string dir_;
};

// How far two pictures are apart: the largest difference of an 8 x 8 block's mean colour
// (the encoder smears thin lines within a block, but keeps what a block shows).
int BlockDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w, int h) {
    // Each colour channel is judged by itself, and blocks that do not fit whole at the right or
    // bottom edge are left out. A single pixel that is off by 255 moves its block's mean by only
    // 255 / 64 = 3.
    int worst = 0;
    for (int by = 0; by + 8 <= h; by += 8)
        for (int bx = 0; bx + 8 <= w; bx += 8)
            for (int shift = 0; shift <= 16; shift += 8) {
                int sa = 0, sb = 0;
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        sa += int(a[size_t(y) * w + x] >> shift & 0xFF);
                        sb += int(b[size_t(y) * w + x] >> shift & 0xFF);
                    }
                worst = std::max(worst, std::abs(sa - sb) / 64);
            }
    return worst;
}

// Loudness of each 1/10 s of an interleaved stereo track.
std::vector<double> Envelope(const std::vector<float>& s) {
    std::vector<double> e;
    // Two values per frame, left and right. Each window gives the root of its mean square, and a
    // last window that is not full is dropped.
    const size_t step = kTrackRate / 10 * 2;
    for (size_t at = 0; at + step <= s.size(); at += step) {
        double sum = 0;
        for (size_t i = at; i < at + step; ++i) sum += double(s[i]) * s[i];
        e.push_back(std::sqrt(sum / double(step)));
    }
    return e;
}

TEST_F(VideoTest, TheLostDemoBecomesAVideoOfItsOwnFramesAndSounds) {
    constexpr int kW = 320, kH = 240;
    const std::string out = dir_ + "/lost.webm";
    const Ran made = RunGame("--video '" + out + "' --video-size 320x240 --replay '" + Demo("lost.zvr") +
                             "' --poster '" + dir_ + "/lost.png'");
    ASSERT_EQ(made.status, 0) << made.out;
    // Making a video must not change what the program reports: its output is the same as that of a
    // run that only checks.
    EXPECT_EQ(made.out, RunGame("--replay '" + Demo("lost.zvr") + "' --check").out) << "the check's own line";
    std::vector<std::string> files = Files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"lost.png", "lost.webm"})) << "nothing else left beside them";

    // The game played again here, on the same drawing, its frames and sound track kept.
    Replay r;
    ASSERT_EQ(ReadReplayFile(Demo("lost.zvr"), r), "");
    const std::vector<long> at = {90, 700, 1300, 2150};
    std::vector<std::vector<uint32_t>> frames(at.size());
    // Drawn at the video's own size, so pictures can be compared pixel for pixel without scaling.
    plat::UseHeadlessPixelBackend(kW, kH, true);
    FreshProgram();
    headless::SetRecording(false);
    TrackMixer mixer;
    plat::SetSoundTap(&mixer);
    std::vector<float> track;
    std::vector<int16_t> chunk;
    long shown = 0;
    std::vector<uint32_t> middle;
    headless::SetFrameHook([&](long) {
        // Frames are counted from 0 by shown, not by the hook's argument. Of 2201 frames the
        // middle one is number 1100, the one expected as the poster.
        if (shown == long(r.frames / 2)) middle = headless::FramePixels();
        for (size_t k = 0; k < at.size(); ++k)
            if (at[k] == shown) frames[k] = headless::FramePixels();
        ++shown;
        // One picture's length of sound is mixed for each frame, which keeps the track as long as
        // the pictures. Scaled to -1 to 1, it can be compared with the decoded floats.
        mixer.Mix(kTrackFramesPerPicture, chunk);
        for (int16_t v : chunk) track.push_back(float(v) / 32768.0f);
    });
    const PlaybackResult res = CheckReplay(r);
    // The hook and the tap refer to locals of this test, so both are let go before the next ASSERT
    // can leave the function.
    headless::SetFrameHook(nullptr);
    plat::SetSoundTap(nullptr);
    ASSERT_TRUE(res.ended_as_recorded);

    const DecodedVideo v = DecodeVideo(out, at);
    ASSERT_EQ(v.error, "");
    EXPECT_EQ(v.video_codec, "vp9");
    EXPECT_EQ(v.audio_codec, "opus");
    EXPECT_NE(v.container.find("webm"), std::string::npos);
    EXPECT_EQ(v.width, kW);
    EXPECT_EQ(v.height, kH);
    EXPECT_DOUBLE_EQ(v.fps, 60.0);
    // One picture for each replay frame, none dropped or doubled.
    EXPECT_EQ(v.pictures, long(r.frames));
    EXPECT_NEAR(v.duration, r.frames / 60.0, 0.1);

    for (size_t k = 0; k < at.size(); ++k) {
        ASSERT_EQ(v.kept[k].size(), size_t(kW * kH)) << "picture " << at[k];
        const int same = BlockDifference(v.kept[k], frames[k], kW, kH);
        // Near enough that small rocks and the grid's lines are still there (a starved encoder
        // that smears them away is twice as far off).
        EXPECT_LE(same, 15) << "picture " << at[k] << " is not the game's frame";
        // The measure tells frames apart: the same picture against another moment of the game.
        const int other = BlockDifference(v.kept[k], frames[(k + 1) % at.size()], kW, kH);
        // The gap grows with the error allowed above: if the right frame differs by 15, the wrong
        // one must differ by more than 50. The last moment is held against the first.
        EXPECT_GT(other, 2 * same + 20) << "picture " << at[k];
    }

    // The poster: the middle frame, exactly as drawn.
    const std::vector<uint8_t> png = FileBytes(dir_ + "/lost.png");
    int pw = 0, ph = 0;
    bool had_alpha = false;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(plat::detail::DecodePng(png.data(), png.size(), pw, ph, rgba, had_alpha));
    // Both sides in one number: 320 x 240 gives 3200240, so swapped sides fail too.
    ASSERT_EQ(pw * 10000 + ph, kW * 10000 + kH);
    ASSERT_EQ(middle.size(), size_t(kW * kH));
    // The PNG's bytes are packed into 0xRRGGBB, without alpha. Unequal pixels are counted, so a
    // wrong poster gives one failure and not thousands.
    size_t unequal = 0;
    for (size_t i = 0; i < middle.size(); ++i)
        unequal += (uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 | rgba[i * 4 + 2]) != middle[i];
    EXPECT_EQ(unequal, 0u);

    // Loud where the game sounded, quiet where it did not, moment by moment.
    const std::vector<double> want = Envelope(track), got = Envelope(v.sound);
    // The decoded sound may come out one window shorter than the game's, but no more.
    ASSERT_GE(got.size() + 1, want.size());
    int loud = 0, quiet = 0;
    for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
        // Windows between the two limits are not judged: close to silence, a tiny difference would
        // make a large ratio.
        if (want[i] > 0.02) {
            ++loud;
            EXPECT_NEAR(got[i] / want[i], 1.0, 0.15) << "at " << i / 10.0 << " s";
        } else if (want[i] < 0.0005) {
            ++quiet;
            EXPECT_LT(got[i], 0.003) << "at " << i / 10.0 << " s";
        }
    }
    // Without these counts, a replay with no sound at all would pass the loop above.
    EXPECT_GT(loud, 20);
    EXPECT_GT(quiet, 0);
}

// The picture's packets of a WebM file: each one's bytes and whether it is a key frame.
struct VideoPackets {
    // Empty when the file was read. data and key run side by side, one entry per packet, in the
    // order of the file.
    std::string error;
    std::vector<std::string> data;
    std::vector<bool> key;
};
VideoPackets ReadVideoPackets(const std::string& path) {
    VideoPackets v;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return v.error = "cannot open", v;
    const int vi = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int videos = 0;
    // Two encoders must still end up in a single picture stream, so a second one counts as an
    // error.
    for (unsigned i = 0; i < in->nb_streams; ++i) videos += in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (vi < 0 || videos != 1) v.error = "not one picture stream";
    AVPacket* pkt = av_packet_alloc();
    // After an error nothing is read, but control still reaches the clean-up below.
    while (v.error.empty() && av_read_frame(in, pkt) >= 0) {
        if (pkt->stream_index == vi) {
            // The bytes are copied, because the packet's own buffer is given back right after;
            // that goes for sound packets as well.
            v.data.emplace_back(reinterpret_cast<const char*>(pkt->data), size_t(pkt->size));
            v.key.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&in);
    return v;
}

// Made where one core is usable (one encoder) and where two are (two encoders on alternate
// key-frame groups): the very same picture bytes, a key frame every two seconds.
TEST_F(VideoTest, OneEncoderOrTwoMakeTheSameVideo) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Asks which cores this process may use, since taskset can only pin to those; simply taking 0
    // and 1 could fail in a restricted container.
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    if (cpus.size() < 2) GTEST_SKIP() << "one core usable here";
    Replay r;
    ASSERT_EQ(ReadReplayFile(Demo("lost.zvr"), r), "");
    VideoPackets made[2];
    for (int n = 1; n <= 2; ++n) {
        const std::string out = dir_ + "/v" + std::to_string(n) + ".webm";
        const std::string cores = n == 1 ? std::to_string(cpus[0]) : std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
        // taskset is the program run here and the game its argument. With cores 0 and 1 allowed
        // the second round runs taskset -c 0,1 and then the game, which inherits the limit.
        const Ran ran = RunGame("-c " + cores + " '" + ZV_GAME_BIN + "' --video '" + out +
                                    "' --video-size 160x120 --replay '" + Demo("lost.zvr") + "'",
                                "taskset");
        ASSERT_EQ(ran.status, 0) << ran.out;
        made[n - 1] = ReadVideoPackets(out);
        ASSERT_EQ(made[n - 1].error, "");
        ASSERT_EQ(made[n - 1].data.size(), size_t(r.frames)) << n << " encoder(s)";
        // 120 pictures at 60 a second are the two seconds, so 0, 120, 240 and so on are key frames
        // and no others.
        for (size_t i = 0; i < made[n - 1].key.size(); ++i)
            ASSERT_EQ(made[n - 1].key[i], i % 120 == 0) << "picture " << i << ", " << n << " encoder(s)";
        if (n == 2) {
            // The two-encoder file is also decoded, as equal packets alone do not show that it
            // plays; 119 and 120 lie on either side of the first joint between groups.
            const DecodedVideo v = DecodeVideo(out, {0, 119, 120, long(r.frames) - 1});
            ASSERT_EQ(v.error, "");
            EXPECT_EQ(v.pictures, long(r.frames));
            EXPECT_NEAR(v.duration, r.frames / 60.0, 0.1);
        }
    }
    // Both lists were found to have r.frames entries, so one index fits both.
    for (size_t i = 0; i < made[0].data.size(); ++i)
        ASSERT_EQ(made[0].data[i], made[1].data[i]) << "picture " << i;
}

TEST_F(VideoTest, AReplayThatDoesNotCheckMakesNoVideo) {
    Replay r;
    ASSERT_EQ(ReadReplayFile(Demo("lost.zvr"), r), "");
    // Played otherwise: the first keys of the game are gone.
    Replay other = r;
    // Dropping the first third of the events leaves a well-formed file whose game runs
    // differently.
    other.events.erase(other.events.begin(), other.events.begin() + long(other.events.size() / 3));
    other.logic_id = kLogicBuildId;   // this build's own game, so a plain difference
    std::string error;
    ASSERT_TRUE(WriteReplayFile(dir_ + "/other.zvr", other, error)) << error;
    // Damaged: cut short.
    std::vector<uint8_t> bytes = EncodeReplay(r);
    bytes.resize(bytes.size() / 2);
    FILE* f = std::fopen((dir_ + "/cut.zvr").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    const struct {
        const char* file;
        int status;
    } cases[] = {{"other.zvr", kReplayDiverged}, {"cut.zvr", kReplayUnreadable}, {"missing.zvr", kReplayUnreadable}};
    for (const char* program : {ZV_GAME_BIN, ZV_CHECK_BIN})
    for (const auto& c : cases) {
        const std::string replay = "'" + dir_ + "/" + c.file + "'";
        // The plain check is the yardstick: asked for a video, the program must give the same exit
        // status and the same output.
        const Ran check = RunGame("--replay " + replay + " --check", program);
        const Ran made = RunGame("--replay " + replay + " --video '" + dir_ + "/v.webm' --video-size 160x120 --poster '" +
                                     dir_ + "/v.png'",
                                 program);
        EXPECT_EQ(made.status, c.status) << c.file << " by " << program;
        EXPECT_EQ(made.status, check.status) << c.file;
        EXPECT_EQ(made.out, check.out) << c.file;
        EXPECT_FALSE(fs::exists(dir_ + "/v.webm")) << c.file;
        EXPECT_FALSE(fs::exists(dir_ + "/v.png")) << c.file;
        // Only the replays written above may remain, so a half-made video under some other name is
        // caught too.
        for (const std::string& name : Files())
            EXPECT_TRUE(name.ends_with(".zvr")) << c.file << " left " << name;
    }
}

TEST_F(VideoTest, AVideoThatCannotBeWrittenSaysSo) {
    // The replay itself is good, so the only thing that can fail is opening the file in a folder
    // that does not exist.
    const Ran made = RunGame("--replay '" + Demo("lost.zvr") + "' --video '" + dir_ + "/no/such/folder/v.webm'");
    EXPECT_EQ(made.status, kVideoFailed);
    EXPECT_EQ(made.out, "") << "nothing was checked";
    EXPECT_TRUE(Files().empty());
}

// The score server renders with the checker: the same video from it.
TEST_F(VideoTest, TheCheckerMakesTheVideoToo) {
    const Ran made = RunGame("--replay '" + Demo("lost.zvr") + "' --video '" + dir_ + "/v.webm' --video-size 160x120",
                             ZV_CHECK_BIN);
    ASSERT_EQ(made.status, 0);
    // The last number is the replay's frame count, which the video's picture count must equal.
    EXPECT_EQ(made.out, "ok 5400 1 2201\n");
    const DecodedVideo v = DecodeVideo(dir_ + "/v.webm", {});
    EXPECT_EQ(v.error, "");
    EXPECT_EQ(v.pictures, 2201);
    EXPECT_EQ(v.width * 10000 + v.height, 160 * 10000 + 120);
}

TEST(VideoSize, OnlySizesAVideoCanHave) {
    // 641 and 47 are odd and would cut a 2 x 2 colour block in half; 99999999999 does not fit an
    // int. For refused texts only the answer false is checked, not what w and h hold.
    const struct {
        const char* text;
        bool ok;
        int w, h;
    } cases[] = {{"1024x768", true, 1024, 768}, {"640x480", true, 640, 480}, {"3840x2160", true, 3840, 2160},
                 {"641x480", false, 0, 0},      {"64x47", false, 0, 0},     {"4000x2000", false, 0, 0},
                 {"x480", false, 0, 0},         {"640x", false, 0, 0},      {"640*480", false, 0, 0},
                 {"-640x480", false, 0, 0},     {"99999999999x2", false, 0, 0}, {"", false, 0, 0}};
    for (const auto& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(ParseVideoSize(c.text, w, h), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(w * 10000 + h, c.w * 10000 + c.h) << c.text;
        }
    }
}

}  // namespace
