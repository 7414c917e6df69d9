// The sound registry over the platform's audio layer.
#include "audio/sound.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/resources.h"

// Keeps loaded sounds in one list and plays, stops, pauses and scales them by lower-case name
// through the platform layer. g_handed tracks a handed-over catalogue: waiting for a frame, then
// output open with decoding under way, then none once filed. While it is not kNone, Play only
// queues names in g_waiting, and the other by-name calls run FinishCatalogue first, which files
// the records and replays the queue. A voice's volume is Sound_gvolume times its record's cvolume,
// so both are kept for voices started later.
ObjList<Sound> Sound_List;
float Sound_gvolume = 1.0f;
int32_t Sound_Counter = 0;
TFMODSystem* SoundSystem = nullptr;

const char* const kSoundCatalogue[24] = {
    "res\\exp1.ogg",          "res\\exp2.ogg",          "res\\exp3.ogg",         "res\\exp4.ogg",
    "res\\exp5.ogg",          "res\\exp6.ogg",          "res\\ufodie1.ogg",      "res\\ufodie2.ogg",
    "res\\MotherSentryDie.ogg", "res\\MothershipDie.ogg", "res\\LevelStart.ogg",   "res\\BonusShip.ogg",
    "res\\DingSND.ogg",       "res\\Explosion1.ogg",    "res\\Glass1SND.ogg",    "res\\UfoFire.ogg",
    "res\\PowerupSND.ogg",    "res\\ShieldHit.ogg",     "res\\player_thrust.ogg", "res\\player_shoot.ogg",
    "res\\SaucerSND-loop.ogg", "res\\MotherSND-loop.ogg", "res\\slide1.ogg",      "res\\slide2.ogg",
};

namespace {
// Changes only the bytes A to Z and leaves the rest as they are, so the result does not depend on
// the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}
}  // namespace

std::string SoundName(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    const size_t dot = p.rfind('.');
    // A dot counts as the start of an extension only when no slash follows it, which is why the
    // backslashes are converted first. "res\\exp1.ogg" becomes "res/exp1" here and "exp1" after
    // the folder is cut; a dot in a folder name removes nothing.
    if (dot != std::string::npos && p.find('/', dot) == std::string::npos) p.erase(dot);
    const size_t slash = p.rfind('/');
    if (slash != std::string::npos) p.erase(0, slash + 1);
    return Lower(p);
}

// ---- Facade ----
TFMODSystem* TFMODSystem::Create() {
    // The one instance is built on the first call and lives until the program ends; callers share
    // it and must not delete it.
    static TFMODSystem system;
    return &system;
}

TFMODSound TFMODSystem::CreateSoundURL(const std::string& path, int32_t mode) {
    // "loop" anywhere in the path, in either case, overrides the mode passed in, so
    // "res\\SaucerSND-loop.ogg" repeats even when mode is 0.
    if (Lower(path).find("loop") != std::string::npos) mode = 1;
    TFMODSound s;
    const res::Blob blob = res::Find(path);
    if (blob.size > 0)
        s.sound = plat::LoadSound(blob.data, blob.size, mode == 1);
    else
        s.sound = plat::LoadSoundFile(path, mode == 1);
    return s;
}

TFMODChannel TFMODSystem::Play_Sound(int32_t, const TFMODSound& sound) {
    TFMODChannel ch;
    ch.channel = plat::AllocChannel();
    plat::PlayOnChannel(ch.channel, sound.sound);
    return ch;
}

void TFMODChannel::setPaused(int32_t paused) { plat::PauseChannel(channel, paused != 0); }

void TFMODChannel::stop() {
    plat::StopChannel(channel);
    channel = 0;
}

// ---- Registry ----
void PrepareAudio() {
    for (const std::string& name : plat::AudioOutputs()) plat::Print(name);
}

// ---- The catalogue, filed once the first screen shows ----
namespace {
// Where a catalogue handed over by start-up stands.
enum class Handed { kNone, kWaitingForFrame, kOutputOpen };
Handed g_handed = Handed::kNone;
std::vector<std::string> g_waiting;   // played before the catalogue was filed (lower case, once each)

void OpenOutput() {
    PrepareAudio();
    std::vector<std::pair<const void*, size_t>> blobs;
    for (const char* path : kSoundCatalogue) {
        const res::Blob b = res::Find(path);
        blobs.emplace_back(b.data, b.size);
    }
    plat::PredecodeSounds(blobs);
    plat::PrepareSoundsAhead();   // made ready for the output on a worker after the decoding
    g_handed = Handed::kOutputOpen;
}
}  // namespace

void HandOverCatalogue() { g_handed = Handed::kWaitingForFrame; }

bool StepCatalogue() {
    // A call makes at most one move: the one that opens the output still returns false, and filing
    // waits for a later call that finds the decoding done.
    if (g_handed == Handed::kWaitingForFrame)
        OpenOutput();
    else if (g_handed == Handed::kOutputOpen && plat::PredecodedReady())
        FinishCatalogue();
    return g_handed == Handed::kNone;
}

void FinishCatalogue() {
    if (g_handed == Handed::kNone) return;
    // Reached when a by-name call comes before the first step; the output must be opened before
    // the sounds are filed.
    if (g_handed == Handed::kWaitingForFrame) OpenOutput();
    // Must be cleared before the replay below: while it is set, Play would queue the names again
    // instead of starting them.
    g_handed = Handed::kNone;
    // A sound that does not decode stays silent.
    for (const char* path : kSoundCatalogue) {
        // "res\\MotherSND-loop.ogg" is filed as "mothersnd-loop" and gets 1; "res\\exp1.ogg" gets
        // 0.
        const int loop = SoundName(path).find("-loop") != std::string::npos ? 1 : 0;
        Sound::Load(path, loop, loop);
    }
    plat::ForgetPredecoded();
    std::vector<std::string> waiting;
    waiting.swap(g_waiting);
    for (const std::string& fx : waiting) Sound::Play(fx);
}

int32_t Sound::Load(const std::string& path, int32_t, int32_t loop) {
    // Counts attempts, not successes: if the second load fails, the third sound still gets
    // ChannelNr 3.
    ++Sound_Counter;
    if (!SoundSystem) SoundSystem = TFMODSystem::Create();
    TFMODSound decoded = SoundSystem->CreateSoundURL(path, loop != 0 ? 1 : 0);
    // A failed load returns 0 before a record is added, so later calls by that name find nothing
    // and do nothing.
    if (!decoded.sound) return 0;
    Sound& s = Sound_List.Add();
    s.soundFX = decoded.sound;
    s.channel = 0;
    s.Loop = loop != 0 ? 1 : 0;
    s.FX = SoundName(path);
    s.ChannelNr = Sound_Counter;
    s.isplay = 0;
    s.cvolume = 1.0f;
    return 1;
}

int32_t Sound::Play(const std::string& name) {
    const std::string fx = Lower(name);
    if (g_handed != Handed::kNone) {
        if (std::find(g_waiting.begin(), g_waiting.end(), fx) == g_waiting.end()) g_waiting.push_back(fx);
        return 0;
    }
    Sound* s = Sound_List.FindFirst([&](Sound& r) { return r.FX == fx; });
    if (!s) return 0;
    // The old voice is stopped before a new one is taken, so a repeated Play restarts the sound
    // instead of layering it, and no running voice loses its handle.
    if (s->channel) plat::StopChannel(s->channel);
    s->channel = plat::AllocChannel();
    const float volume = Sound_gvolume * s->cvolume;
    plat::SetChannelVolume(s->channel, volume);
    plat::PlayOnChannel(s->channel, s->soundFX);
    plat::PauseChannel(s->channel, false);
    plat::SetChannelVolume(s->channel, volume);
    s->isplay = 1;
    return 0;
}

int32_t Sound::IsPlaying(const std::string& name) {
    FinishCatalogue();
    const std::string fx = Lower(name);
    // A nonzero channel only means that a voice was started: it stays set, as does isplay, when a
    // sound ends by itself, so the platform is asked as well.
    Sound* s = Sound_List.FindFirst([&](Sound& r) { return r.FX == fx && r.channel != 0; });
    return s && plat::ChannelPlaying(s->channel) ? 1 : 0;
}

int32_t Sound::Stop(const std::string& name) {
    FinishCatalogue();
    const std::string fx = Lower(name);
    Sound_List.Walk([&](Sound& s) {
        // "all" matches every record that has a voice; records without one are skipped.
        if (s.channel == 0 || (fx != "all" && s.FX != fx)) return;
        s.count = 0;
        plat::StopChannel(s.channel);
        // Zero marks the voice as gone, so later pause and volume calls leave the old handle
        // alone.
        s.channel = 0;
        s.isplay = 0;
    });
    return 0;
}

int32_t Sound::Pause(const std::string& name, int32_t resume) {
    FinishCatalogue();
    const std::string fx = Lower(name);
    Sound_List.Walk([&](Sound& s) {
        if (s.channel == 0 || (fx != "all" && s.FX != fx)) return;
        // Zero pauses and any other value resumes. The channel is kept while paused, so the same
        // voice can go on.
        if (resume == 0) {
            plat::PauseChannel(s.channel, true);
            s.isplay = 0;
        } else {
            plat::SetChannelVolume(s.channel, Sound_gvolume * s.cvolume);
            plat::PauseChannel(s.channel, false);
            s.isplay = 1;
            plat::SetChannelVolume(s.channel, Sound_gvolume * s.cvolume);
        }
    });
    return 0;
}

int32_t Sound::ChannelVolume(const std::string& name, float volume) {
    FinishCatalogue();
    const std::string fx = Lower(name);
    Sound_List.Walk([&](Sound& s) {
        // "all" has no special meaning here. The volume is stored even when no voice is running,
        // and the next Play uses it.
        if (s.FX != fx) return;
        s.cvolume = volume;
        if (s.channel) plat::SetChannelVolume(s.channel, Sound_gvolume * s.cvolume);
    });
    return 0;
}

int32_t Sound::GlobalVolume(float percent) {
    FinishCatalogue();
    // 50 becomes 0.5, so a record with cvolume 0.8 sounds at 0.4. The value is not clamped.
    Sound_gvolume = percent * 0.01f;
    Sound_List.Walk([](Sound& s) {
        if (s.channel) plat::SetChannelVolume(s.channel, Sound_gvolume * s.cvolume);
    });
    return 0;
}

void ResetSoundState() {
    // Drops an unfiled catalogue without filing it, so no queued sound starts during the reset.
    if (g_handed != Handed::kNone) {
        plat::ForgetPredecoded();
        g_handed = Handed::kNone;
    }
    g_waiting.clear();
    Sound_List.Walk([](Sound& s) {
        // The voice is stopped before the sound it plays is freed, and the list is cleared only
        // after the walk has used its pointers.
        if (s.channel) plat::StopChannel(s.channel);
        plat::FreeSound(s.soundFX);
    });
    Sound_List.Clear();
    Sound_gvolume = 1.0f;
    Sound_Counter = 0;
    // Only the pointer is dropped; the system is a static object, and the next Load fetches it
    // again.
    SoundSystem = nullptr;
}
