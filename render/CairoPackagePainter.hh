#pragma once
// Draws the runs of a drawing package of the label engine with Cairo: each
// run's glyphs in its own font, weight, slant and colour, its baseline
// starting at the run's place, the whole label turned about its anchor.

#include <vector>

#include <cairo.h>

#include "qvtex/TexTypes.h"
#include "render/FreeTypeFontMetrics.hh"
#include "render/GlyphInk.hh"
#include "render/LabelRequest.h"
#include "render/LabelTurn.hh"

namespace qvrender {

// A package node made ready to draw: its glyphs laid out at the size it was
// measured in, and where its baseline starts, upright, relative to the
// label's anchor, in device pixels.
struct PlacedRun {
    GlyphRun glyphs;
    double pixelSize = 0.0;  // em size, pixels
    double x = 0.0, y = 0.0;
    bool hasColor = false;
    double red = 0.0, green = 0.0, blue = 0.0;
};

// The node's glyphs in the font and size metrics measured it in, placed at
// (x, y).
template <class C, class S>
PlacedRun placeNode(const qvtex::TexPackageTemplate<C, S>& node, double x, double y,
                    FreeTypeFontMetricsTemplate<C, S>& metrics);

// Grows ink by the outline boxes of run's glyphs.
void addRunInk(InkBox& ink, const PlacedRun& run, GlyphInk& boxes);

// Draws runs in order, turned about the anchor (x, y) of cr's user space;
// runs without a colour of their own take colour, or cr's current source when
// colour is null (markup colours are then drawn opaque). cr's state is kept.
void paintRuns(cairo_t* cr, const std::vector<PlacedRun>& runs, double x, double y, const Turn& turn,
               const Rgba* colour, FontFaces& faces);

// Unhinted outlines with grey anti-aliasing: glyphs land where the unhinted
// advances put them.
void setTextOptions(cairo_t* cr);

// Shows a laid-out run with its baseline starting at the user-space origin;
// pixelSize is the em size in user units.
void showRun(cairo_t* cr, const GlyphRun& run, double pixelSize, FontFaces& faces);

extern template PlacedRun placeNode(const qvtex::TexPackageTemplate<char, std::string>&, double, double,
                                    FreeTypeFontMetricsTemplate<char, std::string>&);
extern template PlacedRun placeNode(const qvtex::TexPackageTemplate<char16_t, std::u16string>&, double, double,
                                    FreeTypeFontMetricsTemplate<char16_t, std::u16string>&);

}  // namespace qvrender
