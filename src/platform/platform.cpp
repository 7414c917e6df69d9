// The public face of the platform layer: every free function of platform.h and gl.h
// hands its work to the active backend, plus the state the backends share (keyboard,
// drawing state, bind epoch, window generation, title).
#include "platform/platform.h"

#include <malloc.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "platform/backend.h"
#include "platform/gl.h"
#include "platform/keys.h"
#include "platform/measure/run_hooks.h"

namespace plat {
namespace detail {
namespace {

std::unique_ptr<Backend> g_backend;
KeyState g_keys;
DrawState g_draw;
uint32_t g_bind_epoch = 1;
uint32_t g_window_generation = 1;
std::string g_title;
PadKeys (*g_pad_key_source)() = nullptr;
FrameTap* g_tap = nullptr;
bool g_in_tap = false;
void (*g_after_present)() = nullptr;

// Real time of the last input pump, so that loops which only poll keys still see input.
std::chrono::steady_clock::time_point g_last_pump;

bool ValidKey(int code) { return code >= 0 && code < key::Count; }

}  // namespace

void Install(std::unique_ptr<Backend> next) {
    if (g_backend) g_backend->Shutdown();
    g_backend = std::move(next);
    g_keys.Reset();
    g_draw = DrawState{};
    g_after_present = nullptr;
    // Textures of the old backend mean nothing to the new one.
    BumpWindowGeneration();
    BumpBindEpoch();
    g_backend->ApplyTitle(g_title);
}

namespace {

// Pumps events when more than ~2 ms of real time have passed since the last pump.
void MaybePump() {
    if (g_tap) return;   // a tap gathers input only between frames
    auto now = std::chrono::steady_clock::now();
    if (now - g_last_pump >= std::chrono::milliseconds(2)) {
        g_last_pump = now;
        Active().PollInput();
    }
}

// Any open glow primitive ends before the 2D layer draws or the frame changes.
void EndOpenPrimitive() {
    Backend& b = Active();
    if (b.GlPrimitiveOpen()) b.GlEnd();
}

}  // namespace

void KeyState::Press(int code) {
    if (!ValidKey(code)) return;
    held[code] = true;
    pressed_since[code] = true;
    ++hits[code];
}

void KeyState::Release(int code) {
    if (!ValidKey(code)) return;
    held[code] = false;
}

void KeyState::Gathered() {
    std::copy(std::begin(pressed_since), std::end(pressed_since), std::begin(pressed));
    std::fill(std::begin(pressed_since), std::end(pressed_since), false);
}

void KeyState::Reset() {
    std::fill(std::begin(held), std::end(held), false);
    std::fill(std::begin(pressed), std::end(pressed), false);
    std::fill(std::begin(pressed_since), std::end(pressed_since), false);
    std::fill(std::begin(hits), std::end(hits), 0);
    close_requested = false;
}

KeyState& Keys() { return g_keys; }
DrawState& Draw() { return g_draw; }
void BumpBindEpoch() { ++g_bind_epoch; }
uint32_t WindowGeneration() { return g_window_generation; }
void BumpWindowGeneration() { ++g_window_generation; }

Backend& Active() {
    // Nothing chosen yet: the headless backend is the harmless default.
    if (!g_backend) Install(MakeHeadlessBackend());
    return *g_backend;
}

}  // namespace detail

using detail::Active;

// ---- Backend selection (the SDL backend is chosen in sdl/sdl_window.cpp) ------------------

void UseHeadlessBackend() { detail::Install(detail::MakeHeadlessBackend()); }

bool IsHeadless() { return Active().Headless(); }

void Shutdown() {
    Active().Shutdown();
    detail::BumpWindowGeneration();
    detail::BumpBindEpoch();
}

void EndProgram(int status) {
    Active().EndProgram(status);
    std::abort();   // a backend's EndProgram never comes back
}

// ---- Window ------------------------------------------------------------------------------

void SetTitle(const std::string& title) {
    detail::g_title = title;
    Active().ApplyTitle(title);
}

const std::string& Title() { return detail::g_title; }

bool OpenWindow(int w, int h, bool fullscreen) {
    if (!Active().OpenWindow(w, h, fullscreen)) return false;
    detail::BumpWindowGeneration();
    detail::BumpBindEpoch();
    return true;
}

bool WindowOpen() { return Active().WindowOpen(); }
bool IsFullScreen() { return Active().FullScreen(); }
uint32_t BindEpoch() { return detail::g_bind_epoch; }

// ---- 2D drawing layer ------------------------------------------------------------------------

void Cls() {
    detail::EndOpenPrimitive();
    Active().Cls();
}

void Flip() {
    if (detail::g_tap && !detail::g_in_tap) {
        detail::g_in_tap = true;
        struct Leave {
            ~Leave() { detail::g_in_tap = false; }
        } leave;
        detail::g_tap->Frame();
        return;
    }
    PresentFrame();
}

void PresentFrame() {
    detail::EndOpenPrimitive();
    const bool lit = detail::BeforeFlip(Active());
    Active().Flip();
    detail::AfterFlip(lit);   // scripted keys of the measuring runs arrive here too
    detail::g_keys.Gathered();
    detail::g_last_pump = std::chrono::steady_clock::now();
    if (void (*after)() = detail::g_after_present) after();
}

void SetAfterPresent(void (*after)()) { detail::g_after_present = after; }

void SetColor(int r, int g, int b) {
    auto& d = detail::Draw();
    d.r = std::clamp(r, 0, 255);
    d.g = std::clamp(g, 0, 255);
    d.b = std::clamp(b, 0, 255);
}

void SetAlpha(float a) {
    if (!(a >= 0.0f)) a = 0.0f;  // also catches NaN
    detail::Draw().alpha = std::min(a, 1.0f);
}

void SetScale(float sx, float sy) {
    auto& d = detail::Draw();
    d.scale_x = sx;
    d.scale_y = sy;
}

void SetAlphaBlend() { Active().SetAlphaBlend(); }

void GetColor(int& r, int& g, int& b) {
    const auto& d = detail::Draw();
    r = d.r;
    g = d.g;
    b = d.b;
}

float GetAlpha() { return detail::Draw().alpha; }

void GetScale(float& sx, float& sy) {
    sx = detail::Draw().scale_x;
    sy = detail::Draw().scale_y;
}

void DrawImage(Image* img, float x, float y, int frame) {
    if (!img) return;
    detail::EndOpenPrimitive();
    Active().DrawImage(img, x, y, frame);
    // The image's texture is now bound behind the glow renderer's back.
    detail::BumpBindEpoch();
}

void DrawText(const std::string& text, float x, float y) {
    if (text.empty()) return;
    detail::EndOpenPrimitive();
    Active().DrawText(text, x, y);
    detail::BumpBindEpoch();
}

// ---- Keyboard ---------------------------------------------------------------------------------

bool KeyDown(int code) {
    if (!detail::ValidKey(code)) return false;
    detail::MaybePump();
    return detail::g_keys.held[code] || detail::g_keys.pressed[code];
}

bool KeyHit(int code) {
    if (!detail::ValidKey(code)) return false;
    detail::MaybePump();
    int& n = detail::g_keys.hits[code];
    bool hit = n > 0;
    n = 0;
    return hit;
}

void FlushKeys() { std::fill(std::begin(detail::g_keys.hits), std::end(detail::g_keys.hits), 0); }

bool AppTerminate() {
    detail::MaybePump();
    return detail::g_keys.close_requested;
}

void SetPadKeySource(PadKeys (*source)()) { detail::g_pad_key_source = source; }

PadKeys CurrentPadKeys() { return detail::g_pad_key_source ? detail::g_pad_key_source() : PadKeys{}; }

int GamepadCount() { return Active().GamepadCount(); }
void StartControllers() { Active().StartControllers(); }

void PollInput() {
    detail::g_last_pump = std::chrono::steady_clock::now();
    Active().PollInput();
    detail::g_keys.Gathered();
}

void GatherInput() { PollInput(); }

KeyboardState ReadKeyboard() {
    static_assert(key::Count == 256, "the keyboard state covers every key code");
    KeyboardState k;
    const auto& s = detail::g_keys;
    for (int i = 0; i < key::Count; ++i) k.held[i] = s.held[i], k.pressed[i] = s.pressed[i], k.hit[i] = s.hits[i] > 0;
    k.close_requested = s.close_requested;
    return k;
}

void WriteKeyboard(const KeyboardState& k) {
    auto& s = detail::g_keys;
    for (int i = 0; i < key::Count; ++i) s.held[i] = k.held[i], s.pressed[i] = k.pressed[i], s.hits[i] = k.hit[i] ? 1 : 0;
    s.close_requested = k.close_requested;
}

void SetFrameTap(FrameTap* tap) { detail::g_tap = tap; }
FrameTap* CurrentFrameTap() { return detail::g_tap; }

// ---- Vertex runs --------------------------------------------------------------------------------

namespace detail {
uint32_t ColorWordOf(float bits) {
    uint32_t c;
    std::memcpy(&c, &bits, sizeof c);
    return c;
}

void Backend::GlVertices(const float* v, int count) {
    for (int i = 0; i < count; ++i, v += 9) {
        const uint32_t c = ColorWordOf(v[6]);
        const uint8_t rgba[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)};
        GlColor(rgba);
        GlNormal(v[3], v[4], v[5]);
        GlTexCoord(v[7], v[8]);
        GlVertex(v[0], v[1], v[2]);
    }
}
}  // namespace detail

// ---- Audio ----------------------------------------------------------------------------------------

namespace {
// Sounds decoded ahead on a worker thread, then made ready for the audio device on another
// once it is open. While the second runs, only it waits for the first.
struct Predecoded {
    const void* data = nullptr;
    size_t size = 0;
    bool ok = false;
    Sound sound;
    std::unique_ptr<detail::SoundAhead> ahead;
};
std::vector<Predecoded> g_predecoded;
std::future<void> g_predecode_done;
std::future<void> g_ahead_done;

// The decoded samples of this blob from the worker (and what was made of them for the
// device), if it was handed there.
bool TakePredecoded(const void* ogg, size_t size, Sound& out, bool& ok, std::unique_ptr<detail::SoundAhead>& ahead) {
    if (g_predecoded.empty()) return false;
    for (Predecoded& p : g_predecoded) {
        if (p.data != ogg || p.size != size) continue;
        if (g_ahead_done.valid())
            g_ahead_done.wait();
        else if (g_predecode_done.valid())
            g_predecode_done.wait();
        ok = p.ok;
        out = std::move(p.sound);
        ahead = std::move(p.ahead);
        p.data = nullptr;   // taken
        return true;
    }
    return false;
}
}  // namespace

void PredecodeSounds(const std::vector<std::pair<const void*, size_t>>& blobs) {
    ForgetPredecoded();
    for (const auto& [data, size] : blobs)
        if (data && size > 0) {
            Predecoded p;
            p.data = data, p.size = size;
            g_predecoded.push_back(std::move(p));
        }
    if (g_predecoded.empty()) return;
    g_predecode_done = std::async(std::launch::async, [] {
        for (Predecoded& p : g_predecoded) p.ok = detail::DecodeOgg(p.data, p.size, p.sound);
    });
}

void PrepareSoundsAhead() {
    if (g_predecoded.empty() || g_ahead_done.valid()) return;
    detail::MakeSoundAhead make = Active().Audio().Ahead();
    if (!make) return;
    g_ahead_done = std::async(std::launch::async, [make = std::move(make)] {
        if (g_predecode_done.valid()) g_predecode_done.wait();
        for (Predecoded& p : g_predecoded)
            if (p.ok && p.data) p.ahead = make(p.sound);
    });
}

bool PredecodedReady() {
    const auto done = [](const std::future<void>& f) {
        return !f.valid() || f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    return done(g_predecode_done) && done(g_ahead_done);
}

void ForgetPredecoded() {
    if (g_ahead_done.valid()) g_ahead_done.get();
    if (g_predecode_done.valid()) g_predecode_done.get();
    g_predecoded.clear();
    // The samples the sounds let go and the decoders' working memory lie free in the middle of
    // the workers' heaps, where the allocator keeps them: they go back to the system now,
    // before the first frames ask the renderer for its share.
    malloc_trim(0);
}

Sound* LoadSound(const void* ogg, size_t size, bool loop) {
    if (!ogg || size == 0) return nullptr;
    auto s = std::make_unique<Sound>();
    bool ok = false;
    std::unique_ptr<detail::SoundAhead> ahead;
    if (!TakePredecoded(ogg, size, *s, ok, ahead)) ok = detail::DecodeOgg(ogg, size, *s);
    if (!ok) return nullptr;
    s->loop = loop;
    if (!Active().Audio().Adopt(*s, std::move(ahead))) return nullptr;
    // The device plays its own copy: the decoded samples (as large as that copy, or half) go,
    // and the far smaller compressed stream stays in case another device needs them.
    if (Active().Audio().KeepsOwnCopy()) {
        const auto* bytes = static_cast<const uint8_t*>(ogg);
        s->source.assign(bytes, bytes + size);
        std::vector<int16_t>().swap(s->pcm);
    }
    return s.release();
}

Sound* LoadSoundFile(const std::string& path, bool loop) {
    std::FILE* fp = std::fopen(FixPath(path).c_str(), "rb");
    if (!fp) return nullptr;
    std::vector<unsigned char> bytes;
    unsigned char chunk[16384];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, fp)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(fp);
    return LoadSound(bytes.data(), bytes.size(), loop);
}

void FreeSound(Sound* s) {
    if (!s) return;
    Active().Audio().Release(*s);
    delete s;
}

double SoundSeconds(const Sound* s) {
    if (!s || s->channels <= 0 || s->rate <= 0) return 0.0;
    const size_t frames = s->pcm.empty() ? s->frames : s->pcm.size() / static_cast<size_t>(s->channels);
    return static_cast<double>(frames) / s->rate;
}

namespace {
SoundTap* g_sound_tap = nullptr;
}
void SetSoundTap(SoundTap* tap) { g_sound_tap = tap; }

Channel AllocChannel() { return Active().Audio().Alloc(); }
void PlayOnChannel(Channel ch, Sound* s) {
    Active().Audio().Play(ch, s);
    if (g_sound_tap) g_sound_tap->Played(ch, s);
}
void StopChannel(Channel ch) {
    Active().Audio().Stop(ch);
    if (g_sound_tap) g_sound_tap->Stopped(ch);
}
void PauseChannel(Channel ch, bool paused) {
    Active().Audio().Pause(ch, paused);
    if (g_sound_tap) g_sound_tap->Paused(ch, paused);
}

void SetChannelVolume(Channel ch, float volume) {
    if (!(volume >= 0.0f)) volume = 0.0f;
    Active().Audio().Volume(ch, std::min(volume, 1.0f));
    if (g_sound_tap) g_sound_tap->Volume(ch, std::min(volume, 1.0f));
}

bool ChannelPlaying(Channel ch) { return Active().Audio().Playing(ch); }
std::vector<std::string> AudioOutputs() { return Active().Audio().Outputs(); }
bool AudioSilent() { return Active().Audio().Silent(); }

// ---- Clock and environment ---------------------------------------------------------------------

uint32_t Millisecs() { return Active().Millisecs(); }
void Delay(int ms) { Active().Delay(ms); }

namespace {
// Spreads every input bit over the whole result (the finaliser of splitmix64).
uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
}  // namespace

uint32_t ClockSeed() {
    if (IsHeadless()) return uint32_t(Mix(Millisecs()));
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    const auto mono = std::chrono::steady_clock::now().time_since_epoch();
    uint64_t z = Mix(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count()));
    z = Mix(z ^ uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(mono).count()));
    z = Mix(z ^ uint64_t(getpid()));
    return uint32_t(z ^ (z >> 32));
}
std::string CurrentDate() { return Active().CurrentDate(); }

std::string GetEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
}

void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace plat

// ---- The glow renderer's OpenGL calls ------------------------------------------------------------

namespace gl {

using plat::detail::Active;

unsigned TextureOf(const plat::Image* img, int frame) { return img ? Active().TextureOf(img, frame) : 0u; }
void Enable(unsigned cap) { Active().GlEnable(cap); }
void BindTexture(unsigned texture) { Active().GlBindTexture(texture); }
void ShadeModel(unsigned mode) { Active().GlShadeModel(mode); }
void Begin(unsigned mode) { Active().GlBegin(mode); }
void End() { Active().GlEnd(); }
bool PrimitiveOpen() { return Active().GlPrimitiveOpen(); }
void Color4ubv(const uint8_t rgba[4]) { Active().GlColor(rgba); }
void Normal3f(float x, float y, float z) { Active().GlNormal(x, y, z); }
void TexCoord2f(float u, float v) { Active().GlTexCoord(u, v); }
void Vertex3f(float x, float y, float z) { Active().GlVertex(x, y, z); }
void Vertices(const float* v, int count) { Active().GlVertices(v, count); }
void Flush() { Active().GlFlush(); }
void SetBatching(bool on) { Active().GlSetBatching(on); }
bool Batching() { return Active().GlBatching(); }
bool DrawBandLayers(plat::Image* dot, const BandLayer* layers, int count) {
    if (!dot || !layers || count <= 0) return false;
    if (!Active().GlBandLayers(dot, layers, count)) return false;
    plat::detail::BumpBindEpoch();   // the pass may have changed what is bound
    return true;
}
void SetBandLayers(bool on) { Active().GlSetBandLayers(on); }
void BeginLayer() { Active().GlBeginLayer(); }
void EndLayer() { Active().GlEndLayer(); }
bool BandLayersOn() { return Active().GlBandLayersOn(); }

}  // namespace gl
