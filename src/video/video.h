// Videos of recorded games: a replay played back without a display, every frame drawn by our
// own rasteriser and every sound mixed off-line at its frame, written as a WebM file (VP9
// picture, Opus sound, 60 frames per second) through the FFmpeg libraries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio/mix_core.h"
#include "platform/platform.h"

// ---- The sound track ----
constexpr int kVideoFps = 60;
constexpr int kTrackRate = plat::detail::kMixRate;         // sample frames a second, stereo
constexpr int kTrackFramesPerPicture = kTrackRate / kVideoFps;

// What the channels were told, played out as a player with sound on would have heard it: each
// sound from its start, at its channel's volume, held while paused, repeated when it loops.
// The voices, the chunks and the mixing are the audible output's own (platform/audio/mix_core.h),
// so the track carries the very samples the player heard.
class TrackMixer final : public plat::SoundTap {
public:
    void Played(plat::Channel ch, const plat::Sound* s) override;
    void Stopped(plat::Channel ch) override;
    void Paused(plat::Channel ch, bool paused) override;
    void Volume(plat::Channel ch, float volume) override;
    // The next `frames` stereo sample frames (interleaved, 2 * frames values) in `out`.
    void Mix(int frames, std::vector<int16_t>& out);
    // Channels sounding or paused.
    size_t Voices() const { return voices_.size(); }

private:
    const plat::detail::MixChunk* ChunkOf(const plat::Sound* s);
    void Drop(size_t voice);
    std::vector<plat::detail::MixState> voices_;
    std::vector<plat::Channel> owners_;               // the channel of each voice
    std::map<plat::Channel, float> volumes_;          // as the channels were told
    // Each sound converted once, as the output converts it.
    std::unordered_map<const plat::Sound*, std::unique_ptr<plat::detail::MixSample>> chunks_;
    std::vector<int32_t> acc_;
};

// ---- The file ----
// Streams pictures and sound into a WebM file; encoding runs on a worker thread of its own,
// a few pictures behind at most, so memory stays the same however long the game.
class WebmWriter {
public:
    WebmWriter();
    ~WebmWriter();
    WebmWriter(const WebmWriter&) = delete;
    WebmWriter& operator=(const WebmWriter&) = delete;
    // Pictures of w x h (even) pixels; false and `error` when the file or an encoder cannot open.
    bool Open(const std::string& path, int w, int h, std::string& error);
    // One picture (0x00RRGGBB words, rows from the top) and the sound that goes with it.
    // False once writing has failed (the reason comes from Finish).
    bool Add(const uint32_t* pixels, const int16_t* sound, int sound_frames);
    // Everything out, the file closed; false and `error` if anything went wrong.
    bool Finish(std::string& error);

private:
    struct Impl;
    Impl* impl_;
};

// ---- The encoder module ----
// The game keeps FFmpeg out of its start: the WebmWriter above lives in a module of its own,
// zerov-vexon-video.so, loaded only when a video is asked for (the checker links it in).
// The module hands out one table of plain functions; a table of another layout is refused.
constexpr uint32_t kVideoModuleAbi = 1;
constexpr const char* kVideoModuleName = "zerov-vexon-video.so";
constexpr const char* kVideoModuleEntry = "zv_video_encoder";
extern "C" {
struct ZvVideoEncoder {
    uint32_t abi;        // kVideoModuleAbi
    uint32_t size;       // sizeof(ZvVideoEncoder)
    // A writer streaming to `path`, or null with the reason in `error` (always 0-terminated).
    void* (*open)(const char* path, int w, int h, char* error, size_t error_size);
    int (*add)(void* writer, const uint32_t* pixels, const int16_t* sound, int sound_frames);
    int (*finish)(void* writer, char* error, size_t error_size);
    void (*close)(void* writer);
};
typedef const ZvVideoEncoder* (*ZvVideoEncoderEntry)();
}
// Where the game looks for the module, in order: next to the program when the program is the one
// in its build folder `build_dir`, else lib/games/zerov-vexon beside the program's bin (or games)
// folder, where the install and the package put it. `exe` is the program's own path as the system
// knows it (/proc/self/exe), never one from the environment or the current folder.
std::vector<std::string> VideoModulePlaces(const std::string& exe, const std::string& build_dir);
// The encoder of the module at `path` (absolute), or null with one line on why in `error`. A
// loaded module stays loaded for the rest of the run (its encoder threads may still be ending).
const ZvVideoEncoder* LoadVideoModule(const std::string& path, std::string& error);
// The first of the game's own places that holds a module, loaded; or null and why.
const ZvVideoEncoder* LoadGameVideoModule(std::string& error);

// ---- Making a video of a replay ----
struct VideoOptions {
    int width = 1024, height = 768;   // the picture; the game's screen is fitted in, letterboxed
    bool progress = false;            // a progress line on standard error
    std::string poster;               // also the middle frame as a PNG here ("" : none)
};
constexpr int kVideoFailed = 4;       // the replay checked, but the file could not be written
// Parses "WxH"; false when it is not a size a video can have.
bool ParseVideoSize(const std::string& text, int& w, int& h);
// The command line's --replay FILE --video OUT: the check's line on standard output and its
// exit status (a replay that does not check makes no video), or kVideoFailed. The file is
// written under a temporary name beside `out` and renamed to it once whole; so is the poster.
int RunVideoCommand(const std::string& replay_path, const std::string& out, const VideoOptions& options);
// The temporary name beside `out` that the video is written under.
std::string VideoPartName(const std::string& out);
