// Cache misses of the LaTeX renderer as a plot has them: one new formula
// through parse against thirty new formulas through parseBatch, each with the
// pre-started engines ready, as they are when a plot's labels come a while
// after the last ones.

#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "host/texEngine.h"
#include "latexFormulas.hh"
#include "qvlatex/LaTeXParser.h"

namespace {

using bench::freshFormula;
using bench::parseOne;
using bench::startPool;

constexpr int kBatchLabels = 30;

bool parseMany(int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.push_back(freshFormula());
    std::vector<const unsigned char*> strings;
    for (const std::string& t : texts) strings.push_back(reinterpret_cast<const unsigned char*>(t.c_str()));
    std::vector<qvlatex::LaTeXLabel> labels;
    for (const unsigned char*& s : strings) labels.push_back({&s, 1, qvlatex::HAlignCenter});
    std::vector<qvlatex::DVI*> outs(labels.size(), nullptr);
    qvlatex::LaTeXParser parser;
    const int made = parser.parseBatch(labels.data(), count, outs.data());
    for (qvlatex::DVI* dvi : outs) parser.destroyDVI(dvi);
    return made == count;
}

void settle(benchmark::State& state) {
    state.PauseTiming();
    std::this_thread::sleep_for(bench::kPoolSettle);
    state.ResumeTiming();
}

void BM_LatexMissThroughParse(benchmark::State& state) {
    startPool(state);
    for (auto _ : state) {
        settle(state);
        if (!parseOne(freshFormula())) state.SkipWithError("the engine failed");
    }
    host::shutdownTexEngine();
}
BENCHMARK(BM_LatexMissThroughParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

// The same miss with packages and a preamble of the plot's own, as a plot
// with units on its axes has it, once the setting has been used (its format
// dumped and the pre-started engines waiting with it).
void BM_LatexMissWithPreamble(benchmark::State& state) {
    const qvlatex::LaTeXSetting setting = bench::unitsSetting();
    startPool(state);
    // The setting's second use dumps its format.
    if (!parseOne(freshFormula(), setting) || !parseOne(freshFormula(), setting))
        state.SkipWithError("the engine failed");
    for (auto _ : state) {
        settle(state);
        if (!parseOne(freshFormula(), setting)) state.SkipWithError("the engine failed");
    }
    host::shutdownTexEngine();
}
BENCHMARK(BM_LatexMissWithPreamble)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

// A preamble's first use in a process that expects many formulas (the
// engine's settings say so): its format dumped, then the formula typeset on it.
void BM_LatexPreambleFirstUse(benchmark::State& state) {
    const host::TexEngineSettings saved = host::texEngineSettings();
    host::TexEngineSettings settings = saved;
    settings.poolFromFirstRun = true;
    host::setTexEngineSettings(settings);
    startPool(state);
    for (auto _ : state) {
        settle(state);
        // A preamble no earlier iteration used.
        qvlatex::LaTeXSetting setting = bench::unitsSetting();
        setting.preamble += "\\newcommand{\\serial}{" + std::to_string(++bench::formulaSerial) + "}";
        if (!parseOne(freshFormula(), setting)) state.SkipWithError("the engine failed");
    }
    host::shutdownTexEngine();
    host::setTexEngineSettings(saved);
}
BENCHMARK(BM_LatexPreambleFirstUse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

void BM_LatexBatchOf30Misses(benchmark::State& state) {
    startPool(state);
    for (auto _ : state) {
        settle(state);
        if (!parseMany(kBatchLabels)) state.SkipWithError("a label failed");
    }
    host::shutdownTexEngine();
}
BENCHMARK(BM_LatexBatchOf30Misses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

}  // namespace
