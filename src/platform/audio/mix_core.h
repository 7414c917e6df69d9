// The one mixer behind everything the game sounds like: sounds turned into its format, voices
// added at their volumes and clipped. The audible output and a video's sound track both use it,
// so a video sounds exactly as the game did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/backend.h"

namespace plat {
namespace detail {

// ---- What the mixer plays ----
constexpr int kMixMaxVolume = 128;   // a voice's full volume
constexpr int kMixRate = 48000;      // sample frames a second, 16-bit stereo
constexpr int kMixChannels = 2;
// A sound in the mixer's format; a Sound's device_data points at one.
struct MixChunk {
    const uint8_t* abuf = nullptr;
    uint32_t alen = 0;   // bytes
};
struct MixVoice {
    const MixChunk* chunk = nullptr;   // the sound it last played (nullptr: never)
    bool playing = false;              // sounding or paused
    bool paused = false;
    int volume = kMixMaxVolume;
};

// ---- Sounds in the mixer's format ----
// A sound converted for the mixer; the chunk points into `samples`, which it owns.
struct MixSample final : SoundAhead {
    MixChunk chunk{};
    std::vector<int16_t> samples;   // interleaved stereo at kMixRate
    uint64_t decoded = 0;           // the decoding it was made from (see Sound::decoded)
    const int16_t* pcm = nullptr;   // or, for sounds made by hand, the data itself
    size_t pcm_size = 0;
    // True while it is still the sound `s` holds.
    bool MadeFrom(const Sound& s) const;
};
// The sound at the mixer's rate and in stereo (mono heard on both sides, beyond two channels
// the first two), resampled by straight-line interpolation in whole numbers so that every
// conversion of a sound gives the same bytes. nullptr for a sound with no samples, a format it
// cannot be, or one too long for a chunk. Touches nothing but the sound: any thread may run it.
std::unique_ptr<MixSample> ConvertForMix(const Sound& s);

// ---- Mixing ----
// A channel's volume (0..1; anything else is held to that, not-a-number is silence) as a voice's.
int MixVolume(float v);
// A voice as the mixer plays it: where it is in its chunk, and whether it starts again at the end.
struct MixState {
    MixVoice view;
    uint32_t pos = 0;   // in 16-bit samples into the chunk
    bool loop = false;
};
// Every sounding, unpaused voice added into `out` (n 16-bit samples, interleaved stereo) at its
// volume, the sum clipped to 16 bits; a one-shot that runs out stops, a loop starts again.
// `acc` is working space (grown once to n).
void MixVoicesInto(std::vector<MixState>& voices, int16_t* out, size_t n, std::vector<int32_t>& acc);

}  // namespace detail
}  // namespace plat
