// The sound track of a video: the game's channels mixed off-line, one picture's worth at a time,
// by the same mixing core as the audible output.
#include <algorithm>

#include "platform/backend.h"
#include "video/video.h"

using plat::detail::MixState;

namespace {
// Channels told a volume but never played are forgotten beyond this many.
constexpr size_t kMostQuietChannels = 512;
}  // namespace

const plat::detail::MixChunk* TrackMixer::ChunkOf(const plat::Sound* s) {
    auto it = chunks_.find(s);
    if (it != chunks_.end() && it->second && it->second->MadeFrom(*s)) return &it->second->chunk;
    if (it != chunks_.end()) {
        // The sound changed under this address: nothing may go on playing the old chunk.
        const plat::detail::MixChunk* old = it->second ? &it->second->chunk : nullptr;
        for (size_t i = voices_.size(); i-- > 0;)
            if (voices_[i].view.chunk == old) Drop(i);
    }
    std::unique_ptr<plat::detail::MixSample> smp = plat::detail::ConvertForMix(*s);
    const plat::detail::MixChunk* chunk = smp ? &smp->chunk : nullptr;
    chunks_[s] = std::move(smp);
    return chunk;
}

void TrackMixer::Drop(size_t voice) {
    voices_.erase(voices_.begin() + std::ptrdiff_t(voice));
    owners_.erase(owners_.begin() + std::ptrdiff_t(voice));
}

void TrackMixer::Played(plat::Channel ch, const plat::Sound* s) {
    const plat::detail::MixChunk* chunk = s ? ChunkOf(s) : nullptr;
    auto at = std::find(owners_.begin(), owners_.end(), ch);
    if (!chunk) {   // nothing the mixer can play: the channel falls silent
        if (at != owners_.end()) Drop(size_t(at - owners_.begin()));
        return;
    }
    if (at == owners_.end()) {
        voices_.emplace_back();
        owners_.push_back(ch);
        at = owners_.end() - 1;
    }
    MixState& v = voices_[size_t(at - owners_.begin())];
    auto vol = volumes_.find(ch);
    v.view = plat::detail::MixVoice{chunk, true, false, plat::detail::MixVolume(vol == volumes_.end() ? 1.0f : vol->second)};
    v.pos = 0;
    v.loop = s->loop;
}

void TrackMixer::Stopped(plat::Channel ch) {
    auto at = std::find(owners_.begin(), owners_.end(), ch);
    if (at != owners_.end()) Drop(size_t(at - owners_.begin()));
}

void TrackMixer::Paused(plat::Channel ch, bool paused) {
    auto at = std::find(owners_.begin(), owners_.end(), ch);
    if (at != owners_.end()) voices_[size_t(at - owners_.begin())].view.paused = paused;
}

void TrackMixer::Volume(plat::Channel ch, float volume) {
    // Handles are never reused: the volumes of channels that hold no voice are let go once there
    // are many of them.
    if (volumes_.size() > kMostQuietChannels) {
        for (auto it = volumes_.begin(); it != volumes_.end();)
            it = std::find(owners_.begin(), owners_.end(), it->first) != owners_.end() ? std::next(it) : volumes_.erase(it);
    }
    volumes_[ch] = volume;
    auto at = std::find(owners_.begin(), owners_.end(), ch);
    if (at != owners_.end()) voices_[size_t(at - owners_.begin())].view.volume = plat::detail::MixVolume(volume);
}

void TrackMixer::Mix(int frames, std::vector<int16_t>& out) {
    out.resize(size_t(std::max(frames, 0)) * plat::detail::kMixChannels);
    plat::detail::MixVoicesInto(voices_, out.data(), out.size(), acc_);
    for (size_t i = voices_.size(); i-- > 0;)
        if (!voices_[i].view.playing) Drop(i);   // a one-shot played out: the channel falls silent
}
