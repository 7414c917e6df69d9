// The sound registry through our mixer on SDL's dummy driver: nothing is heard, but the
// mixer really decodes, mixes and times every sound. The mixer voice a sound went to is
// found by its chunk, so what the registry asked for can be read back from the mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "game/game.h"
#include "platform/audio/audio_mixer.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "sound_catalogue.h"

namespace {

Sound* Record(const std::string& name) {
    const std::string fx = SoundName(name);
    return Sound_List.FindFirst([&](Sound& s) { return s.FX == fx; });
}

// The mixer channels that are sounding (or paused) with this sound's data.
std::vector<int> MixerChannelsOf(const std::string& name) {
    std::vector<int> out;
    const Sound* s = Record(name);
    if (!s || !s->soundFX || !s->soundFX->device_data) return out;
    const std::vector<plat::detail::MixVoice> voices = plat::detail::MixerVoices();
    for (size_t c = 0; c < voices.size(); ++c)
        if (voices[c].chunk == s->soundFX->device_data && voices[c].playing) out.push_back(int(c));
    return out;
}

int MixerVolumeOf(const std::string& name) {
    const std::vector<int> chans = MixerChannelsOf(name);
    return chans.size() == 1 ? plat::detail::MixerVoices()[size_t(chans[0])].volume : -1;
}

class SoundMixerTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_FALSE(plat::AudioSilent()) << "the mixer did not open, sounds went to the silent output";
        ResetSoundState();
        res::Clear();
        res::RegisterAll();
        for (const CatalogueEntry& e : kCatalogue) ASSERT_EQ(Sound::Load(e.path, e.loop, e.loop), 1) << e.path;
    }
    void TearDown() override {
        Sound::Stop("all");
        Sound::GlobalVolume(100.0f);
    }
};

}  // namespace

TEST_F(SoundMixerTest, TheDummyDriverRunsTheRealMixerAndItsOutputsAreListed) {
    EXPECT_FALSE(plat::AudioSilent());
    const std::vector<std::string> outputs = plat::AudioOutputs();
    ASSERT_FALSE(outputs.empty());
    std::string lines;
    for (const std::string& o : outputs) lines += o + "\n";
    testing::internal::CaptureStdout();
    PrepareAudio();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), lines);
}

TEST_F(SoundMixerTest, EverySoundDecodesAndSoundsInTheMixer) {
    ASSERT_EQ(Sound_List.Count(), 24u);
    for (const CatalogueEntry& e : kCatalogue) {
        const Sound* s = Record(e.name);
        ASSERT_NE(s, nullptr) << e.name;
        EXPECT_NE(s->soundFX->device_data, nullptr) << e.name << " has no mixer chunk";
        EXPECT_GT(plat::SoundSeconds(s->soundFX), 0.1) << e.name;
        Sound::Play(e.name);
        EXPECT_EQ(Sound::IsPlaying(e.name), 1) << e.name;
        EXPECT_EQ(MixerChannelsOf(e.name).size(), 1u) << e.name;
    }
    // All 24 at once, each on a mixer channel of its own.
    std::vector<int> used;
    for (const CatalogueEntry& e : kCatalogue)
        for (int c : MixerChannelsOf(e.name)) used.push_back(c);
    std::sort(used.begin(), used.end());
    EXPECT_EQ(std::unique(used.begin(), used.end()) - used.begin(), 24);

    Sound::Stop("all");
    for (const CatalogueEntry& e : kCatalogue) {
        EXPECT_EQ(Sound::IsPlaying(e.name), 0) << e.name;
        EXPECT_TRUE(MixerChannelsOf(e.name).empty()) << e.name;
    }
}

TEST_F(SoundMixerTest, PlayingAgainLeavesOneVoiceOfThatSound) {
    Sound::Play("exp3");
    Sound::Play("exp4");
    plat::Delay(50);
    const plat::Channel first = Record("exp3")->channel;
    Sound::Play("exp3");
    EXPECT_FALSE(plat::ChannelPlaying(first));
    EXPECT_EQ(MixerChannelsOf("exp3").size(), 1u);
    EXPECT_EQ(MixerChannelsOf("exp4").size(), 1u);
    EXPECT_EQ(Sound::IsPlaying("exp4"), 1);
}

TEST_F(SoundMixerTest, LoopSoundsThroughRealFramesUntilStopped) {
    const double len = plat::SoundSeconds(Record("MotherSND-loop")->soundFX);
    const uint32_t run_ms = std::max(1500u, static_cast<uint32_t>(len * 1000) + 300);   // round at least once
    Sound::Play("MotherSND-loop");
    const uint32_t t0 = plat::Millisecs();
    int silent = 0, frames = 0;
    while (plat::Millisecs() - t0 < run_ms || frames < 60) {
        plat::Flip();
        ++frames;
        silent += Sound::IsPlaying("MotherSND-loop") == 0;
        ASSERT_LT(frames, 1000) << "frames are not paced";
    }
    EXPECT_EQ(silent, 0) << "over " << frames << " frames";
    EXPECT_EQ(MixerChannelsOf("MotherSND-loop").size(), 1u);
    Sound::Stop("MotherSND-loop");
    EXPECT_EQ(Sound::IsPlaying("MotherSND-loop"), 0);
    EXPECT_TRUE(MixerChannelsOf("MotherSND-loop").empty());
}

TEST_F(SoundMixerTest, OneShotEndsAfterItsLength) {
    for (const char* name : {"DingSND", "player_shoot"}) {
        const double len = plat::SoundSeconds(Record(name)->soundFX);
        Sound::Play(name);
        EXPECT_EQ(Sound::IsPlaying(name), 1) << name;
        plat::Delay(static_cast<int>(len * 500));
        EXPECT_EQ(Sound::IsPlaying(name), 1) << name << " ended before half its length";
        plat::Delay(static_cast<int>(len * 500) + 400);
        EXPECT_EQ(Sound::IsPlaying(name), 0) << name << " still plays after its length";
        EXPECT_TRUE(MixerChannelsOf(name).empty()) << name;
    }
}

TEST_F(SoundMixerTest, PausedSoundHoldsItsMixerChannelUntilResumed) {
    const double len = plat::SoundSeconds(Record("exp5")->soundFX);
    Sound::Play("exp5");
    Sound::Pause("exp5", 0);
    plat::Delay(static_cast<int>(len * 1000) + 300);
    EXPECT_EQ(Sound::IsPlaying("exp5"), 1);
    const std::vector<int> chans = MixerChannelsOf("exp5");
    ASSERT_EQ(chans.size(), 1u);
    EXPECT_TRUE(plat::detail::MixerVoices()[size_t(chans[0])].paused);
    Sound::Pause("all", 1);
    EXPECT_FALSE(plat::detail::MixerVoices()[size_t(chans[0])].paused);
    plat::Delay(static_cast<int>(len * 1000) + 400);
    EXPECT_EQ(Sound::IsPlaying("exp5"), 0);
}

TEST_F(SoundMixerTest, VolumesReachTheMixerChannel) {
    const int full = plat::detail::kMixMaxVolume;
    auto mix = [&](float v) { return static_cast<int>(std::lround(v * full)); };
    Sound::Play("SaucerSND-loop");
    EXPECT_EQ(MixerVolumeOf("SaucerSND-loop"), full);

    Sound::ChannelVolume("saucersnd-loop", 0.5f);
    EXPECT_EQ(MixerVolumeOf("SaucerSND-loop"), mix(0.5f)) << "a playing sound changes at once";
    Sound::GlobalVolume(50.0f);
    EXPECT_EQ(MixerVolumeOf("SaucerSND-loop"), mix(0.25f));

    Sound::Pause("SaucerSND-loop", 0);
    Sound::Pause("SaucerSND-loop", 1);
    EXPECT_EQ(MixerVolumeOf("SaucerSND-loop"), mix(0.25f)) << "resuming keeps the volume";

    Sound::Play("exp1");   // a sound of its own volume 1 under the global half
    EXPECT_EQ(MixerVolumeOf("exp1"), mix(0.5f));
    Sound::ChannelVolume("exp1", 4.0f);   // more than full is full
    EXPECT_EQ(MixerVolumeOf("exp1"), full);
    Sound::ChannelVolume("exp1", -1.0f);   // less than nothing is silence
    EXPECT_EQ(MixerVolumeOf("exp1"), 0);

    Sound::ChannelVolume("exp2", 0.5f);   // not playing: taken at the next play
    Sound::Play("exp2");
    EXPECT_EQ(MixerVolumeOf("exp2"), mix(0.25f));
    Sound::GlobalVolume(100.0f);
    EXPECT_EQ(MixerVolumeOf("exp2"), mix(0.5f));
    EXPECT_EQ(MixerVolumeOf("SaucerSND-loop"), mix(0.5f));
}

namespace {
std::vector<uint8_t> ChunkBytes(const plat::Sound* s) {
    const auto* c = s ? static_cast<const plat::detail::MixChunk*>(s->device_data) : nullptr;
    return c ? std::vector<uint8_t>(c->abuf, c->abuf + c->alen) : std::vector<uint8_t>{};
}
}  // namespace

// Sounds made ready for the mixer on a worker at start-up play exactly what the mixer makes of
// them itself; what was made for one sound is never taken up by another.
TEST(SoundsAhead, WorkerChunksEqualTheMixersOwnAndStayWithTheirSound) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_FALSE(plat::AudioSilent());
    res::Clear();
    res::RegisterAll();
    const res::Blob a = res::Find("res\\UfoFire.ogg"), b = res::Find("res\\SaucerSND-loop.ogg");
    ASSERT_GT(a.size, 0u);
    ASSERT_GT(b.size, 0u);
    plat::Sound* direct_a = plat::LoadSound(a.data, a.size, false);
    plat::Sound* direct_b = plat::LoadSound(b.data, b.size, true);
    ASSERT_NE(direct_a, nullptr);
    ASSERT_NE(direct_b, nullptr);
    ASSERT_NE(ChunkBytes(direct_a), ChunkBytes(direct_b));

    const std::vector<uint8_t> broken(64, 7);
    plat::PredecodeSounds({{a.data, a.size}, {broken.data(), broken.size()}, {b.data, b.size}});
    plat::PrepareSoundsAhead();
    plat::Sound* ahead_b = plat::LoadSound(b.data, b.size, true);
    plat::Sound* ahead_a = plat::LoadSound(a.data, a.size, false);
    EXPECT_EQ(plat::LoadSound(broken.data(), broken.size(), false), nullptr);
    plat::ForgetPredecoded();
    ASSERT_NE(ahead_a, nullptr);
    ASSERT_NE(ahead_b, nullptr);
    EXPECT_EQ(ChunkBytes(ahead_a), ChunkBytes(direct_a));
    EXPECT_EQ(ChunkBytes(ahead_b), ChunkBytes(direct_b));

    // Through the device itself: what was made for a sound is taken up as it is (its chunk
    // lives in it); made for other samples, it is left and the sound is made afresh.
    plat::detail::AudioDevice& device = plat::detail::Active().Audio();
    const plat::detail::MakeSoundAhead make = device.Ahead();
    ASSERT_TRUE(make);
    plat::Sound s;   // the same samples, decoded here: the loaded sound has let its own go
    ASSERT_TRUE(plat::detail::DecodeOgg(a.data, a.size, s));
    std::unique_ptr<plat::detail::SoundAhead> made = make(s);
    ASSERT_NE(made, nullptr);
    const char* at = reinterpret_cast<const char*>(made.get());
    ASSERT_TRUE(device.Adopt(s, std::move(made)));
    const char* chunk = static_cast<const char*>(s.device_data);
    EXPECT_TRUE(chunk >= at && chunk < at + 256) << "the chunk was made again instead of taken up";
    EXPECT_EQ(ChunkBytes(&s), ChunkBytes(direct_a));

    plat::Sound other;
    ASSERT_TRUE(plat::detail::DecodeOgg(b.data, b.size, other));
    ASSERT_TRUE(device.Adopt(other, make(s)));
    EXPECT_EQ(ChunkBytes(&other), ChunkBytes(direct_b));
    device.Release(s);
    device.Release(other);
    for (plat::Sound* p : {direct_a, direct_b, ahead_a, ahead_b}) plat::FreeSound(p);
}

// Start-up leaves the audio output closed until the first screen has shown a frame. A sound
// played before then is heard once the catalogue is filed, from its start, on one voice.
TEST(SoundStartUpMixer, ASoundPlayedBeforeTheOutputOpensIsHeardFromItsStart) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ResetAllState();    // the sounds of the tests before go back to their output first
    plat::Shutdown();   // no output open, no window
    StartUp();
    Sound::Play("DingSND");
    EXPECT_FALSE(plat::detail::MixerOpen()) << "opened before the first screen's frame";
    bool filed = false;
    for (int frame = 0; frame < 600 && !filed; ++frame) {   // ten seconds at most
        plat::Cls();
        plat::Flip();
        filed = Sound_Counter == 24;
    }
    ASSERT_TRUE(filed);
    ASSERT_TRUE(plat::detail::MixerOpen());
    ASSERT_TRUE(plat::detail::MixerHold(true));
    ASSERT_EQ(MixerChannelsOf("DingSND").size(), 1u) << "not heard, or twice";
    const auto* chunk = static_cast<const plat::detail::MixChunk*>(Record("DingSND")->soundFX->device_data);
    ASSERT_NE(chunk, nullptr);
    const size_t length = chunk->alen / sizeof(int16_t);
    // What is left of it: all of it, but for what the device may have taken in the moment
    // before it was held (one callback's block of 1024 stereo frames, two at the most).
    constexpr size_t kBlock = 512;
    std::vector<int16_t> out(kBlock);
    size_t left = 0;
    while (!MixerChannelsOf("DingSND").empty() && left <= length) {
        ASSERT_TRUE(plat::detail::MixerPull(out.data(), out.size()));
        left += kBlock;
    }
    EXPECT_LE(left, length + kBlock);
    EXPECT_GE(left + 2 * 2048, length) << "started late, or part of it was lost";
    ASSERT_TRUE(plat::detail::MixerHold(false));
    for (int i = 0; i < 5; ++i) {
        plat::Cls();
        plat::Flip();
    }
    EXPECT_TRUE(MixerChannelsOf("DingSND").empty()) << "played again after it was filed";
    EXPECT_EQ(Sound_List.Count(), 24u);
}
