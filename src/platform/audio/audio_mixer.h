// The audible output's mixer, as the tests look into it: the sound a voice plays (in the output's
// own format), whether it sounds or is paused, and its volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {
namespace detail {

// ---- What the output plays ----
constexpr int kMixMaxVolume = 128;   // a voice's full volume
constexpr int kMixRate = 44100;      // sample frames a second, 16-bit stereo
constexpr int kMixChannels = 2;
// A sound in the output's format; a Sound's device_data points at one.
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

// ---- Mixing ----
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

// ---- Looking in ----
// The voices of the open output, in order (empty when no mixer is open).
std::vector<MixVoice> MixerVoices();
// True when a mixer is open.
bool MixerOpen();

}  // namespace detail
}  // namespace plat
