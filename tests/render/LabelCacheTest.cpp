// The renderer's cache of laid-out labels: what it answers, what it draws,
// and the memory it keeps whatever the labels.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "render/Renderer.h"
#include "render/support/HeapInUse.hh"

namespace qvrender {
namespace {

constexpr int kSide = 160;

LabelRequest request(Engine engine, std::vector<std::string> lines) {
    LabelRequest r;
    r.engine = engine;
    r.lines = std::move(lines);
    r.size = 18;
    r.angle = 20;
    return r;
}

std::vector<LabelRequest> engines() {
    return {request(Engine::Wide, {"x^2 + \\alpha_i", "\\bf bold"}), request(Engine::Narrow, {"caf\xe9 \\beta_j"}),
            request(Engine::Latex, {"$\\int_0^1 \\frac{x}{2}\\,dx$"})};
}

std::string pixels(Label& label) {
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide));
    cairo_t* cr = cairo_create(surface.get());
    label.draw(cr, kSide / 3.0, kSide / 2.0);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return std::string(reinterpret_cast<const char*>(cairo_image_surface_get_data(surface.get())),
                       size_t(cairo_image_surface_get_stride(surface.get())) * kSide);
}

bool sameGeometry(const LabelGeometry& a, const LabelGeometry& b) {
    for (int i = 0; i < 4; ++i)
        if (a.xCorners[i] != b.xCorners[i] || a.yCorners[i] != b.yCorners[i]) return false;
    return a.extent.left == b.extent.left && a.extent.top == b.extent.top && a.extent.right == b.extent.right &&
           a.extent.bottom == b.extent.bottom && a.fallback == b.fallback && a.empty == b.empty;
}

std::unique_ptr<Label> layOut(Renderer& renderer, const LabelRequest& r, std::vector<std::string>* warnings = nullptr) {
    std::string error;
    std::unique_ptr<Label> label = renderer.layOut(r, error, [warnings](const std::string& line) {
        if (warnings) warnings->push_back(line);
    });
    EXPECT_TRUE(label) << error;
    return label;
}

// A label answered from the cache draws what a fresh layout draws, and
// repeats the warnings its layout gave.
TEST(LabelCacheTest, AHitDrawsTheSamePixelsAndWarningsAsAMiss) {
    RendererSettings uncached;
    uncached.labelCacheBytes = 0;
    Renderer fresh(uncached), cached;
    for (LabelRequest r : engines()) {
        SCOPED_TRACE(r.lines[0]);
        if (r.engine != Engine::Latex) r.lines.push_back("\\nosuchcommand");  // warns, falls back
        std::vector<std::string> missWarnings, hitWarnings, freshWarnings;
        std::unique_ptr<Label> miss = layOut(cached, r, &missWarnings);
        const Renderer::CacheStats before = cached.cacheStats();
        std::unique_ptr<Label> hit = layOut(cached, r, &hitWarnings);
        std::unique_ptr<Label> alone = layOut(fresh, r, &freshWarnings);
        ASSERT_TRUE(miss && hit && alone);
        EXPECT_EQ(cached.cacheStats().hits, before.hits + 1);
        EXPECT_EQ(cached.cacheStats().misses, before.misses);
        EXPECT_EQ(hitWarnings, missWarnings);
        EXPECT_EQ(hitWarnings, freshWarnings);
        EXPECT_EQ(r.engine != Engine::Latex, !hitWarnings.empty());
        EXPECT_TRUE(sameGeometry(hit->geometry(), alone->geometry()));
        const std::string drawn = pixels(*alone);
        EXPECT_EQ(pixels(*hit), drawn);
        EXPECT_EQ(pixels(*miss), drawn);
        // Drawing the hit did not change what the first label draws.
        EXPECT_EQ(pixels(*miss), drawn);
    }
    EXPECT_EQ(fresh.cacheStats().labels, 0u);
    EXPECT_EQ(fresh.cacheStats().hits, 0u);
}

// Every field that changes the layout is part of what the cache tells apart;
// colour and the choice of source are not, as only drawing reads them.
TEST(LabelCacheTest, EveryFieldOfTheLayoutTellsRequestsApart) {
    struct Case {
        const char* field;
        void (*change)(LabelRequest&);
        bool sameLayout;
    };
    const Case cases[] = {
        {"lines", [](LabelRequest& r) { r.lines.back() += "z"; }, false},
        {"one more line", [](LabelRequest& r) { r.lines.push_back("w"); }, false},
        {"engine", [](LabelRequest& r) { r.engine = Engine::Narrow; }, false},
        {"interpret", [](LabelRequest& r) { r.interpret = false; }, false},
        {"texFonts", [](LabelRequest& r) { r.texFonts = !r.texFonts; }, false},
        {"tight", [](LabelRequest& r) { r.tight = true; }, false},
        {"minusSigns", [](LabelRequest& r) { r.minusSigns = true; }, false},
        {"font", [](LabelRequest& r) { r.font = "DejaVu Serif"; }, false},
        {"size", [](LabelRequest& r) { r.size += 0.5; }, false},
        {"weight", [](LabelRequest& r) { r.weight = qvtex::TexFontWeightBold; }, false},
        {"slant", [](LabelRequest& r) { r.slant = qvtex::TexFontAngleItalic; }, false},
        {"dpi", [](LabelRequest& r) { r.dpi = 97; }, false},
        {"halign", [](LabelRequest& r) { r.halign = qvtex::TexHorzAlignRight; }, false},
        {"valign", [](LabelRequest& r) { r.valign = qvtex::TexVertAlignTop; }, false},
        {"angle", [](LabelRequest& r) { r.angle += 1; }, false},
        {"colour",
         [](LabelRequest& r) {
             r.colour = {1, 0, 0, 0.5};
         },
         true},
        {"currentSource", [](LabelRequest& r) { r.currentSource = true; }, true},
        {"snapRules", [](LabelRequest& r) { r.snapRules = !r.snapRules; }, false},
        {"latex packages", [](LabelRequest& r) { r.latex.packages.push_back("bm"); }, false},
        {"latex preamble", [](LabelRequest& r) { r.latex.preamble = "\\def\\x{}"; }, false},
        {"latex family", [](LabelRequest& r) { r.latex.family = qvlatex::LaTeXFamily::Sans; }, false},
    };
    const LabelRequest base = request(Engine::Wide, {"\\alpha y_{-2}"});
    RendererSettings uncached;
    uncached.labelCacheBytes = 0;
    Renderer fresh(uncached);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Renderer renderer;
        ASSERT_TRUE(layOut(renderer, base));
        LabelRequest changed = base;
        c.change(changed);
        std::unique_ptr<Label> label = layOut(renderer, changed);
        ASSERT_TRUE(label);
        EXPECT_EQ(renderer.cacheStats().hits, c.sameLayout ? 1u : 0u);
        // Whatever the cache answered is the layout of the changed request.
        std::unique_ptr<Label> alone = layOut(fresh, changed);
        ASSERT_TRUE(alone);
        EXPECT_TRUE(sameGeometry(label->geometry(), alone->geometry()));
        EXPECT_EQ(pixels(*label), pixels(*alone));
    }
}

// Many distinct labels, short or long: the cache stays within its budget by
// its own count and by the heap, drops the least recently used first, and a
// renderer without a cache keeps nothing.
TEST(LabelCacheTest, ManyDistinctLabelsKeepTheBudget) {
    constexpr size_t kBudget = 256 << 10;
    // Heap slack for allocator bookkeeping and the fonts' own caches, which
    // grow with the characters seen, not with the labels kept.
    constexpr int64_t kSlack = 256 << 10;
    struct Case {
        const char* what;
        int labels;
        size_t kept;  // at least this many labels fit the budget
        LabelRequest (*make)(int i);
    };
    const Case cases[] = {
        {"a line or two", 1500, 10,
         [](int i) {
             LabelRequest r = request(i % 2 ? Engine::Wide : Engine::Narrow,
                                      {"T_{" + std::to_string(i) + "} \\alpha", "line " + std::to_string(i * 7)});
             r.angle = i % 90;
             return r;
         }},
        // Thousands of glyphs each: the runs kept to draw are most of a
        // layout's memory.
        {"long lines", 200, 2,
         [](int i) {
             LabelRequest r = request(i % 2 ? Engine::Wide : Engine::Narrow,
                                      {std::string(2500, 'w') + " \\alpha^{" + std::to_string(i) + "}"});
             r.angle = i % 90;
             return r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto layOutAll = [&](Renderer& renderer, size_t budget) {
            for (int i = 0; i < c.labels; ++i) {
                ASSERT_TRUE(layOut(renderer, c.make(i))) << i;
                ASSERT_LE(renderer.cacheStats().bytes, budget) << i;
            }
        };
        RendererSettings none, bounded;
        none.labelCacheBytes = 0;
        bounded.labelCacheBytes = kBudget;
        const int64_t start = test::heapInUse();
        int64_t withoutCache = 0;
        {
            Renderer renderer(none);
            layOutAll(renderer, 0);
            withoutCache = test::heapInUse() - start;
            EXPECT_EQ(renderer.cacheStats().labels, 0u);
            EXPECT_EQ(renderer.cacheStats().misses, uint64_t(c.labels));
        }
        Renderer renderer(bounded);
        layOutAll(renderer, kBudget);
        const int64_t withCache = test::heapInUse() - start;
        EXPECT_LE(withCache - withoutCache, int64_t(kBudget) + kSlack) << withCache << " against " << withoutCache;
        const Renderer::CacheStats full = renderer.cacheStats();
        EXPECT_GE(full.labels, c.kept);
        EXPECT_LT(full.labels, size_t(c.labels));
        EXPECT_GT(full.bytes, kBudget / 2);

        // The last label is kept, the first long gone.
        ASSERT_TRUE(layOut(renderer, c.make(c.labels - 1)));
        EXPECT_EQ(renderer.cacheStats().hits, full.hits + 1);
        ASSERT_TRUE(layOut(renderer, c.make(0)));
        EXPECT_EQ(renderer.cacheStats().hits, full.hits + 1);
        EXPECT_LE(renderer.cacheStats().bytes, kBudget);
    }
}

}  // namespace
}  // namespace qvrender
