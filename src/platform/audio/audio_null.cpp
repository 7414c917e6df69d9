// The silent output: nothing is heard, but channels keep time on Millisecs() exactly as
// a real mixer would, so the game behaves the same with or without a sound card.
#include <unordered_map>

#include "platform/backend.h"

namespace plat {
namespace detail {
namespace {

// Handles are never reused, not even by a later null device, so a stale handle can never
// reach a channel that now plays something else.
Channel g_next_channel = 1;

class NullAudio final : public AudioDevice {
public:
    explicit NullAudio(std::vector<std::string> outputs) : outputs_(std::move(outputs)) {}

    bool Prepare(Sound& s) override {
        s.device_data = nullptr;
        return true;
    }
    void Release(Sound& s) override {
        for (auto& [handle, ch] : channels_) {
            if (ch.sound == &s) ch.sound = nullptr;
        }
    }

    Channel Alloc() override {
        // Channels that fell silent are forgotten (an unknown handle simply reports
        // silence), so a long session does not pile them up.
        if (channels_.size() >= 64) Prune();
        Channel h = g_next_channel++;
        channels_.emplace(h, Slot{});
        return h;
    }

    void Play(Channel h, Sound* s) override {
        Slot* ch = Find(h);
        if (!ch) return;
        ch->sound = s;
        ch->start = plat::Millisecs();
        ch->paused = false;
    }

    void Stop(Channel h) override { channels_.erase(h); }

    void Pause(Channel h, bool paused) override {
        Slot* ch = Find(h);
        if (!ch || !ch->sound || ch->paused == paused) return;
        uint32_t now = plat::Millisecs();
        if (paused) {
            ch->paused_at = now;
        } else {
            ch->start += now - ch->paused_at;   // the paused time does not count
        }
        ch->paused = paused;
    }

    void Volume(Channel h, float v) override {
        if (Slot* ch = Find(h)) ch->volume = v;
    }

    bool Playing(Channel h) override {
        Slot* ch = Find(h);
        if (!ch || !ch->sound) return false;
        if (ch->sound->loop) return true;
        uint32_t now = ch->paused ? ch->paused_at : plat::Millisecs();
        double elapsed = static_cast<double>(static_cast<uint32_t>(now - ch->start));
        if (elapsed < SoundSeconds(ch->sound) * 1000.0) return true;
        ch->sound = nullptr;   // finished: it stays silent from now on
        ch->paused = false;
        return false;
    }

    std::vector<std::string> Outputs() override { return outputs_; }
    bool Silent() const override { return true; }

private:
    struct Slot {
        Sound* sound = nullptr;
        uint32_t start = 0;
        uint32_t paused_at = 0;
        bool paused = false;
        float volume = 1.0f;
    };

    void Prune() {
        for (auto it = channels_.begin(); it != channels_.end();) {
            if (it->second.sound && !Playing(it->first))
                it = channels_.erase(it);
            else if (!it->second.sound && it->first + 64 < g_next_channel)
                it = channels_.erase(it);   // allocated long ago and never played
            else
                ++it;
        }
    }

    Slot* Find(Channel h) {
        auto it = channels_.find(h);
        return it == channels_.end() ? nullptr : &it->second;
    }

    std::vector<std::string> outputs_;
    std::unordered_map<Channel, Slot> channels_;
};

}  // namespace

std::unique_ptr<AudioDevice> MakeNullAudio(std::vector<std::string> outputs) {
    return std::make_unique<NullAudio>(std::move(outputs));
}

}  // namespace detail
}  // namespace plat
