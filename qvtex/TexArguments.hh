#pragma once
// Arguments of \fontsize, \fontname and \color: the scan formats of each
// instantiation and the named-colour table.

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

}  // namespace qvtex
