// A formula an earlier process typeset, answered from the disk cache: parse
// with the in-memory cache empty, as it is in a new process, so each
// iteration opens, reads and checks the entry on disk.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "diskCacheBench.hh"
#include "host/texEngine.h"
#include "qvlatex/DVIRegistry.h"
#include "qvlatex/LaTeXParser.h"

namespace {

namespace fs = std::filesystem;

bool parseOne(const char* text) {
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(text)};
    qvlatex::DVI* out = nullptr;
    qvlatex::LaTeXParser parser;
    const int made = parser.parse(strings, 1, &out, qvlatex::HAlignCenter);
    parser.destroyDVI(out);
    return made == 1;
}

void BM_FormulaFromAnEarlierProcess(benchmark::State& state) {
    const bench::NoEnginePool noPool;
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

std::string storeKey(size_t i) {
    char key[64];
    std::snprintf(key, sizeof key, "bench entry %010zu", i);
    return key;
}

// Storing a formula no process stored before, into a directory that holds
// range(0) entries: writing its entry (a temporary, fsync, rename) and adding
// it to the directory's sum under its lock. With range(1), the directory is
// at its budget, so the stores that pass it also count the directory and
// trim it (once per eighth of the budget stored).
void BM_StoreNewEntry(benchmark::State& state) {
    std::string dir = (fs::temp_directory_path() / "qvgraphics-bench-store.XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const size_t held = size_t(state.range(0));
    const bool full = state.range(1) != 0;
    // A DVI's length, as a small formula's; the store does not read it.
    const std::vector<unsigned char> dvi(600, 0xF7);
    const size_t entrySize = qvlatex::DVIDiskCache::kHeaderSize + storeKey(0).size() + dvi.size();
    const size_t budget = full ? held * entrySize : size_t(1) << 40;
    {
        // The directory's earlier entries: copies of one, under other names,
        // which is all that counting and trimming look at.
        qvlatex::DVIDiskCache first(dir, size_t(1) << 40);
        first.store(storeKey(0), dvi.data(), dvi.size());
        const fs::path sample = fs::path(dir) / first.entryName(storeKey(0));
        for (size_t i = 1; i < held; ++i) fs::copy_file(sample, fs::path(dir) / first.entryName(storeKey(i)));
    }
    qvlatex::DVIDiskCache cache(dir, budget);
    size_t next = held;
    // The object's first store counts the directory; the rest are measured.
    cache.store(storeKey(next++), dvi.data(), dvi.size());
    for (auto _ : state) cache.store(storeKey(next++), dvi.data(), dvi.size());
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_StoreNewEntry)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
