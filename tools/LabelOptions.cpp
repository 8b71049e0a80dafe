#include "tools/LabelOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "render/LabelImage.hh"
#include "tools/Colour.h"

namespace qvlabel {
namespace {

const char kUsage[] =
    "usage: qvlabel [options] [--] LINE...\n"
    "Renders a plot label, one argument per line, to a PNG or SVG file.\n"
    "\n"
    "  -o, --output FILE     picture to write; .svg gives SVG, anything else PNG\n"
    "      --extent          print the extent and rotated box as JSON, draw nothing\n"
    "      --box             draw the rotated bounding box and the anchor over the label\n"
    "      --latex           typeset the lines as LaTeX with TeX instead of label markup\n"
    "      --plain           lay the lines out as plain text, no markup\n"
    "      --font NAME       base font family (default Helvetica)\n"
    "      --size PT         base font size in points (default 12; scales LaTeX, set at 10)\n"
    "      --bold, --italic, --oblique   base font style\n"
    "      --dpi N           device resolution (default 96)\n"
    "      --halign left|center|right\n"
    "      --valign top|cap|middle|baseline|bottom\n"
    "      --angle DEG       rotation, counter-clockwise, about the anchor\n"
    "      --color C         text colour: name, #rrggbb or r,g,b (0..1)\n"
    "      --background C    picture background, or none (default white)\n"
    "      --tex-fonts, --no-tex-fonts   symbols from the TeX fonts (default) or not\n"
    "      --tight           tight line spacing\n"
    "      --width N, --height N   picture size (default: fitted to the label)\n"
    "      --anchor X,Y      anchor in the picture (default: its centre)\n"
    "      --margin N        pixels around a fitted label (default 4)\n"
    "      --engine wide|narrow   UTF-16 engine (default) or code-page engine\n"
    "      --codepage NAME   code page of the narrow engine (default windows-1252)\n"
    "      --tex-font-dir DIR   also search DIR for TeX's .pfb and .tfm files\n";

bool number(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool whole(const std::string& text, int low, int high, int& out) {
    double v = 0;
    if (!number(text, v) || v != std::floor(v) || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

struct Named {
    const char* name;
    int value;
};

const Named kHorizontal[] = {{"left", qvtex::TexHorzAlignLeft},
                             {"center", qvtex::TexHorzAlignCenter},
                             {"centre", qvtex::TexHorzAlignCenter},
                             {"right", qvtex::TexHorzAlignRight}};
const Named kVertical[] = {{"top", qvtex::TexVertAlignTop},
                           {"cap", qvtex::TexVertAlignCap},
                           {"middle", qvtex::TexVertAlignMiddle},
                           {"baseline", qvtex::TexVertAlignBaseline},
                           {"bottom", qvtex::TexVertAlignBottom}};

template <size_t N>
bool lookup(const Named (&table)[N], const std::string& text, int& out) {
    for (const Named& n : table)
        if (text == n.name) {
            out = n.value;
            return true;
        }
    return false;
}

}  // namespace

const char* usageText() { return kUsage; }

bool parseArguments(const std::vector<std::string>& args, LabelOptions& options, std::string& error) {
    using qvrender::kMaxImageSide;
    const std::string sideRange = " (1 to " + std::to_string(kMaxImageSide) + " pixels)";
    qvrender::LabelRequest& o = options.label;
    qvrender::PictureRequest& p = options.picture;
    // --latex chooses TeX whatever --engine says.
    bool latex = false;
    bool onlyLines = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (onlyLines || a.empty() || a[0] != '-' || a == "-") {
            o.lines.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyLines = true;
            continue;
        }
        // Flags without a value.
        if (a == "-h" || a == "--help") {
            options.help = true;
            continue;
        }
        if (a == "--extent") {
            options.extentOnly = true;
            continue;
        }
        if (a == "--box") {
            p.box = true;
            continue;
        }
        if (a == "--latex") {
            latex = true;
            continue;
        }
        if (a == "--plain") {
            o.interpret = false;
            continue;
        }
        if (a == "--bold") {
            o.weight = qvtex::TexFontWeightBold;
            continue;
        }
        if (a == "--italic") {
            o.slant = qvtex::TexFontAngleItalic;
            continue;
        }
        if (a == "--oblique") {
            o.slant = qvtex::TexFontAngleOblique;
            continue;
        }
        if (a == "--tex-fonts") {
            o.texFonts = true;
            continue;
        }
        if (a == "--no-tex-fonts") {
            o.texFonts = false;
            continue;
        }
        if (a == "--tight") {
            o.tight = true;
            continue;
        }

        if (i + 1 >= args.size()) {
            error = "option " + a + " needs a value";
            return false;
        }
        const std::string& v = args[++i];
        const std::string bad = "bad value for " + a + ": \"" + v + "\"";
        int choice = 0;
        if (a == "-o" || a == "--output") {
            options.output = v;
        } else if (a == "--font") {
            o.font = v;
        } else if (a == "--size") {
            if (!number(v, o.size) || o.size <= 0 || o.size > 10000) return error = bad + " (points, above 0)", false;
        } else if (a == "--dpi") {
            if (!number(v, o.dpi) || o.dpi < 1 || o.dpi > 10000) return error = bad + " (1 to 10000)", false;
        } else if (a == "--halign") {
            if (!lookup(kHorizontal, v, choice)) return error = bad + " (left, center, right)", false;
            o.halign = static_cast<qvtex::TexTextHorzAlign>(choice);
        } else if (a == "--valign") {
            if (!lookup(kVertical, v, choice)) return error = bad + " (top, cap, middle, baseline, bottom)", false;
            o.valign = static_cast<qvtex::TexTextVertAlign>(choice);
        } else if (a == "--angle") {
            if (!number(v, o.angle)) return error = bad + " (degrees)", false;
        } else if (a == "--color" || a == "--colour") {
            if (!parseColour(v, o.colour)) return error = bad + " (a name, #rrggbb or r,g,b)", false;
        } else if (a == "--background") {
            if (!parseColour(v, p.background)) return error = bad + " (a name, #rrggbb, r,g,b or none)", false;
        } else if (a == "--width") {
            if (!whole(v, 1, kMaxImageSide, p.width)) return error = bad + sideRange, false;
        } else if (a == "--height") {
            if (!whole(v, 1, kMaxImageSide, p.height)) return error = bad + sideRange, false;
        } else if (a == "--margin") {
            if (!whole(v, 0, 1000, p.margin)) return error = bad + " (0 to 1000 pixels)", false;
        } else if (a == "--anchor") {
            const size_t comma = v.find(',');
            if (comma == std::string::npos || !number(v.substr(0, comma), p.anchorX) ||
                !number(v.substr(comma + 1), p.anchorY))
                return error = bad + " (X,Y)", false;
            p.anchorGiven = true;
        } else if (a == "--engine") {
            if (v == "wide")
                o.engine = qvrender::Engine::Wide;
            else if (v == "narrow")
                o.engine = qvrender::Engine::Narrow;
            else
                return error = bad + " (wide or narrow)", false;
        } else if (a == "--codepage") {
            options.codePage = v;
        } else if (a == "--tex-font-dir") {
            options.texFontDirs.push_back(v);
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    if (latex) o.engine = qvrender::Engine::Latex;
    return true;
}

}  // namespace qvlabel
