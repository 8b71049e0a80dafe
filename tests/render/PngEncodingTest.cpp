/*
 * Checks encodePng by a round trip through memory. A ramp is drawn with Cairo, its pixels are
 * copied, and the encoded bytes are examined twice: the header fields directly, then the whole
 * picture as Cairo decodes it through readBytes. The copy has to be taken before encoding, since
 * the surface no longer holds the drawing afterwards. A last test covers a surface format that the
 * encoder turns down.
 */
#include "render/PngEncoding.hh"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "render/Renderer.h"

namespace qvrender {
namespace {

// PNG's colour types, as the header chunk gives them.
constexpr int kGrey = 0, kRgb = 2, kRgba = 6;

// A read position in the encoded picture. The string is borrowed, so it must stay alive and
// unchanged until Cairo has finished reading.
struct Reading {
    const std::string* bytes;
    size_t at = 0;
};

// Cairo expects the whole length or an error, never a short read. A picture that ends too early
// therefore fails to decode instead of leaving part of the buffer unset.
cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    Reading& r = *static_cast<Reading*>(closure);
    if (r.at + length > r.bytes->size()) return CAIRO_STATUS_READ_ERROR;
    r.bytes->copy(reinterpret_cast<char*>(data), length, r.at);
    r.at += length;
    return CAIRO_STATUS_SUCCESS;
}

// Fills a surface with a left-to-right ramp of the colour over the
// background, antialiased edges and all levels of coverage included.
SurfacePtr ramp(cairo_format_t format, const Rgba& background, const Rgba& colour) {
    SurfacePtr surface(cairo_image_surface_create(format, 61, 7));
    cairo_t* cr = cairo_create(surface.get());
    // SOURCE stores the background with its own alpha, then OVER blends the ramp onto it as
    // ordinary drawing does.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, background.red, background.green, background.blue, background.alpha);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 61, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, colour.red, colour.green, colour.blue, 0);
    cairo_pattern_add_color_stop_rgba(p, 1, colour.red, colour.green, colour.blue, colour.alpha);
    cairo_set_source(cr, p);
    // The circle runs from x = 1.6 to 59.0, so the outermost columns keep the bare background and
    // the edges are partly covered. 6.3 is just over a full turn, which closes the shape.
    cairo_arc(cr, 30.3, 3.6, 28.7, 0, 6.3);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
    // Pixels may be read directly only after a flush, which completes any pending drawing.
    cairo_surface_flush(surface.get());
    return surface;
}

// The fewest channels that hold the picture, and every pixel read back as
// it was drawn (a premultiplied component within one step of rounding).
TEST(PngEncodingTest, FewestChannelsAndThePixelsReadBack) {
    struct Case {
        const char* what;
        cairo_format_t format;
        Rgba background, colour;
        int colourType;
    };
    const Case cases[] = {
        {"black on white", CAIRO_FORMAT_ARGB32, {1, 1, 1, 1}, {0, 0, 0, 1}, kGrey},
        {"grey on white, no alpha channel", CAIRO_FORMAT_RGB24, {1, 1, 1, 1}, {0.5, 0.5, 0.5, 1}, kGrey},
        {"red on white", CAIRO_FORMAT_ARGB32, {1, 1, 1, 1}, {0.8, 0.1, 0.1, 1}, kRgb},
        {"black on nothing", CAIRO_FORMAT_ARGB32, {0, 0, 0, 0}, {0, 0, 0, 1}, kRgba},
        {"half-clear blue on half-clear grey", CAIRO_FORMAT_ARGB32, {0.5, 0.5, 0.5, 0.5}, {0.1, 0.2, 0.9, 0.6}, kRgba},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SurfacePtr drawn = ramp(c.format, c.background, c.colour);
        // The encoder packs its rows over the surface's pixels.
        const int stride = cairo_image_surface_get_stride(drawn.get());
        const std::vector<unsigned char> pixels(cairo_image_surface_get_data(drawn.get()),
                                                cairo_image_surface_get_data(drawn.get()) + 7 * stride);
        std::string bytes, error;
        ASSERT_TRUE(encodePng(drawn.get(), bytes, error)) << error;
        // The signature takes 8 bytes, the chunk length 4, the type 4, and width and height 4
        // each. That puts the bit depth at byte 24 and the colour type at 25, so at least 26 bytes
        // are needed before either is read.
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes.compare(12, 4, "IHDR"), 0);
        EXPECT_EQ(static_cast<unsigned char>(bytes[24]), 8u);  // bits per channel
        EXPECT_EQ(static_cast<unsigned char>(bytes[25]), c.colourType);

        Reading reading{&bytes};
        const SurfacePtr back(cairo_image_surface_create_from_png_stream(readBytes, &reading));
        ASSERT_EQ(cairo_surface_status(back.get()), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(back.get()), 61);
        ASSERT_EQ(cairo_image_surface_get_height(back.get()), 7);
        // RGB24 leaves the top byte of each pixel undefined, so only the lower 24 bits are
        // compared for that format.
        const bool opaque = c.format == CAIRO_FORMAT_RGB24;
        int worst = 0;
        for (int y = 0; y < 7; ++y) {
            const auto* a = reinterpret_cast<const uint32_t*>(pixels.data() + y * stride);
            const auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(back.get()) +
                                                              y * cairo_image_surface_get_stride(back.get()));
            for (int x = 0; x < 61; ++x)
                for (int shift = 0; shift < (opaque ? 24 : 32); shift += 8)
                    worst = std::max(worst, std::abs(int((a[x] >> shift) & 0xFF) - int((b[x] >> shift) & 0xFF)));
        }
        // PNG stores colour that is not premultiplied, while Cairo's pixels are premultiplied.
        // Dividing by alpha and multiplying again can move a component by one.
        EXPECT_LE(worst, 1);
    }
}

// An A8 surface has coverage but no colour. The refusal must come as a false result with a reason
// in the error string.
TEST(PngEncodingTest, RefusesWhatItCannotWrite) {
    const SurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, 10, 10));
    std::string bytes, error;
    EXPECT_FALSE(encodePng(mask.get(), bytes, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qvrender
