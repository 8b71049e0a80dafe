#include "qvlatex/LaTeXSetting.h"

#include <utility>

#include "qvlatex/LaTeXParser.h"

namespace qvlatex {

namespace {

// A name of exactly 64 characters still passes. The same number caps how much of a name an error
// message repeats.
constexpr std::size_t kMaxPackageName = 64;

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// Options go inside \usepackage's brackets: none of these may close them,
// open a group the class would read past, or start a command or comment.
bool isOptionChar(char c) {
    // Where char is signed, a byte of 128 or more would be negative; the cast gives the range
    // tests its real value.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || !isLaTeXByte(u) || u == 127) return false;
    for (const char* bad = "\\%#[]{}"; *bad != '\0'; ++bad)
        if (c == *bad) return false;
    return true;
}

bool isPreambleChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 32 && isLaTeXByte(u) && u != 127) || c == '\n' || c == '\t';
}

struct NamedFamily {
    const char* name;
    LaTeXFamily family;
    const char* text;  // what it adds before the packages
};
// Searched by name in latexFamilyNamed and by enumerator in latexSettingText, so a family needs a
// row here to be found or to add text.
constexpr NamedFamily kFamilies[] = {
    {"serif", LaTeXFamily::Serif, ""},
    // sfmath leaves the slash of mathematics in math italic: it is taken from the sans text font.
    {"sans", LaTeXFamily::Sans,
     "\\usepackage{sfmath}\\renewcommand{\\familydefault}{\\sfdefault}\\DeclareMathSymbol{/"
     "}{\\mathord}{operators}{\"2F}"},
    // The text families: T1 text, and the letters and digits of mathematics
    // from the same font (mathastext); Greek and symbols stay Computer Modern.
    {"times", LaTeXFamily::Times, "\\usepackage[T1]{fontenc}\\usepackage{tgtermes}\\usepackage[italic]{mathastext}"},
    {"palatino", LaTeXFamily::Palatino,
     "\\usepackage[T1]{fontenc}\\usepackage{tgpagella}\\usepackage[italic]{mathastext}"},
    {"helvetica", LaTeXFamily::Helvetica,
     "\\usepackage[T1]{fontenc}\\usepackage{tgheros}\\renewcommand{\\familydefault}{\\sfdefault}"
     "\\usepackage[italic]{mathastext}"},
};

std::string quoted(const std::string& text) { return "\"" + text.substr(0, kMaxPackageName) + "\""; }

}  // namespace

bool latexFamilyNamed(const std::string& name, LaTeXFamily& family) {
    for (const NamedFamily& f : kFamilies)
        if (name == f.name) {
            family = f.family;
            return true;
        }
    // An unknown name leaves family as the caller set it. The match is exact: "Sans" is not
    // "sans".
    return false;
}

bool latexSettingText(const LaTeXSetting& setting, std::string& text, std::string& error) {
    text.clear();
    error.clear();
    if (setting.packages.size() > kMaxLaTeXPackages) {
        error = "more than " + std::to_string(kMaxLaTeXPackages) + " LaTeX packages";
        return false;
    }
    std::string result;
    for (const NamedFamily& f : kFamilies)
        if (f.family == setting.family) result += f.text;
    for (const std::string& package : setting.packages) {
        // Only the first '=' splits: "geometry=margin=1cm" gives the name "geometry" and the
        // options "margin=1cm". Without one, find returns npos and substr takes the whole entry as
        // the name.
        const std::size_t equals = package.find('=');
        const std::string name = package.substr(0, equals);
        const bool hasOptions = equals != std::string::npos;
        const std::string options = hasOptions ? package.substr(equals + 1) : std::string();
        if (name.empty() || name.size() > kMaxPackageName) {
            error = "the LaTeX package name " + quoted(name) + " is empty or longer than " +
                    std::to_string(kMaxPackageName) + " characters";
            return false;
        }
        for (char c : name)
            if (!isNameChar(c)) {
                error = "the LaTeX package name " + quoted(name) +
                        " holds a character other than letters, digits, '.', '-' and '_'";
                return false;
            }
        for (char c : options)
            if (!isOptionChar(c)) {
                error = "the options of LaTeX package " + quoted(name) +
                        " hold a character that is not printable or one of \\ % # [ ] { }";
                return false;
            }
        result += "\\usepackage";
        if (hasOptions) result += "[" + options + "]";
        result += "{" + name + "}";
    }
    if (setting.preamble.size() > kMaxPreambleLength) {
        error = "the LaTeX preamble is longer than " + std::to_string(kMaxPreambleLength) + " characters";
        return false;
    }
    for (char c : setting.preamble)
        if (!isPreambleChar(c)) {
            error = "the LaTeX preamble holds a byte that is not printable ASCII, a tab or a line end";
            return false;
        }
    if (!setting.preamble.empty()) result += "\n" + setting.preamble;
    if (!result.empty()) result += "\n";
    text = std::move(result);
    return true;
}

}  // namespace qvlatex
