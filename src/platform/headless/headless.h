// Test controls of the headless backend: what was drawn, scripted keys, the virtual clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace headless {

// One vertex as the glow renderer sent it.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    uint8_t rgba[4];
    float u, v;
};
// One primitive (Begin ... End): mode, bound texture, its vertices in the frame's list.
struct Band {
    unsigned mode;
    unsigned texture;
    uint32_t first;
    uint32_t count;
};
struct ImageDraw {
    const plat::Image* image;
    float x, y;
    int frame;
    float scale_x, scale_y;
    uint8_t r, g, b;
    float alpha;
};
struct TextDraw {
    std::string text;
    float x, y;
    uint8_t r, g, b;   // the drawing colour
};
// One text drawn by the game's vector font, as a test's recorder hands it in
// (RecordVectorText): its glow lines alone do not say which text they spell.
struct VectorTextDraw {
    std::string text;
    float x, y;        // pixel centre of the first character
    float scale;       // cell pitch over 28
    float glyph;       // size the glyphs are drawn at
    float angle;
    uint32_t color;
    int width;
};
struct FrameRecord {
    std::vector<Band> bands;
    std::vector<Vertex> vertices;
    std::vector<ImageDraw> images;
    std::vector<TextDraw> texts;
    std::vector<VectorTextDraw> vector_texts;
    int clears = 0;
    int texture_binds = 0;
    std::vector<unsigned> enables;      // caps passed to gl::Enable, in order
    void Clear();
};

// What has been drawn since the last Flip, and the last presented frame.
const FrameRecord& Current();
const FrameRecord& LastFrame();
long FramesPresented();
// Recording can be switched off for speed (benchmarks); counts still advance.
void SetRecording(bool on);
// Adds a vector text to the current frame's record.
void RecordVectorText(VectorTextDraw text);

// Keys. Held keys stay held until released; a press also counts as a hit. Pressed and
// released before the next frame goes out (or the next PollInput), a key is a tap: the game
// sees it held for that one frame, as a real keyboard's tap between two frames.
void PressKey(int code);
void ReleaseKey(int code);
void HitKey(int code);              // a hit without holding
void ReleaseAllKeys();             // every key up at once, taps forgotten
void RequestClose(bool on = true);  // the window's close request
// Called after every presented frame with the number of frames presented so far;
// scripts input for the frames to come.
void SetFrameHook(std::function<void(long frame)> hook);
// Called after every wait (Delay) with its length; scripts input for screens that wait
// for a key without presenting frames.
void SetWaitHook(std::function<void(int ms)> hook);

// Clock and date.
void SetClock(uint32_t ms);
void SetDate(const std::string& date);

// Full screen: when refused, asking for it opens a window instead, as on a display that has
// no full-screen mode to give (allowed by default).
void RefuseFullScreen(bool on = true);

// Audio outputs the headless backend reports (empty by default).
void SetAudioOutputs(std::vector<std::string> names);

// Back to the state after UseHeadlessBackend(): nothing recorded, no keys, clock 0,
// no hook, no window.
void Reset();

}  // namespace headless
