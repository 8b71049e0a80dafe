#pragma once
// What the label tool is asked to do, and how its command line spells it.

#include <string>
#include <vector>

#include "qvtex/TexTypes.h"
#include "tools/Colour.h"

namespace qvlabel {

// The largest picture side the tool makes, in pixels.
constexpr int kMaxImageSide = 16384;

enum class EngineWidth { Wide, Narrow };

struct LabelOptions {
    std::vector<std::string> lines;  // UTF-8, one per line of the label
    bool latex = false;              // LaTeX mode instead of the label markup
    EngineWidth engine = EngineWidth::Wide;
    bool interpret = true;  // false lays the lines out as plain text
    bool texFonts = true;   // symbols from the TeX fonts
    bool tight = false;     // tight line spacing
    std::string font = "Helvetica";
    double size = 12.0;  // points
    qvtex::TexFontWeightType weight = qvtex::TexFontWeightNormal;
    qvtex::TexFontAngleType slant = qvtex::TexFontAngleNormal;
    double dpi = 96.0;
    qvtex::TexTextHorzAlign halign = qvtex::TexHorzAlignLeft;
    qvtex::TexTextVertAlign valign = qvtex::TexVertAlignBaseline;
    double angle = 0.0;  // degrees, counter-clockwise
    Rgba colour{0, 0, 0, 1};
    Rgba background{1, 1, 1, 1};
    int width = 0;  // 0: fit the picture to the label
    int height = 0;
    bool anchorGiven = false;  // else the centre of a fixed-size picture
    double anchorX = 0.0;
    double anchorY = 0.0;
    int margin = 4;  // pixels around a fitted label
    bool extentOnly = false;
    bool box = false;
    std::string output;
    std::string codePage;  // empty: the host's default
    std::vector<std::string> texFontDirs;
    bool help = false;
};

// Reads the arguments after the program name. Returns false with a message
// for the first argument that is not understood.
bool parseArguments(const std::vector<std::string>& args, LabelOptions& options, std::string& error);

// The --help text.
const char* usageText();

}  // namespace qvlabel
