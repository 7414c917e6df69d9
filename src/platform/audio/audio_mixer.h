// The audible output's mixer, as the tests look into it: the sound a voice plays (in the mixer's
// format), whether it sounds or is paused, and its volume.
#pragma once

#include <vector>

#include "platform/audio/mix_core.h"

namespace plat {
namespace detail {

// ---- Looking in ----
// The voices of the open output, in order (empty when no mixer is open).
std::vector<MixVoice> MixerVoices();
// True when a mixer is open.
bool MixerOpen();
// For tests: holds SDL's callback off the open mixer (or lets it go on), and mixes the next n
// samples of its voices into `out` as the callback would. False when no mixer is open.
bool MixerHold(bool held);
bool MixerPull(int16_t* out, size_t n);

}  // namespace detail
}  // namespace plat
