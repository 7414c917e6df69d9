// Glow lines as one quad each (see sdl_lines.h): recognising a line's strip, and the shader
// that maps each pixel of the quad as the strip's own triangles would.
#include "platform/sdl/sdl_lines.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/sdl/sdl_copy.h"

namespace plat {
namespace detail {
namespace {

bool g_allowed = true;
long g_drawn = 0;

// Corners that are meant to coincide or lie on one line do so up to the rounding of the
// coordinates the game works out (far below a pixel's width).
constexpr float kSlack = 1.0f / 256.0f;

// GLSL 1.30: values that hold for the whole line are passed flat, and the position along the
// line is interpolated without perspective (the view is flat anyway), both cheaper per pixel.
constexpr const char* kLineVertex =
    "#version 130\n"
    "in vec2 line_in;\n"
    "in vec4 knots_in, slopes_in, first_in, change_in;\n"
    "noperspective out vec2 line;\n"
    "flat out vec4 knots, slopes, first, change;\n"
    "void main() {\n"
    "    gl_Position = ftransform();\n"
    "    line = line_in; knots = knots_in; slopes = slopes_in; first = first_in; change = change_in;\n"
    "}\n";
// The texture u and the colour of a pixel, each straight across the piece it lies in as the
// strip's triangles interpolate them (knots: where the middle starts and ends, one over its
// length, u at the first end; slopes: u's change along each piece); then the texture times the
// colour, as fixed-function texturing modulates.
constexpr const char* kLineFragment =
    "#version 130\n"
    "uniform sampler2D dot;\n"
    "noperspective in vec2 line;\n"
    "flat in vec4 knots, slopes, first, change;\n"
    "void main() {\n"
    "    float a = line.x;\n"
    "    float inner = clamp(a - knots.x, 0.0, knots.y - knots.x);\n"
    "    float s = knots.w + slopes.x * min(a, knots.x) + slopes.y * inner + slopes.z * max(a - knots.y, 0.0);\n"
    "    gl_FragColor = (first + change * (inner * knots.z)) * texture2D(dot, vec2(s, line.y));\n"
    "}\n";
constexpr const char* kAttributes[] = {"line_in", "knots_in", "slopes_in", "first_in", "change_in"};

bool SameColour(const BatchVertex& a, const BatchVertex& b) { return std::memcmp(a.rgba, b.rgba, sizeof a.rgba) == 0; }

}  // namespace

bool LineQuad(const BatchVertex* v, std::vector<LineVertex>& out, bool smooth) {
    // Each pair across the line: one texture u, one colour, the same texture v on each side.
    for (int k = 0; k < 4; ++k) {
        const BatchVertex &a = v[2 * k], &b = v[2 * k + 1];
        if (a.u != b.u || !SameColour(a, b) || a.v != v[0].v || b.v != v[1].v || a.z != v[0].z || b.z != v[0].z)
            return false;
    }
    // The ends' colours hold over the ends; the middle goes from one to the other.
    if (!SameColour(v[0], v[2]) || !SameColour(v[4], v[6]) || (!smooth && !SameColour(v[0], v[6]))) return false;
    // The pairs lie one after the other on a straight line, each the same step across it.
    const float ex = v[6].x - v[0].x, ey = v[6].y - v[0].y;
    const float length = std::sqrt(ex * ex + ey * ey);
    const float cx = v[1].x - v[0].x, cy = v[1].y - v[0].y;
    if (!(length > 1.0f) || !(std::fabs(ex * cy - ey * cx) / length > 1.0f)) return false;
    float knots[4];
    for (int k = 0; k < 4; ++k) {
        const BatchVertex &a = v[2 * k], &b = v[2 * k + 1];
        const float dx = a.x - v[0].x, dy = a.y - v[0].y;
        if (std::fabs(ex * dy - ey * dx) / length > kSlack) return false;   // off the line
        if (std::fabs(b.x - a.x - cx) > kSlack || std::fabs(b.y - a.y - cy) > kSlack) return false;
        knots[k] = (ex * dx + ey * dy) / length;
    }
    if (!(knots[1] > kSlack && knots[2] > knots[1] + kSlack && knots[3] > knots[2] + kSlack)) return false;
    knots[0] = 0.0f, knots[3] = length;
    auto corner = [&](const BatchVertex& c, float along) {
        LineVertex q;
        q.x = c.x, q.y = c.y, q.z = c.z;
        q.along = along, q.across = c.v;
        q.knots[0] = knots[1], q.knots[1] = knots[2], q.knots[2] = 1.0f / (knots[2] - knots[1]);
        q.knots[3] = v[0].u;
        for (int k = 0; k < 3; ++k) q.slopes[k] = (v[2 * k + 2].u - v[2 * k].u) / (knots[k + 1] - knots[k]);
        q.slopes[3] = 0.0f;
        for (int k = 0; k < 4; ++k) q.first[k] = v[0].rgba[k], q.change[k] = v[6].rgba[k] - v[0].rgba[k];
        return q;
    };
    const LineVertex a = corner(v[0], 0.0f), b = corner(v[1], 0.0f), c = corner(v[6], length), d = corner(v[7], length);
    out.insert(out.end(), {a, b, c, c, b, d});
    return true;
}

void LineDrawer::Allow(bool on) { g_allowed = on; }
bool LineDrawer::Allowed() { return g_allowed; }
long LineDrawer::Drawn() { return g_drawn; }

void LineDrawer::Forget() {
    program_ = 0;
    tried_ = false;
}

bool LineDrawer::Ready(bool may_build) {
    if (!g_allowed) return false;
    if (!tried_) {
        if (!may_build) return false;
        tried_ = true;
        program_ = GlVersionAtLeast(3) ? BuildProgram(kLineVertex, kLineFragment, kAttributes, 5) : 0;
    }
    return program_ != 0;
}

void LineDrawer::Draw(const std::vector<LineVertex>& quads) {
    if (quads.empty() || program_ == 0) return;
    gl2.UseProgram(program_);
    const GLsizei stride = sizeof(LineVertex);
    const LineVertex* q = quads.data();
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, &q->x);
    const struct {
        GLint size;
        const float* at;
    } attributes[5] = {{2, &q->along}, {4, q->knots}, {4, q->slopes}, {4, q->first}, {4, q->change}};
    for (GLuint i = 0; i < 5; ++i) {
        gl2.EnableVertexAttribArray(i + 1);
        gl2.VertexAttribPointer(i + 1, attributes[i].size, GL_FLOAT, GL_FALSE, stride, attributes[i].at);
    }
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(quads.size()));
    g_drawn += long(quads.size() / 6);
    for (GLuint i = 0; i < 5; ++i) gl2.DisableVertexAttribArray(i + 1);
    glDisableClientState(GL_VERTEX_ARRAY);
    gl2.UseProgram(0);
}

}  // namespace detail
}  // namespace plat
