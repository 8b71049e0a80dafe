#include "qvtex/TexArguments.hh"

#include <cstring>
#include <string>

namespace qvtex {

const TexNamedColor texNamedColors[kTexNamedColors] = {
    {"red", 1.0, 0.0, 0.0},     {"green", 0.0, 1.0, 0.0},        {"blue", 0.0, 0.0, 1.0},
    {"black", 0.0, 0.0, 0.0},   {"white", 1.0, 1.0, 1.0},        {"cyan", 0.0, 1.0, 1.0},
    {"magenta", 1.0, 0.0, 1.0}, {"yellow", 1.0, 1.0, 0.0},       {"gray", 0.5, 0.5, 0.5},
    {"orange", 1.0, 0.5, 0.0},  {"lightBlue", 0.38, 0.74, 0.99}, {"darkGreen", 0.42, 0.59, 0.24},
};

const char* const TexArgumentFormats<char>::size = " { %d }";
const char* const TexArgumentFormats<char>::colorSpaced = "[rgb]{ %lf %lf %lf }";
const char* const TexArgumentFormats<char>::colorCommas = "[rgb]{ %lf , %lf , %lf }";

const char* const TexArgumentFormats<char16_t>::size = "%*[ ]{%d}";
const char* const TexArgumentFormats<char16_t>::colorSpaced = "[rgb]{%lf %lf %lf }";
const char* const TexArgumentFormats<char16_t>::colorCommas = "[rgb]{%lf,%lf,%lf}";

namespace {

// Longest colour name is 9 characters.
constexpr int kWideColorUnits = 16;

const char* colorNameAt(int row) { return texNamedColors[row].name; }

TexWideNameTable<kTexNamedColors, kWideColorUnits>& wideColorNames() {
    static TexWideNameTable<kTexNamedColors, kWideColorUnits> table(&colorNameAt);
    return table;
}

const TexNamedColor* findNamedColor(const char* text) {
    for (const TexNamedColor& color : texNamedColors) {
        const int32_t n = TexCharTraits<char>::length(color.name);
        if (TexCharTraits<char>::compareNoCaseN(text, color.name, n) == 0) return &color;
    }
    return nullptr;
}

const TexNamedColor* findNamedColor(const char16_t* text) {
    const int row = wideColorNames().find([text](int index, const char16_t* wideName) {
        const int32_t n = TexCharTraits<char>::length(texNamedColors[index].name);
        return TexCharTraits<char16_t>::compareNoCaseN(text, wideName, n) == 0;
    });
    return row < 0 ? nullptr : &texNamedColors[row];
}

// The text handed to the scanner. Every argument format ends in its only "}"
// and none of its directives can take a "}", so the scanner never reads past
// the first "}" of the argument: a copy that ends after it converts exactly
// what the whole line would. A scanner that measures its text first would
// otherwise cost the rest of the line at every argument. Without a "}" the
// line itself is scanned, and the parse then fails, ending the line.
template <class C>
class ArgumentScanText {
  public:
    explicit ArgumentScanText(const C* argument) : text_(argument) {
        if (!TexCharTraits<C>::kScanMeasuresText) return;
        const C* close = argument;
        while (*close != 0 && *close != C('}')) ++close;
        if (*close == 0) return;
        const size_t units = static_cast<size_t>(close - argument) + 1;
        if (units < kWindowUnits) {
            std::memcpy(window_, argument, units * sizeof(C));
            window_[units] = 0;
            text_ = window_;
        } else {
            long_.assign(argument, units);
            text_ = long_.c_str();
        }
    }
    ArgumentScanText(const ArgumentScanText&) = delete;
    ArgumentScanText& operator=(const ArgumentScanText&) = delete;

    const C* get() const { return text_; }

  private:
    // Arguments of typical length are copied without allocating.
    static constexpr size_t kWindowUnits = 64;
    const C* text_;
    C window_[kWindowUnits];
    std::basic_string<C> long_;
};

// Scans the size argument. The wide format begins with a scan set of spaces,
// which by itself would refuse a "{" right after the command; an empty run of
// spaces is accepted there, so a label means the same in both engines.
int scanSize(const char* argument, int32_t* size) {
    return TexCharTraits<char>::scan(argument, TexArgumentFormats<char>::size, size);
}
int scanSize(const char16_t* argument, int32_t* size) {
    const char* format = TexArgumentFormats<char16_t>::size;
    if (argument[0] != u' ') format = std::strchr(format, '{');
    return TexCharTraits<char16_t>::scan(argument, format, size);
}

}  // namespace

namespace {

// The caller's findChar answers a position at or after the text it searched;
// anything else is taken as "not found", so scanning always moves forward.
template <class C>
C* foundAtOrAfter(C* found, C* text) {
    return (found != nullptr && found >= text) ? found : nullptr;
}

}  // namespace

template <class C, class S>
C* TexArguments<C, S>::findOpenBrace(C* argument) {
    if (!inLine_) return foundAtOrAfter(settings_.findChar(argument, '{'), argument);
    // findChar answers the first "{" at or after where it starts, so the last
    // answer holds for any start between that search's start and its "{".
    OpenBraceSearch& last = search_;
    if (last.from != nullptr && argument >= last.from && (last.found == nullptr || argument <= last.found))
        return last.found;
    last.from = argument;
    last.found = foundAtOrAfter(settings_.findChar(argument, '{'), argument);
    return last.found;
}

template <class C, class S>
C* TexArguments<C, S>::parseFontSize(C* argument, Parsed& out) {
    const ArgumentScanText<C> scanText(argument);
    if (scanSize(scanText.get(), &out.fontSize) != 1) return nullptr;
    C* close = foundAtOrAfter(settings_.findChar(argument, '}'), argument);
    return close != nullptr ? close + 1 : nullptr;
}

template <class C, class S>
C* TexArguments<C, S>::parseFontName(C* argument, Parsed& out) {
    using Traits = TexCharTraits<C>;
    C* open = findOpenBrace(argument);
    if (open == nullptr) return nullptr;
    C* name = open + 1;
    while (*name != 0 && settings_.isSpace(*name)) ++name;
    Traits::copyN(out.fontName, name, kTexFontNameChars);
    out.fontName[kTexFontNameChars] = 0;
    // No "}" within the copied characters: the brace is missing or the name has
    // 80 characters or more.
    C* close = settings_.findChar(out.fontName, '}');
    if (close == nullptr || close < out.fontName || close >= out.fontName + kTexFontNameChars) return nullptr;
    *close = 0;
    return name + (close - out.fontName) + 1;
}

template <class C, class S>
C* TexArguments<C, S>::parseColor(C* argument, Parsed& out) {
    using Traits = TexCharTraits<C>;
    using Formats = TexArgumentFormats<C>;
    const ArgumentScanText<C> scanText(argument);
    const C* text = scanText.get();
    bool numeric = Traits::scan(text, Formats::colorSpaced, &out.red, &out.green, &out.blue) == 3 ||
                   Traits::scan(text, Formats::colorCommas, &out.red, &out.green, &out.blue) == 3;
    if (numeric) {
        for (double v : {out.red, out.green, out.blue}) {
            if (!(v >= 0.0 && v <= 1.0)) return nullptr;
        }
    } else {
        C* open = findOpenBrace(argument);
        if (open == nullptr) return nullptr;
        C* name = open + 1;
        while (*name == ' ') ++name;
        if (*name == 0) return nullptr;
        const TexNamedColor* color = findNamedColor(name);
        if (color == nullptr) return nullptr;
        out.red = color->red;
        out.green = color->green;
        out.blue = color->blue;
    }
    C* close = foundAtOrAfter(settings_.findChar(argument, '}'), argument);
    return close != nullptr ? close + 1 : nullptr;
}

template class TexArguments<char, std::string>;
template class TexArguments<char16_t, std::u16string>;

}  // namespace qvtex
