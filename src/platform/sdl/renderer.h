// Which of the SDL backend's two ways of drawing a window gets: OpenGL, or frames drawn by our
// own code on the CPU and presented through the window surface. Automatically the CPU where no
// GPU is usable; by hand with --renderer or ZEROV_RENDERER. Never stored in the settings.
#pragma once

#include <string>

namespace plat {

enum class Renderer { kAuto, kCpu, kGl };

// "cpu", "gl" or "auto" (any case); false for anything else.
bool ParseRenderer(const std::string& text, Renderer& out);
const char* RendererName(Renderer r);
// Works out what kAuto stands for on this machine: the CPU when there is no DRM render node
// (/dev/dri/renderD*), or when OpenGL would be a software renderer (LIBGL_ALWAYS_SOFTWARE, or
// a renderer named llvmpipe, softpipe or swrast); otherwise OpenGL. `why` says which.
Renderer ProbeRenderer(std::string& why);
// The SDL backend drawing the given way (kAuto: probed).
void UseSdlBackend(Renderer r);
// What the SDL backend chosen last draws with (kCpu or kGl), and why; kAuto before any.
Renderer ActiveRenderer();
const std::string& RendererReason();

}  // namespace plat
