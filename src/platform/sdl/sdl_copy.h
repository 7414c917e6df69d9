// Laying a texture down on the screen texel for texel, for the pictures the SDL/OpenGL backend
// keeps (the grid, cached layers): through a plain texture-copy shader where OpenGL 2 offers
// one, which a software renderer copies row by row, else by fixed-function texturing (the same
// texels either way).
#pragma once

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>

namespace plat {
namespace detail {

// ---- OpenGL beyond 1.1 ------------------------------------------------------------------------

// The context's OpenGL version is at least `major`.0.
bool GlVersionAtLeast(int major);
// An entry point of the current context; false when it has none.
template <typename F>
bool FetchGl(F& f, const char* name) {
    f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    return f != nullptr;
}
// The OpenGL 2 calls the shaders need; filled by FetchGl2 (BuildProgram calls it).
struct Gl2Calls {
    PFNGLCREATESHADERPROC CreateShader;
    PFNGLSHADERSOURCEPROC ShaderSource;
    PFNGLCOMPILESHADERPROC CompileShader;
    PFNGLGETSHADERIVPROC GetShaderiv;
    PFNGLDELETESHADERPROC DeleteShader;
    PFNGLCREATEPROGRAMPROC CreateProgram;
    PFNGLATTACHSHADERPROC AttachShader;
    PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation;
    PFNGLLINKPROGRAMPROC LinkProgram;
    PFNGLGETPROGRAMIVPROC GetProgramiv;
    PFNGLDELETEPROGRAMPROC DeleteProgram;
    PFNGLUSEPROGRAMPROC UseProgram;
    PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
    PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC DisableVertexAttribArray;
};
extern Gl2Calls gl2;
// Fetches the calls from the current context; false when it has not all of them (or not
// OpenGL 2).
bool FetchGl2();
// A linked program of the two shaders, its `count` named vertex attributes bound to locations
// 1, 2, ... in order; 0 when the context cannot build it.
unsigned BuildProgram(const char* vertex, const char* fragment, const char* const* attributes = nullptr,
                      int count = 0);
// The bound 2D texture samples with `filter` and clamps at its edges.
void ClampTexture(int filter);

// ---- Copying a picture to the screen -------------------------------------------------------------

class TextureCopier {
public:
    // A logical rectangle x0,y0 - x1,y1 and the texture coordinates at its corners x0,y0 and x1,y1.
    struct Rect {
        float x0, y0, x1, y1;
        float s0, t0, s1, t1;
    };
    // Draws the bound texture over the logical rectangle x0,y0 - x1,y1 with texture coordinates
    // s0,t0 at x0,y0 and s1,t1 at x1,y1, one texel a pixel. Opaque: the texels replace the
    // pixels; otherwise a texel is premultiplied colour and the share of the background that
    // shows through: dst = colour + through * dst. Leaves blending at source alpha, one minus
    // source alpha, and 2D texturing as it found it.
    void Draw(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1, bool opaque);
    // The same for several rectangles at once.
    void Draw(const Rect* rects, size_t count, bool opaque);
    // Sends a rectangle's four corners, each with its texture coordinates, inside
    // glBegin(GL_QUADS).
    static void Corners(const Rect& r);
    // The context the shader lived in is gone.
    void Forget();
    // Not allowed, fixed-function texturing does the copying, as on older OpenGL. For tests; on
    // by default.
    static void AllowProgram(bool on);

private:
    bool UseProgram();

    unsigned program_ = 0;   // in the current context (0: none)
    bool tried_ = false;
    int copies_ = 0;         // done in the current context before the shader was built
};

}  // namespace detail
}  // namespace plat
