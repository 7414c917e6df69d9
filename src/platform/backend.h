// Inside the platform layer: the interface each backend implements, and the state
// the backends share (keyboard, drawing state, decoded images and sounds).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "platform/platform.h"

namespace plat {

// A decoded picture: RGBA pixels with black masked to alpha 0, the handle, and the
// texture it has in the current window (made lazily, made again for a new window).
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;          // width * height * 4, masked
    float handle_x = 0, handle_y = 0;
    unsigned texture = 0;               // backend's texture name for the current window, 0 = none yet
    uint32_t texture_window = 0;        // window generation the texture belongs to
};

struct Pixmap {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;         // colour words, row by row
};

// Decoded sample data: 16-bit signed interleaved PCM. Where the audio device keeps a copy of
// its own, the samples are let go once it has it, and the compressed stream is kept instead, to
// decode them again should another device need them.
struct Sound {
    std::vector<int16_t> pcm;
    int channels = 0;
    int rate = 0;
    bool loop = false;
    void* device_data = nullptr;        // owned by the audio device that made it (a mixer chunk)
    uint64_t decoded = 0;               // which decoding the samples came from (0: made by hand)
    size_t frames = 0;                  // length in frames, also once `pcm` has been let go
    std::vector<uint8_t> source;        // the Ogg Vorbis stream, kept when `pcm` was let go
};

namespace detail {

// PNG decoding (libpng) into straight RGBA8; false on any error.
bool DecodePng(const void* data, size_t size, int& w, int& h, std::vector<uint8_t>& rgba, bool& had_alpha);
// Ogg Vorbis decoding (libvorbisfile) from memory; false on any error or an empty stream.
// Each decoding that succeeds marks its samples with a number of its own (`decoded`).
bool DecodeOgg(const void* data, size_t size, Sound& out);
// The sound's samples: `s.pcm`, or decoded again from `s.source` into `scratch` when they were
// let go. nullptr when there are none.
const std::vector<int16_t>* SamplesOf(const Sound& s, Sound& scratch);

// The built-in bitmap font: 8 x 16 cells, rows of 16 bytes per character 32..126,
// bit 7 the leftmost pixel. Characters outside the range draw nothing.
const uint8_t* BitmapGlyph(unsigned char c);

// Keyboard state fed by the backends.
struct KeyState {
    bool held[256] = {};
    int hits[256] = {};
    // Went down in the input gathered last: counts as held until the next gather, even when
    // it was let go again before the game could look (a tap shorter than a frame).
    bool pressed[256] = {};
    bool pressed_since[256] = {};       // went down since the last gather
    bool close_requested = false;
    void Press(int code);               // held + one hit
    void Release(int code);
    void Gathered();                    // input was gathered: what went down since shows now
    void Reset();
};
KeyState& Keys();

// Drawing state of the 2D layer.
struct DrawState {
    int r = 255, g = 255, b = 255;
    float alpha = 1.0f;
    float scale_x = 1.0f, scale_y = 1.0f;
};
DrawState& Draw();
// Bumped whenever the 2D layer binds a texture or a new window is opened.
void BumpBindEpoch();
// Generation of the current window (bumped by every successful OpenWindow).
uint32_t WindowGeneration();
void BumpWindowGeneration();

// A decoded sound made ready for an audio device ahead of time, on a worker thread.
struct SoundAhead {
    virtual ~SoundAhead() = default;
};
using MakeSoundAhead = std::function<std::unique_ptr<SoundAhead>(const Sound&)>;

// Where sounds go: a real mixer or the silent null output.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual bool Prepare(Sound& s) = 0;         // device data for a decoded sound; false drops it
    // What makes sounds ready for this device on any thread, holding nothing of the device
    // itself (empty when there is nothing to do ahead).
    virtual MakeSoundAhead Ahead() const { return {}; }
    // Prepare, taking up what Ahead() made for this very sound when it still fits the device.
    virtual bool Adopt(Sound& s, std::unique_ptr<SoundAhead> ahead) {
        (void)ahead;
        return Prepare(s);
    }
    virtual void Release(Sound& s) = 0;
    // True when the device plays a sound from a copy of its own, made by Prepare or Adopt, so
    // that the decoded samples are not needed afterwards.
    virtual bool KeepsOwnCopy() const { return false; }
    virtual Channel Alloc() = 0;
    virtual void Play(Channel ch, Sound* s) = 0;
    virtual void Stop(Channel ch) = 0;
    virtual void Pause(Channel ch, bool paused) = 0;
    virtual void Volume(Channel ch, float v) = 0;
    virtual bool Playing(Channel ch) = 0;
    virtual std::vector<std::string> Outputs() = 0;
    virtual bool Silent() const = 0;
};
// Silent output that still keeps channels honest: a one-shot plays for its length
// measured on Millisecs(), a loop until stopped.
std::unique_ptr<AudioDevice> MakeNullAudio(std::vector<std::string> outputs);
std::unique_ptr<AudioDevice> MakeMixerAudio();   // nullptr when no device can be opened

class Backend {
public:
    virtual ~Backend() = default;
    virtual bool Headless() const = 0;
    virtual void Shutdown() = 0;
    [[noreturn]] virtual void EndProgram(int status) = 0;

    virtual void ApplyTitle(const std::string& title) = 0;
    virtual bool OpenWindow(int w, int h, bool fullscreen) = 0;
    virtual bool WindowOpen() const = 0;
    virtual bool FullScreen() const = 0;

    virtual void Cls() = 0;
    virtual void Flip() = 0;
    virtual void SetAlphaBlend() = 0;
    virtual void DrawImage(Image* img, float x, float y, int frame) = 0;
    virtual void DrawText(const std::string& text, float x, float y) = 0;
    virtual void FreeTexture(Image* img) = 0;

    virtual unsigned TextureOf(const Image* img, int frame) = 0;
    virtual void GlEnable(unsigned cap) = 0;
    virtual void GlBindTexture(unsigned texture) = 0;
    virtual void GlShadeModel(unsigned mode) = 0;
    virtual void GlBegin(unsigned mode) = 0;
    virtual void GlEnd() = 0;
    virtual bool GlPrimitiveOpen() const = 0;
    virtual void GlColor(const uint8_t rgba[4]) = 0;
    virtual void GlNormal(float x, float y, float z) = 0;
    virtual void GlTexCoord(float u, float v) = 0;
    virtual void GlVertex(float x, float y, float z) = 0;
    // Nine reals per vertex, as gl::Vertices; backends send runs faster than call by call.
    virtual void GlVertices(const float* v, int count);
    virtual void GlSetBatching(bool on) = 0;
    virtual void GlFlush() {}
    virtual bool GlBatching() const = 0;
    // Whole-screen band layers as one picture (gl::DrawBandLayers); false = not drawn.
    virtual bool GlBandLayers(Image*, const gl::BandLayer*, int) { return false; }
    virtual void GlBeginLayer() {}
    virtual void GlEndLayer() {}
    virtual void GlSetBandLayers(bool) {}
    virtual bool GlBandLayersOn() const { return false; }

    // Whether the frame drawn so far has any pixel that is not black (for the frame log).
    virtual bool BackBufferLit() { return false; }

    virtual void PollInput() = 0;
    virtual int GamepadCount() { return 0; }
    virtual void StartControllers() {}
    virtual AudioDevice& Audio() = 0;

    virtual uint32_t Millisecs() = 0;
    virtual void Delay(int ms) = 0;
    virtual std::string CurrentDate() = 0;
};

Backend& Active();
// Makes `next` the active backend (the previous one is shut down first).
void Install(std::unique_ptr<Backend> next);
std::unique_ptr<Backend> MakeSdlBackend();
std::unique_ptr<Backend> MakeHeadlessBackend();

}  // namespace detail
}  // namespace plat
