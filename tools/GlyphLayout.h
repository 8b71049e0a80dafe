#pragma once
// Glyphs and advances of a run of font codes at a pixel size: the one place
// that decides which glyph a code draws and how far the pen moves, shared by
// the font metrics and the painters so that what is measured is what is drawn.
// Glyphs are placed by their unhinted advances, without kerning.

#include <cstdint>
#include <vector>

#include "tools/FontFaces.h"
#include "tools/FontMapping.h"

namespace qvlabel {

struct PlacedGlyph {
    FT_Face face;    // the run's face, or a fallback face for a missing character
    unsigned index;  // glyph index in face
    double x;        // pen offset from the start of the run, pixels
};

struct GlyphRun {
    std::vector<PlacedGlyph> glyphs;
    double advance = 0.0;  // pixels
};

// Vertical metrics of a face in pixels at a size, unrounded.
struct FaceExtents {
    double ascent = 0.0;       // above the baseline, positive
    double descent = 0.0;      // below the baseline, positive
    double lineSpacing = 0.0;  // baseline to baseline
    double capHeight = 0.0;    // top of capital H
};

class GlyphLayout {
public:
    GlyphLayout(FontMapping& mapping, FontFaces& faces);

    // Lays codes out in font at pixelSize (pixels per em). Characters of a
    // Unicode font that its face lacks are taken from a fallback face with
    // the same weight and angle; a code nothing can draw takes the face's
    // missing-glyph box. A font without a file gives an empty run.
    GlyphRun layout(const MappedFont& font, qvtex::TexFontWeightType weight, qvtex::TexFontAngleType angle,
                    const std::vector<uint32_t>& codes, double pixelSize);

    // The face that draws font; null when none can be opened.
    FT_Face face(const MappedFont& font);

    // Ascent, descent, line spacing and cap height of font at pixelSize; zero
    // when the font has no face.
    FaceExtents extents(const MappedFont& font, double pixelSize);

    // Glyph index for one code of font in face (0: missing).
    static unsigned glyphIndex(FT_Face face, const MappedFont& font, uint32_t code);

private:
    FontMapping& mapping_;
    FontFaces& faces_;
};

}  // namespace qvlabel
