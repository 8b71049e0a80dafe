// Memory stays flat however many sizes a renderer draws: glyphs too large
// for the glyph image budget are filled as outlines, which look the same.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "render/FontFaces.hh"
#include "render/Renderer.h"
#include "render/support/Ink.hh"
#include "support/Sanitizers.hh"

namespace qvrender {
namespace {

// This process's resident memory, from the kernel.
long residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    for (long value; status >> key;) {
        if (key == "VmRSS:" && status >> value) return value * 1024;
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

struct Growth {
    long bytes = -1;  // resident memory gained over the draws
    int errors = -1;  // draws that left the context in an error state
};

// Draws the label at 400 sizes from 1,000 to 1,798 pt into one surface.
// Run in a child process of its own, so that nothing this test process
// drew before counts, and told back through a pipe.
Growth growthOfDrawing(const LabelRequest& base, int64_t budget) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        ::close(fds[0]);
        Growth g;
        RendererSettings settings;
        settings.glyphImageBudget = budget;
        Renderer renderer(settings);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1600, 1200);
        cairo_t* cr = cairo_create(surface);
        const auto drawAt = [&](double size) {
            LabelRequest r = base;
            r.size = size;
            std::string error;
            std::unique_ptr<Label> label = renderer.layOut(r, error);
            if (!label) return false;
            cairo_save(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            cairo_restore(cr);
            label->draw(cr, 20, 1100);
            return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        };
        // The fonts, the engine and the surface are in memory before the count.
        drawAt(10);
        const long before = residentBytes();
        g.errors = 0;
        for (int i = 0; i < 400; ++i)
            if (!drawAt(1000 + 2 * i)) ++g.errors;
        g.bytes = residentBytes() - before;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        (void)!::write(fds[1], &g, sizeof g);
        ::_exit(0);
    }
    ::close(fds[1]);
    Growth g;
    if (::read(fds[0], &g, sizeof g) != static_cast<ssize_t>(sizeof g)) g = Growth();
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return g;
}

TEST(GlyphMemoryTest, DrawingAt400LargeSizesStaysWithinTheGlyphBudget) {
    if (qvgraphics::test::kSanitized)
        GTEST_SKIP() << "the sanitizers keep freed memory and shadow it: resident memory is theirs";
    constexpr int64_t kBudget = int64_t(16) << 20;
    // Room for the allocator's own pages and Cairo's outlines of each size.
    constexpr long kMargin = long(48) << 20;
    struct Case {
        const char* label;
        Engine engine;
        const char* text;
    };
    const Case cases[] = {
        {"latex", Engine::Latex, "$\\int_0^1 \\alpha x^2\\,dx = \\frac{a}{b}$"},
        {"markup", Engine::Wide, "x^2 + \\alpha_i"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LabelRequest r;
        r.engine = c.engine;
        r.lines = {c.text};
        const Growth g = growthOfDrawing(r, kBudget);
        ASSERT_GE(g.bytes, -(long(1) << 30)) << "the child could not measure";
        EXPECT_EQ(g.errors, 0);
        EXPECT_LE(g.bytes, static_cast<long>(kBudget) + kMargin) << g.bytes / (1 << 20) << " MiB";
    }
}

// Filled as its outline, a large glyph has the ink it has as Cairo's image.
TEST(GlyphMemoryTest, OutlinedGlyphsDrawWhereImagedOnesDo) {
    struct Case {
        const char* label;
        Engine engine;
        const char* text;
    };
    const Case cases[] = {
        {"latex", Engine::Latex, "$\\alpha + \\frac{a}{b}$"},
        {"markup", Engine::Wide, "Ag^2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::InkBox ink[2];
        for (int outlined = 0; outlined < 2; ++outlined) {
            RendererSettings settings;
            // No image fits at all, or every glyph of this size does.
            settings.glyphImageBudget = outlined ? 0 : int64_t(1) << 34;
            Renderer renderer(settings);
            LabelRequest r;
            r.engine = c.engine;
            r.lines = {c.text};
            r.size = 60;
            std::string error;
            std::unique_ptr<Label> label = renderer.layOut(r, error);
            ASSERT_TRUE(label) << error;
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 200);
            cairo_t* cr = cairo_create(surface);
            label->draw(cr, 20, 150);
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            ink[outlined] = test::inkBox(surface);
            cairo_surface_destroy(surface);
        }
        ASSERT_FALSE(ink[0].empty());
        EXPECT_NEAR(ink[1].left, ink[0].left, 1);
        EXPECT_NEAR(ink[1].right, ink[0].right, 1);
        EXPECT_NEAR(ink[1].top, ink[0].top, 1);
        EXPECT_NEAR(ink[1].bottom, ink[0].bottom, 1);
        EXPECT_NEAR(static_cast<double>(ink[1].pixels), static_cast<double>(ink[0].pixels), ink[0].pixels * 0.03);
    }
}

}  // namespace
}  // namespace qvrender
