// The mixing core shared by the audible output and a video's sound track: conversion of a
// decoded sound to the mixer's format, the volume rule, and the summing of voices.
#include "platform/audio/mix_core.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plat {
namespace detail {

bool MixSample::MadeFrom(const Sound& s) const {
    if (decoded != 0) return decoded == s.decoded;
    return s.decoded == 0 && pcm == s.pcm.data() && pcm_size == s.pcm.size();
}

std::unique_ptr<MixSample> ConvertForMix(const Sound& s) {
    if (s.channels <= 0 || s.channels > 8 || s.rate <= 0) return nullptr;
    Sound scratch;
    const std::vector<int16_t>* pcm = SamplesOf(s, scratch);
    if (!pcm || pcm->empty()) return nullptr;
    const size_t chans = size_t(s.channels);
    const uint64_t in_frames = pcm->size() / chans;   // whole frames only
    if (in_frames == 0) return nullptr;
    const uint64_t rate = uint64_t(s.rate);
    // ceil(in_frames * kMixRate / rate), asked before anything is made.
    const uint64_t out_frames = (in_frames * kMixRate + rate - 1) / rate;
    constexpr uint64_t kOutFrameBytes = sizeof(int16_t) * kMixChannels;
    if (out_frames == 0 || out_frames > std::numeric_limits<uint32_t>::max() / kOutFrameBytes) return nullptr;

    auto smp = std::make_unique<MixSample>();
    smp->samples.resize(size_t(out_frames) * kMixChannels);
    const int16_t* src = pcm->data();
    const size_t right = chans > 1 ? 1 : 0;
    for (uint64_t j = 0; j < out_frames; ++j) {
        // Output frame j lies at j * rate / kMixRate input frames: whole part a, fraction f / kMixRate.
        const uint64_t at = j * rate;
        const uint64_t a = at / kMixRate;
        const int64_t f = int64_t(at % kMixRate);
        // Past the last frame it is held (loop or not: a chunk is the same for both).
        const uint64_t b = a + 1 < in_frames ? a + 1 : a;
        for (size_t side = 0; side < size_t(kMixChannels); ++side) {
            const size_t c = side == 0 ? 0 : right;
            const int64_t pa = src[a * chans + c], pb = src[b * chans + c];
            const int64_t num = (pb - pa) * f;
            // The step toward the next frame rounded to the nearest, halves away from zero.
            const int64_t step = num >= 0 ? (num + kMixRate / 2) / kMixRate : -((-num + kMixRate / 2) / kMixRate);
            smp->samples[size_t(j) * kMixChannels + side] = int16_t(pa + step);
        }
    }
    smp->chunk.abuf = reinterpret_cast<const uint8_t*>(smp->samples.data());
    smp->chunk.alen = uint32_t(smp->samples.size() * sizeof(int16_t));
    smp->decoded = s.decoded;
    smp->pcm = s.pcm.data();
    smp->pcm_size = s.pcm.size();
    return smp;
}

int MixVolume(float v) {
    if (!(v >= 0.0f)) return 0;
    return static_cast<int>(std::lround(std::min(v, 1.0f) * kMixMaxVolume));
}

void MixVoicesInto(std::vector<MixState>& voices, int16_t* out, size_t n, std::vector<int32_t>& acc) {
    if (acc.size() < n) acc.resize(n);   // once: the device asks the same length every time
    std::fill(acc.begin(), acc.begin() + std::ptrdiff_t(n), 0);
    for (MixState& v : voices) {
        if (!v.view.playing || v.view.paused || !v.view.chunk) continue;
        const auto* src = reinterpret_cast<const int16_t*>(v.view.chunk->abuf);
        const size_t total = v.view.chunk->alen / sizeof(int16_t);
        const int32_t vol = std::clamp(v.view.volume, 0, kMixMaxVolume);
        size_t i = 0;
        while (i < n) {
            if (v.pos >= total) {
                if (!v.loop || total == 0) break;
                v.pos = 0;
            }
            const size_t take = std::min(n - i, total - v.pos);
            for (size_t k = 0; k < take; ++k) acc[i + k] += int32_t(src[v.pos + k]) * vol;
            i += take;
            v.pos += uint32_t(take);
        }
        if (v.pos >= total && !v.loop) v.view.playing = false;   // played out
    }
    for (size_t i = 0; i < n; ++i)
        out[i] = int16_t(std::clamp(acc[i] / kMixMaxVolume, int32_t(-32768), int32_t(32767)));
}

}  // namespace detail
}  // namespace plat
