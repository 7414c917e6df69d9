// One vertex of the SDL/OpenGL backend's batched glow geometry.
#pragma once

namespace plat {
namespace detail {

// Laid out for the client arrays.
struct BatchVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    float rgba[4];  // as OpenGL itself holds glColor4ubv's bytes: c / 255
};

}  // namespace detail
}  // namespace plat
