// The audible output's mixer: voices added at their volumes and clipped, one-shots that stop when
// played out, loops that start again, paused voices held where they are.
#include <gtest/gtest.h>

#include <vector>

#include "platform/audio/audio_mixer.h"

using plat::detail::MixChunk;
using plat::detail::MixState;
using plat::detail::MixVoicesInto;

namespace {

// A chunk of `n` samples, every one `value`.
struct Chunk {
    std::vector<int16_t> samples;
    MixChunk chunk;
    Chunk(size_t n, int16_t value) : samples(n, value) {
        chunk.abuf = reinterpret_cast<const uint8_t*>(samples.data());
        chunk.alen = uint32_t(samples.size() * sizeof(int16_t));
    }
};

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
    for (Case c : cases) {
        std::vector<int16_t> out(8, 1234);
        std::vector<int32_t> acc;
        MixVoicesInto(c.voices, out.data(), out.size(), acc);
        for (int16_t s : out) EXPECT_EQ(s, c.want) << c.what;
    }
}

TEST(Mixer, OneShotsStopWhenPlayedOutLoopsGoOnPausedVoicesWait) {
    const Chunk shot(6, 100), loop(4, 200);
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
    EXPECT_EQ(voices[1].pos, 4u);
    EXPECT_TRUE(voices[2].view.playing);
    EXPECT_EQ(voices[2].pos, 0u) << "a paused voice stays where it was";
    voices[2].view.paused = false;
    MixVoicesInto(voices, out.data(), 4, acc);
    EXPECT_EQ(out, (std::vector<int16_t>{300, 300, 300, 300}));
}
