#pragma once
// What the LaTeX miss benchmarks share: new formulas (one counter for the
// whole program, so no benchmark finds another's formula in the cache), one
// formula through parse, and the pool started as an application starts it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "host/texEngine.h"
#include "qvlatex/LaTeXParser.h"

namespace bench {

// Long enough for the pool's replacement processes to have loaded the format.
constexpr std::chrono::milliseconds kPoolSettle{400};

inline long formulaSerial = 0;

// A formula no earlier call made.
inline std::string freshFormula() {
    const long n = ++formulaSerial;
    return "$\\frac{a_{" + std::to_string(n) + "}}{b+" + std::to_string(n % 97) + "} \\mathbb{R}^n$";
}

// Packages and a preamble of the plot's own, as a plot with units on its
// axes has them.
inline qvlatex::LaTeXSetting unitsSetting() { return {{"siunitx"}, "\\newcommand{\\R}{\\mathbb{R}}"}; }

// True when parse made the formula's DVI.
inline bool parseOne(const std::string& text, const qvlatex::LaTeXSetting& setting = {}) {
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(text.c_str())};
    qvlatex::DVI* out = nullptr;
    qvlatex::LaTeXParser parser;
    const int made = parser.parse(strings, 1, &out, qvlatex::HAlignCenter, setting);
    parser.destroyDVI(out);
    return made == 1;
}

// From no engine at all, under the settings now in force: the pool starts at
// the second miss.
inline void startPool(benchmark::State& state) {
    host::shutdownTexEngine();
    if (!parseOne(freshFormula()) || !parseOne(freshFormula())) state.SkipWithError("the engine failed");
}

}  // namespace bench
