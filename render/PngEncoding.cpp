#include "render/PngEncoding.hh"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>

namespace qvrender {
namespace {

enum class Channels { Grey, Rgb, Rgba };

// Cairo's premultiplied component back to a straight one, as Cairo's own
// PNG writer rounds it.
inline unsigned char unpremultiply(uint32_t component, uint32_t alpha) {
    return static_cast<unsigned char>((component * 255 + alpha / 2) / alpha);
}

Channels channelsOf(const unsigned char* data, int width, int height, int stride, bool opaqueFormat) {
    bool grey = true;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            if (!opaqueFormat && (p >> 24) != 0xFF) return Channels::Rgba;
            grey = grey && ((p >> 16) & 0xFF) == ((p >> 8) & 0xFF) && ((p >> 8) & 0xFF) == (p & 0xFF);
        }
    }
    return grey ? Channels::Grey : Channels::Rgb;
}

}  // namespace

bool encodePng(cairo_surface_t* image, std::string& bytes, std::string& error) {
    const cairo_format_t format = cairo_image_surface_get_format(image);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        error = "the picture's pixels are in a format PNG is not written from";
        return false;
    }
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    if (!data || width <= 0 || height <= 0) {
        error = "the picture has no pixels";
        return false;
    }
    const Channels channels = channelsOf(data, width, height, stride, format == CAIRO_FORMAT_RGB24);
    const size_t perPixel = channels == Channels::Grey ? 1 : channels == Channels::Rgb ? 3 : 4;
    // Packed rows written over the surface's own from its start: a pixel
    // never takes more bytes than it had, so no write overtakes what is
    // still to be read, and the picture's memory is not doubled.
    unsigned char* out = cairo_image_surface_get_data(image);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = data + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            uint32_t p;
            std::memcpy(&p, row + 4 * static_cast<size_t>(x), sizeof p);
            const uint32_t a = channels == Channels::Rgba ? p >> 24 : 0xFF;
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (channels == Channels::Grey) {
                *out++ = static_cast<unsigned char>(r);
            } else if (a == 0xFF) {
                *out++ = static_cast<unsigned char>(r);
                *out++ = static_cast<unsigned char>(g);
                *out++ = static_cast<unsigned char>(b);
                if (channels == Channels::Rgba) *out++ = 0xFF;
            } else if (a == 0) {
                std::memset(out, 0, 4);
                out += 4;
            } else {
                *out++ = unpremultiply(r, a);
                *out++ = unpremultiply(g, a);
                *out++ = unpremultiply(b, a);
                *out++ = static_cast<unsigned char>(a);
            }
        }
    }
    cairo_surface_mark_dirty(image);
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = channels == Channels::Grey  ? PNG_FORMAT_GRAY
                 : channels == Channels::Rgb ? PNG_FORMAT_RGB
                                             : PNG_FORMAT_RGBA;
    // No colour space chunk, as Cairo's own writer; unfiltered rows, light
    // compression.
    png.flags = PNG_IMAGE_FLAG_COLORSPACE_NOT_sRGB | PNG_IMAGE_FLAG_FAST;
    // A stream that grows as the file does, rather than a buffer of the
    // largest size the file could have.
    char* file = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&file, &size);
    if (!stream) {
        error = std::string("cannot encode the PNG: ") + std::strerror(errno);
        return false;
    }
    const bool written = png_image_write_to_stdio(&png, stream, 0, cairo_image_surface_get_data(image),
                                                  static_cast<png_int_32>(width * perPixel), nullptr) != 0;
    const bool closed = std::fclose(stream) == 0;
    if (written && closed) bytes.assign(file, size);
    std::free(file);
    if (written && closed) return true;
    error = std::string("cannot encode the PNG: ") + (written ? "out of memory" : png.message);
    png_image_free(&png);
    return false;
}

}  // namespace qvrender
