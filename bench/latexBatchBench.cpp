// Cache misses of the LaTeX renderer as a plot has them: one new formula
// through parse against thirty new formulas through parseBatch, each with the
// pre-started engines ready, as they are when a plot's labels come a while
// after the last ones.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/texEngine.h"
#include "qvlatex/LaTeXParser.h"

namespace {

constexpr int kBatchLabels = 30;
// Long enough for the pool's replacement processes to have loaded the format.
constexpr std::chrono::milliseconds kSettle{400};

long serial = 0;

// A formula no earlier iteration typeset.
std::string freshFormula() {
    const long n = ++serial;
    return "$\\frac{a_{" + std::to_string(n) + "}}{b+" + std::to_string(n % 97) + "} \\mathbb{R}^n$";
}

bool parseOne(const std::string& text, const qvlatex::LaTeXSetting& setting = {}) {
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(text.c_str())};
    qvlatex::DVI* out = nullptr;
    qvlatex::LaTeXParser parser;
    const int made = parser.parse(strings, 1, &out, qvlatex::HAlignCenter, setting);
    parser.destroyDVI(out);
    return made == 1;
}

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

// The default settings: the pool starts at the second miss.
void startPool(benchmark::State& state) {
    host::shutdownTexEngine();
    if (!parseOne(freshFormula()) || !parseOne(freshFormula())) state.SkipWithError("the engine failed");
}

void settle(benchmark::State& state) {
    state.PauseTiming();
    std::this_thread::sleep_for(kSettle);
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
    const qvlatex::LaTeXSetting setting{{"siunitx"}, "\\newcommand{\\R}{\\mathbb{R}}"};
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
        const qvlatex::LaTeXSetting setting{
            {"siunitx"}, "\\newcommand{\\R}{\\mathbb{R}}\\newcommand{\\serial}{" + std::to_string(++serial) + "}"};
        if (!parseOne(freshFormula(), setting)) state.SkipWithError("the engine failed");
    }
    host::shutdownTexEngine();
    host::setTexEngineSettings(saved);
}
BENCHMARK(BM_LatexPreambleFirstUse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

// How many new formulas the back-to-back benchmark makes when it is given none.
constexpr int kBackToBackFormulas = 200;

// The formulas of the file that QVGRAPHICS_BENCH_FORMULAS names, one a line
// (the peer comparison hands its peer the same file), or new ones made here.
std::vector<std::string> backToBackFormulas() {
    std::vector<std::string> formulas;
    if (const char* file = std::getenv("QVGRAPHICS_BENCH_FORMULAS")) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) formulas.push_back(line);
        return formulas;
    }
    for (int i = 0; i < kBackToBackFormulas; ++i) formulas.push_back(freshFormula());
    return formulas;
}

// New formulas one after another through parse, as a user typing into a
// plot's title makes them: no pause between them for the pool to refill.
// One iteration typesets each formula once (a second would find them all in
// the cache); the counter "formulas" says how many, for the time per formula.
void newFormulasBackToBack(benchmark::State& state, const qvlatex::LaTeXSetting* setting) {
    const std::vector<std::string> formulas = backToBackFormulas();
    if (formulas.empty()) return state.SkipWithError("no formulas in QVGRAPHICS_BENCH_FORMULAS");
    startPool(state);
    // The setting's second use dumps its format; the pool then waits with it.
    if (setting != nullptr && (!parseOne(freshFormula(), *setting) || !parseOne(freshFormula(), *setting)))
        return state.SkipWithError("the engine failed");
    for (auto _ : state)
        for (const std::string& formula : formulas)
            if (!parseOne(formula, setting != nullptr ? *setting : qvlatex::LaTeXSetting{}))
                return state.SkipWithError(("the engine failed on " + formula).c_str());
    state.counters["formulas"] = double(formulas.size());
    host::shutdownTexEngine();
}
void BM_LatexNewFormulasBackToBack(benchmark::State& state) { newFormulasBackToBack(state, nullptr); }
BENCHMARK(BM_LatexNewFormulasBackToBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// The same with packages and a preamble of the plot's own: the engines then
// start on the format dumped with it.
void BM_LatexNewFormulasBackToBackWithPreamble(benchmark::State& state) {
    const qvlatex::LaTeXSetting setting{{"siunitx"}, "\\newcommand{\\R}{\\mathbb{R}}"};
    newFormulasBackToBack(state, &setting);
}
BENCHMARK(BM_LatexNewFormulasBackToBackWithPreamble)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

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
