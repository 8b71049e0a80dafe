#pragma once
// Arguments of \fontsize, \fontname and \color: the parsers, the scan
// formats of each instantiation and the named-colour table.

#include <cstdint>

#include "qvtex/TexCharTraits.hh"
#include "qvtex/TexGroups.hh"
#include "qvtex/TexPassSettings.hh"

namespace qvtex {

struct TexNamedColor {
    const char* name;
    double red;
    double green;
    double blue;
};

// Compared in table order, ignoring case, over each name's own length: the
// first name that is a prefix of the argument wins ({redwood} is red).
constexpr int kTexNamedColors = 12;
extern const TexNamedColor texNamedColors[kTexNamedColors];

// scanf-style formats; the wide engine scans UTF-16 with narrow formats.
template <class C>
struct TexArgumentFormats;

template <>
struct TexArgumentFormats<char> {
    static const char* const size;
    static const char* const colorSpaced;  // three numbers separated by white space
    static const char* const colorCommas;  // three numbers separated by commas
};

template <>
struct TexArgumentFormats<char16_t> {
    static const char* const size;
    static const char* const colorSpaced;
    static const char* const colorCommas;
};

// What the parsers read from an argument; meaningful only after a parse that
// succeeded, though a failed one may have written some of it.
template <class C>
struct TexParsedArgument {
    int32_t fontSize = 0;
    C fontName[kTexFontNameChars + 1] = {};
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
};

// The argument parsers. Each takes the text right after its command's name
// and returns the position after the argument, or null when it cannot be
// parsed.
template <class C, class S>
class TexArguments {
  public:
    using Parsed = TexParsedArgument<C>;

    explicit TexArguments(const TexSettings<C, S>& settings) : settings_(settings) {}
    TexArguments(const TexArguments&) = delete;
    TexArguments& operator=(const TexArguments&) = delete;

    C* parseFontSize(C* argument, Parsed& out);
    C* parseFontName(C* argument, Parsed& out);
    C* parseColor(C* argument, Parsed& out);

    // While a scope is open, the parsers remember their last search for "{",
    // which holds for the one line being scanned only.
    class LineScope {
      public:
        explicit LineScope(TexArguments& arguments) : arguments_(arguments) {
            arguments_.search_ = OpenBraceSearch();
            arguments_.inLine_ = true;
        }
        ~LineScope() { arguments_.inLine_ = false; }
        LineScope(const LineScope&) = delete;
        LineScope& operator=(const LineScope&) = delete;

      private:
        TexArguments& arguments_;
    };

  private:
    // A line's last search for "{": from where, and the first "{" at or after
    // it (null: none). An argument whose "}" comes before its "{" resumes the
    // scan before that "{", so without it every such argument would search
    // the rest of the line again.
    struct OpenBraceSearch {
        C* from = nullptr;
        C* found = nullptr;
    };

    // findChar(argument, '{'), answered again without a search where the
    // line's last search already tells the answer.
    C* findOpenBrace(C* argument);

    const TexSettings<C, S>& settings_;
    OpenBraceSearch search_;
    bool inLine_ = false;
};

}  // namespace qvtex
