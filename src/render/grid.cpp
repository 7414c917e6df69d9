// The three-layer background grid; it drifts in the menus and slides against the ship in play.
#include "game/state.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "play/play.h"
#include "render/render.h"

float GridX1Offset, GridY1Offset, GridX2Offset, GridY2Offset, GridX3Offset, GridY3Offset;

namespace {
struct Layer {
    int spacing;
    int x_from, x_to, y_to;      // first and last vertical line, last horizontal line
    const float* dx;
    const float* dy;
    uint32_t color;
    const int32_t* width;
};

void DrawLayer(const Layer& l) {
    for (int x = l.x_from; x <= l.x_to; x += l.spacing) {
        const float gx = x + *l.dx;
        TPoly::Line(GlowingDot, 0, gx, 0.0f, l.color, gx, 767.0f, l.color, *l.width, 1, 0);
    }
    for (int y = 0; y <= l.y_to; y += l.spacing) {
        const float gy = y + *l.dy;
        TPoly::Line(GlowingDot, 0, 0.0f, gy, l.color, 1023.0f, gy, l.color, *l.width, 1, 0);
    }
}

gl::BandLayer Bands(const Layer& l) {
    return {float(l.spacing), float(l.x_from) + *l.dx, *l.dy, (l.x_to - l.x_from) / l.spacing + 1,
            l.y_to / l.spacing + 1, 0.0f, 767.0f, 0.0f, 1023.0f, l.color, *l.width};
}
}  // namespace

void GridWorks() {
    if (GridON == 1) {
        const Layer layers[3] = {
            {64, 0, 1024, 768, &GridX2Offset, &GridY2Offset, 0xFF30286E, &size16},     // fine
            {96, 0, 960, 768, &GridX1Offset, &GridY1Offset, 0xFF4F233B, &size21},      // middle
            {128, -128, 1024, 768, &GridX3Offset, &GridY3Offset, 0xFF484848, &size24}, // coarse
        };
        // The whole grid as one picture where the window can do that; the same lines one by
        // one otherwise.
        const gl::BandLayer bands[3] = {Bands(layers[0]), Bands(layers[1]), Bands(layers[2])};
        if (!GlowingDot || !gl::DrawBandLayers(GlowingDot, bands, 3))
            for (const Layer& l : layers) DrawLayer(l);
    }
    // The captions of picked-up powerups float over the grid on every screen that shows it.
    DrawPowerupInfo();
    // Ends the glow strip and lets the 2D layer bind its own texture off screen, so both
    // agree on what is bound before the frame goes on.
    if (GlowingDot) plat::DrawImage(GlowingDot, 10000.0f, 10000.0f, 0);
}

void GridMove() {
    GridX1Offset -= 2, GridX2Offset -= 1;
    if (GridX1Offset < 0) GridX1Offset += 96;
    if (GridX2Offset < 0) GridX2Offset += 64;
    GridY1Offset -= 2, GridY2Offset -= 1;
    if (GridY1Offset < 0) GridY1Offset += 96;
    if (GridY2Offset < 0) GridY2Offset += 64;
    GridX3Offset -= 3, GridY3Offset -= 3;
    if (GridX3Offset < 0) GridX3Offset += 128;
    if (GridY3Offset < 0) GridY3Offset += 128;
}
