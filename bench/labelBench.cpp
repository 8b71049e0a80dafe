// The text engine over the label corpus of bench/data/labels.tsv, one
// benchmark per operation, engine, metrics caller and label class:
//
//   Label/<Extent|Package>/<narrow|wide>/<fixed|freetype|shaped>/<class>
//   Label/Validate/<narrow|wide>/<class>
//   LongLine/<narrow|wide>/<line>   (one line of 300,000 arguments, fixed metrics)
//
// One iteration lays out every label of the class once. "fixed" metrics answer
// from a few integers, so those figures are the engine's own cost; "freetype"
// are the renderer's real-font metrics, the cost a real caller sees; "shaped"
// the same metrics with the engine measuring whole words, shaped (kerned) as
// the renderer's own labels are. Counters:
// labels/s, chars/s, s/char (shown as n for nanoseconds) and heap allocations
// per label. QVGRAPHICS_BENCH_LABELS names another corpus file of the same form.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocationCounter.hh"
#include "labelCorpus.hh"
#include "qvtex/QVTexParser.h"
#include "qvtex/TexTypes.h"

#ifdef QVGRAPHICS_BENCH_FREETYPE
#include "host/codePage.h"
#include "render/FontSystem.hh"
#include "render/FreeTypeFontMetrics.hh"
#include "render/TexFontFiles.hh"
#endif

namespace {

// The label font of both metrics callers and of the peer comparison.
constexpr char kFontName[] = "DejaVu Sans";
constexpr double kPointSize = 12.0;
constexpr double kDpi = 100.0;

using bench::LabelClass;
using Label = bench::CorpusLabel;

const std::vector<LabelClass>& corpus() { return bench::labelCorpus(); }

// Answers from integers set at setFont, so nearly all the time measured is
// the engine's.
template <class C, class S>
class FixedMetrics : public qvtex::AbstractFontMetricsTemplate<C, S> {
  public:
    void setFont(qvtex::FontInfoTemplate<C, S>* font) override {
        const int32_t em = static_cast<int32_t>(font->getPointSize() * kDpi / 72.0);
        halfEm = em / 2;
        ascent = em * 19 / 20;
        descent = em / 4;
        spacing = em * 6 / 5;
    }
    double getPixelsPerPoint() override { return kDpi / 72.0; }
    int32_t getCapMetric() override { return ascent * 3 / 4 + descent; }
    int32_t getDescent() override { return descent; }
    int32_t getStringWidth(const S& text) override { return static_cast<int32_t>(text.size()) * halfEm; }
    int32_t getAscent() override { return ascent; }
    int32_t getLineSpacing() override { return spacing; }

  private:
    int32_t halfEm = 0, ascent = 0, descent = 0, spacing = 0;
};

template <class C, class S>
class InPlaceStrUtil : public qvtex::TexStrUtilTemplate<C, S> {
  public:
    C* prepareText(C* text) override { return text; }
    C* findChar(C* text, int32_t ch) override {
        for (; *text != 0; ++text)
            if (static_cast<int32_t>(*text) == ch) return text;
        return nullptr;
    }
    int32_t isSpace(int32_t ch) override { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
};

// The error class warns on every label; a real caller's warner would format
// and show it, which is not the engine's cost.
template <class C>
class SilentWarner : public qvtex::WarnerTemplate<C> {
  public:
    void warnWithDetail(const char*, const char*, const C*) override {}
    void warnWithText(const char*, const C*) override {}
    void warnMessage(const char*) override {}
};

template <class C>
const std::vector<const C*>& linesOf(const Label& label);
template <>
const std::vector<const char*>& linesOf<char>(const Label& label) {
    return label.narrow;
}
template <>
const std::vector<const char16_t*>& linesOf<char16_t>(const Label& label) {
    return label.wide;
}

#ifdef QVGRAPHICS_BENCH_FREETYPE
// One font system for the whole program, as a plotting application keeps
// one: faces and mappings stay open, so caches are warm after the first run.
qvrender::FontSystem& fontSystem() {
    static qvrender::FontSystem fonts({}, host::localCodePage(), [](const std::string&) {});
    return fonts;
}
#endif

enum class Metrics { Fixed, FreeType, Shaped };

template <class C, class S>
std::unique_ptr<qvtex::AbstractFontMetricsTemplate<C, S>> makeMetrics(Metrics kind) {
    if (kind == Metrics::Fixed) return std::make_unique<FixedMetrics<C, S>>();
#ifdef QVGRAPHICS_BENCH_FREETYPE
    auto metrics = std::make_unique<qvrender::FreeTypeFontMetricsTemplate<C, S>>(fontSystem(), kDpi, false);
    if (kind == Metrics::Shaped) metrics->setRunShaping(qvrender::RunShaping::Shaped);
    return metrics;
#else
    return nullptr;
#endif
}

void reportCounters(benchmark::State& state, const LabelClass& cls, uint64_t allocations) {
    const double labels = double(state.iterations()) * double(cls.labels.size());
    const double chars = double(state.iterations()) * double(cls.chars);
    state.counters["labels/s"] = benchmark::Counter(labels, benchmark::Counter::kIsRate);
    state.counters["chars/s"] = benchmark::Counter(chars, benchmark::Counter::kIsRate);
    state.counters["s/char"] = benchmark::Counter(chars, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/label"] = labels > 0 ? double(allocations) / labels : 0.0;
}

enum class Operation { Extent, Package, Validate };

template <class C, class S>
void runLabels(benchmark::State& state, const LabelClass& cls, Operation op, Metrics kind) {
    InPlaceStrUtil<C, S> strUtil;
    SilentWarner<C> warner;
    std::unique_ptr<qvtex::AbstractFontMetricsTemplate<C, S>> metrics;
    try {
        metrics = makeMetrics<C, S>(kind);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    qvtex::QVTexParserTemplate<C, S> parser(&strUtil, &warner, false);
    parser.SetMeasureWholeWords(kind == Metrics::Shaped);
    qvtex::FontInfoTemplate<C, S> font;
    font.setName(S(kFontName, kFontName + sizeof kFontName - 1));
    font.setSize(kPointSize);
    const qvtex::TexReal_point3 anchor{200, 100, 0};

    auto layOut = [&](const Label& label) {
        const std::vector<const C*>& lines = linesOf<C>(label);
        const int count = static_cast<int>(lines.size());
        bool fallback = false;
        switch (op) {
            case Operation::Extent: {
                qvtex::TexRect rect;
                parser.GetQVTexExtent(metrics.get(), lines.data(), count, true, &font, qvtex::TexHorzAlignLeft,
                                      qvtex::TexVertAlignBaseline, &fallback, 0.0, &rect);
                benchmark::DoNotOptimize(rect);
                break;
            }
            case Operation::Package: {
                qvtex::TexPackageTemplate<C, S>* package = nullptr;
                parser.CreateQVTexPackageForDrawing(lines.data(), count, true, metrics.get(), &font,
                                                    qvtex::TexHorzAlignLeft, qvtex::TexVertAlignBaseline, &fallback,
                                                    0.0, &anchor, &package);
                benchmark::DoNotOptimize(package);
                parser.DestroyQVTexPackage(package);
                break;
            }
            case Operation::Validate:
                benchmark::DoNotOptimize(parser.ValidateStrings(lines.data(), count));
                break;
        }
    };
    // One untimed pass first, so that faces, glyphs and mappings are warm
    // from the first timed iteration on, as in a long-running application.
    for (const Label& label : cls.labels) layOut(label);

    const uint64_t before = bench::allocationCount();
    for (auto _ : state)
        for (const Label& label : cls.labels) layOut(label);
    reportCounters(state, cls, bench::allocationCount() - before);
}

template <class C, class S>
void registerEngine(const char* engine, const LabelClass& cls) {
    static const struct {
        Operation op;
        const char* name;
    } kLayouts[] = {{Operation::Extent, "Extent"}, {Operation::Package, "Package"}};
    for (const auto& layout : kLayouts)
        for (Metrics kind : {Metrics::Fixed, Metrics::FreeType, Metrics::Shaped}) {
#ifndef QVGRAPHICS_BENCH_FREETYPE
            if (kind != Metrics::Fixed) continue;
#endif
            static const char* const kMetricsNames[] = {"fixed/", "freetype/", "shaped/"};
            const std::string name = std::string("Label/") + layout.name + "/" + engine + "/" +
                                     kMetricsNames[static_cast<int>(kind)] + cls.name;
            const Operation op = layout.op;
            benchmark::RegisterBenchmark(
                name.c_str(), [&cls, op, kind](benchmark::State& state) { runLabels<C, S>(state, cls, op, kind); });
        }
    const std::string name = std::string("Label/Validate/") + engine + "/" + cls.name;
    benchmark::RegisterBenchmark(name.c_str(), [&cls](benchmark::State& state) {
        runLabels<C, S>(state, cls, Operation::Validate, Metrics::Fixed);
    });
}

// One line of `repeats` copies of `unit`: an argument parser whose cost grows
// with the rest of the line makes this quadratic in the line's length.
template <class C, class S>
void runRepeatedLine(benchmark::State& state, const std::string& unit, int repeats) {
    InPlaceStrUtil<C, S> strUtil;
    SilentWarner<C> warner;
    FixedMetrics<C, S> metrics;
    qvtex::QVTexParserTemplate<C, S> parser(&strUtil, &warner, false);
    qvtex::FontInfoTemplate<C, S> font;
    font.setName(S(kFontName, kFontName + sizeof kFontName - 1));
    font.setSize(kPointSize);
    std::string narrow;
    narrow.reserve(unit.size() * size_t(repeats));
    for (int i = 0; i < repeats; ++i) narrow += unit;
    const S line(narrow.begin(), narrow.end());
    const C* lines[] = {line.c_str()};
    bool fallback = false;
    for (auto _ : state) {
        qvtex::TexRect rect;
        parser.GetQVTexExtent(&metrics, lines, 1, true, &font, qvtex::TexHorzAlignLeft, qvtex::TexVertAlignBaseline,
                              &fallback, 0.0, &rect);
        benchmark::DoNotOptimize(rect);
    }
    if (fallback) state.SkipWithError("the line fell back to plain text");
    state.counters["arguments/s"] =
        benchmark::Counter(double(state.iterations()) * repeats, benchmark::Counter::kIsRate);
}

// 300,000 arguments on one line, in both engines: the two must stay within a
// small factor of each other, since both parse each argument in time
// proportional to the argument alone.
constexpr int kLongLineArguments = 300000;

template <class C, class S>
void registerLongLine(const char* engine, const char* name, const std::string& unit) {
    const std::string title = std::string("LongLine/") + engine + "/" + name;
    benchmark::RegisterBenchmark(title.c_str(), [unit](benchmark::State& state) {
        runRepeatedLine<C, S>(state, unit, kLongLineArguments);
    })->Unit(benchmark::kMillisecond);
}

const bool registeredLongLines = [] {
    static const struct {
        const char* name;
        const char* unit;
    } kLines[] = {
        {"color", "\\color[rgb]{0,0,1}x"},
        {"fontsize-fontname", "\\fontsize{12}\\fontname{Arial}x"},
    };
    for (const auto& line : kLines) {
        registerLongLine<char, std::string>("narrow", line.name, line.unit);
        registerLongLine<char16_t, std::u16string>("wide", line.name, line.unit);
    }
    return true;
}();

// Benchmarks are registered from the corpus before main runs.
const bool registered = [] {
    try {
        for (const LabelClass& cls : corpus()) {
            registerEngine<char, std::string>("narrow", cls);
            registerEngine<char16_t, std::u16string>("wide", cls);
        }
    } catch (const std::exception& e) {
        benchmark::RegisterBenchmark("Label/corpus", [what = std::string(e.what())](benchmark::State& state) {
            state.SkipWithError(what.c_str());
            for (auto _ : state) {
            }
        });
    }
    return true;
}();

}  // namespace
