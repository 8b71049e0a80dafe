/*
 * Turns the spelling of a colour into red, green, blue and alpha from 0 to 1. parseColour folds
 * the text to lower case, then picks one path: a leading '#' goes to the hex reader alone,
 * anything else is looked up as a name and, failing that, read as three numbers. Each reader
 * assigns the result only after it has accepted the whole text, so a refused spelling leaves the
 * caller's colour as it was. The tables are constant and no state is kept between calls.
 */
#include "tools/Colour.hh"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace qvlabel {
namespace {

// One row of a colour table. Names must be in lower case, because they are compared with text
// already lowered. A row has no alpha: fromRgb makes each of them opaque.
struct NamedColour {
    const char* name;
    uint32_t rgb;  // 0xrrggbb
};

// The web's colour names, sorted for the binary search. Where the X11 names
// disagree (gray, green, maroon, purple) the web's values win, as browsers and
// plotting programs use them.
const NamedColour kCssColours[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

// The ten colours of the plotting palette, under the names plot scripts use.
const NamedColour kPaletteColours[] = {
    {"tab:blue", 0x1f77b4},   {"tab:orange", 0xff7f0e}, {"tab:green", 0x2ca02c}, {"tab:red", 0xd62728},
    {"tab:purple", 0x9467bd}, {"tab:brown", 0x8c564b},  {"tab:pink", 0xe377c2},  {"tab:gray", 0x7f7f7f},
    {"tab:grey", 0x7f7f7f},   {"tab:olive", 0xbcbd22},  {"tab:cyan", 0x17becf},
};

// These stand apart from the tables because a row there cannot express an alpha of 0.
const char* const kTransparentNames[] = {"none", "transparent"};

// Shifts each byte down and divides it by 255, so that 0xff gives exactly 1.0. For 0xffa500 the
// parts are 255, 165 and 0, which become 1.0, about 0.647 and 0.0.
Rgba fromRgb(uint32_t rgb) {
    return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
}

// Expects text already lowered. The web names are tried first, then the palette, then the clear
// names; colour is written only on a match.
bool named(const std::string& lower, Rgba& colour) {
    // Orders by bytes, as the web table is sorted: "darkgray", "darkgreen", "darkgrey". A row
    // added out of this order could make the search miss names that are present.
    const auto before = [](const NamedColour& n, const std::string& key) {
        return std::strcmp(n.name, key.c_str()) < 0;
    };
    const auto css = std::lower_bound(std::begin(kCssColours), std::end(kCssColours), lower, before);
    // The search yields the first name not less than the key, which may be a different name or the
    // end of the table: "blu" lands on "blue". Hence both tests before the row counts as a match.
    if (css != std::end(kCssColours) && lower == css->name) return colour = fromRgb(css->rgb), true;
    // These rows are not in alphabetical order, so they are scanned one by one.
    for (const NamedColour& n : kPaletteColours)
        if (lower == n.name) return colour = fromRgb(n.rgb), true;
    for (const char* n : kTransparentNames)
        if (lower == n) return colour = Rgba{0, 0, 0, 0}, true;
    return false;
}

// Gives 0 to 15, or -1 for a character that is no digit. Capitals count as no digit here, so the
// caller must lower the text first.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa"; a short form's digit stands
// for itself twice, as on the web.
bool hex(const std::string& lower, Rgba& colour) {
    // The text must hold at least its '#', or this subtraction would wrap round; parseColour
    // checks that before calling.
    const size_t n = lower.size() - 1;
    // A lone "#" gives 0 and is refused here with the other odd lengths.
    if (n != 3 && n != 4 && n != 6 && n != 8) return false;
    // Three or four digits mean one per part, six or eight mean two, so n / width is 3 or 4 parts.
    const size_t width = n <= 4 ? 1 : 2;
    // Alpha starts at 1, so the forms without an alpha part come out opaque.
    double parts[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < n / width; ++i) {
        int value = 0;
        for (size_t k = 0; k < 2; ++k) {
            // In a short form k is left out, so the same digit is read twice: "#f80" gives 0xff,
            // 0x88 and 0x00. In a long form the second part (i = 1) reads positions 3 and 4, just
            // after the '#' and the first pair.
            const int d = hexDigit(lower[1 + i * width + (width == 2 ? k : 0)]);
            if (d < 0) return false;
            value = value * 16 + d;
        }
        parts[i] = value / 255.0;
    }
    // Reached only when each digit was valid; a bad one has returned before colour was touched.
    colour = {parts[0], parts[1], parts[2], parts[3]};
    return true;
}

// "r,g,b" with each part a number from 0 to 1; blanks around the parts are
// allowed.
bool components(const std::string& text, Rgba& colour) {
    double parts[3];
    const char* p = text.c_str();
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so a value left by
        // an earlier call would refuse a good number.
        errno = 0;
        parts[i] = std::strtod(p, &end);
        // end == p means no number was found, as for the middle part of "0.1,,0.3". The range test
        // is written as a negation so that NaN, which strtod can read from "nan", fails it too.
        if (end == p || errno != 0 || !(parts[i] >= 0.0 && parts[i] <= 1.0)) return false;
        while (std::isspace(static_cast<unsigned char>(*end))) ++end;
        // The first two parts must end at a comma and the third at the end of the text, so "1,0"
        // and "1,0,0,1" are both refused.
        if (*end != (i < 2 ? ',' : '\0')) return false;
        // Steps over the comma. After the third part this points past the terminator, but the loop
        // ends before it is read.
        p = end + 1;
    }
    colour = {parts[0], parts[1], parts[2], 1.0};
    return true;
}

}  // namespace

// Text starting with '#' gets no second try as a name or numbers. Empty text matches no name and
// holds no number, so it gives false.
bool parseColour(const std::string& text, Rgba& colour) {
    std::string lower = text;
    // tolower is undefined for negative values other than EOF, which a plain char above 0x7f may
    // be; the cast avoids them.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!lower.empty() && lower[0] == '#') return hex(lower, colour);
    return named(lower, colour) || components(text, colour);
}

}  // namespace qvlabel
