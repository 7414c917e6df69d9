// Pictures: PNG decoding, the black mask, handles, pixmaps and the pixel-exact overlap test.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/backend.h"

namespace plat {
namespace detail {

// Fills w, h and rgba only on success, with four bytes per pixel and rows from the top without
// padding. had_alpha can already be set when a later step fails, so callers must look at the
// result first.
bool DecodePng(const void* data, size_t size, int& w, int& h, std::vector<uint8_t>& rgba, bool& had_alpha) {
    if (!data || size < 8) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        png_image_free(&image);
        return false;
    }
    // Refuse absurd sizes before allocating anything (a damaged header must not eat memory).
    constexpr png_uint_32 kMaxSide = 16384;
    // At the cap the buffer is 16384 * 16384 * 4 bytes, or 1 GiB, so the size still fits in 32
    // bits.
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        png_image_free(&image);
        return false;
    }
    // Must be read before the next line overwrites the file's own format with the requested one.
    had_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // Row stride 0 means tightly packed rows. libpng releases its read state here, so the success
    // path needs no png_image_free.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    rgba = std::move(pixels);
    return true;
}

}  // namespace detail

// The caller owns the result and gives it back through FreeImage. Data that does not decode yields
// null.
Image* LoadImage(const void* png, size_t size) {
    int w = 0, h = 0;
    bool had_alpha = false;
    std::vector<uint8_t> rgba;
    if (!detail::DecodePng(png, size, w, h, rgba, had_alpha)) return nullptr;
    // Pure black is the mask colour: it never shows and never collides.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        // Only exact 0, 0, 0 is masked; a pixel of 1, 0, 0 keeps its alpha. SolidAt later reads
        // this same alpha byte.
        if (rgba[i] == 0 && rgba[i + 1] == 0 && rgba[i + 2] == 0) rgba[i + 3] = 0;
    }
    auto* img = new Image;
    img->width = w;
    img->height = h;
    img->rgba = std::move(rgba);
    return img;
}

void FreeImage(Image* img) {
    if (!img) return;
    // The backend finds the texture through the image pointer, so this has to come before the
    // delete.
    detail::Active().FreeTexture(img);
    delete img;
}

void MidHandleImage(Image* img) {
    if (!img) return;
    // The handle is the point that lands on the placement's x and y, and that scaling and rotation
    // turn about. A width of 5 gives 2.5.
    img->handle_x = img->width * 0.5f;
    img->handle_y = img->height * 0.5f;
}

int ImageWidth(const Image* img) { return img ? img->width : 0; }
int ImageHeight(const Image* img) { return img ? img->height : 0; }

namespace {

// An image placed on screen: maps between screen and image coordinates.
struct Placed {
    // Borrowed, so the image must outlive this object.
    const Image* img;
    double x, y, hx, hy, cs, sn, sx, sy;

    Placed(const Image* i, const Placement& p)
        : img(i), x(p.x), y(p.y), hx(i->handle_x), hy(i->handle_y), sx(p.scale_x), sy(p.scale_y) {
        // Degrees to radians. With y growing downwards, a positive angle turns clockwise on
        // screen.
        double rad = static_cast<double>(p.rotation) * (3.14159265358979323846 / 180.0);
        cs = std::cos(rad);
        sn = std::sin(rad);
    }

    bool Usable() const {
        // SolidAt divides by the scales, so zero is refused, and infinities or NaN would spoil the
        // box and its conversion to whole pixels.
        return img->width > 0 && img->height > 0 && std::isfinite(x) && std::isfinite(y) && std::isfinite(sx) &&
               std::isfinite(sy) && std::isfinite(cs) && std::isfinite(sn) && sx != 0.0 && sy != 0.0;
    }

    // Screen bounding box of the whole picture.
    void Bounds(double& x0, double& y0, double& x1, double& y1) const {
        x0 = y0 = std::numeric_limits<double>::infinity();
        x1 = y1 = -std::numeric_limits<double>::infinity();
        const double us[2] = {0.0, static_cast<double>(img->width)};
        const double vs[2] = {0.0, static_cast<double>(img->height)};
        for (double u : us) {
            for (double v : vs) {
                // All four corners are needed because rotation or a negative scale can make any of
                // them the extreme. A 10 by 20 picture with handle 0, 0 turned 90 degrees at 100,
                // 100 covers x 80 to 100 and y 100 to 110.
                double dx = (u - hx) * sx, dy = (v - hy) * sy;
                double px = x + dx * cs - dy * sn, py = y + dx * sn + dy * cs;
                x0 = std::min(x0, px);
                y0 = std::min(y0, py);
                x1 = std::max(x1, px);
                y1 = std::max(y1, py);
            }
        }
    }

    // Is the picture solid under the screen point (px, py)?
    bool SolidAt(double px, double py) const {
        double dx = px - x, dy = py - y;
        // Undo the clockwise rotation, then the scale, then the handle.
        double rx = dx * cs + dy * sn, ry = -dx * sn + dy * cs;
        double u = rx / sx + hx, v = ry / sy + hy;
        // Tested before the casts, which would round -0.3 up to column 0. The negated form also
        // turns away NaN.
        if (!(u >= 0.0 && v >= 0.0 && u < img->width && v < img->height)) return false;
        int iu = static_cast<int>(u), iv = static_cast<int>(v);
        return img->rgba[(static_cast<size_t>(iv) * img->width + iu) * 4 + 3] != 0;
    }
};

}  // namespace

bool ImagesCollide(const Image* a, const Placement& pa, const Image* b, const Placement& pb) {
    if (!a || !b) return false;
    Placed A(a, pa), B(b, pb);
    if (!A.Usable() || !B.Usable()) return false;
    double ax0, ay0, ax1, ay1, bx0, by0, bx1, by1;
    A.Bounds(ax0, ay0, ax1, ay1);
    B.Bounds(bx0, by0, bx1, by1);
    double x0 = std::max(ax0, bx0), y0 = std::max(ay0, by0);
    double x1 = std::min(ax1, bx1), y1 = std::min(ay1, by1);
    // Boxes that merely touch at an edge do not collide.
    if (!(x0 < x1 && y0 < y1)) return false;
    // Every integer screen pixel whose centre may fall inside both pictures. Absurd sizes
    // (hundreds of millions of pixels) are sampled on a coarser grid so the test stays bounded.
    constexpr double kLimit = 1e7;
    x0 = std::max(x0, -kLimit);
    y0 = std::max(y0, -kLimit);
    x1 = std::min(x1, kLimit);
    y1 = std::min(y1, kLimit);
    // Rounded outwards, with the upper end exclusive: an overlap from 10.2 to 12.6 visits pixels
    // 10, 11 and 12.
    const long px0 = static_cast<long>(std::floor(x0)), px1 = static_cast<long>(std::ceil(x1));
    const long py0 = static_cast<long>(std::floor(y0)), py1 = static_cast<long>(std::ceil(y1));
    constexpr double kMaxPixels = 16.0 * 1024 * 1024;
    const double area = static_cast<double>(px1 - px0) * static_cast<double>(py1 - py0);
    // An overlap of 32768 by 32768 is 64 times the limit, so the step is 8 and 4096 by 4096 points
    // are tested.
    const long step = area > kMaxPixels ? static_cast<long>(std::ceil(std::sqrt(area / kMaxPixels))) : 1;
    for (long py = py0; py < py1; py += step) {
        const double cy = py + 0.5;
        for (long px = px0; px < px1; px += step) {
            const double cx = px + 0.5;
            // The first shared solid point settles it, so only pictures that miss each other cost
            // the full scan.
            if (A.SolidAt(cx, cy) && B.SolidAt(cx, cy)) return true;
        }
    }
    return false;
}

// ---- Pixmaps ----------------------------------------------------------------------------------

Pixmap* LoadPixmap(const void* png, size_t size) {
    int w = 0, h = 0;
    bool had_alpha = false;
    std::vector<uint8_t> rgba;
    if (!detail::DecodePng(png, size, w, h, rgba, had_alpha)) return nullptr;
    auto* pm = new Pixmap;
    pm->width = w;
    pm->height = h;
    pm->argb.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < pm->argb.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        // Black stays visible here, unlike in LoadImage, which masks it.
        uint32_t alpha = had_alpha ? p[3] : 0xFFu;
        // Packed as 0xAARRGGBB: opaque 0x12, 0x34, 0x56 becomes 0xFF123456.
        pm->argb[i] = alpha << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    return pm;
}

void FreePixmap(Pixmap* pm) { delete pm; }
int PixmapWidth(const Pixmap* pm) { return pm ? pm->width : 0; }
int PixmapHeight(const Pixmap* pm) { return pm ? pm->height : 0; }

uint32_t ReadPixel(const Pixmap* pm, int x, int y) {
    // A null pixmap or a point outside gives 0, the same value as a fully transparent black pixel.
    if (!pm || x < 0 || y < 0 || x >= pm->width || y >= pm->height) return 0;
    return pm->argb[static_cast<size_t>(y) * pm->width + x];
}

}  // namespace plat
