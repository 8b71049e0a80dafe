// The renderer drawing labels with real fonts, through its public API:
//
//   Render/LayOut/<Cached|Miss|Uncached>/<narrow|wide>/<class>
//                                        the labels of a class laid out in
//                                        turn through layOut (measured, runs
//                                        placed, glyphs laid out, ready to
//                                        draw): answered from the renderer's
//                                        cache; missing a cache too small to
//                                        keep them (each layout looked up,
//                                        made, kept and evicted); and with no
//                                        cache at all
//   Render/Paint/<narrow|wide>/<class>   a laid-out label of the corpus drawn
//                                        into an image surface (the package
//                                        painter: the engine's drawing
//                                        package, then its glyphs)
//   Render/Dvi/Paint/<formula>           a typeset formula drawn (the DVI
//                                        painter)
//   Render/Dvi/LayOut/<formula>          a formula laid out again: the TeX
//                                        run comes from the engine's cache,
//                                        the DVI is read and its fonts found
//   Render/Pdf/<narrow|wide|latex>       one label drawn to a PDF page of its
//                                        own, finished and thrown away
//
// Base font DejaVu Sans 12 pt at 100 dpi, as the layout benchmarks. Counter:
// labels/s. Caches are warm: one untimed pass runs first.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <cairo-pdf.h>

#include "labelCorpus.hh"
#include "render/Renderer.h"

namespace {

using qvrender::Engine;

constexpr char kFontName[] = "DejaVu Sans";
constexpr double kPointSize = 12.0;
constexpr double kDpi = 100.0;
constexpr int kCanvasWidth = 800, kCanvasHeight = 400;

struct Formula {
    const char* name;
    const char* text;
};
const Formula kFormulas[] = {
    {"fraction", "$\\frac{a+b}{c}$"},
    {"integral", "$\\displaystyle \\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}$"},
    {"text", "Energy $E = mc^2$ in J"},
};

// One renderer for the whole program, as an application keeps one.
// It keeps no laid-out labels, so that layOut here lays out each time (the
// cache has benchmarks of its own).
qvrender::Renderer& renderer() {
    static qvrender::Renderer r([] {
        qvrender::RendererSettings settings;
        settings.labelCacheBytes = 0;
        return settings;
    }());
    return r;
}

qvrender::LabelRequest request(Engine engine, std::vector<std::string> lines) {
    qvrender::LabelRequest r;
    r.engine = engine;
    r.lines = std::move(lines);
    r.font = kFontName;
    r.size = kPointSize;
    r.dpi = kDpi;
    return r;
}

std::unique_ptr<qvrender::Label> layOut(benchmark::State& state, const qvrender::LabelRequest& r) {
    std::string error;
    std::unique_ptr<qvrender::Label> label = renderer().layOut(r, error);
    if (!label) state.SkipWithError(error.c_str());
    return label;
}

void reportLabels(benchmark::State& state, size_t perIteration) {
    state.counters["labels/s"] =
        benchmark::Counter(double(state.iterations()) * double(perIteration), benchmark::Counter::kIsRate);
}

struct Canvas {
    qvrender::SurfacePtr surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCanvasWidth, kCanvasHeight)};
    cairo_t* cr = cairo_create(surface.get());
    ~Canvas() { cairo_destroy(cr); }
};

// Draws each label in turn; the canvas is never cleared, as ink over ink
// costs the same.
void paintAll(benchmark::State& state, const std::vector<std::unique_ptr<qvrender::Label>>& labels) {
    Canvas canvas;
    for (const auto& label : labels) label->draw(canvas.cr, 200, 200);
    for (auto _ : state)
        for (const auto& label : labels) label->draw(canvas.cr, 200, 200);
    cairo_surface_flush(canvas.surface.get());
    reportLabels(state, labels.size());
}

void paintClass(benchmark::State& state, Engine engine, const bench::LabelClass& cls) {
    std::vector<std::unique_ptr<qvrender::Label>> labels;
    for (const bench::CorpusLabel& l : cls.labels) {
        labels.push_back(layOut(state, request(engine, l.lines)));
        if (!labels.back()) return;
    }
    paintAll(state, labels);
}

void paintFormula(benchmark::State& state, const Formula& f) {
    std::vector<std::unique_ptr<qvrender::Label>> labels;
    labels.push_back(layOut(state, request(Engine::Latex, {f.text})));
    if (labels.back()) paintAll(state, labels);
}

void layOutFormula(benchmark::State& state, const Formula& f) {
    const qvrender::LabelRequest r = request(Engine::Latex, {f.text});
    if (!layOut(state, r)) return;
    for (auto _ : state) benchmark::DoNotOptimize(layOut(state, r));
    reportLabels(state, 1);
}

// How layOut meets the labels of a class, laid out in turn.
enum class Caching { Cached, Miss, Uncached };

// Budgets: the default, which keeps every class; one that keeps two labels
// at most (a layout is several kilobytes), fewer than any class has, so that
// laying them out in turn always misses; none.
size_t budgetOf(Caching caching) {
    switch (caching) {
        case Caching::Cached:
            return qvrender::kDefaultLabelCacheBytes;
        case Caching::Miss:
            return 16 << 10;
        case Caching::Uncached:
            break;
    }
    return 0;
}

void layOutClass(benchmark::State& state, Engine engine, const bench::LabelClass& cls, Caching caching) {
    qvrender::RendererSettings settings;
    settings.labelCacheBytes = budgetOf(caching);
    qvrender::Renderer renderer(settings);
    std::vector<qvrender::LabelRequest> requests;
    for (const bench::CorpusLabel& l : cls.labels) requests.push_back(request(engine, l.lines));
    std::string error;
    for (const qvrender::LabelRequest& r : requests)
        if (!renderer.layOut(r, error)) return state.SkipWithError(error.c_str());
    const qvrender::Renderer::CacheStats warm = renderer.cacheStats();
    for (auto _ : state)
        for (const qvrender::LabelRequest& r : requests) benchmark::DoNotOptimize(renderer.layOut(r, error));
    // What was measured is what the name says.
    const qvrender::Renderer::CacheStats after = renderer.cacheStats();
    if ((caching == Caching::Cached) != (after.misses == warm.misses) || (caching != Caching::Cached && after.hits))
        state.SkipWithError("the cache did not answer as this benchmark needs");
    reportLabels(state, requests.size());
}

cairo_status_t discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

void pdfLabel(benchmark::State& state, const qvrender::LabelRequest& r) {
    std::unique_ptr<qvrender::Label> label = layOut(state, r);
    if (!label) return;
    for (auto _ : state) {
        cairo_surface_t* page = cairo_pdf_surface_create_for_stream(discard, nullptr, 300, 100);
        cairo_t* cr = cairo_create(page);
        label->draw(cr, 20, 60);
        cairo_destroy(cr);
        cairo_surface_finish(page);
        cairo_surface_destroy(page);
    }
    reportLabels(state, 1);
}

const bool registered = [] {
    try {
        for (const bench::LabelClass& cls : bench::labelCorpus())
            for (Engine engine : {Engine::Narrow, Engine::Wide}) {
                const std::string suffix = std::string(engine == Engine::Narrow ? "narrow/" : "wide/") + cls.name;
                benchmark::RegisterBenchmark(
                    ("Render/Paint/" + suffix).c_str(),
                    [engine, &cls](benchmark::State& state) { paintClass(state, engine, cls); });
                const std::pair<const char*, Caching> cachings[] = {
                    {"Cached/", Caching::Cached}, {"Miss/", Caching::Miss}, {"Uncached/", Caching::Uncached}};
                for (const auto& [label, caching] : cachings)
                    benchmark::RegisterBenchmark(("Render/LayOut/" + (label + suffix)).c_str(),
                                                 [engine, &cls, caching = caching](benchmark::State& state) {
                                                     layOutClass(state, engine, cls, caching);
                                                 });
            }
    } catch (const std::exception& e) {
        benchmark::RegisterBenchmark("Render/corpus", [what = std::string(e.what())](benchmark::State& state) {
            state.SkipWithError(what.c_str());
            for (auto _ : state) {
            }
        });
    }
    for (const Formula& f : kFormulas) {
        benchmark::RegisterBenchmark((std::string("Render/Dvi/Paint/") + f.name).c_str(),
                                     [&f](benchmark::State& state) { paintFormula(state, f); });
        benchmark::RegisterBenchmark((std::string("Render/Dvi/LayOut/") + f.name).c_str(),
                                     [&f](benchmark::State& state) { layOutFormula(state, f); });
    }
    struct PdfCase {
        const char* name;
        qvrender::LabelRequest request;
    };
    static const PdfCase kPdf[] = {
        {"narrow", request(Engine::Narrow, {"Pressure drop \\Delta p [kPa]"})},
        {"wide", request(Engine::Wide, {"Pressure drop \\Delta p [kPa]"})},
        {"latex", request(Engine::Latex, {kFormulas[0].text})},
    };
    for (const PdfCase& c : kPdf)
        benchmark::RegisterBenchmark((std::string("Render/Pdf/") + c.name).c_str(),
                                     [&c](benchmark::State& state) { pdfLabel(state, c.request); });
    return true;
}();

}  // namespace
