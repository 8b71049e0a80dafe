#include "qvlatex/BatchSafeText.hh"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace qvlatex {

namespace {

// Commands that act within their group and read nothing of the run's state:
// symbols, operators, constructions, font styles and sizes, delimiters and
// spacing of LaTeX, amsmath, amssymb and textcomp. \kern and \hspace read
// only a dimension; no allow-listed token names a register.
constexpr const char* kSafeWords[] = {
    // Greek
    "alpha",
    "beta",
    "gamma",
    "delta",
    "epsilon",
    "varepsilon",
    "zeta",
    "eta",
    "theta",
    "vartheta",
    "iota",
    "kappa",
    "lambda",
    "mu",
    "nu",
    "xi",
    "pi",
    "varpi",
    "rho",
    "varrho",
    "sigma",
    "varsigma",
    "tau",
    "upsilon",
    "phi",
    "varphi",
    "chi",
    "psi",
    "omega",
    "Gamma",
    "Delta",
    "Theta",
    "Lambda",
    "Xi",
    "Pi",
    "Sigma",
    "Upsilon",
    "Phi",
    "Psi",
    "Omega",
    // binary operators and relations
    "pm",
    "mp",
    "times",
    "div",
    "cdot",
    "ast",
    "star",
    "circ",
    "bullet",
    "cap",
    "cup",
    "vee",
    "wedge",
    "setminus",
    "oplus",
    "ominus",
    "otimes",
    "oslash",
    "odot",
    "leq",
    "geq",
    "le",
    "ge",
    "neq",
    "ne",
    "equiv",
    "approx",
    "sim",
    "simeq",
    "cong",
    "propto",
    "subset",
    "supset",
    "subseteq",
    "supseteq",
    "in",
    "notin",
    "ni",
    "ll",
    "gg",
    "prec",
    "succ",
    "perp",
    "parallel",
    "mid",
    "to",
    "gets",
    "rightarrow",
    "leftarrow",
    "Rightarrow",
    "Leftarrow",
    "leftrightarrow",
    "Leftrightarrow",
    "mapsto",
    "longrightarrow",
    "longleftarrow",
    "Longrightarrow",
    "Longleftarrow",
    "longmapsto",
    "implies",
    "iff",
    "uparrow",
    "downarrow",
    "leqslant",
    "geqslant",
    "lesssim",
    "gtrsim",
    "not",
    // other symbols
    "infty",
    "partial",
    "nabla",
    "forall",
    "exists",
    "neg",
    "emptyset",
    "varnothing",
    "ell",
    "hbar",
    "Re",
    "Im",
    "aleph",
    "angle",
    "prime",
    "dots",
    "ldots",
    "cdots",
    "vdots",
    "ddots",
    "backslash",
    "langle",
    "rangle",
    "lfloor",
    "rfloor",
    "lceil",
    "rceil",
    "lvert",
    "rvert",
    "lVert",
    "rVert",
    "vert",
    "Vert",
    "checkmark",
    "square",
    "blacksquare",
    "triangle",
    "mathbb",
    "mathfrak",
    // large operators and function names
    "sum",
    "prod",
    "coprod",
    "int",
    "iint",
    "iiint",
    "oint",
    "bigcup",
    "bigcap",
    "bigoplus",
    "bigotimes",
    "bigvee",
    "bigwedge",
    "lim",
    "liminf",
    "limsup",
    "sup",
    "inf",
    "max",
    "min",
    "sin",
    "cos",
    "tan",
    "cot",
    "sec",
    "csc",
    "arcsin",
    "arccos",
    "arctan",
    "sinh",
    "cosh",
    "tanh",
    "log",
    "ln",
    "lg",
    "exp",
    "det",
    "dim",
    "ker",
    "deg",
    "arg",
    "gcd",
    "Pr",
    "hom",
    "limits",
    "nolimits",
    "operatorname",
    // constructions
    "frac",
    "dfrac",
    "tfrac",
    "sqrt",
    "binom",
    "dbinom",
    "tbinom",
    "overline",
    "underline",
    "overbrace",
    "underbrace",
    "hat",
    "widehat",
    "tilde",
    "widetilde",
    "bar",
    "vec",
    "dot",
    "ddot",
    "acute",
    "grave",
    "check",
    "breve",
    "mathring",
    "overrightarrow",
    "overleftarrow",
    "xrightarrow",
    "xleftarrow",
    "stackrel",
    "overset",
    "underset",
    "boxed",
    "phantom",
    "hphantom",
    "vphantom",
    "smash",
    "mbox",
    "strut",
    // styles and sizes
    "mathrm",
    "mathbf",
    "mathit",
    "mathsf",
    "mathtt",
    "mathcal",
    "mathnormal",
    "text",
    "textrm",
    "textbf",
    "textit",
    "textsf",
    "texttt",
    "textup",
    "textsl",
    "textsc",
    "textnormal",
    "emph",
    "bf",
    "it",
    "rm",
    "sf",
    "tt",
    "sl",
    "sc",
    "tiny",
    "scriptsize",
    "footnotesize",
    "small",
    "normalsize",
    "large",
    "Large",
    "LARGE",
    "huge",
    "Huge",
    "displaystyle",
    "textstyle",
    "scriptstyle",
    "scriptscriptstyle",
    // delimiters
    "left",
    "right",
    "middle",
    "big",
    "Big",
    "bigg",
    "Bigg",
    "bigl",
    "bigr",
    "Bigl",
    "Bigr",
    "biggl",
    "biggr",
    "Biggl",
    "Biggr",
    // spacing
    "quad",
    "qquad",
    "kern",
    "hspace",
    "thinspace",
    "enspace",
    // text symbols
    "S",
    "P",
    "pounds",
    "dag",
    "ddag",
    "copyright",
    "textcelsius",
    "textdegree",
    "textmu",
    "texteuro",
    // environments, checked with their names
    "begin",
    "end",
};

// Control symbols of the same kind: spacing, escaped specials, the line break.
constexpr char kSafeSymbols[] = ",;:! {}|\\$&_%#";

// Unnumbered environments of amsmath that typeset in the current group.
constexpr const char* kSafeEnvironments[] = {
    "matrix", "pmatrix", "bmatrix", "Bmatrix", "vmatrix", "Vmatrix", "smallmatrix", "cases", "aligned", "gathered",
};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters that stand for themselves or for TeX's local math and
// alignment syntax. '~' is active and makes an unbreakable space.
bool isSafeCharacter(char c) {
    if (c < ' ' || c > '~') return false;
    return c != '%' && c != '#' && c != '\\';
}

template <size_t N>
bool listed(const char* const (&list)[N], const std::string& word) {
    return std::any_of(std::begin(list), std::end(list), [&](const char* w) { return word == w; });
}

}  // namespace

bool isBatchSafeLine(const std::string& line) {
    if (line.find("^^") != std::string::npos) return false;
    int depth = 0;
    // Open environments, each with the brace depth it began at: it must end
    // there, as TeX's groups nest.
    std::vector<std::pair<std::string, int>> environments;
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c != '\\') {
            if (!isSafeCharacter(c)) return false;
            if (c == '{') ++depth;
            if (c == '}' && (--depth < 0 || (!environments.empty() && depth < environments.back().second)))
                return false;
            ++i;
            continue;
        }
        // A backslash last would take the character after the line.
        if (i + 1 >= line.size()) return false;
        if (!isLetter(line[i + 1])) {
            if (std::strchr(kSafeSymbols, line[i + 1]) == nullptr || line[i + 1] == '\0') return false;
            i += 2;
            continue;
        }
        size_t end = i + 1;
        while (end < line.size() && isLetter(line[end])) ++end;
        const std::string word = line.substr(i + 1, end - i - 1);
        if (!listed(kSafeWords, word)) return false;
        i = end;
        if (word != "begin" && word != "end") continue;
        // The name in braces right after (TeX skips the spaces between).
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size() || line[i] != '{') return false;
        const size_t close = line.find('}', i);
        if (close == std::string::npos) return false;
        const std::string name = line.substr(i + 1, close - i - 1);
        if (!listed(kSafeEnvironments, name)) return false;
        if (word == "begin") {
            environments.emplace_back(name, depth);
        } else {
            if (environments.empty() || environments.back() != std::make_pair(name, depth)) return false;
            environments.pop_back();
        }
        i = close + 1;
    }
    return depth == 0 && environments.empty();
}

}  // namespace qvlatex
