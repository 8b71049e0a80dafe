#pragma once
// What a label is: its lines, the engine that lays them out, and the font,
// size, resolution, alignment, angle and colour it is drawn in. A plain value;
// copying it copies the text.

#include <string>
#include <vector>

#include "qvgraphics_render_export.h"
#include "qvlatex/LaTeXSetting.h"
#include "qvtex/TexTypes.h"

namespace qvrender {

struct Rgba {
    double red = 0.0, green = 0.0, blue = 0.0, alpha = 1.0;
};

enum class Engine {
    Wide,    // the label markup on UTF-16 text
    Narrow,  // the label markup on bytes of the local code page
    Latex,   // LaTeX, typeset by TeX
};

struct LabelRequest {
    std::vector<std::string> lines;  // UTF-8, one per line of the label
    Engine engine = Engine::Wide;
    bool interpret = true;  // false lays the lines out as plain text (markup engines)
    // Markup symbols and Greek from the TeX fonts (Computer Modern) rather
    // than the label's own font. Off by default: a plot's labels are one
    // typeface, and Greek from another looks like another document's text;
    // the label's font draws what it has, a font that has the character the
    // rest. Turn it on for labels set beside TeX's own formulas.
    bool texFonts = false;
    bool tight = false;  // tight line spacing
    // Markup engines: a hyphen-minus before a digit is drawn as U+2212 MINUS
    // SIGN (in fonts with Unicode characters), as tick labels such as
    // "10^{-3}" want; a LaTeX label sets TeX's own minus already.
    bool minusSigns = false;
    std::string font = "Helvetica";
    double size = 12.0;  // points; LaTeX is set at 10 and scaled
    qvtex::TexFontWeightType weight = qvtex::TexFontWeightNormal;
    qvtex::TexFontAngleType slant = qvtex::TexFontAngleNormal;
    double dpi = 96.0;  // device pixels per inch
    qvtex::TexTextHorzAlign halign = qvtex::TexHorzAlignLeft;
    qvtex::TexTextVertAlign valign = qvtex::TexVertAlignBaseline;
    double angle = 0.0;  // degrees, counter-clockwise about the anchor
    Rgba colour{0, 0, 0, 1};
    // Draw in the cairo_t's current source instead of colour, so that one
    // layout draws in any colour, pattern or gradient the caller sets.
    bool currentSource = false;
    // TeX's rules (fraction bars, roots, over- and underlines) drawn on whole
    // device pixels in raster output, as TeX previewers draw them: the
    // rounded size, at least one pixel, inside the pixels the exact rule
    // touches. False draws them at their exact, anti-aliased size. Vector
    // output and turned rules are always exact.
    bool snapRules = true;
    // LaTeX labels: the packages and preamble text the formula is typeset
    // with (qvlatex/LaTeXSetting.h); empty, the formula class alone.
    qvlatex::LaTeXSetting latex;
};

// The ranges a request must keep to: sizes above 0 up to kMaxLabelSize
// points, resolutions from kMinDpi to kMaxDpi, a finite angle, colour
// components from 0 to 1.
constexpr double kMaxLabelSize = 10000.0;
constexpr double kMinDpi = 1.0;
constexpr double kMaxDpi = 10000.0;
// False with a message naming the first value out of range.
QVGRAPHICS_RENDER_EXPORT bool checkRequest(const LabelRequest& request, std::string& error);

// A picture made around one label: its background, size and the anchor's
// place in it.
struct PictureRequest {
    Rgba background{1, 1, 1, 1};
    int width = 0;  // 0: fit the picture to the label
    int height = 0;
    bool anchorGiven = false;  // else the centre of a fixed-size picture
    double anchorX = 0.0;
    double anchorY = 0.0;
    int margin = 4;    // pixels around a fitted label
    bool box = false;  // draw the rotated box and a cross at the anchor
};

}  // namespace qvrender
