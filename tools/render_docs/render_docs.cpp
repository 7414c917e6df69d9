// render_docs: draws the vector font, every outline and one frame of the background grid
// through the game's real OpenGL path and writes them as PNG pictures for the docs folder.
//
//   render_docs [output folder]        (default: docs)
//
// Needs a display; on a machine without one run it under Xvfb, e.g.
//   xvfb-run -a -s "-screen 0 1024x768x24" render_docs docs
// The settings file is neither read nor written: HOME points at an empty scratch folder.
#include <GL/gl.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/state.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "render/render.h"
#include "text/text.h"

namespace {

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;   // top row first
};

// Clears the frame, runs `draw` between the glow renderer's frame brackets and reads the
// back buffer before presenting it.
Picture Render(const std::function<void()>& draw) {
    plat::Cls();
    TPoly::_Begin();
    draw();
    TPoly::_End();
    glFinish();
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    Picture p;
    p.w = vp[2];
    p.h = vp[3];
    std::vector<unsigned char> raw(size_t(p.w) * p.h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(vp[0], vp[1], p.w, p.h, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    p.rgb.resize(raw.size());
    for (int y = 0; y < p.h; ++y)   // OpenGL reads bottom-up
        std::copy_n(&raw[size_t(p.h - 1 - y) * p.w * 3], size_t(p.w) * 3, &p.rgb[size_t(y) * p.w * 3]);
    plat::Flip();
    return p;
}

// The part of a picture from (x, y), w x h pixels, clipped to the picture.
Picture Crop(const Picture& p, int x, int y, int w, int h) {
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    if (x + w > p.w) w = p.w - x;
    if (y + h > p.h) h = p.h - y;
    Picture c;
    c.w = w > 0 ? w : 0;
    c.h = h > 0 ? h : 0;
    c.rgb.resize(size_t(c.w) * c.h * 3);
    for (int r = 0; r < c.h; ++r)
        std::copy_n(&p.rgb[(size_t(y + r) * p.w + x) * 3], size_t(c.w) * 3, &c.rgb[size_t(r) * c.w * 3]);
    return c;
}

bool WritePng(const std::string& path, const Picture& p) {
    if (p.w <= 0 || p.h <= 0) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(p.w), png_uint_32(p.h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < p.h; ++y) png_write_row(png, &p.rgb[size_t(y) * p.w * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

constexpr uint32_t kWhite = 0xFFFFFFFF, kMint = 0xFF40FFC0, kYellow = 0xFFFFFF00;

// The 54 drawable characters of the font (the space has no glyph).
std::string AllGlyphs() { return std::string(font).substr(1); }

// The font at one scale: the full character set, `per_row` characters a row, then a line of
// everyday text in a second colour; the picture is cut to what was drawn.
Picture FontSheet(float scale, int per_row, const std::vector<std::string>& samples) {
    const float pitch = 28.0f * scale, margin = 14.0f * scale + 20.0f;
    const std::string all = AllGlyphs();
    int rows = 0;
    Picture full = Render([&] {
        float y = margin;
        for (size_t i = 0; i < all.size(); i += per_row, ++rows, y += 36.0f * scale)
            VectorFont(all.substr(i, per_row), margin, y, kWhite, 0, scale, 1, 1, size16);
        for (const std::string& s : samples) {
            VectorFont(s, margin, y, kYellow, 0, scale, 1, 1, size16);
            y += 36.0f * scale;
        }
    });
    size_t longest = size_t(per_row);
    for (const std::string& s : samples) longest = std::max(longest, s.size());
    const int w = int(2 * margin + pitch * float(longest - 1));
    const int h = int(2 * margin + 36.0f * scale * float(rows + samples.size() - 1));
    return Crop(full, 0, 0, w, h);
}

// Every outline at angle 0, in its stored colours, twice its size, with its name below.
Picture Outlines() {
    struct Item {
        const char* name;
        const int32_t* block;
    };
    const Item items[] = {
        {"ship type 0", PlayerShipBlock(0, 0)}, {"ship type 1", PlayerShipBlock(1, 0)},
        {"asteroid 1", AsteroidBlock(1, 0)},     {"asteroid 2", AsteroidBlock(2, 0)},
        {"asteroid 3", AsteroidBlock(3, 0)},     {"shape 0 star", ShapeBlock(0, 0)},
        {"shape 1", ShapeBlock(1, 0)},           {"shape 2", ShapeBlock(2, 0)},
        {"shape 3", ShapeBlock(3, 0)},           {"shape 4 saucer", ShapeBlock(4, 0)},
        {"shape 5 saucer", ShapeBlock(5, 0)},
    };
    return Render([&] {
        for (int i = 0; i < int(std::size(items)); ++i) {
            const float cx = 128.0f + 256.0f * float(i % 4), cy = 112.0f + 256.0f * float(i / 4);
            const int32_t* b = items[i].block;
            for (int k = 0; k <= b[0]; ++k) {
                const int32_t* l = b + 9 * k;
                TPoly::Line(GlowingDot, 0, cx + 2.0f * float(l[2]), cy + 2.0f * float(l[3]), uint32_t(l[1]),
                            cx + 2.0f * float(l[4]), cy + 2.0f * float(l[5]), uint32_t(l[1]), size16, 1, 0);
            }
            const std::string name = items[i].name;
            VectorFont(name, cx - 7.0f * float(name.size() - 1), cy + 100.0f, kMint, 0, 0.5f, 1, 1, size16);
        }
    });
}

Picture Grid() {
    GridON = 1;
    for (int i = 0; i < 20; ++i) GridMove();   // a little way into the menu drift
    return Render([] { GridWorks(); });
}

}  // namespace

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : "docs";
    char home[] = "/tmp/render_docs_XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("render_docs: scratch folder");
        return 1;
    }
    setenv("HOME", home, 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);

    plat::UseSdlBackend();
    StartUp();
    if (!plat::WindowOpen()) {
        std::fprintf(stderr, "render_docs: no window (is there a display?)\n");
        plat::Shutdown();
        return 1;
    }
    gl::SetBatching(false);
    GlowAdjust = 0;
    MakeGlowAmountAdjust();

    const std::vector<std::string> samples = {"Zerov Vexon: exit game (y/n)?", "score 1,234,567 @ level 42!",
                                              "f1 - grid on/off; 'glow' +3 = max", "(a*b) > c & d#e / f-g"};
    const struct {
        const char* file;
        Picture pic;
    } pictures[] = {
        {"font_scale05.png", FontSheet(0.5f, 54, samples)},
        {"font_scale1.png", FontSheet(1.0f, 27, samples)},
        {"font_scale3.png", FontSheet(3.0f, 11, {"vexon 42!"})},
        {"outlines.png", Outlines()},
        {"grid.png", Grid()},
    };
    int failures = 0;
    for (const auto& p : pictures) {
        const std::string path = out + "/" + p.file;
        if (WritePng(path, p.pic)) {
            std::printf("%s %dx%d\n", path.c_str(), p.pic.w, p.pic.h);
        } else {
            std::fprintf(stderr, "render_docs: cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    plat::Shutdown();
    std::remove((std::string(home) + "/Documents").c_str());
    std::remove(home);
    return failures == 0 ? 0 : 1;
}
