// The grid's layers as one pass over the screen: a fragment program finds, for each pixel,
// the one vertical and the one horizontal line of each layer whose band can cover it, and
// blends their dot samples in drawing order, as the line strips would have.
#include "sdl_bands.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

namespace plat {
namespace detail {
namespace {

constexpr int kMaxLayers = 3;

const char* const kVertexShader = R"(#version 120
varying vec2 pos;
void main() {
    pos = gl_Vertex.xy;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
)";

// Each band is a capped glow line: across it v runs from 0 to 1; along it u runs from 1 at
// the outer end of the first cap down to 0.4985, through the body to 0.5015, and up to 1 at
// the outer end of the second cap. The result is premultiplied: colour c and what is left
// of the background t, for blending with (one, source alpha).
const char* const kFragmentShader = R"(#version 120
uniform sampler2D dot;
uniform vec4 vert[3];
uniform vec4 horz[3];
uniform vec4 span[3];
uniform vec4 colour[3];
uniform int layers;
varying vec2 pos;

float Along(float t, float a, float b, float w) {
    if (t < a) return 0.4985 + (a - t) / w * 0.5015;
    if (t > b) return 0.5015 + (t - b) / w * 0.4985;
    return 0.4985 + 0.003 * (t - a) / (b - a);
}

void Blend(vec4 src, inout vec3 c, inout float t) {
    c = src.rgb * src.a + c * (1.0 - src.a);
    t *= 1.0 - src.a;
}

void main() {
    vec3 c = vec3(0.0);
    float t = 1.0;
    for (int i = 0; i < 3; ++i) {
        if (i >= layers) break;
        vec4 l = vert[i];
        float w = l.w;
        if (l.z > 0.0 && pos.y > span[i].x - w && pos.y < span[i].y + w) {
            float g = l.x + clamp(floor((pos.x - l.x) / l.y + 0.5), 0.0, l.z - 1.0) * l.y;
            float v = (g + w - pos.x) / (2.0 * w);
            if (v > 0.0 && v < 1.0)
                Blend(texture2D(dot, vec2(Along(pos.y, span[i].x, span[i].y, w), v)) * colour[i], c, t);
        }
        l = horz[i];
        w = l.w;
        if (l.z > 0.0 && pos.x > span[i].z - w && pos.x < span[i].w + w) {
            float g = l.x + clamp(floor((pos.y - l.x) / l.y + 0.5), 0.0, l.z - 1.0) * l.y;
            float v = (pos.y - g + w) / (2.0 * w);
            if (v > 0.0 && v < 1.0)
                Blend(texture2D(dot, vec2(Along(pos.x, span[i].z, span[i].w, w), v)) * colour[i], c, t);
        }
    }
    if (t == 1.0) discard;   // no band here: the pixel stays as it is
    gl_FragColor = vec4(c, t);
}
)";

// The OpenGL 2.0 entry points, looked up in the current context.
struct Entry {
    PFNGLCREATESHADERPROC CreateShader;
    PFNGLSHADERSOURCEPROC ShaderSource;
    PFNGLCOMPILESHADERPROC CompileShader;
    PFNGLGETSHADERIVPROC GetShaderiv;
    PFNGLDELETESHADERPROC DeleteShader;
    PFNGLCREATEPROGRAMPROC CreateProgram;
    PFNGLATTACHSHADERPROC AttachShader;
    PFNGLLINKPROGRAMPROC LinkProgram;
    PFNGLGETPROGRAMIVPROC GetProgramiv;
    PFNGLDELETEPROGRAMPROC DeleteProgram;
    PFNGLUSEPROGRAMPROC UseProgram;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
    PFNGLUNIFORM1IPROC Uniform1i;
    PFNGLUNIFORM4FVPROC Uniform4fv;
} E;

template <typename F>
bool Find(F& f, const char* name) {
    f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    return f != nullptr;
}

bool FindEntries() {
    return Find(E.CreateShader, "glCreateShader") && Find(E.ShaderSource, "glShaderSource") &&
           Find(E.CompileShader, "glCompileShader") && Find(E.GetShaderiv, "glGetShaderiv") &&
           Find(E.DeleteShader, "glDeleteShader") && Find(E.CreateProgram, "glCreateProgram") &&
           Find(E.AttachShader, "glAttachShader") && Find(E.LinkProgram, "glLinkProgram") &&
           Find(E.GetProgramiv, "glGetProgramiv") && Find(E.DeleteProgram, "glDeleteProgram") &&
           Find(E.UseProgram, "glUseProgram") && Find(E.GetUniformLocation, "glGetUniformLocation") &&
           Find(E.Uniform1i, "glUniform1i") && Find(E.Uniform4fv, "glUniform4fv");
}

GLuint Compile(GLenum kind, const char* source) {
    const GLuint s = E.CreateShader(kind);
    if (s == 0) return 0;
    E.ShaderSource(s, 1, &source, nullptr);
    E.CompileShader(s);
    GLint ok = GL_FALSE;
    E.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        E.DeleteShader(s);
        return 0;
    }
    return s;
}

// Shaders arrived with OpenGL 2.0.
bool ContextHasShaders() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version != nullptr && version[0] >= '2' && version[0] <= '9';
}

}  // namespace

bool BandPainter::Build() {
    tried_ = true;
    if (!ContextHasShaders() || !FindEntries()) return false;
    const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, kFragmentShader) : 0;
    if (fs == 0) {
        if (vs) E.DeleteShader(vs);
        return false;
    }
    const GLuint p = E.CreateProgram();
    if (p != 0) {
        E.AttachShader(p, vs);
        E.AttachShader(p, fs);
        E.LinkProgram(p);
    }
    E.DeleteShader(vs);   // they go with the program
    E.DeleteShader(fs);
    GLint ok = GL_FALSE;
    if (p != 0) E.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        if (p != 0) E.DeleteProgram(p);
        return false;
    }
    program_ = p;
    loc_dot_ = E.GetUniformLocation(p, "dot");
    loc_vert_ = E.GetUniformLocation(p, "vert");
    loc_horz_ = E.GetUniformLocation(p, "horz");
    loc_span_ = E.GetUniformLocation(p, "span");
    loc_colour_ = E.GetUniformLocation(p, "colour");
    loc_layers_ = E.GetUniformLocation(p, "layers");
    return true;
}

void BandPainter::Forget() {
    tried_ = false;
    program_ = 0;
}

bool BandPainter::Draw(unsigned dot, const gl::BandLayer* layers, int count, int screen_w, int screen_h) {
    if (count <= 0 || count > kMaxLayers) return false;
    GLfloat vert[kMaxLayers][4] = {}, horz[kMaxLayers][4] = {}, span[kMaxLayers][4] = {}, colour[kMaxLayers][4] = {};
    for (int i = 0; i < count; ++i) {
        const gl::BandLayer& l = layers[i];
        const float w = float(l.width);
        // The pass looks at one line per direction and layer: bands of one direction must
        // not overlap, and every line needs a length.
        if (!(w > 0.0f) || !(2.0f * w < l.spacing) || l.x_count < 0 || l.y_count < 0) return false;
        if (!(l.y_bottom > l.y_top) || !(l.x_right > l.x_left)) return false;
        vert[i][0] = l.x_first, vert[i][1] = l.spacing, vert[i][2] = float(l.x_count), vert[i][3] = w;
        horz[i][0] = l.y_first, horz[i][1] = l.spacing, horz[i][2] = float(l.y_count), horz[i][3] = w;
        span[i][0] = l.y_top, span[i][1] = l.y_bottom, span[i][2] = l.x_left, span[i][3] = l.x_right;
        // As glColor4ubv hands the colour word's bytes on: c / 255.
        colour[i][0] = float((l.color >> 16) & 0xFF) / 255.0f;
        colour[i][1] = float((l.color >> 8) & 0xFF) / 255.0f;
        colour[i][2] = float(l.color & 0xFF) / 255.0f;
        colour[i][3] = float((l.color >> 24) & 0xFF) / 255.0f;
    }
    if (!tried_) Build();
    if (program_ == 0) return false;

    E.UseProgram(program_);
    E.Uniform1i(loc_dot_, 0);
    E.Uniform4fv(loc_vert_, kMaxLayers, &vert[0][0]);
    E.Uniform4fv(loc_horz_, kMaxLayers, &horz[0][0]);
    E.Uniform4fv(loc_span_, kMaxLayers, &span[0][0]);
    E.Uniform4fv(loc_colour_, kMaxLayers, &colour[0][0]);
    E.Uniform1i(loc_layers_, count);
    glBindTexture(GL_TEXTURE_2D, dot);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    glBegin(GL_QUADS);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(float(screen_w), 0.0f);
    glVertex2f(float(screen_w), float(screen_h));
    glVertex2f(0.0f, float(screen_h));
    glEnd();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    E.UseProgram(0);
    return true;
}

}  // namespace detail
}  // namespace plat
