// Glow lines as one quad each, for the SDL/OpenGL backend. A glow line is a strip of three
// pieces, a rounded end, the stretched middle and the other end, each textured by its own
// straight mapping of the dot; a small shader works out the piece and its mapping per pixel, so
// the line needs two triangles instead of six. A software renderer pays for every triangle it
// sets up and for the blocks of pixels along every edge, inner ones included: the same picture
// costs it markedly less this way.
#pragma once

#include <vector>

#include "platform/sdl/sdl_batch.h"

namespace plat {
namespace detail {

// One corner of a line's quad, laid out for the vertex arrays.
struct LineVertex {
    float x, y, z;
    float along, across;      // distance from the first end along the line, texture v
    float knots[4];           // where the middle starts and ends, one over its length, u at the first end
    float slopes[4];          // texture u's change along each piece (fourth unused)
    float first[4];           // colour of the first end
    float change[4];          // the last end's colour less the first's
};

// The quad of an 8-vertex strip (as a glow line sends it: pairs of corners across the line, the
// pairs one after the other along it) into `out`, 6 corners (two triangles); false when the
// strip is not such a line, or not one the quad can draw as its six triangles look. Without
// `smooth` shading the strip's middle takes one colour throughout, so only a line of one colour
// qualifies.
bool LineQuad(const BatchVertex* strip, std::vector<LineVertex>& out, bool smooth = true);

class LineDrawer {
public:
    // The context has the shader and lines are allowed. The shader is built at the first call
    // with `may_build` (none below OpenGL 3).
    bool Ready(bool may_build);
    // Draws quads made by LineQuad with the bound texture, modulated by their colours as
    // fixed-function texturing does. Only when Ready.
    void Draw(const std::vector<LineVertex>& quads);
    // The context the shader lived in is gone.
    void Forget();
    // Not allowed, lines go out as their strips. For tests; on by default.
    static void Allow(bool on);
    static bool Allowed();
    // Lines drawn as quads so far, in every context (for tests).
    static long Drawn();

private:
    unsigned program_ = 0;   // in the current context (0: none)
    bool tried_ = false;
};

}  // namespace detail
}  // namespace plat
