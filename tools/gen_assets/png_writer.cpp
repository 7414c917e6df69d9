// Encodes generated images as PNG in memory with libpng; the output depends only on the pixels.
#include <png.h>

#include <csetjmp>
#include <stdexcept>

#include "assets.h"

namespace gen {
namespace {

// libpng hands over the encoded stream in pieces; the io pointer is the `out` that EncodePng
// registered, so each piece lands behind the last.
void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Passing null instead would select libpng's stdio flush, which takes the io pointer for a FILE*.
void NoFlush(png_structp) {}

}  // namespace

Bytes EncodePng(const Image& image) {
    // The row loop reads height * stride bytes unchecked, so the size must match exactly: 29x29
    // RGB needs 2523.
    if (image.width <= 0 || image.height <= 0 || (image.channels != 3 && image.channels != 4) ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * image.channels) {
        throw std::runtime_error("EncodePng: malformed image");
    }
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("EncodePng: out of memory");
    }
    // With no error handler set, libpng errors jump back here, past the normal cleanup, so the
    // structs are freed before throwing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("EncodePng: libpng failed");
    }
    png_set_write_fn(png, &out, Append, NoFlush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, image.width, image.height, 8,
                 image.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding: 128 RGBA pixels take 512 bytes.
    const size_t stride = static_cast<size_t>(image.width) * image.channels;
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + y * stride));
    }
    // Writes the closing chunk; `out` is a complete PNG only after this.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace gen
