// The texture-copy shader and the quad that lays a kept picture down.
#include "platform/sdl/sdl_copy.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

namespace plat {
namespace detail {
namespace {

bool g_allow_program = true;

// The picture texel for texel: the plainest texture lookup, with the texture coordinates passed
// through as they are.
constexpr const char* kCopyVertex =
    "varying vec2 uv;\n"
    "void main() { uv = gl_MultiTexCoord0.xy; gl_Position = ftransform(); }\n";
constexpr const char* kCopyFragment =
    "uniform sampler2D picture;\n"
    "varying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(picture, uv); }\n";

}  // namespace

Gl2Calls gl2;

bool FetchGl2() {
    if (!GlVersionAtLeast(2)) return false;
    return FetchGl(gl2.CreateShader, "glCreateShader") && FetchGl(gl2.ShaderSource, "glShaderSource") &&
           FetchGl(gl2.CompileShader, "glCompileShader") && FetchGl(gl2.GetShaderiv, "glGetShaderiv") &&
           FetchGl(gl2.DeleteShader, "glDeleteShader") && FetchGl(gl2.CreateProgram, "glCreateProgram") &&
           FetchGl(gl2.AttachShader, "glAttachShader") && FetchGl(gl2.BindAttribLocation, "glBindAttribLocation") &&
           FetchGl(gl2.LinkProgram, "glLinkProgram") && FetchGl(gl2.GetProgramiv, "glGetProgramiv") &&
           FetchGl(gl2.DeleteProgram, "glDeleteProgram") && FetchGl(gl2.UseProgram, "glUseProgram") &&
           FetchGl(gl2.VertexAttribPointer, "glVertexAttribPointer") &&
           FetchGl(gl2.EnableVertexAttribArray, "glEnableVertexAttribArray") &&
           FetchGl(gl2.DisableVertexAttribArray, "glDisableVertexAttribArray");
}

unsigned BuildProgram(const char* vertex, const char* fragment, const char* const* attributes, int count) {
    if (!FetchGl2()) return 0;
    auto shader = [](GLenum kind, const char* source) -> GLuint {
        const GLuint sh = gl2.CreateShader(kind);
        if (sh == 0) return 0;
        gl2.ShaderSource(sh, 1, &source, nullptr);
        gl2.CompileShader(sh);
        GLint ok = GL_FALSE;
        gl2.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE) {
            gl2.DeleteShader(sh);
            return 0;
        }
        return sh;
    };
    const GLuint vs = shader(GL_VERTEX_SHADER, vertex), fs = shader(GL_FRAGMENT_SHADER, fragment);
    GLuint prog = vs != 0 && fs != 0 ? gl2.CreateProgram() : 0;
    if (prog != 0) {
        gl2.AttachShader(prog, vs);
        gl2.AttachShader(prog, fs);
        for (int i = 0; i < count; ++i) gl2.BindAttribLocation(prog, GLuint(i + 1), attributes[i]);
        gl2.LinkProgram(prog);
        GLint ok = GL_FALSE;
        gl2.GetProgramiv(prog, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            gl2.DeleteProgram(prog);
            prog = 0;
        }
    }
    // The program keeps what it needs; the shaders go with it.
    if (vs != 0) gl2.DeleteShader(vs);
    if (fs != 0) gl2.DeleteShader(fs);
    return prog;   // its samplers read texture unit 0 unless told otherwise
}

bool GlVersionAtLeast(int major) {
    // "major.minor[.release][ vendor text]"
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version || version[0] < '1' || version[0] > '9') return false;
    int v = 0;
    for (const char* c = version; *c >= '0' && *c <= '9'; ++c) v = v * 10 + (*c - '0');
    return v >= major;
}

void ClampTexture(int filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void TextureCopier::Corners(const Rect& r) {
    glTexCoord2f(r.s0, r.t0);
    glVertex2f(r.x0, r.y0);
    glTexCoord2f(r.s1, r.t0);
    glVertex2f(r.x1, r.y0);
    glTexCoord2f(r.s1, r.t1);
    glVertex2f(r.x1, r.y1);
    glTexCoord2f(r.s0, r.t1);
    glVertex2f(r.x0, r.y1);
}

void TextureCopier::AllowProgram(bool on) { g_allow_program = on; }

void TextureCopier::Forget() {
    program_ = 0;
    tried_ = false;
    copies_ = 0;
}

// Makes the copy shader current (building it once per context); false leaves fixed-function
// texturing, which gives the same picture, in charge.
bool TextureCopier::UseProgram() {
    if (!g_allow_program) return false;
    if (!tried_) {
        // The first copy goes through fixed-function texturing: a window's first picture
        // reaches the screen without waiting for a shader to be built; the next one builds it.
        if (copies_++ == 0) return false;
        tried_ = true;
        program_ = BuildProgram(kCopyVertex, kCopyFragment);
    }
    if (program_ == 0) return false;
    gl2.UseProgram(program_);
    return true;
}

void TextureCopier::Draw(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                         bool opaque) {
    const Rect r{x0, y0, x1, y1, s0, t0, s1, t1};
    Draw(&r, 1, opaque);
}

void TextureCopier::Draw(const Rect* rects, size_t count, bool opaque) {
    if (count == 0) return;
    const bool program = UseProgram();
    const bool texturing = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;
    if (!texturing) glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (opaque) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    }
    glBegin(GL_QUADS);
    for (size_t i = 0; i < count; ++i) Corners(rects[i]);
    glEnd();
    if (program) gl2.UseProgram(0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (!texturing) glDisable(GL_TEXTURE_2D);
}

}  // namespace detail
}  // namespace plat
