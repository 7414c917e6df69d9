// What the viewer sees over a replay being watched: "REPLAY", "PAUSED" or "4x", the time
// played out of the whole, and a thin bar of the frames played. Drawn into a frame the game
// has finished, just before it goes out; it reads and changes no game state.
#include <algorithm>
#include <cstdio>
#include <string>

#include "game/state.h"
#include "platform/platform.h"
#include "render/render.h"
#include "replay/replay.h"

namespace {

constexpr float kLeft = 8.0f, kRight = 1016.0f;
constexpr float kBarY = 759.0f, kTextY = 736.0f;


// m:ss of a number of frames.
std::string Clock(uint32_t frames) {
    const uint32_t seconds = frames / 60;
    char text[16];
    std::snprintf(text, sizeof text, "%u:%02u", seconds / 60, seconds % 60);
    return text;
}

void Text(const std::string& text, float x, int r, int g, int b) {
    plat::SetColor(r, g, b);
    plat::DrawText(text, x, kTextY);
}

}  // namespace

float ReplayBarLength(uint32_t frame, uint32_t frames) {
    if (frames == 0) return 0.0f;
    return (kRight - kLeft) * float(std::min(frame, frames)) / float(frames);
}

void DrawReplayOverlay(uint32_t frame, uint32_t frames, bool paused, bool fast) {
    // The game's drawing colour and alpha are left as they were.
    int r, g, b;
    plat::GetColor(r, g, b);
    const float alpha = plat::GetAlpha();
    plat::SetAlpha(1.0f);

    Text("REPLAY", kLeft, 255, 255, 255);
    const float status_x = kLeft + 8 * plat::kTextCellWidth;
    if (paused) Text("PAUSED", status_x, 255, 255, 0);
    else if (fast) Text("4x", status_x, 255, 160, 48);
    const std::string clock = Clock(std::min(frame, frames)) + " / " + Clock(frames);
    Text(clock, kRight - float(clock.size() * plat::kTextCellWidth), 200, 200, 200);

    // The track, and over it the part played.
    TPoly::_Begin();
    TPoly::Line(GlowingDot, 0, kLeft, kBarY, kReplayTrackColor, kRight, kBarY, kReplayTrackColor, size16, 1, 0);
    const float played = ReplayBarLength(frame, frames);
    if (played > 0.0f)
        TPoly::Line(GlowingDot, 0, kLeft, kBarY, kReplayBarColor, kLeft + played, kBarY, kReplayBarColor, size16, 1,
                    0);
    TPoly::_End();

    plat::SetColor(r, g, b);
    plat::SetAlpha(alpha);
}
