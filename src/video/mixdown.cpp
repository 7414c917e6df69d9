// The sound track of a video: the game's channels mixed off-line, one picture's worth at a time.
#include <algorithm>
#include <cmath>

#include "platform/backend.h"
#include "video/video.h"

void TrackMixer::Played(plat::Channel ch, const plat::Sound* s) {
    Voice& v = voices_[ch];
    v.sound = s, v.pos = 0, v.paused = false;
}

void TrackMixer::Stopped(plat::Channel ch) { voices_.erase(ch); }

void TrackMixer::Paused(plat::Channel ch, bool paused) {
    auto it = voices_.find(ch);
    if (it != voices_.end()) it->second.paused = paused;
}

void TrackMixer::Volume(plat::Channel ch, float volume) {
    // Only a channel about to play or playing: handles are never reused, so the ones that have
    // fallen silent are not kept for their volume.
    if (voices_.size() > 512) {
        for (auto it = voices_.begin(); it != voices_.end();)
            it = it->second.sound ? std::next(it) : voices_.erase(it);
    }
    voices_[ch].volume = std::clamp(volume, 0.0f, 1.0f);
}

const std::vector<int16_t>* TrackMixer::Samples(const plat::Sound* s) {
    if (!s->pcm.empty()) return &s->pcm;
    auto it = decoded_.find(s);
    if (it == decoded_.end()) {
        plat::Sound scratch;
        const std::vector<int16_t>* pcm = plat::detail::SamplesOf(*s, scratch);
        it = decoded_.emplace(s, pcm ? *pcm : std::vector<int16_t>{}).first;
    }
    return it->second.empty() ? nullptr : &it->second;
}

void TrackMixer::Mix(int frames, std::vector<int16_t>& out) {
    acc_.assign(size_t(frames) * 2, 0.0f);
    for (auto it = voices_.begin(); it != voices_.end();) {
        Voice& v = it->second;
        const plat::Sound* s = v.sound;
        const std::vector<int16_t>* pcm = s && s->channels > 0 && s->rate > 0 ? Samples(s) : nullptr;
        if (!s || v.paused || !pcm) {
            ++it;
            continue;
        }
        const int chans = s->channels;
        const size_t length = pcm->size() / size_t(chans);
        const double step = double(s->rate) / kTrackRate;
        bool ended = length == 0;
        for (int i = 0; i < frames && !ended; ++i) {
            if (v.pos >= double(length)) {
                if (!s->loop) {
                    ended = true;
                    break;
                }
                v.pos = std::fmod(v.pos, double(length));
            }
            const size_t a = size_t(v.pos);
            const size_t b = a + 1 < length ? a + 1 : (s->loop ? 0 : a);
            const float t = float(v.pos - double(a));
            const int16_t* pa = pcm->data() + a * size_t(chans);
            const int16_t* pb = pcm->data() + b * size_t(chans);
            const float l = pa[0] + (pb[0] - pa[0]) * t;
            const float r = chans > 1 ? pa[1] + (pb[1] - pa[1]) * t : l;
            acc_[size_t(i) * 2] += l * v.volume;
            acc_[size_t(i) * 2 + 1] += r * v.volume;
            v.pos += step;
        }
        if (ended) {
            it = voices_.erase(it);   // a one-shot played out: the channel falls silent
        } else {
            ++it;
        }
    }
    out.resize(acc_.size());
    for (size_t i = 0; i < acc_.size(); ++i) out[i] = int16_t(std::clamp(std::lround(acc_[i]), -32768L, 32767L));
}
