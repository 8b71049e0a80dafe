// A formula an earlier process typeset, answered from the disk cache: parse
// with the in-memory cache empty, as it is in a new process, so each
// iteration opens, reads and checks the entry on disk.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "host/texEngine.h"
#include "qvlatex/DVIDiskCache.h"
#include "qvlatex/DVIRegistry.h"
#include "qvlatex/LaTeXParser.h"

namespace {

namespace fs = std::filesystem;

const char kFormula[] = "$\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}$";

bool parseOne(const char* text) {
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(text)};
    qvlatex::DVI* out = nullptr;
    qvlatex::LaTeXParser parser;
    const int made = parser.parse(strings, 1, &out, qvlatex::HAlignCenter);
    parser.destroyDVI(out);
    return made == 1;
}

void BM_FormulaFromAnEarlierProcess(benchmark::State& state) {
    std::string dir = (fs::temp_directory_path() / "qvgraphics-bench-cache.XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    qvlatex::DiskCacheSettings settings;
    settings.enabled = true;
    settings.directory = dir;
    qvlatex::setDiskCacheSettings(settings);
    // Typeset afresh, so that this run's directory holds it.
    qvlatex::DVIRegistry::instance().clear();
    if (!parseOne(kFormula)) state.SkipWithError("the engine failed");
    const unsigned long runs = host::TexEngine::runCount();
    for (auto _ : state) {
        qvlatex::DVIRegistry::instance().clear();
        benchmark::DoNotOptimize(parseOne(kFormula));
    }
    if (host::TexEngine::runCount() != runs) state.SkipWithError("a formula missed the disk cache");
    qvlatex::setDiskCacheSettings(qvlatex::DiskCacheSettings());
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_FormulaFromAnEarlierProcess)->Unit(benchmark::kMicrosecond);

}  // namespace
