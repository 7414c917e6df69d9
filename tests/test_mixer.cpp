// The mixing core behind the audible output and a video's track: sounds converted to its format,
// the volume rule, voices added at their volumes and clipped, one-shots that stop when played
// out, loops that start again, paused voices held where they are.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/audio/mix_core.h"

using plat::detail::ConvertForMix;
using plat::detail::MixChunk;
using plat::detail::MixState;
using plat::detail::MixVoicesInto;

namespace {

// A chunk of `n` samples, every one `value`.
struct Chunk {
    std::vector<int16_t> samples;
    MixChunk chunk;
    // The chunk points into this object's own vector, so it is valid only as long as the object
    // lives. A copy would still point at the samples of the original. The length is in bytes: 8
    // samples make 16.
    Chunk(size_t n, int16_t value) : samples(n, value) {
        chunk.abuf = reinterpret_cast<const uint8_t*>(samples.data());
        chunk.alen = uint32_t(samples.size() * sizeof(int16_t));
    }
};

// The voice keeps a pointer to the chunk, so the Chunk passed in must outlive it. Volume 128 is
// full.
MixState Voice(const Chunk& c, int volume, bool loop = false, bool paused = false) {
    MixState v;
    v.view.chunk = &c.chunk;
    v.view.playing = true;
    v.view.paused = paused;
    v.view.volume = volume;
    v.loop = loop;
    return v;
}

}  // namespace

TEST(Mixer, AddsVoicesAtTheirVolumesAndClipsTheSum) {
    const Chunk a(8, 1000), b(8, -300), loud(8, 30000), low(8, -30000);
    struct Case {
        const char* what;
        std::vector<MixState> voices;
        int16_t want;
    };
    // Volumes scale by volume / 128, so 1000 at 64 gives 500, and 500 counts as 128. The sum is
    // clipped only after adding: 30000 twice is 60000, which becomes 32767.
    const std::vector<Case> cases = {
        {"one voice at full volume", {Voice(a, 128)}, 1000},
        {"half volume", {Voice(a, 64)}, 500},
        {"silenced", {Voice(a, 0)}, 0},
        {"two voices add up", {Voice(a, 128), Voice(b, 128)}, 700},
        {"a paused voice adds nothing", {Voice(a, 128), Voice(b, 128, false, true)}, 1000},
        {"clipped at the top", {Voice(loud, 128), Voice(loud, 128)}, 32767},
        {"clipped at the bottom", {Voice(low, 128), Voice(low, 128)}, -32768},
        {"a volume above full is full", {Voice(a, 500)}, 1000},
        {"nothing sounding is silence", {}, 0},
    };
    // Copied, not referenced, because mixing moves the voices on and the table is const.
    for (Case c : cases) {
        // The filler shows that the output is overwritten: with no voices it must become 0, not
        // stay at 1234.
        std::vector<int16_t> out(8, 1234);
        std::vector<int32_t> acc;
        MixVoicesInto(c.voices, out.data(), out.size(), acc);
        for (int16_t s : out) EXPECT_EQ(s, c.want) << c.what;
    }
}

TEST(Mixer, OneShotsStopWhenPlayedOutLoopsGoOnPausedVoicesWait) {
    const Chunk shot(6, 100), loop(4, 200);
    // The output takes 4 samples a call, so the loop of 4 ends exactly with each call while the
    // one-shot of 6 ends in the middle of the second.
    std::vector<MixState> voices = {Voice(shot, 128), Voice(loop, 128, true), Voice(shot, 128, false, true)};
    std::vector<int16_t> out(4);
    std::vector<int32_t> acc;
    MixVoicesInto(voices, out.data(), 4, acc);
    EXPECT_EQ(out, (std::vector<int16_t>{300, 300, 300, 300}));
    EXPECT_TRUE(voices[0].view.playing);
    MixVoicesInto(voices, out.data(), 4, acc);
    EXPECT_EQ(out, (std::vector<int16_t>{300, 300, 200, 200})) << "the one-shot runs out half-way";
    EXPECT_FALSE(voices[0].view.playing);
    EXPECT_TRUE(voices[1].view.playing) << "a loop starts again";
    // A loop that ends with the buffer stays at its end and goes back to 0 only when more samples
    // are wanted.
    EXPECT_EQ(voices[1].pos, 4u);
    EXPECT_TRUE(voices[2].view.playing);
    EXPECT_EQ(voices[2].pos, 0u) << "a paused voice stays where it was";
    voices[2].view.paused = false;
    MixVoicesInto(voices, out.data(), 4, acc);
    // The first voice has stopped, so the 100 now comes from the third, which plays from its first
    // sample.
    EXPECT_EQ(out, (std::vector<int16_t>{300, 300, 300, 300}));
}

namespace {
plat::Sound Pcm(std::vector<int16_t> pcm, int channels, int rate) {
    plat::Sound s;
    // Counted before the samples are moved away. The division drops an incomplete frame, so one
    // sample in two channels makes 0 frames; with no channels it divides by 1 instead of 0.
    s.frames = pcm.size() / size_t(channels > 0 ? channels : 1);
    s.pcm = std::move(pcm);
    s.channels = channels, s.rate = rate;
    return s;
}
// A refused sound gives an empty vector. Otherwise the chunk must point at the samples held beside
// it, with its length in bytes.
std::vector<int16_t> Converted(const plat::Sound& s) {
    const auto smp = ConvertForMix(s);
    if (!smp) return {};
    EXPECT_EQ(smp->chunk.abuf, reinterpret_cast<const uint8_t*>(smp->samples.data()));
    EXPECT_EQ(smp->chunk.alen, smp->samples.size() * sizeof(int16_t));
    EXPECT_TRUE(smp->MadeFrom(s));
    return smp->samples;
}
}  // namespace

TEST(Mixer, SoundsBecomeStereoAtTheMixersRate) {
    struct Case {
        const char* what;
        plat::Sound sound;
        std::vector<int16_t> want;   // interleaved stereo at 48 kHz
    };
    // Doubling the rate puts one frame between two, and the last is repeated because nothing
    // follows it. The step is rounded, not the result: from 0 to -3 half a step is -1.5, rounded
    // to -2, giving -2; from -3 to 0 it is 1.5, rounded to 2, giving -1.
    const std::vector<Case> cases = {
        {"stereo at the mixer's rate as it is", Pcm({100, -100, 200, -200}, 2, 48000), {100, -100, 200, -200}},
        {"mono on both sides", Pcm({7, -9}, 1, 48000), {7, 7, -9, -9}},
        {"half the rate: every other sample between two, the last held",
         Pcm({0, 1000, 2000}, 1, 24000),
         {0, 0, 500, 500, 1000, 1000, 1500, 1500, 2000, 2000, 2000, 2000}},
        {"half a step is rounded away from zero", Pcm({0, -3, 0, 3}, 1, 24000),
         {0, 0, -2, -2, -3, -3, -1, -1, 0, 0, 2, 2, 3, 3, 3, 3}},
        {"beyond two channels the first two", Pcm({1, 2, 3, 4, 5, 6}, 3, 48000), {1, 2, 4, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(Converted(c.sound), c.want) << c.what;

    // 10 ms at 44.1 kHz is 10 ms at 48 kHz, and a second conversion gives the same samples.
    std::vector<int16_t> tone(441);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(double(i) * 0.07));
    const plat::Sound s = Pcm(tone, 1, 44100);
    const std::vector<int16_t> once = Converted(s);
    // 441 frames * 48000 / 44100 is 480 frames, each with two samples.
    EXPECT_EQ(once.size(), 480u * 2);
    EXPECT_EQ(Converted(s), once);
}

TEST(Mixer, SoundsThatCannotBeConvertedGiveNoChunk) {
    struct Case {
        const char* what;
        plat::Sound sound;
    };
    // The long sound would need 30000 * 48000 frames of 4 bytes, about 5.76 GB, more than a 32-bit
    // byte length can hold.
    const std::vector<Case> cases = {
        {"no samples", Pcm({}, 1, 44100)},
        {"no channels", Pcm({1, 2}, 0, 44100)},
        {"too many channels", Pcm(std::vector<int16_t>(9, 1), 9, 44100)},
        {"no rate", Pcm({1, 2}, 1, 0)},
        {"a negative rate", Pcm({1, 2}, 1, -48000)},
        {"less than one frame", Pcm({1}, 2, 48000)},
        // 30000 frames at 1 Hz would be over 5 GB at 48 kHz: refused before anything is made.
        {"longer than a chunk can be", Pcm(std::vector<int16_t>(30000, 1), 1, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(ConvertForMix(c.sound), nullptr) << c.what;
}

TEST(Mixer, AChannelsVolumeBecomesAVoicesVolume) {
    const struct {
        float channel;
        int voice;
    } cases[] = {{1.0f, 128}, {0.5f, 64}, {0.3f, 38}, {0.0f, 0}, {2.0f, 128}, {-1.0f, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 128}};
    // The factor is 128 and fractions are dropped: 0.3 gives 38.4 and so 38. Values outside 0 to 1
    // are held at the ends, infinity included, and NaN, which no comparison would catch as too low
    // or too high, counts as silence.
    for (const auto& c : cases) EXPECT_EQ(plat::detail::MixVolume(c.channel), c.voice) << c.channel;
}
