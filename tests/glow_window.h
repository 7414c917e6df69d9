// The smallest setup that draws glow lines: the 1024 x 768 window (or the headless one), alpha
// blending, the glow renderer and the glowing dot it stretches along every line.
#pragma once

#include "game/state.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "render/render.h"

// False when no window opens or the dot cannot be decoded.
inline bool OpenGlowWindow() {
    if (!plat::OpenWindow(1024, 768, false)) return false;
    plat::SetAlphaBlend();
    TPoly::Initialise();
    res::Clear();
    res::RegisterAll();
    const res::Blob dot = res::Find("res\\dot_white.png");
    GlowingDot = dot.size ? plat::LoadImage(dot.data, dot.size) : nullptr;
    if (!GlowingDot) return false;
    plat::MidHandleImage(GlowingDot);
    return true;
}
