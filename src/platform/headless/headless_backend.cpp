// The headless backend: no window, no OpenGL, no sound card. It records what each frame
// draws, runs a virtual clock that every presented frame moves on by 1/60 s, and takes
// scripted keys, so the whole game can be tested and measured without a display.
#include "platform/headless/headless.h"

#include <cstring>

#include "platform/backend.h"
#include "platform/keys.h"

namespace headless {

// Clearing a vector keeps its capacity, so the room reserved in State's constructor serves frame
// after frame without new allocation.
void FrameRecord::Clear() {
    bands.clear();
    vertices.clear();
    images.clear();
    texts.clear();
    vector_texts.clear();
    clears = 0;
    texture_binds = 0;
    enables.clear();
}

namespace {

using plat::detail::AudioDevice;

// The clock counts sixtieths of a millisecond, so a frame is exactly 1000 units and
// 60 frames are exactly one second.
constexpr uint64_t kUnitsPerMs = 60;
// The clock holds whole units, so no rounding error builds up: after one, two and three frames it
// stands at 1000, 2000 and 3000, which Millisecs gives as 16, 33 and 50.
constexpr uint64_t kUnitsPerFrame = 1000;
const char* const kDefaultDate = "1 Jan 2026";

// The backend object and the free test controls below all work on the one instance that S()
// returns.
struct State {
    FrameRecord current, last;
    long frames = 0;
    bool recording = true;
    std::function<void(long)> hook;
    std::function<void(int)> wait_hook;
    uint64_t clock = 0;
    std::string date = kDefaultDate;
    std::vector<std::string> outputs;
    std::unique_ptr<AudioDevice> audio;
    std::string title;
    bool window_open = false;
    bool fullscreen = false;
    bool refuse_fullscreen = false;
    bool batching = false;

    // What the glow renderer has set so far.
    unsigned bound_texture = 0;
    bool primitive_open = false;
    // True while the open primitive has its entry at the back of current.bands; the vertex calls
    // rely on it before they touch bands.back().
    bool band_recorded = false;
    float normal[3] = {0, 0, 1};
    uint8_t color[4] = {255, 255, 255, 255};
    float uv[2] = {0, 0};

    // Both records get the same room because Flip swaps them, so each takes its turn as the one
    // being filled.
    State() {
        for (FrameRecord* f : {&current, &last}) {
            f->bands.reserve(4096);
            f->vertices.reserve(65536);
            f->images.reserve(1024);
            f->texts.reserve(256);
            f->vector_texts.reserve(64);
            f->enables.reserve(256);
        }
    }

    // Brings the drawing state back to its defaults for a new, closed or reset window. Batching
    // and the records are left as they are.
    void ResetGl() {
        bound_texture = 0;
        primitive_open = false;
        band_recorded = false;
        normal[0] = normal[1] = 0;
        normal[2] = 1;
        for (uint8_t& c : color) c = 255;
        uv[0] = uv[1] = 0;
    }
};

State& S() {
    static State s;
    return s;
}

// Texture names are never handed out twice, so they differ per image and per window.
unsigned g_next_texture = 1;

// The audio device is made after the outputs are cleared, since it is built from that list.
// g_next_texture keeps counting, so names given after a reset differ from those given before it.
void ResetState() {
    State& s = S();
    s.current.Clear();
    s.last.Clear();
    s.frames = 0;
    s.recording = true;
    s.hook = nullptr;
    s.wait_hook = nullptr;
    s.clock = 0;
    s.date = kDefaultDate;
    s.outputs.clear();
    s.audio = plat::detail::MakeNullAudio(s.outputs);
    s.window_open = false;
    s.fullscreen = false;
    s.refuse_fullscreen = false;
    s.batching = false;
    s.ResetGl();
}

class HeadlessBackend final : public plat::detail::Backend {
public:
    // Making a backend wipes whatever an earlier one, or a test control called beforehand, left in
    // the shared state.
    HeadlessBackend() { ResetState(); }

    bool Headless() const override { return true; }

    // Only the window, the drawing state and the audio device go. Records, hooks, clock and the
    // list of outputs survive, so a test can still look at them afterwards.
    void Shutdown() override {
        State& s = S();
        s.window_open = false;
        s.fullscreen = false;
        s.ResetGl();
        s.audio = plat::detail::MakeNullAudio(s.outputs);   // every channel falls silent
    }

    // Unwinds to whoever catches ProgramEnd instead of ending the process, so the caller can read
    // the status and carry on.
    [[noreturn]] void EndProgram(int status) override { throw plat::ProgramEnd{status}; }

    void ApplyTitle(const std::string& title) override { S().title = title; }

    // The size is ignored. A refused full screen still counts as success: the window opens, the
    // result is true, and FullScreen() then tells the caller false.
    bool OpenWindow(int, int, bool fullscreen) override {
        State& s = S();
        s.window_open = true;
        s.fullscreen = fullscreen && !s.refuse_fullscreen;
        s.ResetGl();
        return true;
    }
    bool WindowOpen() const override { return S().window_open; }
    bool FullScreen() const override { return S().window_open && S().fullscreen; }

    void Cls() override { ++S().current.clears; }

    // By the time the hook runs, the presented frame is in last, current is empty, and the clock
    // and the frame count have moved on. A primitive left open is closed first: its band leaves
    // with the swap, so later vertices would have no band to be counted in.
    void Flip() override {
        State& s = S();
        s.primitive_open = false;
        s.band_recorded = false;
        std::swap(s.current, s.last);
        s.current.Clear();
        s.clock += kUnitsPerFrame;
        ++s.frames;
        if (s.hook) {
            // Assigning to s.hook from inside the call would otherwise destroy the function while
            // it is still running.
            auto hook = s.hook;   // the hook may replace itself
            hook(s.frames);
        }
    }

    void SetAlphaBlend() override {}

    void DrawImage(plat::Image* img, float x, float y, int frame) override {
        // Called for its side effect: the image gets its texture name even while recording is off.
        TextureOf(img, frame);
        State& s = S();
        if (!s.recording) return;
        const auto& d = plat::detail::Draw();
        s.current.images.push_back(ImageDraw{img, x, y, frame, d.scale_x, d.scale_y, static_cast<uint8_t>(d.r),
                                             static_cast<uint8_t>(d.g), static_cast<uint8_t>(d.b), d.alpha});
    }

    void DrawText(const std::string& text, float x, float y) override {
        State& s = S();
        if (!s.recording) return;
        const auto& d = plat::detail::Draw();
        s.current.texts.push_back(TextDraw{text, x, y, static_cast<uint8_t>(d.r), static_cast<uint8_t>(d.g),
                                           static_cast<uint8_t>(d.b)});
    }

    void FreeTexture(plat::Image* img) override {
        // A name of 0 makes the next TextureOf hand out a new one.
        img->texture = 0;
        img->texture_window = 0;
    }

    // The frame number is ignored, so every frame of an image shares one name. The name holds
    // while the window generation is the one it was made in; after that a new one is given.
    unsigned TextureOf(const plat::Image* img, int) override {
        if (!img || !S().window_open) return 0;
        // The texture is part of the image's cached state, made on first use in each window.
        auto* cache = const_cast<plat::Image*>(img);
        uint32_t generation = plat::detail::WindowGeneration();
        if (cache->texture == 0 || cache->texture_window != generation) {
            cache->texture = g_next_texture++;
            // 0 means no texture, so the counter steps over it when it wraps.
            if (g_next_texture == 0) g_next_texture = 1;
            cache->texture_window = generation;
        }
        return cache->texture;
    }

    void GlEnable(unsigned cap) override {
        State& s = S();
        if (s.recording) s.current.enables.push_back(cap);
    }

    void GlBindTexture(unsigned texture) override {
        State& s = S();
        s.bound_texture = texture;
        // Counted with recording off too, and also when the same texture is bound again.
        ++s.current.texture_binds;
    }

    void GlShadeModel(unsigned) override {}

    // The band starts empty at the present end of the vertex list and grows as vertices come:
    // after a first band of 4 vertices, the next has first = 4. A primitive begun with recording
    // off stays unrecorded to its end, even if recording is switched on midway.
    void GlBegin(unsigned mode) override {
        State& s = S();
        s.primitive_open = true;
        s.band_recorded = s.recording;
        if (s.recording) {
            s.current.bands.push_back(Band{mode, s.bound_texture, static_cast<uint32_t>(s.current.vertices.size()), 0});
        }
    }

    void GlEnd() override {
        State& s = S();
        s.primitive_open = false;
        s.band_recorded = false;
    }

    bool GlPrimitiveOpen() const override { return S().primitive_open; }

    void GlColor(const uint8_t rgba[4]) override {
        State& s = S();
        s.color[0] = rgba[0];
        s.color[1] = rgba[1];
        s.color[2] = rgba[2];
        s.color[3] = rgba[3];
    }

    void GlNormal(float x, float y, float z) override {
        State& s = S();
        s.normal[0] = x;
        s.normal[1] = y;
        s.normal[2] = z;
    }

    void GlTexCoord(float u, float v) override {
        State& s = S();
        s.uv[0] = u;
        s.uv[1] = v;
    }

    void GlVertex(float x, float y, float z) override {
        State& s = S();
        // The first test guarantees that bands.back() is this primitive's band; the second lets
        // recording stop in the middle of one.
        if (!s.band_recorded || !s.recording) return;
        s.current.vertices.push_back(Vertex{x, y, z, s.normal[0], s.normal[1], s.normal[2],
                                            {s.color[0], s.color[1], s.color[2], s.color[3]}, s.uv[0], s.uv[1]});
        ++s.current.bands.back().count;
    }

    // The last vertex's colour, normal and texture coordinates become the current ones, as after
    // separate calls, and this happens even when nothing is recorded. With a count of 4, the last
    // vertex starts at v + 27.
    void GlVertices(const float* v, int count) override {
        State& s = S();
        if (count <= 0) return;
        const float* last = v + 9 * (count - 1);
        uint32_t c;
        // The float's slot holds the colour word's bits, not a number, so they are copied out
        // unchanged. 0x80FF4020 gives red 255, green 64, blue 32, alpha 128.
        std::memcpy(&c, &last[6], sizeof c);
        s.color[0] = uint8_t(c >> 16), s.color[1] = uint8_t(c >> 8), s.color[2] = uint8_t(c), s.color[3] = uint8_t(c >> 24);
        s.normal[0] = last[3], s.normal[1] = last[4], s.normal[2] = last[5];
        s.uv[0] = last[7], s.uv[1] = last[8];
        if (!s.band_recorded || !s.recording) return;
        std::vector<Vertex>& out = s.current.vertices;
        for (int i = 0; i < count; ++i, v += 9) {
            std::memcpy(&c, &v[6], sizeof c);
            out.push_back(Vertex{v[0], v[1], v[2], v[3], v[4], v[5],
                                 {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)}, v[7], v[8]});
        }
        s.current.bands.back().count += uint32_t(count);
    }

    // Only remembered for GlBatching; recording takes no notice of it.
    void GlSetBatching(bool on) override { S().batching = on; }
    bool GlBatching() const override { return S().batching; }

    void PollInput() override {}   // scripted input arrives through the frame hook

    AudioDevice& Audio() override { return *S().audio; }

    uint32_t Millisecs() override { return static_cast<uint32_t>(S().clock / kUnitsPerMs); }

    // Returns without really waiting: Delay(5) just adds 300 units. A length of zero or less
    // leaves the clock alone, but the hook is still called with it.
    void Delay(int ms) override {
        State& s = S();
        if (ms > 0) s.clock += static_cast<uint64_t>(ms) * kUnitsPerMs;
        if (s.wait_hook) {
            auto hook = s.wait_hook;   // the hook may replace itself
            hook(ms);
        }
    }

    std::string CurrentDate() override { return S().date; }
};

}  // namespace

// ---- Test controls -----------------------------------------------------------------------------

const FrameRecord& Current() { return S().current; }
// Flip swaps contents, not objects, so a reference kept from here shows each newly presented frame
// in turn. Copy the record to compare two frames.
const FrameRecord& LastFrame() { return S().last; }
long FramesPresented() { return S().frames; }
void SetRecording(bool on) { S().recording = on; }

void RecordVectorText(VectorTextDraw text) {
    State& s = S();
    if (s.recording) s.current.vector_texts.push_back(std::move(text));
}

void PressKey(int code) { plat::detail::Keys().Press(code); }
void ReleaseKey(int code) { plat::detail::Keys().Release(code); }

void HitKey(int code) {
    // Codes outside the table are ignored. Only the count changes, so the key does not read as
    // held.
    if (code >= 0 && code < key::Count) ++plat::detail::Keys().hits[code];
}

// Hits already counted and a pending close request are kept.
void ReleaseAllKeys() {
    auto& keys = plat::detail::Keys();
    for (int k = 0; k < key::Count; ++k) keys.held[k] = keys.pressed[k] = keys.pressed_since[k] = false;
}

void RequestClose(bool on) { plat::detail::Keys().close_requested = on; }

void SetFrameHook(std::function<void(long frame)> hook) { S().hook = std::move(hook); }

void SetWaitHook(std::function<void(int ms)> hook) { S().wait_hook = std::move(hook); }

// Sets the time outright, backwards too, and drops any part of a millisecond: SetClock(100) gives
// exactly 6000 units.
void SetClock(uint32_t ms) { S().clock = static_cast<uint64_t>(ms) * kUnitsPerMs; }
void SetDate(const std::string& date) { S().date = date; }

void RefuseFullScreen(bool on) { S().refuse_fullscreen = on; }

void SetAudioOutputs(std::vector<std::string> names) {
    State& s = S();
    s.outputs = std::move(names);
    // The old device is destroyed here, so a reference obtained earlier from Audio() must not be
    // used any more.
    s.audio = plat::detail::MakeNullAudio(s.outputs);
}

// Goes further than ResetState, which covers only this backend's own state: the keys, the drawing
// settings and the window generation are shared with the rest of the platform code.
void Reset() {
    ResetState();
    plat::detail::Keys().Reset();
    plat::detail::Draw() = plat::detail::DrawState{};
    // Textures made so far belong to a window that no longer exists.
    plat::detail::BumpWindowGeneration();
    plat::detail::BumpBindEpoch();
}

}  // namespace headless

namespace plat::detail {

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<headless::HeadlessBackend>(); }

}  // namespace plat::detail
