#pragma once
// Draws a drawing package of the label engine with Cairo: each node's text in
// its own font, weight, slant and colour, its baseline starting at the node's
// position and turned by the label's angle.

#include <cairo.h>

#include "qvtex/TexTypes.h"
#include "render/FreeTypeFontMetrics.hh"
#include "render/LabelRequest.h"

namespace qvrender {

// Draws the nodes in list order. angle is the label's angle in degrees,
// counter-clockwise on the device; nodes without a colour of their own take
// colour, or cr's current source when colour is null (markup colours are then
// drawn opaque). metrics is the object the package was laid out with, so every node
// is drawn in the font and size it was measured in.
template <class C, class S>
void paintPackage(cairo_t* cr, const qvtex::TexPackageTemplate<C, S>* package, double angle, const Rgba* colour,
                  FreeTypeFontMetricsTemplate<C, S>& metrics, FontSystem& fonts);

// Unhinted outlines with grey anti-aliasing: glyphs land where the unhinted
// advances put them.
void setTextOptions(cairo_t* cr);

// Shows a laid-out run with its baseline starting at the user-space origin;
// pixelSize is the em size in user units.
void showRun(cairo_t* cr, const GlyphRun& run, double pixelSize, FontFaces& faces);

extern template void paintPackage(cairo_t*, const qvtex::TexPackageTemplate<char, std::string>*, double, const Rgba*,
                                  FreeTypeFontMetricsTemplate<char, std::string>&, FontSystem&);
extern template void paintPackage(cairo_t*, const qvtex::TexPackageTemplate<char16_t, std::u16string>*, double,
                                  const Rgba*, FreeTypeFontMetricsTemplate<char16_t, std::u16string>&, FontSystem&);

}  // namespace qvrender
