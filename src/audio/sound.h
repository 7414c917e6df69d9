// The sound service: named sound effects decoded once at start-up and played, looped,
// queried and stopped by name. Each name owns at most one voice.
#pragma once

#include <cstdint>
#include <string>

#include "game/objlist.h"
#include "platform/platform.h"

// ---- The audio-system facade (the game only creates and initialises the system) ----
struct TFMODSound {
    plat::Sound* sound = nullptr;
    int32_t setmode(int32_t) { return 0; }
};
struct TFMODChannel {
    plat::Channel channel = 0;
    plat::Sound* sound = nullptr;
    void setPaused(int32_t paused);
    void stop();
};
struct TFMODSystem {
    static TFMODSystem* Create();
    int32_t init(int32_t) { return 0; }
    // Loads from the embedded resource of that exact name, else from a file at that path.
    TFMODSound CreateSoundURL(const std::string& path, int32_t mode);
    TFMODChannel Play_Sound(int32_t, const TFMODSound& sound);
};
extern TFMODSystem* SoundSystem;

// ---- The registry ----
struct Sound : ObjRecord {
    plat::Sound* soundFX;
    plat::Channel channel;             // 0 = none
    int32_t Loop;
    std::string FX;                    // lower-case name
    int32_t ChannelNr, isplay, isresume, count;
    float cvolume;

    static int32_t Load(const std::string& path, int32_t ignored, int32_t loop);
    static int32_t Play(const std::string& name);
    static int32_t IsPlaying(const std::string& name);
    static int32_t Stop(const std::string& name);
    static int32_t Pause(const std::string& name, int32_t resume);
    static int32_t ChannelVolume(const std::string& name, float volume);
    static int32_t GlobalVolume(float percent);
    static int32_t AppExit() { return 0; }
};
extern ObjList<Sound> Sound_List;
extern float Sound_gvolume;
extern int32_t Sound_Counter;

// The 24 sounds start-up loads, in their order; the "-loop" ones repeat without end.
extern const char* const kSoundCatalogue[24];

// The name a resource path is filed under: no folder, no extension, lower case.
std::string SoundName(const std::string& path);
// Prepares the audio layer: writes the names of the audio outputs, one per line.
void PrepareAudio();

// ---- The catalogue, filed once the first screen shows ----
// Start-up hands the catalogue over instead of loading it, so that the first picture waits for
// neither the audio output nor the decoding (nor shares the processor with it), and steps it on
// after each presented frame: the first step prepares the output (PrepareAudio) and starts
// decoding the sounds on a worker, a later one files them in the catalogue's order once they
// are decoded. A sound played before then starts, from its beginning, as soon as it is filed (a
// few frames later; played twice meanwhile, it starts once); every other operation of the
// registry but Load first files the catalogue (FinishCatalogue), so what it does and answers
// is as if start-up had loaded it, the sounds waiting to start started first.
void HandOverCatalogue();
// One step after a presented frame; true when nothing is left to do (filed, or none handed over).
bool StepCatalogue();
// Files a catalogue handed over and not yet filed, waiting for its decoding, and starts the
// sounds played meanwhile; else nothing.
void FinishCatalogue();
// Program-start state: the list emptied (decoded sounds freed), volume 1, counter 0, no
// catalogue handed over.
void ResetSoundState();
