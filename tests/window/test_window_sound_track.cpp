// What the player hears and what a video of the game plays: the game's own sounds, played,
// cut, paused, turned down and looped through the sound registry, come out of the audible
// mixer and out of the video's track mixer as the very same samples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "platform/audio/audio_mixer.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "sound_catalogue.h"
#include "video/video.h"

namespace {

// One thing the game does to its sounds, before the picture `at` is mixed.
struct Step {
    int at;
    enum { kPlay, kStop, kPause, kResume, kVolume, kAllVolume } what;
    const char* name;
    float volume = 1.0f;
};

class SoundTrackTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_FALSE(plat::AudioSilent()) << "the mixer did not open";
        ResetSoundState();
        res::Clear();
        res::RegisterAll();
        for (const CatalogueEntry& e : kCatalogue) ASSERT_EQ(Sound::Load(e.path, e.loop, e.loop), 1) << e.path;
        ASSERT_TRUE(plat::detail::MixerHold(true));
    }
    void TearDown() override {
        plat::SetSoundTap(nullptr);
        Sound::Stop("all");
        Sound::GlobalVolume(100.0f);
        plat::detail::MixerHold(false);
    }
};

}  // namespace

TEST_F(SoundTrackTest, TheVideosTrackIsWhatThePlayerHeard) {
    for (const plat::detail::MixVoice& v : plat::detail::MixerVoices())
        ASSERT_FALSE(v.playing && !v.paused) << "something else is still sounding on the mixer";
    const std::vector<Step> script = {
        {0, Step::kPlay, "LevelStart"},
        {4, Step::kPlay, "SaucerSND-loop"},                   // a loop, at 22 or 44 kHz
        {12, Step::kVolume, "SaucerSND-loop", 0.3f},          // turned down while it sounds
        {20, Step::kPlay, "exp3"},
        {23, Step::kPlay, "exp3"},                            // cut and started afresh
        {30, Step::kPause, "SaucerSND-loop"},
        {31, Step::kPlay, "player_shoot"},
        {45, Step::kResume, "SaucerSND-loop"},
        {50, Step::kAllVolume, "", 55.0f},                    // every channel at once
        {52, Step::kPlay, "MotherSND-loop"},
        {60, Step::kPause, "all"},
        {66, Step::kResume, "all"},
        {70, Step::kPlay, "Explosion1"},
        {80, Step::kStop, "SaucerSND-loop"},
        {90, Step::kPlay, "slide1"},
        {91, Step::kPlay, "slide2"},
        {200, Step::kStop, "all"},
    };
    TrackMixer track;
    plat::SetSoundTap(&track);
    std::vector<int16_t> heard(size_t(kTrackFramesPerPicture) * 2), video;
    size_t next = 0;
    long loud_pictures = 0;
    for (int picture = 0; picture < 260; ++picture) {
        for (; next < script.size() && script[next].at == picture; ++next) {
            const Step& s = script[next];
            switch (s.what) {
                case Step::kPlay: Sound::Play(s.name); break;
                case Step::kStop: Sound::Stop(s.name); break;
                case Step::kPause: Sound::Pause(s.name, 0); break;
                case Step::kResume: Sound::Pause(s.name, 1); break;
                case Step::kVolume: Sound::ChannelVolume(s.name, s.volume); break;
                case Step::kAllVolume: Sound::GlobalVolume(s.volume); break;
            }
        }
        ASSERT_TRUE(plat::detail::MixerPull(heard.data(), heard.size()));
        track.Mix(kTrackFramesPerPicture, video);
        ASSERT_EQ(video, heard) << "picture " << picture << ": the video's track drifted from what was heard";
        long sum = 0;
        for (int16_t v : heard) sum += std::abs(int(v));
        loud_pictures += sum > long(heard.size()) * 50;
    }
    EXPECT_GT(loud_pictures, 150) << "the sounds were heard at all";
    EXPECT_EQ(track.Voices(), 0u) << "everything stopped, the track holds no voice";
}
