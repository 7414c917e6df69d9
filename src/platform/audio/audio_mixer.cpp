// The audible output: the mixing core over SDL's audio callback at 48 kHz, 16-bit stereo (SDL
// converts to whatever the hardware wants). Each decoded sound becomes a chunk in that format;
// the game's channel handles map onto voices, with handles never reused so that a stale one
// cannot reach a voice that now plays something else.
#include "platform/audio/audio_mixer.h"

#include <SDL.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "platform/backend.h"

namespace plat {
namespace detail {
namespace {

constexpr int kFirstVoices = 64;
constexpr int kMostVoices = 256;

// Handles of every mixer device come from one counter, in a range of their own, so that
// neither a later mixer nor the silent device ever hands out a handle seen before.
Channel g_next_handle = Channel{1} << 48;

class MixerAudio;
MixerAudio* g_open = nullptr;   // the mixer whose voices MixerVoices() shows

// The voices' state is shared with SDL's audio thread: touched only under the device's lock.
using Voice = MixState;

class MixerAudio final : public AudioDevice {
public:
    MixerAudio() { first_handle_ = g_next_handle; }

    // Opens the output; false when there is none.
    bool Open() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec want{};
        want.freq = kMixRate;
        want.format = AUDIO_S16SYS;
        want.channels = kMixChannels;
        want.samples = 1024;
        want.callback = &MixerAudio::Fill;
        want.userdata = this;
        SDL_AudioSpec got{};
        // No changes allowed: SDL converts, so every chunk made for the mixer fits the output.
        dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
        if (dev_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        voices_.resize(kFirstVoices);
        slots_.resize(kFirstVoices);
        g_open = this;
        SDL_PauseAudioDevice(dev_, 0);
        return true;
    }

    ~MixerAudio() override {
        if (g_open == this) g_open = nullptr;
        if (dev_ == 0) return;
        SDL_CloseAudioDevice(dev_);   // the callback has run for the last time
        samples_.clear();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Prepare(Sound& s) override { return Install(s, Convert(s)); }

    MakeSoundAhead Ahead() const override {
        return [](const Sound& s) -> std::unique_ptr<SoundAhead> { return Convert(s); };
    }

    bool Adopt(Sound& s, std::unique_ptr<SoundAhead> ahead) override {
        auto* smp = dynamic_cast<Sample*>(ahead.get());
        // Made from these very samples, or done again here.
        if (!smp || !smp->MadeFrom(s)) return Prepare(s);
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
            if (slot >= 0) Halt(slot);
            return;
        }
        if (slot < 0) slot = TakeSlot(h);
        if (slot < 0) return;
        slots_[slot].started = ++plays_;
        slots_[slot].loop = s->loop;
        SDL_LockAudioDevice(dev_);
        Voice& v = voices_[size_t(slot)];
        v.view = MixVoice{&smp->chunk, true, false, MixVolume(hd.volume)};
        v.pos = 0;
        v.loop = s->loop;
        SDL_UnlockAudioDevice(dev_);
    }

    void Stop(Channel h) override {
        auto it = handles_.find(h);
        if (it != handles_.end()) it->second.paused = false;
        const int slot = SlotOf(h);
        if (slot >= 0) Halt(slot);
    }

    void Pause(Channel h, bool paused) override {
        const int slot = SlotOf(h);
        if (slot < 0) return;
        SDL_LockAudioDevice(dev_);
        Voice& v = voices_[size_t(slot)];
        const bool sounding = v.view.playing;   // only something sounding can be paused
        if (sounding) v.view.paused = paused;
        SDL_UnlockAudioDevice(dev_);
        if (sounding) handles_[h].paused = paused;
    }

    void Volume(Channel h, float v) override {
        if (!Known(h)) return;
        if (!(v >= 0.0f)) v = 0.0f;
        v = std::min(v, 1.0f);
        handles_[h].volume = v;
        const int slot = SlotOf(h);
        if (slot < 0) return;
        SDL_LockAudioDevice(dev_);
        voices_[size_t(slot)].view.volume = MixVolume(v);
        SDL_UnlockAudioDevice(dev_);
    }

    bool Playing(Channel h) override {
        const int slot = SlotOf(h);
        return slot >= 0 && Sounding(slot);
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

    bool Hold(bool held) {
        SDL_PauseAudioDevice(dev_, held ? 1 : 0);
        return true;
    }
    bool Pull(int16_t* out, size_t n) {
        SDL_LockAudioDevice(dev_);
        Mix(out, n);
        SDL_UnlockAudioDevice(dev_);
        return true;
    }

    std::vector<MixVoice> Voices() {
        std::vector<MixVoice> out;
        SDL_LockAudioDevice(dev_);
        for (const Voice& v : voices_) out.push_back(v.view);
        SDL_UnlockAudioDevice(dev_);
        return out;
    }

private:
    using Sample = MixSample;
    struct Slot {
        Channel owner = 0;   // the handle this voice answers to; 0 = none
        uint64_t started = 0;
        bool loop = false;
    };
    struct Handle {
        int slot = -1;
        float volume = 1.0f;
        bool paused = false;
    };

    // SDL's audio thread: every sounding voice added in at its volume, clipped at the edges.
    static void Fill(void* self, Uint8* stream, int len) {
        static_cast<MixerAudio*>(self)->Mix(reinterpret_cast<int16_t*>(stream), size_t(len) / sizeof(int16_t));
    }
    void Mix(int16_t* out, size_t n) { MixVoicesInto(voices_, out, n, acc_); }

    bool Known(Channel h) const { return h >= first_handle_ && h < g_next_handle; }

    bool Sounding(int slot) {
        SDL_LockAudioDevice(dev_);
        const bool on = voices_[size_t(slot)].view.playing;
        SDL_UnlockAudioDevice(dev_);
        return on;
    }

    void Halt(int slot) {
        SDL_LockAudioDevice(dev_);
        Voice& v = voices_[size_t(slot)];
        v.view.playing = v.view.paused = false;
        SDL_UnlockAudioDevice(dev_);
    }

    bool Install(Sound& s, std::unique_ptr<Sample> smp) {
        Release(s);
        if (!smp) return false;
        s.device_data = &smp->chunk;
        samples_[&s] = std::move(smp);
        return true;
    }

    // The sound in the mixer's format; touches nothing but the sound, so it may run on any thread.
    static std::unique_ptr<Sample> Convert(const Sound& s) { return ConvertForMix(s); }

    // The device's sample for a sound, made now when the sound came from elsewhere (another
    // device, or was decoded before this one opened).
    Sample* SampleOf(Sound& s) {
        auto it = samples_.find(&s);
        if (it != samples_.end() && it->second->MadeFrom(s)) return it->second.get();
        return Prepare(s) ? samples_[&s].get() : nullptr;
    }

    void HaltChunk(const MixChunk* chunk) {
        SDL_LockAudioDevice(dev_);
        for (Voice& v : voices_)
            if (v.view.chunk == chunk) {
                v.view.playing = v.view.paused = false;
                v.view.chunk = nullptr;   // the chunk goes now: nothing may point at it
            }
        SDL_UnlockAudioDevice(dev_);
    }

    // The voice a handle still owns, or -1.
    int SlotOf(Channel h) const {
        auto it = handles_.find(h);
        if (it == handles_.end()) return -1;
        const int slot = it->second.slot;
        return slot >= 0 && slots_[static_cast<size_t>(slot)].owner == h ? slot : -1;
    }

    // A voice for handle h: a silent one, else more voices, else the one-shot (or at worst the
    // loop) that started longest ago. Whoever owned it loses it for good.
    int TakeSlot(Channel h) {
        int slot = -1;
        for (size_t i = 0; i < slots_.size() && slot < 0; ++i)
            if (slots_[i].owner == 0 || !Sounding(int(i))) slot = int(i);
        if (slot < 0 && slots_.size() < static_cast<size_t>(kMostVoices)) {
            const size_t before = slots_.size();
            SDL_LockAudioDevice(dev_);
            voices_.resize(std::min(before * 2, size_t(kMostVoices)));
            SDL_UnlockAudioDevice(dev_);
            slots_.resize(voices_.size());
            slot = int(before);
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

    SDL_AudioDeviceID dev_ = 0;
    Channel first_handle_ = 0;
    uint64_t plays_ = 0;
    std::vector<Voice> voices_;   // shared with the audio thread
    std::vector<int32_t> acc_;    // the audio thread's own
    std::vector<Slot> slots_;
    std::unordered_map<Channel, Handle> handles_;
    std::unordered_map<const Sound*, std::unique_ptr<Sample>> samples_;
};

}  // namespace

std::unique_ptr<AudioDevice> MakeMixerAudio() {
    auto mixer = std::make_unique<MixerAudio>();
    if (!mixer->Open()) return nullptr;
    return mixer;
}

std::vector<MixVoice> MixerVoices() { return g_open ? g_open->Voices() : std::vector<MixVoice>{}; }
bool MixerOpen() { return g_open != nullptr; }
bool MixerHold(bool held) { return g_open && g_open->Hold(held); }
bool MixerPull(int16_t* out, size_t n) { return g_open && g_open->Pull(out, n); }

}  // namespace detail
}  // namespace plat
