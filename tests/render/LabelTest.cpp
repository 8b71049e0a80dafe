// A laid-out label as the caller holds it: what it keeps alive, the colour it
// draws in, and contexts it must not draw into.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include "render/Renderer.h"
#include "render/support/Ink.hh"

namespace qvrender {
namespace {

constexpr int kSide = 120;
constexpr double kAnchorX = 20, kAnchorY = 70;

LabelRequest request(Engine engine, const std::string& line) {
    LabelRequest r;
    r.engine = engine;
    r.lines = {line};
    r.size = 20;
    return r;
}

// The three engines, each with a label that uses symbols, scripts and more
// than one font.
std::vector<LabelRequest> engines() {
    return {request(Engine::Wide, "x^2 + \\alpha_i"), request(Engine::Narrow, "\\bf y_j \\beta"),
            request(Engine::Latex, "$\\frac{a}{b} + \\sqrt{c}$")};
}

struct Picture {
    SurfacePtr surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide)};
    // Premultiplied ARGB, one word per pixel.
    std::vector<uint32_t> pixels() {
        cairo_surface_flush(surface.get());
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        std::vector<uint32_t> out;
        for (int y = 0; y < kSide; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
            out.insert(out.end(), row, row + kSide);
        }
        return out;
    }
};

// Draws label once into a new picture, with source set first when given.
std::vector<uint32_t> drawn(Label& label, const Rgba* source = nullptr) {
    Picture picture;
    cairo_t* cr = cairo_create(picture.surface.get());
    if (source) cairo_set_source_rgba(cr, source->red, source->green, source->blue, source->alpha);
    label.draw(cr, kAnchorX, kAnchorY);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    return picture.pixels();
}

size_t inked(const std::vector<uint32_t>& pixels) {
    size_t n = 0;
    for (uint32_t p : pixels) n += (p >> 24) > 0;
    return n;
}

// A label keeps what it draws with: after its renderer and every sink it was
// given are gone it draws what it drew before (ASan sees any use of them).
TEST(LabelTest, DrawsTheSameAfterItsRendererAndSinksAreGone) {
    for (const LabelRequest& r : engines()) {
        SCOPED_TRACE(r.lines[0]);
        auto settingsSink = std::make_unique<std::vector<std::string>>();
        auto callSink = std::make_unique<std::vector<std::string>>();
        RendererSettings settings;
        settings.warnings = [sink = settingsSink.get()](const std::string& line) { sink->push_back(line); };
        auto renderer = std::make_unique<Renderer>(settings);
        LabelRequest warned = r;
        // An unknown font and, for the markup engines, markup they fall back
        // from: both warn while the label is laid out.
        warned.font = "Qvrender Font Nobody Has";
        if (r.engine != Engine::Latex) warned.lines.push_back("\\nosuchcommand {");
        std::string error;
        std::unique_ptr<Label> label = renderer->layOut(
            warned, error, [sink = callSink.get()](const std::string& line) { sink->push_back(line); });
        ASSERT_TRUE(label) << error;
        if (r.engine != Engine::Latex) {
            EXPECT_FALSE(callSink->empty());
        }
        const std::vector<uint32_t> before = drawn(*label);
        EXPECT_GT(inked(before), 0u);

        renderer.reset();
        settingsSink.reset();
        callSink.reset();
        EXPECT_EQ(drawn(*label), before);
    }
}

// One layout, asked to draw in the current source, draws the same coverage
// in any colour, and nothing of the request's colour.
TEST(LabelTest, OneLayoutDrawsInTheSourceOfEachContext) {
    Renderer renderer;
    const Rgba sources[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (LabelRequest r : engines()) {
        SCOPED_TRACE(r.lines[0]);
        r.currentSource = true;
        r.colour = {0.5, 0.5, 0.5, 0.25};  // not used
        std::string error;
        std::unique_ptr<Label> label = renderer.layOut(r, error);
        ASSERT_TRUE(label) << error;
        std::vector<uint32_t> coverage[3];
        for (int s = 0; s < 3; ++s) {
            const std::vector<uint32_t> pixels = drawn(*label, &sources[s]);
            ASSERT_GT(inked(pixels), 0u);
            for (uint32_t p : pixels) {
                const uint32_t alpha = p >> 24;
                // Premultiplied: the source's channel carries the coverage,
                // the others nothing.
                const uint32_t channels[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
                for (int c = 0; c < 3; ++c) ASSERT_EQ(channels[c], c == s ? alpha : 0u) << s;
                coverage[s].push_back(alpha);
            }
        }
        EXPECT_EQ(coverage[0], coverage[1]);
        EXPECT_EQ(coverage[0], coverage[2]);
    }
}

// The request's colour, the default, draws whatever source the context has.
TEST(LabelTest, TheRequestsColourIgnoresTheContextsSource) {
    Renderer renderer;
    const Rgba red{1, 0, 0, 1};
    for (LabelRequest r : engines()) {
        SCOPED_TRACE(r.lines[0]);
        r.colour = {0, 0, 1, 1};
        std::string error;
        std::unique_ptr<Label> label = renderer.layOut(r, error);
        ASSERT_TRUE(label) << error;
        const std::vector<uint32_t> pixels = drawn(*label, &red);
        ASSERT_GT(inked(pixels), 0u);
        for (uint32_t p : pixels) ASSERT_EQ((p >> 16) & 0xFF, 0u);
    }
}

// Contexts in an error state, and none at all, are drawn into with no effect
// and no crash.
TEST(LabelTest, ContextsInAnErrorStateGetNothing) {
    Renderer renderer;
    struct Case {
        const char* what;
        cairo_t* (*make)(cairo_surface_t* surface);
        bool readBack;  // a finished surface's pixels are gone
    };
    const Case cases[] = {
        {"no context", [](cairo_surface_t*) -> cairo_t* { return nullptr; }, true},
        {"context of no surface", [](cairo_surface_t*) { return cairo_create(nullptr); }, true},
        {"restored once too often",
         [](cairo_surface_t* s) {
             cairo_t* cr = cairo_create(s);
             cairo_restore(cr);
             return cr;
         },
         true},
        {"singular matrix",
         [](cairo_surface_t* s) {
             cairo_t* cr = cairo_create(s);
             cairo_scale(cr, 0, 0);
             return cr;
         },
         true},
        {"finished surface",
         [](cairo_surface_t* s) {
             cairo_surface_finish(s);
             return cairo_create(s);
         },
         false},
    };
    for (const LabelRequest& r : engines()) {
        std::string error;
        std::unique_ptr<Label> label = renderer.layOut(r, error);
        ASSERT_TRUE(label) << error;
        for (const Case& c : cases) {
            SCOPED_TRACE(r.lines[0] + ": " + c.what);
            Picture picture;
            cairo_t* cr = c.make(picture.surface.get());
            if (cr) {
                ASSERT_NE(cairo_status(cr), CAIRO_STATUS_SUCCESS);
            }
            label->draw(cr, kAnchorX, kAnchorY);
            if (cr) cairo_destroy(cr);
            if (c.readBack) {
                EXPECT_EQ(inked(picture.pixels()), 0u);
            }
        }
    }
}

}  // namespace
}  // namespace qvrender
