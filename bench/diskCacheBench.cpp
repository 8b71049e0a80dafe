// A formula an earlier process typeset, answered from the disk cache: parse
// with the in-memory cache empty, as it is in a new process, so each
// iteration opens, reads and checks the entry on disk.

#include <benchmark/benchmark.h>

#include "diskCacheBench.hh"
#include "host/texEngine.h"
#include "qvlatex/DVIRegistry.h"
#include "qvlatex/LaTeXParser.h"

namespace {

bool parseOne(const char* text) {
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(text)};
    qvlatex::DVI* out = nullptr;
    qvlatex::LaTeXParser parser;
    const int made = parser.parse(strings, 1, &out, qvlatex::HAlignCenter);
    parser.destroyDVI(out);
    return made == 1;
}

void BM_FormulaFromAnEarlierProcess(benchmark::State& state) {
    bench::TemporaryDiskCache cache;
    if (!cache.made()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    // Typeset afresh, so that this run's directory holds it.
    qvlatex::DVIRegistry::instance().clear();
    if (!parseOne(bench::kDiskCacheFormula)) state.SkipWithError("the engine failed");
    const unsigned long runs = host::TexEngine::runCount();
    for (auto _ : state) {
        qvlatex::DVIRegistry::instance().clear();
        benchmark::DoNotOptimize(parseOne(bench::kDiskCacheFormula));
    }
    if (host::TexEngine::runCount() != runs) state.SkipWithError("a formula missed the disk cache");
    state.SetLabel(bench::kDiskCacheFormula);
}
BENCHMARK(BM_FormulaFromAnEarlierProcess)->Unit(benchmark::kMicrosecond);

}  // namespace
