// The audible output: SDL_mixer at 44.1 kHz, 16-bit stereo. Each decoded sound becomes a
// mixer chunk in the device's own format; the game's channel handles map onto mixer
// channels, with handles never reused so that a stale one cannot reach a channel that
// now plays something else.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "platform/backend.h"

namespace plat {
namespace detail {
namespace {

constexpr int kFirstChannels = 64;
constexpr int kMostChannels = 256;

// Handles of every mixer device come from one counter, in a range of their own, so that
// neither a later mixer nor the silent device ever hands out a handle seen before.
Channel g_next_handle = Channel{1} << 48;

class MixerAudio final : public AudioDevice {
public:
    MixerAudio(int freq, Uint16 format, int channels) : freq_(freq), format_(format), channels_(channels) {
        slots_.resize(static_cast<size_t>(Mix_AllocateChannels(kFirstChannels)));
        first_handle_ = g_next_handle;
    }

    ~MixerAudio() override {
        Mix_HaltChannel(-1);
        Mix_CloseAudio();
        samples_.clear();  // the mixer is closed: nothing reads the chunks any more
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Prepare(Sound& s) override { return Install(s, Convert(s, freq_, format_, channels_)); }

    MakeSoundAhead Ahead() const override {
        const int freq = freq_, channels = channels_;
        const Uint16 format = format_;
        return [=](const Sound& s) -> std::unique_ptr<SoundAhead> { return Convert(s, freq, format, channels); };
    }

    bool Adopt(Sound& s, std::unique_ptr<SoundAhead> ahead) override {
        auto* smp = dynamic_cast<Sample*>(ahead.get());
        // Made for this format from these very samples, or done again here.
        if (!smp || smp->freq != freq_ || smp->format != format_ || smp->channels != channels_ || !smp->MadeFrom(s))
            return Prepare(s);
        ahead.release();
        return Install(s, std::unique_ptr<Sample>(smp));
    }

    void Release(Sound& s) override {
        auto it = samples_.find(&s);
        if (it == samples_.end()) return;
        HaltChunk(&it->second->chunk);
        if (s.device_data == &it->second->chunk) s.device_data = nullptr;
        samples_.erase(it);
    }

    Channel Alloc() override { return g_next_handle++; }

    void Play(Channel h, Sound* s) override {
        if (!Known(h) || !s) return;
        Sample* smp = SampleOf(*s);
        Handle& hd = handles_[h];
        hd.paused = false;
        int slot = SlotOf(h);
        if (!smp) {
            if (slot >= 0) Mix_HaltChannel(slot);
            return;
        }
        if (slot < 0) slot = TakeSlot(h);
        if (slot < 0) return;
        Mix_HaltChannel(slot);
        Mix_Volume(slot, MixVolume(hd.volume));
        slots_[slot].started = ++plays_;
        slots_[slot].loop = s->loop;
        if (Mix_PlayChannel(slot, &smp->chunk, s->loop ? -1 : 0) < 0) slots_[slot].loop = false;
    }

    void Stop(Channel h) override {
        auto it = handles_.find(h);
        if (it != handles_.end()) it->second.paused = false;
        const int slot = SlotOf(h);
        if (slot >= 0) Mix_HaltChannel(slot);
    }

    void Pause(Channel h, bool paused) override {
        const int slot = SlotOf(h);
        if (slot < 0 || !Mix_Playing(slot)) return;  // only something sounding can be paused
        handles_[h].paused = paused;
        if (paused)
            Mix_Pause(slot);
        else
            Mix_Resume(slot);
    }

    void Volume(Channel h, float v) override {
        if (!Known(h)) return;
        if (!(v >= 0.0f)) v = 0.0f;
        v = std::min(v, 1.0f);
        handles_[h].volume = v;
        const int slot = SlotOf(h);
        if (slot >= 0) Mix_Volume(slot, MixVolume(v));
    }

    bool Playing(Channel h) override {
        const int slot = SlotOf(h);
        return slot >= 0 && (Mix_Playing(slot) != 0 || Mix_Paused(slot) != 0);
    }

    std::vector<std::string> Outputs() override {
        std::vector<std::string> names;
        const int n = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < n; ++i) {
            if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
        }
        if (names.empty()) {
            if (const char* driver = SDL_GetCurrentAudioDriver()) names.emplace_back(driver);
        }
        return names;
    }

    bool Silent() const override { return false; }
    bool KeepsOwnCopy() const override { return true; }

private:
    // A sound in the mixer's format. The chunk points into `bytes`, which this device owns.
    struct Sample final : SoundAhead {
        Mix_Chunk chunk{};
        std::vector<Uint8> bytes;
        uint64_t decoded = 0;          // the decoding it was made from (see Sound::decoded)
        const int16_t* pcm = nullptr;  // or, for samples made by hand, the data itself
        size_t pcm_size = 0;
        int freq = 0, channels = 0;    // the format it is in
        Uint16 format = 0;

        bool MadeFrom(const Sound& s) const {
            if (decoded != 0) return decoded == s.decoded;
            return s.decoded == 0 && pcm == s.pcm.data() && pcm_size == s.pcm.size();
        }
    };
    struct Slot {
        Channel owner = 0;   // the handle this mixer channel answers to; 0 = none
        uint64_t started = 0;
        bool loop = false;
    };
    struct Handle {
        int slot = -1;
        float volume = 1.0f;
        bool paused = false;
    };

    static int MixVolume(float v) { return static_cast<int>(std::lround(v * MIX_MAX_VOLUME)); }

    bool Known(Channel h) const { return h >= first_handle_ && h < g_next_handle; }

    bool Install(Sound& s, std::unique_ptr<Sample> smp) {
        Release(s);
        if (!smp) return false;
        s.device_data = &smp->chunk;
        samples_[&s] = std::move(smp);
        return true;
    }

    // The sound in the given output format; touches nothing but the sound, so it may run on
    // any thread.
    static std::unique_ptr<Sample> Convert(const Sound& s, int freq, Uint16 format, int channels) {
        if (s.channels <= 0 || s.channels > 8 || s.rate <= 0) return nullptr;
        Sound scratch;
        const std::vector<int16_t>* pcm = SamplesOf(s, scratch);
        if (!pcm || pcm->empty()) return nullptr;
        SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(s.channels), s.rate, format,
                                                     static_cast<Uint8>(channels), freq);
        if (!stream) return nullptr;
        // Whole frames only, fed in pieces well inside an int.
        const size_t frame_bytes = sizeof(int16_t) * static_cast<size_t>(s.channels);
        const size_t total = pcm->size() * sizeof(int16_t) / frame_bytes * frame_bytes;
        const size_t piece = frame_bytes * 65536;
        const auto* src = reinterpret_cast<const Uint8*>(pcm->data());
        bool ok = true;
        for (size_t at = 0; ok && at < total; at += piece) {
            const size_t n = std::min(piece, total - at);
            ok = SDL_AudioStreamPut(stream, src + at, static_cast<int>(n)) == 0;
        }
        ok = ok && SDL_AudioStreamFlush(stream) == 0;
        auto smp = std::make_unique<Sample>();
        if (ok) {
            const int avail = SDL_AudioStreamAvailable(stream);
            smp->bytes.resize(static_cast<size_t>(std::max(avail, 0)));
            const int got = smp->bytes.empty() ? 0 : SDL_AudioStreamGet(stream, smp->bytes.data(), avail);
            ok = got > 0;
            if (ok) smp->bytes.resize(static_cast<size_t>(got));
        }
        SDL_FreeAudioStream(stream);
        const size_t out_frame = SDL_AUDIO_BITSIZE(format) / 8 * static_cast<size_t>(channels);
        if (!ok || out_frame == 0) return nullptr;
        smp->bytes.resize(smp->bytes.size() / out_frame * out_frame);
        if (smp->bytes.empty() || smp->bytes.size() > std::numeric_limits<Uint32>::max()) return nullptr;
        smp->chunk.allocated = 0;
        smp->chunk.abuf = smp->bytes.data();
        smp->chunk.alen = static_cast<Uint32>(smp->bytes.size());
        smp->chunk.volume = MIX_MAX_VOLUME;
        smp->decoded = s.decoded;
        smp->pcm = s.pcm.data();
        smp->pcm_size = s.pcm.size();
        smp->freq = freq, smp->format = format, smp->channels = channels;
        return smp;
    }

    // The device's sample for a sound, made now when the sound came from elsewhere (another
    // device, or was decoded before this one opened).
    Sample* SampleOf(Sound& s) {
        auto it = samples_.find(&s);
        if (it != samples_.end() && it->second->MadeFrom(s)) return it->second.get();
        return Prepare(s) ? samples_[&s].get() : nullptr;
    }

    void HaltChunk(const Mix_Chunk* chunk) {
        for (size_t i = 0; i < slots_.size(); ++i) {
            const int slot = static_cast<int>(i);
            if (Mix_GetChunk(slot) == chunk) Mix_HaltChannel(slot);
        }
    }

    // The mixer channel a handle still owns, or -1.
    int SlotOf(Channel h) const {
        auto it = handles_.find(h);
        if (it == handles_.end()) return -1;
        const int slot = it->second.slot;
        return slot >= 0 && slots_[static_cast<size_t>(slot)].owner == h ? slot : -1;
    }

    // A mixer channel for handle h: a silent one, else more channels, else the one-shot
    // (or at worst the loop) that started longest ago. Whoever owned it loses it for good.
    int TakeSlot(Channel h) {
        int slot = -1;
        for (size_t i = 0; i < slots_.size() && slot < 0; ++i) {
            const int c = static_cast<int>(i);
            if (slots_[i].owner == 0 || (!Mix_Playing(c) && !Mix_Paused(c))) slot = c;
        }
        if (slot < 0 && slots_.size() < static_cast<size_t>(kMostChannels)) {
            const int before = static_cast<int>(slots_.size());
            const int now = Mix_AllocateChannels(std::min(before * 2, kMostChannels));
            if (now > before) {
                slots_.resize(static_cast<size_t>(now));
                slot = before;
            }
        }
        if (slot < 0) {
            for (int pass = 0; pass < 2 && slot < 0; ++pass) {
                uint64_t oldest = std::numeric_limits<uint64_t>::max();
                for (size_t i = 0; i < slots_.size(); ++i) {
                    if ((pass == 0 && slots_[i].loop) || slots_[i].started >= oldest) continue;
                    oldest = slots_[i].started;
                    slot = static_cast<int>(i);
                }
            }
        }
        if (slot < 0) return -1;
        Slot& s = slots_[static_cast<size_t>(slot)];
        if (s.owner != 0 && s.owner != h) handles_.erase(s.owner);  // the old handle is stale now
        s.owner = h;
        handles_[h].slot = slot;
        return slot;
    }

    int freq_;
    Uint16 format_;
    int channels_;
    Channel first_handle_ = 0;
    uint64_t plays_ = 0;
    std::vector<Slot> slots_;
    std::unordered_map<Channel, Handle> handles_;
    std::unordered_map<const Sound*, std::unique_ptr<Sample>> samples_;
};

}  // namespace

std::unique_ptr<AudioDevice> MakeMixerAudio() {
    constexpr int kRate = 44100, kChannels = 2;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    // No changes allowed: SDL converts to whatever the hardware wants, so the mixer (and
    // every chunk made for it) is always 44.1 kHz 16-bit stereo.
    if (Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, kChannels, 1024, nullptr, 0) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<MixerAudio>(kRate, AUDIO_S16SYS, kChannels);
}

}  // namespace detail
}  // namespace plat
