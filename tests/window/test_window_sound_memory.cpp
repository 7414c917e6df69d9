// Sounds on the real mixer keep one copy of their samples: the mixer's own. The decoded samples
// are let go once the mixer has its chunk, the compressed stream stays, and a chunk made again
// from it (for a device that needs one afresh) is the very same sound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/audio/audio_mixer.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "sound_catalogue.h"

namespace {

std::vector<uint8_t> ChunkOf(const plat::Sound& s) {
    const auto* c = static_cast<const plat::detail::MixChunk*>(s.device_data);
    return c ? std::vector<uint8_t>(c->abuf, c->abuf + c->alen) : std::vector<uint8_t>{};
}

// The chunk the mixer makes of a sound decoded on the spot, its samples kept: what every
// sound sounded like before they were let go.
std::vector<uint8_t> ReferenceChunk(const res::Blob& blob) {
    plat::Sound decoded;
    if (!plat::detail::DecodeOgg(blob.data, blob.size, decoded)) return {};
    const plat::detail::MakeSoundAhead make = plat::detail::Active().Audio().Ahead();
    if (!make) return {};
    plat::detail::AudioDevice& device = plat::detail::Active().Audio();
    if (!device.Adopt(decoded, make(decoded))) return {};
    std::vector<uint8_t> bytes = ChunkOf(decoded);
    device.Release(decoded);
    return bytes;
}

class SoundMemory : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_FALSE(plat::AudioSilent()) << "the mixer did not open";
        res::Clear();
        res::RegisterAll();
    }
};

}  // namespace

TEST_F(SoundMemory, EverySoundKeepsOnlyTheMixersChunkAndItsCompressedStream) {
    ASSERT_TRUE(plat::detail::MixerOpen());
    const int frequency = plat::detail::kMixRate;
    const size_t frame_bytes = sizeof(int16_t) * plat::detail::kMixChannels;
    for (const CatalogueEntry& e : kCatalogue) {
        const res::Blob blob = res::Find(e.path);
        ASSERT_GT(blob.size, 0u) << e.path;
        plat::Sound* s = plat::LoadSound(blob.data, blob.size, e.loop != 0);
        ASSERT_NE(s, nullptr) << e.path;
        EXPECT_TRUE(s->pcm.empty()) << e.path << " still holds its decoded samples";
        EXPECT_EQ(s->pcm.capacity(), 0u) << e.path;
        EXPECT_EQ(s->source, std::vector<uint8_t>(blob.data, blob.data + blob.size)) << e.path;
        const std::vector<uint8_t> chunk = ChunkOf(*s);
        EXPECT_EQ(chunk, ReferenceChunk(blob)) << e.path << " sounds different";
        // Its length is still known, and it is the chunk's.
        const double chunk_seconds = static_cast<double>(chunk.size() / frame_bytes) / frequency;
        EXPECT_NEAR(plat::SoundSeconds(s), chunk_seconds, 0.002) << e.path;
        plat::FreeSound(s);
    }
}

TEST_F(SoundMemory, AChunkMadeAgainFromTheKeptStreamIsTheSameSound) {
    const res::Blob blob = res::Find("res\\Explosion1.ogg");
    ASSERT_GT(blob.size, 0u);
    plat::Sound* s = plat::LoadSound(blob.data, blob.size, false);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->pcm.empty());
    const std::vector<uint8_t> before = ChunkOf(*s);
    ASSERT_FALSE(before.empty());
    plat::detail::AudioDevice& device = plat::detail::Active().Audio();
    // The device forgets it, as a device opened later would not know it: playing it makes the
    // chunk again, from the compressed stream.
    device.Release(*s);
    EXPECT_EQ(s->device_data, nullptr);
    const plat::Channel ch = plat::AllocChannel();
    plat::PlayOnChannel(ch, s);
    EXPECT_TRUE(plat::ChannelPlaying(ch));
    EXPECT_EQ(ChunkOf(*s), before);
    plat::StopChannel(ch);
    // And what was made ahead for it elsewhere is still taken up as its own.
    device.Release(*s);
    const plat::detail::MakeSoundAhead make = device.Ahead();
    ASSERT_TRUE(make);
    std::unique_ptr<plat::detail::SoundAhead> made = make(*s);
    ASSERT_NE(made, nullptr);
    const char* at = reinterpret_cast<const char*>(made.get());
    ASSERT_TRUE(device.Adopt(*s, std::move(made)));
    const char* chunk = static_cast<const char*>(s->device_data);
    EXPECT_TRUE(chunk >= at && chunk < at + 256) << "made again instead of taken up";
    EXPECT_EQ(ChunkOf(*s), before);
    plat::FreeSound(s);
}
