#pragma once
// The packages and preamble text that formulas are typeset with, beside the
// formula class's own (amsmath, amssymb, textcomp). An empty setting is the
// formula document of every label without one, byte for byte.

#include <cstddef>
#include <string>
#include <vector>

#include "qvgraphics_export.h"

namespace qvlatex {

// The longest preamble text taken, and the most packages.
constexpr std::size_t kMaxPreambleLength = 4096;
constexpr std::size_t kMaxLaTeXPackages = 32;

// The type family formulas are set in, to match the figure around them.
enum class LaTeXFamily {
    Serif,  // Computer Modern, the formula class's own
    Sans,   // Computer Modern Sans for text and for letters and digits in mathematics (sfmath)
    // Text in a Times-, Palatino- or Helvetica-like face (the TeX Gyre fonts
    // Termes, Pagella, Heros), and the letters and digits of mathematics in
    // the same face (mathastext); Greek and symbols in Computer Modern.
    Times,
    Palatino,
    Helvetica,
};

// The family of a name ("serif", "sans", "times", "palatino", "helvetica");
// false for any other name.
QVGRAPHICS_EXPORT bool latexFamilyNamed(const std::string& name, LaTeXFamily& family);

struct LaTeXSetting {
    // Each "NAME" or "NAME=OPTIONS", loaded in this order as
    // \usepackage[OPTIONS]{NAME}. A name is letters, digits, '.', '-' and
    // '_'; options are printable characters without \ % # [ ] { }.
    std::vector<std::string> packages;
    // Read after the packages, before the document begins: any LaTeX a
    // preamble may hold (printable characters, tabs and line ends). It is
    // untrusted text like a formula and runs under the same confinement.
    std::string preamble;
    // Loaded before the packages, so that those that follow the math fonts
    // (bm) see the family's.
    LaTeXFamily family = LaTeXFamily::Serif;

    bool empty() const { return packages.empty() && preamble.empty() && family == LaTeXFamily::Serif; }
};

// The text the setting puts between the class and \begin{document}, ending
// in a line end (so that a comment in the preamble ends there); empty for an
// empty setting. False, with a sentence naming what is refused, for a
// package or preamble outside the rules above or the limits.
QVGRAPHICS_EXPORT bool latexSettingText(const LaTeXSetting& setting, std::string& text, std::string& error);

}  // namespace qvlatex
